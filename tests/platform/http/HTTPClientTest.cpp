/*
 * Runs http::send against small local servers and checks what reaches the caller: status, body,
 * error kind, final address, progress and the file left on disk. Most tests build a request and
 * hand it to fetch, which starts the transfer and spins the main run loop until the completion has
 * stored a response. Tests that need to act in mid-transfer call http::send themselves and spin
 * the loop on a condition of their own. The redirect rules are also checked directly as a table,
 * without a server, and the exit behaviour is checked in a child process.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <optional>

#include "TestServer.h"
#include "tests/store/library/ChildProcess.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/http/HTTPClient.h"
#include "support/TestSupport.h"

namespace {

// An empty response means the completion never arrived in the allowed time. A transfer that failed
// still has a response, with the reason in its error, so tests assert on the optional before
// reading it.
struct Outcome {
    std::optional<http::Response> response;
    bool onMainThread = false;
    std::vector<http::Progress> progress;
};

// Sends the request and spins the main run loop until its completion arrives.
Outcome fetch(http::Request request, double seconds = 10) {
    Outcome outcome;
    auto task = http::send(
        std::move(request),
        [&](const http::Response& response) {
            outcome.response = response;
            outcome.onMainThread = foundation::isMainThread();
        },
        [&](const http::Progress& progress) { outcome.progress.push_back(progress); });
    testsupport::spinMainRunLoopUntil([&] { return outcome.response.has_value(); }, seconds);
    return outcome;
}

// Sets the address alone; the method, headers, limits and paths keep the defaults of http::Request
// until a test changes them.
http::Request get(const std::string& url) {
    http::Request request;
    request.url = url;
    return request;
}

// The stream is a temporary, so the file is flushed and closed by the end of the statement and can
// be read or uploaded on the next line. Opening it this way also truncates an existing file.
void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// sha256sum prints 64 hex digits followed by the file name; only the digits are kept. The quotes
// let the path hold spaces, but not a single quote.
std::string sha256(const std::string& path) {
    return testsupport::commandOutput("sha256sum '" + path + "'").substr(0, 64);
}

}  // namespace

// GoogleTest builds a new fixture for each test, so servers are not shared between tests.
class HTTPClientTest : public ::testing::Test {
protected:
    TestServer server;
    TestServer other;  // a second origin: another port
};

TEST_F(HTTPClientTest, StatusDecidesSuccess) {
    ASSERT_GT(server.port(), 0);
    // A status outside the successful ones is an error, yet the response keeps its status and
    // body: /status/404 gives Error::Status together with 404 and "status 404". A 204 succeeds
    // with an empty body.
    struct Case {
        const char* path;
        http::Error error;
        int status;
        const char* body;
    } cases[] = {
        {"/hello", http::Error::None, 200, "hello"},
        {"/status/204", http::Error::None, 204, ""},
        {"/status/404", http::Error::Status, 404, "status 404"},
        {"/status/500", http::Error::Status, 500, "status 500"},
        {"/nothing", http::Error::Status, 404, "no such page"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        Outcome outcome = fetch(get(server.url(c.path)));
        ASSERT_TRUE(outcome.response);
        EXPECT_TRUE(outcome.onMainThread);
        EXPECT_EQ(outcome.response->error, c.error);
        EXPECT_EQ(outcome.response->status, c.status);
        EXPECT_EQ(outcome.response->body, c.body);
    }
    Outcome hello = fetch(get(server.url("/hello")));
    EXPECT_EQ(hello.response->header("x-test"), "yes");
}

TEST_F(HTTPClientTest, OnlyHttpAndHttpsAddressesAreFetched) {
    for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/x", "gopher://127.0.0.1/", "not a url", ""}) {
        SCOPED_TRACE(url);
        Outcome outcome = fetch(get(url));
        ASSERT_TRUE(outcome.response);
        // A refused address is reported through the completion like any other result, so fetch
        // needs no special case for it.
        EXPECT_EQ(outcome.response->error, http::Error::BadURL);
        EXPECT_TRUE(outcome.response->body.empty());
    }
}

TEST_F(HTTPClientTest, DownloadWritesAFreshFileAndRemovesItOnFailure) {
    std::string folder = testsupport::makeTempDirectory("download");
    std::string path = folder + "/file.bin";
    writeFile(path, std::string(100000, 'z'));  // an older, longer file must not survive
    http::Request request = get(server.url("/bytes?n=5000"));
    request.downloadPath = path;
    Outcome outcome = fetch(request);
    ASSERT_TRUE(outcome.response);
    ASSERT_TRUE(outcome.response->ok());
    std::string bytes = testsupport::readFile(path);
    // Writing over the old file without truncating it would leave 100000 bytes here.
    ASSERT_EQ(bytes.size(), 5000u);
    // The pattern repeats every 251 bytes, which does not divide the usual block sizes: losing a
    // block of 4096 would shift it by 80 and show up. The cast matters because values above 127
    // are negative where char is signed.
    for (int i = 0; i < 5000; ++i) ASSERT_EQ(static_cast<unsigned char>(bytes[i]), i % 251);
    EXPECT_TRUE(outcome.response->body.empty());

    // Redirected downloads hold only the final body.
    request.url = server.url("/redirect?to=/bytes%3Fn%3D10");
    // The escaped %3F and %3D keep "?n=10" part of the redirect's target instead of the first
    // address's own query.
    Outcome redirected = fetch(request);
    ASSERT_TRUE(redirected.response && redirected.response->ok());
    EXPECT_EQ(testsupport::readFile(path).size(), 10u);

    // The file still holds the 10 bytes of the previous step, so the failure has to remove it. The
    // error's body is returned in memory although a download path is set.
    request.url = server.url("/status/404");
    Outcome failed = fetch(request);
    ASSERT_TRUE(failed.response);
    EXPECT_EQ(failed.response->error, http::Error::Status);
    EXPECT_EQ(failed.response->body, "status 404");
    EXPECT_FALSE(foundation::fileExistsAtPath(path));

    request.url = server.url("/hello");
    // The address is one that succeeds elsewhere, so the error can only come from the destination,
    // whose parent folders do not exist.
    request.downloadPath = folder + "/missing/folder/file";
    Outcome unwritable = fetch(request);
    ASSERT_TRUE(unwritable.response);
    EXPECT_EQ(unwritable.response->error, http::Error::File);
}

TEST_F(HTTPClientTest, RedirectsKeepAuthorizationOnlyForTheSameOrigin) {
    ASSERT_GT(other.port(), 0);
    http::Request request = get(server.url("/redirect?to=/echo"));
    request.headers = {{"Authorization", "Bearer secret"}, {"X-Other", "1"}};
    Outcome same = fetch(request);
    ASSERT_TRUE(same.response && same.response->ok());
    EXPECT_NE(same.response->body.find("auth=Bearer secret"), std::string::npos);
    EXPECT_EQ(same.response->url, server.url("/echo"));

    request.url = server.url("/redirect?to=" + other.url("/echo"));
    Outcome moved = fetch(request);
    ASSERT_TRUE(moved.response && moved.response->ok());
    EXPECT_NE(moved.response->body.find("auth=-"), std::string::npos) << moved.response->body;

    // Back to the first origin after a stop elsewhere: the header was given for it.
    request.url = server.url("/redirect?to=" + other.url("/redirect?to=" + server.url("/echo")));
    // The header is judged against the origin of the first request, not the previous hop. Dropping
    // it for good at the first foreign stop would fail here.
    Outcome back = fetch(request);
    ASSERT_TRUE(back.response && back.response->ok());
    EXPECT_NE(back.response->body.find("auth=Bearer secret"), std::string::npos);
}

TEST_F(HTTPClientTest, RedirectMethodsLimitsAndRefusals) {
    http::Request post = get(server.url("/redirect?code=303&to=/echo"));
    post.method = "POST";
    post.body = "a=1";
    // A 303 turns the POST into a GET, while the 307 below must repeat both the method and the
    // body.
    Outcome seeOther = fetch(post);
    ASSERT_TRUE(seeOther.response && seeOther.response->ok());
    EXPECT_NE(seeOther.response->body.find("method=GET"), std::string::npos);

    post.url = server.url("/redirect?code=307&to=/echo");
    Outcome temporary = fetch(post);
    ASSERT_TRUE(temporary.response && temporary.response->ok());
    EXPECT_NE(temporary.response->body.find("method=POST\nauth=-\nbody=a=1"), std::string::npos);

    Outcome loop = fetch(get(server.url("/loop")));
    ASSERT_TRUE(loop.response);
    EXPECT_EQ(loop.response->error, http::Error::TooManyRedirects);

    // The first address is plain http and passes the initial check, so the refusal comes from the
    // redirect's target and has its own error.
    Outcome file = fetch(get(server.url("/redirect?to=file:///etc/passwd")));
    ASSERT_TRUE(file.response);
    EXPECT_EQ(file.response->error, http::Error::RedirectRefused);
    EXPECT_EQ(file.response->body.find("root:"), std::string::npos);
}

// An origin is scheme, host and port, with host case ignored and default ports filled in: https on
// 443 equals https with no port, but 8443 is another origin, followed without the header. Going
// from http to https is followed, the reverse is refused.
TEST(HTTPRedirectPolicyTest, Table) {
    struct Case {
        const char* from;
        const char* to;
        bool follow;
        bool keepAuthorization;
    } cases[] = {
        {"http://a.test/x", "http://a.test/y", true, true},
        {"http://a.test/x", "https://a.test/y", true, false},
        {"https://a.test/x", "http://a.test/y", false, false},
        {"https://a.test/x", "https://a.test:443/y", true, true},
        {"https://a.test/x", "https://a.test:8443/y", true, false},
        {"http://a.test/x", "http://b.test/y", true, false},
        {"http://A.Test/x", "http://a.test:80/y", true, true},
        {"http://a.test/x", "ftp://a.test/y", false, false},
        {"http://a.test/x", "file:///etc/passwd", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        EXPECT_EQ(http::redirectAllowed(c.from, c.to), c.follow);
        // Checked for refused redirects too, so this function must say no by itself and not rely
        // on redirectAllowed being asked first.
        EXPECT_EQ(http::keepsAuthorization(c.from, c.to), c.keepAuthorization);
    }
}

TEST_F(HTTPClientTest, MultipartUploadSendsFieldsAndFiles) {
    std::string folder = testsupport::makeTempDirectory("upload");
    std::string path = folder + "/doc.pdf";
    std::string bytes;
    // Since 7 is odd, each run of 256 steps yields every byte value once, including zero and line
    // breaks, which the multipart encoding must carry unchanged.
    for (int i = 0; i < 300000; ++i) bytes.push_back(static_cast<char>(i * 7));
    writeFile(path, bytes);
    // Not uploaded: it exists so that the digest of the inline field's value can be computed for
    // the comparison.
    writeFile(folder + "/field", "value");

    http::Request request;
    request.url = server.url("/upload");
    request.method = "POST";
    // The first entry carries its value inline; the second leaves the value empty and names a
    // file, the name to send and its type.
    request.form = {{"parent_id", "value", "", "", ""}, {"file", "", path, "Name with space.pdf", "application/pdf"}};
    Outcome outcome = fetch(request);
    ASSERT_TRUE(outcome.response && outcome.response->ok()) << outcome.response->message;
    EXPECT_EQ(outcome.response->body, "parent_id||text/plain|" + sha256(folder + "/field") + "\nfile|Name with space.pdf|application/pdf|" + sha256(path));
    ASSERT_FALSE(outcome.progress.empty());
    EXPECT_EQ(outcome.progress.back().sent, outcome.progress.back().sendTotal);
}

TEST_F(HTTPClientTest, BodyFromAFileAndTheLimitOfABodyInMemory) {
    std::string folder = testsupport::makeTempDirectory("body");
    std::string bytes(200000, 'b');
    writeFile(folder + "/body", bytes);
    for (const char* method : {"POST", "PUT"}) {
        http::Request request;
        request.url = server.url("/echo");
        request.method = method;
        request.bodyPath = folder + "/body";
        Outcome outcome = fetch(request);
        ASSERT_TRUE(outcome.response && outcome.response->ok()) << method;
        EXPECT_EQ(outcome.response->body, std::string("method=") + method + "\nauth=-\nbody=" + bytes + "\n");
        // A body from a file is sent without framing, so the final count is exactly the file's
        // size.
        EXPECT_EQ(outcome.progress.back().sent, 200000);
    }
    http::Request missing;
    missing.url = server.url("/echo");
    missing.method = "PUT";
    missing.bodyPath = folder + "/none";
    Outcome failed = fetch(missing);
    ASSERT_TRUE(failed.response);
    EXPECT_EQ(failed.response->error, http::Error::File);

    http::Request large = get(server.url("/bytes?n=300000"));
    large.maxBodyBytes = 100000;
    Outcome tooLarge = fetch(large);
    ASSERT_TRUE(tooLarge.response);
    EXPECT_EQ(tooLarge.response->error, http::Error::TooLarge);
    // The limit is inclusive: 300000 bytes pass with a limit of 300000.
    large.maxBodyBytes = 300000;
    EXPECT_TRUE(fetch(large).response->ok());
}

TEST_F(HTTPClientTest, ProgressReportsTheBytesOnTheMainThread) {
    http::Request request = get(server.url("/bytes?n=3000000"));
    request.downloadPath = testsupport::makeTempDirectory("progress") + "/big";
    bool mainThread = true;
    std::optional<http::Response> response;
    std::vector<http::Progress> progress;
    auto task = http::send(
        request, [&](const http::Response& r) { response = r; },
        [&](const http::Progress& p) {
            // Once false it stays false, so a single report on another thread fails the test.
            mainThread = mainThread && foundation::isMainThread();
            progress.push_back(p);
        });
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return response.has_value(); }));
    ASSERT_TRUE(response->ok());
    EXPECT_TRUE(mainThread);
    ASSERT_FALSE(progress.empty());
    for (std::size_t i = 1; i < progress.size(); ++i) EXPECT_GE(progress[i].received, progress[i - 1].received);
    // The last report may come before the final bytes are counted, so only the total is compared
    // exactly.
    EXPECT_LE(progress.back().received, 3000000);
    EXPECT_EQ(progress.back().receiveTotal, 3000000);
}

TEST_F(HTTPClientTest, CancelStopsAtOnceAndReportsNothing) {
    std::string path = testsupport::makeTempDirectory("cancel") + "/endless";
    http::Request request = get(server.url("/slow"));
    request.downloadPath = path;
    bool completed = false;
    int progressCalls = 0;
    auto task = http::send(
        request, [&](const http::Response&) { completed = true; }, [&](const http::Progress&) { ++progressCalls; });
    // Waiting for a first report makes sure the cancel meets a running transfer.
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return progressCalls > 0; }));
    task->cancel();
    int callsAtCancel = progressCalls;
    EXPECT_TRUE(task->isCancelled());
    // The worker leaves promptly and removes the partial file.
    EXPECT_TRUE(testsupport::spinMainRunLoopUntil([&] { return !foundation::fileExistsAtPath(path); }, 2));
    // The condition is never true, so the loop turns for the full 0.3 seconds and gives any late
    // callback its chance to run before the counts are compared.
    testsupport::spinMainRunLoopUntil([] { return false; }, 0.3);
    EXPECT_FALSE(completed);
    EXPECT_EQ(progressCalls, callsAtCancel);
}

// The child: a download of an endless answer under way when the process exits.
TEST(DISABLED_ExitChild, DownloadUnderWayAtExit) {
    // GoogleTest skips DISABLED_ suites unless told otherwise; the test below runs this one by
    // name and supplies both variables.
    http::Request request = get(std::getenv("EXIT_URL"));
    request.downloadPath = std::getenv("EXIT_DOWNLOAD");
    int progressCalls = 0;
    // std::exit does not unwind the stack, so this handle is not destroyed. The cleanup has to
    // happen in exit handlers or static destructors.
    auto task = http::send(
        request, [](const http::Response&) {}, [&](const http::Progress&) { ++progressCalls; });
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return progressCalls > 0; }, 30));
    // As the application's main returns.
    std::exit(0);
}

// A transfer under way when the process ends is stopped first: no part of it is left behind.
TEST_F(HTTPClientTest, ATransferUnderWayAtExitIsStoppedAndLeavesNoPart) {
    const std::string path = testsupport::makeTempDirectory("exit") + "/endless";
    librarytest::ChildProcess child("DISABLED_ExitChild.DownloadUnderWayAtExit",
                                    {{"EXIT_URL", server.url("/slow")}, {"EXIT_DOWNLOAD", path}});
    ASSERT_TRUE(child.started());
    int status = -1;
    // Longer than the child's own wait of 30 seconds, so a child that sees no progress can fail by
    // itself first.
    ASSERT_TRUE(child.waitFor(60, status)) << "the process did not end";
    // A child that failed before downloading would leave no file either, so the clean exit is
    // needed to give the last check meaning.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_FALSE(foundation::fileExistsAtPath(path));
}

TEST_F(HTTPClientTest, TimeoutEndsASlowAnswer) {
    http::Request request = get(server.url("/sleep?s=5"));
    // Well below both the 5 seconds asked of the server and the 10 that fetch waits, so the
    // client's own timeout has to end the transfer.
    request.timeout = 0.5;
    Outcome outcome = fetch(request);
    ASSERT_TRUE(outcome.response);
    EXPECT_EQ(outcome.response->error, http::Error::Timeout);
}
