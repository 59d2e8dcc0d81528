// The Box upload operation against the Box fake: the form it posts and where, the progress
// through its handler, the response codes of each kind of answer, and cancel.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "FakeCloudServer.h"
#include "cloud/ZUDCloudCredentials.h"
#include "cloud/ZUDCloudServiceFactory.h"
#include "cloud/services/BoxAsyncUploadOperation.h"
#include "cloud/services/CloudRESTService.h"
#include "cloud/services/CloudServices.h"
#include "support/TestSupport.h"

namespace {

// Box is taken by its position in kFakeServices, so a change in that table's order would give this
// fixture another service's script, name and code.
const FakeService& box() { return kFakeServices[3]; }

class BoxUploadOperation : public ::testing::Test {
protected:
    // The order counts: the fake must be listening and the service's addresses pointed at it
    // before the service is made and signs in. The old token is removed first, so that a sign-in
    // left from another run cannot stand in for this one.
    void SetUp() override {
        fake = std::make_unique<FakeCloudServer>(box().script);
        ASSERT_GT(fake->port(), 0);
        fake->pointAtThis(box());
        ZUDCloudCredentials::removeToken(box().name);
        registerCloudServices();
        service = ZUDCloudServiceFactory::cloudServiceManagerWithType(box().code);
        ASSERT_TRUE(service);
        service->authorizeInViewController(nullptr);
        ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return service->isAuthorized(); }, 30));
        local = testsupport::makeTempDirectory("box") + "/local.pdf";
        // The file is 9 bytes of header and 2 << 20 bytes of 'x', 2,097,161 in all. The temporary
        // stream closes at the end of the statement, so the file is complete before an upload
        // opens it.
        std::ofstream(local, std::ios::binary) << "%PDF-1.4 " << std::string(2 << 20, 'x');
    }
    void TearDown() override {
        service.reset();
        ZUDCloudCredentials::removeToken(box().name);
    }
    // The last form posted to the upload address.
    nlohmann::json lastPost() const {
        nlohmann::json found;
        // There is no break, so a later match overwrites an earlier one and the last post wins;
        // with no match the result stays a null value. The prefix stops at "files/", so a form
        // sent to one file's own address matches as well.
        for (const auto& r : fake->requests())
            if (r["method"] == "POST" && r["path"].get<std::string>().starts_with("/api/2.0/files/")) found = r;
        return found;
    }
    // The cast is to a reference, so a service of another class throws std::bad_cast here instead
    // of giving a null pointer.
    CloudSession& session() { return dynamic_cast<CloudRESTService&>(*service).session(); }
    // Message and emails are passed even when share is false, so tests of sharing differ in the
    // flag alone.
    std::shared_ptr<BoxAsyncUploadOperation> make(const std::string& name, bool share = false) {
        return BoxAsyncUploadOperation::operationForUser(session(), "0", local, name, "pdf", share, "see this",
                                                         {"a@example.org", "b@example.org"});
    }
    // Runs the operation to its end: the response code, and every fraction reported.
    int run(const std::shared_ptr<BoxAsyncUploadOperation>& operation, std::vector<double>* fractions = nullptr) {
        // -1 means that no completion has come. If the wait runs out it is also what is returned,
        // and it then fails the caller's comparison with a real code.
        int code = -1;
        operation->setProgressHandler([fractions](BoxAsyncUploadOperation&, double f) {
            if (fractions) fractions->push_back(f);
        });
        operation->setCompletion([&](BoxAsyncUploadOperation&, int c) { code = c; });
        // main() is called directly, without a queue, and returns while the request is still under
        // way; the completion arrives as the main run loop turns.
        operation->main();
        testsupport::spinMainRunLoopUntil([&] { return code != -1; }, 30);
        return code;
    }

    std::unique_ptr<FakeCloudServer> fake;
    ZUDCloudServicesManagerPtr service;
    std::string local;
};

}  // namespace

TEST_F(BoxUploadOperation, PostsTheFormAndReportsProgressAndItsEnd) {
    auto operation = make("Report.pdf");
    // The addresses are compared: the operation must refer to the service's own session, not to a
    // copy of it.
    EXPECT_EQ(&operation->user(), &session());
    EXPECT_EQ(operation->folderId(), "0");
    EXPECT_EQ(operation->fileToUpload(), local);
    EXPECT_EQ(operation->fileName(), "Report.pdf");
    EXPECT_EQ(operation->dataContentType(), "pdf");
    EXPECT_FALSE(operation->shouldShare());
    EXPECT_EQ(operation->message(), "see this");
    EXPECT_EQ(operation->emails(), (std::vector<std::string>{"a@example.org", "b@example.org"}));
    EXPECT_EQ(operation->uploadAddress(), fake->base() + box().contentPrefix + "/files/content");

    std::vector<double> fractions;
    EXPECT_EQ(run(operation, &fractions), BoxAsyncUploadOperation::kSucceeded);
    EXPECT_TRUE(operation->isFinished());
    EXPECT_FALSE(operation->isExecuting());
    // A finished operation no longer holds its form request.
    EXPECT_FALSE(operation->formRequest());
    ASSERT_FALSE(fractions.empty());
    for (double f : fractions) EXPECT_TRUE(f >= 0 && f <= 1) << f;
    // Equal neighbours pass this check, so a fraction may be reported twice but may not fall.
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
    // The stored size is that of the local file alone, 2,097,161 bytes, without the form text
    // around it.
    EXPECT_EQ(fake->control({{"op", "file"}, {"path", "/Report.pdf"}})["size"], (2 << 20) + 9);
    const auto post = lastPost();
    EXPECT_EQ(post["method"], "POST");
    EXPECT_EQ(post["path"], "/api/2.0/files/content");
    const std::string body = post["body"];
    EXPECT_NE(body.find("name=\"attributes\""), std::string::npos);
    EXPECT_NE(body.find("name=\"file\"; filename=\"Report.pdf\""), std::string::npos);
    EXPECT_NE(post["headers"]["Authorization"].get<std::string>().find("Bearer "), std::string::npos);

    // With a file to replace, the form goes to that file's address: its new version.
    auto again = make("Report.pdf");
    again->setReplacesFileId(fake->control({{"op", "file"}, {"path", "/Report.pdf"}})["id"]);
    EXPECT_EQ(run(again), BoxAsyncUploadOperation::kSucceeded);
    // One name in the root shows that the second upload became a version of the first file; a
    // separate file would add a second entry.
    EXPECT_EQ(fake->children("/"), std::vector<std::string>{"Report.pdf"});
}

TEST_F(BoxUploadOperation, EachKindOfAnswerHasItsCode) {
    struct Case {
        const char* what;
        const char* kind;
        const char* body;
        int code;
    } cases[] = {
        {"refused", "500", "", BoxAsyncUploadOperation::kFailed},
        {"access denied", "body", "{\"error\": \"access_denied\"}", BoxAsyncUploadOperation::kAccessDenied},
        {"empty answer", "body", "", BoxAsyncUploadOperation::kFailed},
        {"not understood", "body", "{\"entries\": []}", BoxAsyncUploadOperation::kFailed},
    };
    // Each case uploads under a name of its own, such as "refused.pdf". Had a fault not been
    // applied, that file would be stored and the check for an empty root below would catch it.
    for (const auto& c : cases) {
        fake->fault("/api/2.0/files/content", c.kind, c.body);
        EXPECT_EQ(run(make(std::string(c.what) + ".pdf")), c.code) << c.what;
    }
    EXPECT_TRUE(fake->children("/").empty());

    // Sharing adds its fields to the form.
    fake->fault("/api/2.0/files/content", "500");
    // The code is ignored because only the posted form matters here; the 500 answer is enough to
    // end the run.
    run(make("Shared.pdf", true));
    const std::string body = lastPost()["body"];
    for (const char* field : {"name=\"share\"", "name=\"message\"", "see this", "name=\"emails[]\"", "b@example.org"})
        EXPECT_NE(body.find(field), std::string::npos) << field;
}

TEST_F(BoxUploadOperation, CancelStopsTheRequestAndEndsAsFailed) {
    // Before it runs: it goes straight to finishing, with no request and no callback.
    auto early = make("Early.pdf");
    int earlyCode = -1;
    early->setCompletion([&](BoxAsyncUploadOperation&, int c) { earlyCode = c; });
    early->cancel();
    // main() still has to be called after an early cancel: it is the step that sees the cancel and
    // moves the operation to finished.
    early->main();
    EXPECT_TRUE(early->isFinished());
    EXPECT_EQ(earlyCode, -1);

    // While it runs: the request stops, and the end comes on a later turn with code 2.
    auto operation = make("Late.pdf");
    int code = -1;
    operation->setCompletion([&](BoxAsyncUploadOperation&, int c) { code = c; });
    operation->main();
    // The run loop has not turned since main(), so the request cannot have completed yet and the
    // cancel below meets a running operation.
    EXPECT_TRUE(operation->isExecuting());
    operation->cancel();
    // cancel() must not call the completion from inside itself; the code changes once the loop
    // turns.
    EXPECT_EQ(code, -1);
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return code != -1; }, 10));
    EXPECT_EQ(code, BoxAsyncUploadOperation::kFailed);
    EXPECT_TRUE(operation->isCancelled() && operation->isFinished());
    EXPECT_FALSE(operation->formRequest());
}
