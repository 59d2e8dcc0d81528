// Each service against its fake server: sign-in through the loopback redirect, listings,
// transfers, clashes, deletes, refresh after a 401, sign-out, and hostile answers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <dirent.h>

#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>

#include "FakeCloudServer.h"
#include "cloud/ZUDCloudCredentials.h"
#include "cloud/services/CloudServices.h"
#include "cloud/services/CloudSession.h"
#include "cloud/services/ZUDSkyDriveService.h"
#include "platform/foundation/Array.h"
#include "platform/foundation/String.h"
#include "platform/foundation/UserDefaults.h"
#include "support/TestSupport.h"

using nlohmann::json;

namespace {

// Adds to a fake's description the ways in which the services' expected behaviour differs, so that
// one test body can serve them. It is filled as an aggregate, base first, so the order of these
// fields must match the rows of kCases.
struct ServiceCase : FakeService {
    bool bytesProgress;  // size = expected bytes; otherwise size 0 and a fraction
    bool refusesTakenName;  // a new file on a taken name is refused, else a second file of that name
    std::string downloadMatch;  // part of the download requests' addresses, for faults
};

// GoogleTest uses this to print the parameter, so a failure shows the service's name instead of
// raw bytes.
std::ostream& operator<<(std::ostream& out, const ServiceCase& c) { return out << c.name; }

// Turns the delegate's callbacks into words in the order they arrive, which lets a test compare a
// whole sequence at once. Progress goes into vectors of its own, because the number of updates
// varies and would spoil those exact comparisons.
struct Recorder : ZUDCloudServicesManagerDelegate {
    std::vector<std::string> log;
    std::vector<std::pair<float, float>> downloadProgress, uploadProgress;
    std::vector<ZUDCloudError> errors;
    std::string uploadEndDestination;

    // Whole words are compared, so has("list-error") is false when the log holds
    // "list-error-null".
    bool has(const std::string& word) const { return std::find(log.begin(), log.end(), word) != log.end(); }
    // A null error is logged with a suffix: "list-error" becomes "list-error-null" and nothing is
    // added to errors. A real error is copied, so tests can read it after the callback has
    // returned. An unsuffixed error word in the log therefore means that errors is not empty.
    void note(const std::string& word, const ZUDCloudError* e) {
        log.push_back(word + (e ? "" : "-null"));
        if (e) errors.push_back(*e);
    }
    void cloudServicesManagerDidBeginAuthorizing(M&) override { log.push_back("auth-begin"); }
    void cloudServicesManagerDidEndAuthorizing(M&) override { log.push_back("signed-in"); }
    // A failed sign-in and a plain signed-out answer both arrive here; the error, or its absence
    // as "signed-out-null", tells them apart.
    void cloudServicesManagerDidErrorWhenAuthorizing(M&, const ZUDCloudError* e) override { note("signed-out", e); }
    void beginDownloadFile(M&, const S&, const S&, const S&) override { log.push_back("download-begin"); }
    void updateDownloadFile(M&, const S&, const S&, const S&, float size, float done) override {
        downloadProgress.emplace_back(size, done);
    }
    void endDownloadFile(M&, const S&, const S&, const S&) override { log.push_back("download-end"); }
    void cloudServicesManagerDidFailToDownLoad(M&, const ZUDCloudError* e, const S&, const S&, const S&) override {
        note("download-fail", e);
    }
    void cloudServicesManagerDidFailToUpLoad(M&, const ZUDCloudError* e, const S&, const S&, const S&) override {
        note("upload-fail", e);
    }
    void beginUploadFile(M&, const S&, const S&, const S&) override { log.push_back("upload-begin"); }
    void updateUploadFile(M&, const S&, const S&, const S&, float size, float done) override {
        uploadProgress.emplace_back(size, done);
    }
    void endUploadFile(M&, const S&, const S&, const S& des) override {
        log.push_back("upload-end");
        uploadEndDestination = des;
    }
    void cloudServicesManagerDidChangeData(M&) override { log.push_back("change"); }
    void cloudServicesManagerDidBeginLoadDirectory(M&) override { log.push_back("list-begin"); }
    void cloudServicesManagerDidEndLoadDirectory(M&) override { log.push_back("list-end"); }
    void cloudServicesManagerDidErrorWhenLoadDirectory(M&, const ZUDCloudError* e) override { note("list-error", e); }
    void didBeginDeletePath(M&, const S&) override { log.push_back("delete-begin"); }
    void didEndDeletePath(M&, const S&) override { log.push_back("delete-end"); }
    void cloudServicesManagerDidErrorWhenDeletePath(M&, const ZUDCloudError* e) override { note("delete-error", e); }
};

// The second row, for example, expects progress in bytes and a second file of the same name when
// the name is taken. The last column is matched against request addresses when a download fault is
// set, so it must be a piece of that service's download address.
const ServiceCase kCases[] = {
    {kFakeServices[0], false, true, "/2/files/download"},
    {kFakeServices[1], true, false, "alt=media"},
    {kFakeServices[2], true, true, "/content"},
    {kFakeServices[3], false, true, "/content"},
};

// Gives paths relative to the folder, such as "a" and "a/b", sorted because readdir promises no
// order. A folder that cannot be opened gives an empty list, the same as an empty one.
std::vector<std::string> filesBelow(const std::string& folder) {
    std::vector<std::string> out;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* e = readdir(dir)) {
            // The name is copied because the entry may be overwritten by the next readdir on the
            // same stream.
            std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            out.push_back(name);
            if (e->d_type == DT_DIR)
                for (auto& inner : filesBelow(folder + "/" + name)) out.push_back(name + "/" + inner);
        }
        closedir(dir);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Byte i of a generated file is i % 251.
bool holdsPattern(const std::string& path, int64_t size) {
    // A file that cannot be opened leaves the offset at 0, so it fails for any size above 0.
    std::ifstream in(path, std::ios::binary);
    // The buffer's 1,048,576 bytes are no multiple of 251: the second block starts with the value
    // 149, not 0, so a block that was repeated, lost or swapped shows up.
    std::vector<char> buffer(1 << 20);
    int64_t offset = 0;
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        // gcount() covers the short last read, which also ends the outer loop. For 4,000,000 bytes
        // there are three full blocks and then 854,272 bytes, which are still compared.
        for (std::streamsize i = 0; i < in.gcount(); ++i, ++offset)
            if (static_cast<unsigned char>(buffer[static_cast<size_t>(i)]) != offset % 251) return false;
    }
    return offset == size;
}

class CloudWireTest : public ::testing::TestWithParam<ServiceCase> {
protected:
    // The service is made last, once the fake is listening, its addresses are in place and the
    // stored token is gone; otherwise it could start from another test's sign-in.
    void SetUp() override {
        const ServiceCase& c = GetParam();
        fake = std::make_unique<FakeCloudServer>(c.script);
        ASSERT_GT(fake->port(), 0);
        fake->pointAtThis(c);
        ZUDCloudCredentials::removeToken(c.name);
        // SkyDrive's client is shared between service objects, so without this reset its state
        // would carry over from one test to the next.
        ZUDSkyDriveService::resetSharedClientForTesting();
        registerCloudServices();
        service = ZUDCloudServiceFactory::cloudServiceManagerWithType(c.code);
        ASSERT_TRUE(service);
        service->setDelegate(&recorder);
        target = testsupport::makeTempDirectory("target");
    }
    // GoogleTest calls this even when SetUp stopped at a failed assertion, hence the check for a
    // null service. The delegate is cleared before the reference is dropped, so that a service
    // still held elsewhere cannot report to a recorder that is destroyed with the fixture.
    void TearDown() override {
        if (service) service->setDelegate(nullptr);
        service.reset();
        ZUDCloudCredentials::removeToken(GetParam().name);
    }

    // The original is 21 bytes long, one more than the 20 bytes that later replace it, so the size
    // alone tells the two apart. The text file is there to be filtered out of listings.
    void seed() {
        fake->addText("/Report.pdf", "%PDF-1.4 the original");
        fake->addText("/notes.txt", "not listed");
        fake->addFolder("/Papers");
    }
    void signIn() {
        // A successful sign-in also lists the root. Waiting for "list-end" as well as for the
        // authorization means that dataList is filled when this returns.
        service->authorizeInViewController(nullptr);
        ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return service->isAuthorized() && recorder.has("list-end"); }, 30))
            << ::testing::PrintToString(recorder.log);
    }
    // Lists the folder on top of the stack and waits for its end or error.
    bool list() {
        // Without clearing, the "list-end" of an earlier listing would end the wait at once.
        recorder.log.clear();
        service->refresh();
        // False means an error or a timeout. An error reported as null is not among the awaited
        // words, so such a listing uses up the whole 30 seconds.
        return testsupport::spinMainRunLoopUntil([&] { return recorder.has("list-end") || recorder.has("list-error"); }, 30) &&
               recorder.has("list-end");
    }
    // Where two files share a name, the first in the list is returned. A name that is not listed
    // gives null, which callers have to check.
    ZELCloudFileEntryPtr entry(const std::string& name) {
        for (auto& e : service->dataList())
            if (cloudEntryText(*e, kCloudDataSourceFileName) == name) return e;
        return nullptr;
    }
    std::vector<std::string> listed() {
        std::vector<std::string> out;
        for (auto& e : service->dataList()) out.push_back(cloudEntryText(*e, kCloudDataSourceFileName));
        return out;
    }
    // The link comes from the current listing, so the folder holding the file must have been
    // listed before. A name that is not there returns false without a request and with an empty
    // log, which a test can tell from a "download-fail".
    bool download(const std::string& name, double timeout = 60) {
        recorder.log.clear();
        recorder.downloadProgress.clear();
        auto e = entry(name);
        if (!e) return false;
        service->downloadFile(name, cloudEntryText(*e, kCloudDataSourceFileDownloadLink), target);
        testsupport::spinMainRunLoopUntil([&] { return recorder.has("download-end") || recorder.has("download-fail"); }, timeout);
        return recorder.has("download-end");
    }
    std::string rootFolder() { return service->rootPath(); }

    // Members are destroyed in reverse order, so the fake goes last, after anything that may still
    // talk to it.
    std::unique_ptr<FakeCloudServer> fake;
    ZUDCloudServicesManagerPtr service;
    Recorder recorder;
    std::string target;
};

TEST_P(CloudWireTest, SignInListTransferDeleteRefreshAndSignOut) {
    const ServiceCase& c = GetParam();
    seed();
    // The size is well above one read or one progress step, so the transfer arrives in many parts.
    fake->add("/Large.pdf", 50 * 1000 * 1000);
    fake->control({{"op", "bulk"}, {"folder", "/Big"}, {"count", 500}});

    // No stored sign-in: the check reports signed out.
    service->tryToAuthorize();
    // Signed out without an error: having no stored token is an ordinary state, not a failure.
    EXPECT_TRUE(testsupport::spinMainRunLoopUntil([&] { return recorder.has("signed-out-null"); }, 5));
    EXPECT_FALSE(service->isAuthorized());

    signIn();
    struct stat info {};
    // The token file must be there after sign-in and be readable and writable by its owner alone;
    // the mask drops the file type bits from the mode.
    ASSERT_EQ(::stat(ZUDCloudCredentials::pathFor(c.name).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // The root: folders and PDF files only.
    EXPECT_EQ(listed(), (std::vector<std::string>{"Big", "Large.pdf", "Papers", "Report.pdf"}));

    // A folder of 500 entries arrives whole, over several pages.
    auto big = entry("Big");
    ASSERT_TRUE(big);
    // Pushing a folder's id on the stack and refreshing is how a folder is opened; popping it and
    // listing again goes back to the root.
    service->trackerList().push_back(cloudEntryText(*big, kCloudDataSourceFileID));
    // Requests are counted from here, so that those of the sign-in and the first listing do not
    // pass for pages of this folder.
    size_t before = fake->requests().size();
    ASSERT_TRUE(list());
    EXPECT_EQ(service->dataList().size(), 500u);
    EXPECT_GT(fake->requests().size() - before, 1u);
    service->trackerList().pop_back();
    // entry() looks in the last listing, so the root has to be listed again before "Large.pdf" can
    // be found.
    ASSERT_TRUE(list());

    // 50 MB, byte for byte, with progress that only grows.
    ASSERT_TRUE(download("Large.pdf", 120)) << ::testing::PrintToString(recorder.log);
    EXPECT_TRUE(holdsPattern(target + "/Large.pdf", 50 * 1000 * 1000));
    ASSERT_FALSE(recorder.downloadProgress.empty());
    for (size_t i = 1; i < recorder.downloadProgress.size(); ++i)
        EXPECT_GE(recorder.downloadProgress[i].second, recorder.downloadProgress[i - 1].second);
    if (c.bytesProgress) {
        // Exact equality works because 50,000,000 is 128 times 390,625 and so fits a float without
        // rounding.
        EXPECT_EQ(recorder.downloadProgress.back().first, 50e6f);
    } else {
        // A size of 0 marks the second number as a fraction from 0 to 1 and not as bytes.
        EXPECT_EQ(recorder.downloadProgress.back().first, 0.f);
        EXPECT_LE(recorder.downloadProgress.back().second, 1.f);
    }

    // A new file whose name is taken never replaces the one there.
    const auto original = fake->control({{"op", "file"}, {"path", "/Report.pdf"}});
    std::string local = target + "/upload.bin";
    std::ofstream(local) << "%PDF-1.4 the new one";
    recorder.log.clear();
    // list() and download() leave errors alone, so it is cleared here; the count of one below then
    // belongs to this upload.
    recorder.errors.clear();
    service->uploadFile("Report.pdf", local, rootFolder());
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return recorder.has("upload-end") || recorder.has("upload-fail"); }, 30));
    EXPECT_EQ(recorder.log.front(), "upload-begin");
    auto names = fake->children("/");
    // This is 1 where the taken name was refused and 2 where a second file was made. The replace
    // must leave the count as it is and the delete must lower it.
    auto reports = std::count(names.begin(), names.end(), "Report.pdf");
    if (c.refusesTakenName) {
        ASSERT_TRUE(recorder.has("upload-fail")) << ::testing::PrintToString(recorder.log);
        ASSERT_EQ(recorder.errors.size(), 1u);
        EXPECT_EQ(recorder.errors[0].code, kZUDCloudErrorNameTaken);
        EXPECT_EQ(reports, 1);
    } else {
        ASSERT_TRUE(recorder.has("upload-end")) << ::testing::PrintToString(recorder.log);
        EXPECT_EQ(reports, 2);
    }
    EXPECT_EQ(fake->control({{"op", "file"}, {"path", "/Report.pdf"}}), original);

    // A replace, and only a replace, puts new content in its place.
    ASSERT_TRUE(list());
    recorder.log.clear();
    // The file to replace is given by its id. The name would not do where two files now share it.
    service->replaceFile("Report.pdf", local, rootFolder(), cloudEntryText(*entry("Report.pdf"), kCloudDataSourceFileID));
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return recorder.has("upload-end") || recorder.has("upload-fail"); }, 30));
    ASSERT_TRUE(recorder.has("upload-end")) << ::testing::PrintToString(recorder.log);
    // The folder is listed again before the end is reported.
    EXPECT_EQ(recorder.log.front(), "upload-begin");
    testsupport::spinMainRunLoopUntil([&] { return recorder.has("list-end"); }, 30);
    names = fake->children("/");
    EXPECT_EQ(std::count(names.begin(), names.end(), "Report.pdf"), reports);
    // The size is checked just where the name is unique; with two files of that name, a lookup by
    // path need not find the replaced one. The new text has 20 bytes and the original 21.
    if (c.refusesTakenName) {
        EXPECT_EQ(fake->control({{"op", "file"}, {"path", "/Report.pdf"}})["size"].get<int>(), 20);
    }

    // Delete.
    ASSERT_TRUE(list());
    auto report = entry("Report.pdf");
    ASSERT_TRUE(report);
    recorder.log.clear();
    service->deleteFileAtPath(cloudEntryText(*report, kCloudDataSourceFileID));
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return recorder.has("delete-end") || recorder.has("delete-error"); }, 30));
    // The log is compared whole, so a further report between the two words, or a second end, would
    // fail.
    EXPECT_EQ(recorder.log, (std::vector<std::string>{"delete-begin", "delete-end"}));
    names = fake->children("/");
    EXPECT_LT(std::count(names.begin(), names.end(), "Report.pdf"), reports);

    // An expired token: the listing refreshes it once and goes on.
    fake->control({{"op", "expire"}});
    ASSERT_TRUE(list()) << ::testing::PrintToString(recorder.log);
    // The count runs over the requests of the whole test. It therefore also shows that nothing
    // before the expiry refreshed the token.
    int refreshes = 0;
    for (auto& r : fake->requests())
        if (r["body"].get<std::string>().find("grant_type=refresh_token") != std::string::npos) ++refreshes;
    EXPECT_EQ(refreshes, 1);

    // No token or secret ever travelled in an address.
    auto secrets = fake->control({{"op", "secrets"}});
    std::vector<std::string> hidden = secrets["tokens"].get<std::vector<std::string>>();
    // A service without a client secret gives an empty one. It must be left out, because find("")
    // succeeds at position 0 and would make each address look like a leak.
    if (!secrets["secret"].get<std::string>().empty()) hidden.push_back(secrets["secret"].get<std::string>());
    // Guards the loop below, which would pass without checking anything if the list were empty.
    ASSERT_GE(hidden.size(), 3u);
    for (auto& r : fake->requests())
        for (auto& secret : hidden) EXPECT_EQ(r["path"].get<std::string>().find(secret), std::string::npos) << r["path"];

    // Sign-out forgets the token.
    recorder.log.clear();
    // The same call that signs in signs out when the service is already authorized. The log is
    // read without turning the run loop, so the answer has to come before the call returns.
    service->authorizeInViewController(nullptr);
    EXPECT_TRUE(recorder.has("signed-out-null")) << ::testing::PrintToString(recorder.log);
    EXPECT_FALSE(service->isAuthorized());
    EXPECT_TRUE(service->dataList().empty());
    EXPECT_NE(::stat(ZUDCloudCredentials::pathFor(c.name).c_str(), &info), 0);
}

// Failing and hostile answers end with a clear error and leave nothing outside the target.
TEST_P(CloudWireTest, HostileAnswersEndWithAnErrorAndWriteNothingOutside) {
    const ServiceCase& c = GetParam();
    seed();
    fake->add("/Big.pdf", 4 * 1000 * 1000);
    signIn();

    // The meaning of arg depends on the kind: the answer's text for "body", the target address for
    // "redirect", and nothing for the status codes.
    struct Case {
        const char* kind;
        std::string arg;
    };
    // Besides refusals there are answers of the wrong shape: an array in place of an object, wrong
    // types under four different keys at once so that one body can be tried on each service, and
    // text that is not JSON.
    const Case failures[] = {{"403", ""}, {"404", ""}, {"409", ""}, {"500", ""}, {"body", "[1,2,3]"},
                             {"body", "{\"entries\": 7, \"value\": \"x\", \"files\": null, \"data\": 1}"}, {"body", "not json"}};
    for (const auto& f : failures) {
        fake->fault(c.listMatch, f.kind, f.arg);
        EXPECT_FALSE(list()) << f.kind << " " << f.arg;
        ASSERT_TRUE(recorder.has("list-error")) << f.kind << ::testing::PrintToString(recorder.log);
        // errors is not cleared between the cases. The assertion just above proves that this
        // listing logged a real error, so the last element is its own.
        EXPECT_FALSE(recorder.errors.back().message.empty());
    }
    // A plain listing must work again after the failures, and it fills dataList, from which the
    // downloads below take their links.
    ASSERT_TRUE(list());

    const std::string outside = testsupport::homeDirectory() + "/outside-" + c.script;
    ::mkdir(outside.c_str(), 0700);
    // The transfers are refused, broken off or sent to another scheme. A redirect to a file: or
    // ftp: address must end as a failed download and must not be followed.
    const Case downloads[] = {{"huge", ""},
                              {"drop", ""},
                              {"redirect", "file:///etc/passwd"},
                              {"redirect", "ftp://127.0.0.1/Big.pdf"},
                              {"500", ""}};
    for (const auto& f : downloads) {
        fake->fault(c.downloadMatch, f.kind, f.arg);
        EXPECT_FALSE(download("Big.pdf", 60)) << f.kind << f.arg;
        EXPECT_TRUE(recorder.has("download-fail")) << f.kind << f.arg;
        // The target has to be empty after each failure, so the part written before a broken
        // transfer must be gone by the time the failure is reported.
        EXPECT_EQ(filesBelow(target), std::vector<std::string>{}) << f.kind << f.arg;
    }
    // Bodies without a length, fast or slow, still arrive whole.
    for (const char* kind : {"chunked", "slow"}) {
        fake->fault(c.downloadMatch, kind);
        EXPECT_TRUE(download("Big.pdf", 120)) << kind << ::testing::PrintToString(recorder.log);
        EXPECT_TRUE(holdsPattern(target + "/Big.pdf", 4 * 1000 * 1000)) << kind;
        // With no length there is no size to report, so even the services that normally count
        // bytes fall back to size 0 and a fraction.
        for (auto& [size, done] : recorder.downloadProgress) {
            EXPECT_EQ(size, 0.f);
            EXPECT_GE(done, 0.f);
            EXPECT_LE(done, 1.f);
        }
        ::unlink((target + "/Big.pdf").c_str());
    }
    // A body that never ends goes on until cancelled; nothing arrives afterwards.
    fake->fault(c.downloadMatch, "endless");
    recorder.log.clear();
    recorder.downloadProgress.clear();
    service->downloadFile("Big.pdf", cloudEntryText(*entry("Big.pdf"), kCloudDataSourceFileDownloadLink), target);
    // Waiting for more than three updates makes sure that data is flowing and a part has been
    // written when the cancel comes.
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return recorder.downloadProgress.size() > 3; }, 30));
    service->cancelAllOperations();
    // Cleared after the cancel, so that any word found later is a report that came too late.
    recorder.log.clear();
    // The transfer's thread removes the part it wrote once it sees the cancel, however busy the machine.
    EXPECT_TRUE(testsupport::spinMainRunLoopUntil([&] { return filesBelow(target).empty(); }, 30))
        << ::testing::PrintToString(filesBelow(target));
    // The condition is never true, so this turns the run loop for the full half second and gives
    // late callbacks the chance to arrive.
    testsupport::spinMainRunLoopUntil([] { return false; }, 0.5);
    EXPECT_EQ(recorder.log, std::vector<std::string>{});

    // Names that are no single safe component.
    const std::string hostile[] = {"../escape.pdf", "..", std::string("nul\0name.pdf", 12), std::string(10000, 'n') + ".pdf",
                                   ".hidden.pdf"};
    // The name is passed apart from the path, so that one with slashes or dots does not have to be
    // written as part of a path.
    for (const auto& name : hostile) fake->control({{"op", "add"}, {"path", "/Papers/x"}, {"name", name}, {"text", "%PDF-1.4"}});
    auto papers = entry("Papers");
    ASSERT_TRUE(papers);
    service->trackerList().push_back(cloudEntryText(*papers, kCloudDataSourceFileID));
    ASSERT_TRUE(list());
    for (auto& e : service->dataList()) {
        if (isCloudFolderEntry(*e)) continue;
        // Clearing the log before each download makes the wait belong to this entry. Either
        // outcome is accepted, since a name may be refused or changed into a usable one; what
        // counts is what lies on the disk afterwards.
        recorder.log.clear();
        service->downloadFile(cloudEntryText(*e, kCloudDataSourceFileName), cloudEntryText(*e, kCloudDataSourceFileDownloadLink),
                              target);
        testsupport::spinMainRunLoopUntil([&] { return recorder.has("download-end") || recorder.has("download-fail"); }, 30);
    }
    for (auto& name : filesBelow(target)) {
        // filesBelow gives a nested file as "folder/name", so a slash here would mean that a
        // remote name had created a folder.
        EXPECT_EQ(name.find('/'), std::string::npos) << name;
        EXPECT_NE(name[0], '.') << name;
        EXPECT_LE(name.size(), ZUDCloudServicesManager::kMaxLocalNameBytes);
    }
    EXPECT_EQ(filesBelow(outside), std::vector<std::string>{});
    EXPECT_EQ(filesBelow(testsupport::homeDirectory() + "/escape.pdf"), std::vector<std::string>{});
}

// A download answered by a redirect to another host carries no Authorization header there.
TEST_P(CloudWireTest, RedirectToAnotherHostDropsTheAuthorization) {
    const ServiceCase& c = GetParam();
    seed();
    std::string id = fake->add("/Moved.pdf", 3000);
    signIn();
    // "localhost" with the fake's own port leads back to the same server under another host name,
    // so the redirected request is recorded with its headers and can be inspected.
    fake->fault(c.downloadMatch, "redirect", "http://localhost:" + std::to_string(fake->port()) + "/__dl/" + id);
    ASSERT_TRUE(download("Moved.pdf")) << ::testing::PrintToString(recorder.log);
    EXPECT_TRUE(holdsPattern(target + "/Moved.pdf", 3000));
    int seen = 0;
    for (auto& r : fake->requests()) {
        // rfind with position 0 can match just at the start, so this skips the requests whose
        // address does not begin with the redirect's path.
        if (r["path"].get<std::string>().rfind("/__dl/", 0) != 0) continue;
        ++seen;
        EXPECT_FALSE(r["headers"].contains("Authorization"));
    }
    // Without this the header check would pass even if the redirect had never been followed.
    EXPECT_EQ(seen, 1);
}

// Every service compares extensions without regard to case and gives the type in lower case;
// an empty filter ends each service's listing its own way.
TEST_P(CloudWireTest, ExtensionFilterAndAnEmptyFilter) {
    const std::string& name = GetParam().name;
    fake->addText("/UPPER.PDF", "%PDF-1.4");
    fake->addText("/PACK.ZIP", "PK");
    fake->addText("/lower.pdf", "%PDF-1.4");
    fake->addText("/notes.txt", "text");
    fake->addFolder("/Folder");
    // Set before signing in, because the sign-in itself lists the root and the filter has to be in
    // place by then.
    service->setExtensions(std::vector<std::string>{"pdf", "zip"});
    signIn();
    // The expected order is by byte value, with folders among the files: capitals come before
    // small letters, so "lower.pdf" is last.
    const std::vector<std::string> expected = {"Folder", "PACK.ZIP", "UPPER.PDF", "lower.pdf"};
    ASSERT_EQ(listed(), expected);
    EXPECT_EQ(cloudEntryText(*entry("UPPER.PDF"), kCloudDataSourceFileType), "pdf");
    EXPECT_EQ(cloudEntryText(*entry("PACK.ZIP"), kCloudDataSourceFileType), "zip");

    service->setExtensions(std::vector<std::string>{});
    recorder.log.clear();
    service->refresh();
    testsupport::spinMainRunLoopUntil([&] { return recorder.has("list-end") || recorder.has("list-error-null"); }, 10);
    // The refusal comes before "list-begin", and the four entries of the earlier listing stay.
    if (name == "Google Drive") {
        EXPECT_EQ(recorder.log, std::vector<std::string>{"list-error-null"});
        EXPECT_EQ(service->dataList().size(), expected.size());
    } else if (name == "Dropbox") {
        EXPECT_EQ(recorder.log, (std::vector<std::string>{"list-begin", "list-error-null"}));
        EXPECT_TRUE(service->dataList().empty());
    } else if (name == "SkyDrive") {
        EXPECT_EQ(recorder.log, (std::vector<std::string>{"list-begin", "list-error-null"}));
        EXPECT_EQ(service->dataList().size(), expected.size());
    } else {
        EXPECT_EQ(recorder.log, (std::vector<std::string>{"list-begin", "change", "list-end"}));
        EXPECT_EQ(listed(), std::vector<std::string>{"Folder"});
    }
}

// Arguments that cannot start a request end at once, in each service's order.
TEST_P(CloudWireTest, ArgumentsThatCannotStartARequest) {
    const std::string& name = GetParam().name;
    // These two check their arguments before a request and report a null error; the others report
    // an error with content for the missing local file below.
    bool checksFirst = name == "Google Drive" || name == "SkyDrive";
    signIn();
    // Clears the log, makes the call and waits for the given word with or without its suffix, so
    // one helper serves both kinds of error. It returns the whole log, and the comparisons
    // therefore also rule out words before the expected one.
    auto run = [&](const std::function<void()>& call, const std::string& done) {
        recorder.log.clear();
        call();
        testsupport::spinMainRunLoopUntil([&] { return recorder.has(done) || recorder.has(done + "-null"); }, 10);
        return recorder.log;
    };
    using Log = std::vector<std::string>;
    // The log holds the error alone, without "list-begin": the empty folder is refused before a
    // listing starts.
    EXPECT_EQ(run([&] { service->listFilesWithFolder(""); }, "list-error"), Log{"list-error-null"});
    EXPECT_EQ(run([&] { service->deleteFileAtPath(""); }, "delete-error"), Log{"delete-error-null"});
    // No folder to write into is an error, never another folder.
    EXPECT_EQ(run([&] { service->downloadFile("a.pdf", "x", ""); }, "download-fail"), Log{"download-fail"});
    EXPECT_EQ(run([&] { service->downloadFile("a.pdf", "x", target + "/missing"); }, "download-fail"), Log{"download-fail"});
    EXPECT_EQ(filesBelow(target), std::vector<std::string>{});
    if (checksFirst) {
        EXPECT_EQ(run([&] { service->downloadFile("a.pdf", "", target); }, "download-fail"), Log{"download-fail-null"});
    }
    // A missing local file: the upload begins, then fails.
    Log upload = run([&] { service->uploadFile("a.pdf", target + "/none.pdf", rootFolder()); }, "upload-fail");
    ASSERT_EQ(upload.size(), 2u);
    EXPECT_EQ(upload[0], "upload-begin");
    EXPECT_EQ(upload[1], checksFirst ? "upload-fail-null" : "upload-fail");
}

// An upload to the empty folder argument goes to the root; Dropbox reports the remote path
// in its end, the others the root they put in place of the empty folder.
TEST_P(CloudWireTest, UploadToTheEmptyFolderGoesToTheRoot) {
    const std::string& name = GetParam().name;
    signIn();
    std::string local = target + "/local.pdf";
    // The text is 14 bytes long, which is the size and the final count expected further down from
    // the service that reports bytes.
    std::ofstream(local) << "%PDF-1.4 fresh";
    recorder.log.clear();
    service->uploadFile("Fresh.pdf", local, "");
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return recorder.has("upload-end") || recorder.has("upload-fail"); }, 30));
    ASSERT_TRUE(recorder.has("upload-end")) << ::testing::PrintToString(recorder.log) << recorder.errors.back().message;
    EXPECT_EQ(fake->children("/"), std::vector<std::string>{"Fresh.pdf"});
    // The destination given to endUploadFile is not the argument that was passed in, so a caller
    // cannot match the end of an upload by comparing it with its own empty folder.
    EXPECT_EQ(recorder.uploadEndDestination, name == "Dropbox" ? "/Fresh.pdf" : service->rootPath());
    if (name == "Google Drive") {
        EXPECT_TRUE(recorder.uploadProgress.empty());
    } else {
        ASSERT_FALSE(recorder.uploadProgress.empty());
        EXPECT_EQ(recorder.uploadProgress.back().first, name == "SkyDrive" ? 14.f : 0.f);
        EXPECT_EQ(recorder.uploadProgress.back().second, name == "SkyDrive" ? 14.f : 1.f);
    }
}

// Cancelling stops the transfer under way and nothing more is reported, except that Box ends
// a cancelled upload as a failed one.
TEST_P(CloudWireTest, CancelEndsTheTransferUnderWay) {
    const std::string& name = GetParam().name;
    signIn();
    std::string local = target + "/local.pdf";
    std::ofstream(local) << std::string(1 << 20, 'x');
    recorder.log.clear();
    service->uploadFile("Cancelled.pdf", local, rootFolder());
    // No turn of the run loop lies between the start and the cancel, so the upload cannot have
    // finished first, whatever the speed of the machine.
    service->cancelAllOperations();
    // Runs the loop for a full second, so that a report arriving late would be seen in the log.
    testsupport::spinMainRunLoopUntil([] { return false; }, 1);
    if (name == "Box")
        EXPECT_EQ(recorder.log, (std::vector<std::string>{"upload-begin", "upload-fail"}));
    else
        EXPECT_EQ(recorder.log, std::vector<std::string>{"upload-begin"});
}

// A sign-in that does not end with a token reports the reason and stores nothing.
TEST_P(CloudWireTest, FailedSignInsReportTheirReasonAndStoreNothing) {
    const ServiceCase& c = GetParam();
    struct Case {
        const char* what;
        // The command that plays the browser, program first and then its arguments. It decides how
        // the sign-in goes, up to the point where the token is asked for.
        std::vector<std::string> browser;
        const char* tokenFault;
        const char* tokenBody;
    };
    // CLOUD_FAKES has to be a string supplied by the build, naming the folder that holds the
    // helper script.
    const std::string browser = std::string(CLOUD_FAKES) + "/browser.py";
    const Case cases[] = {
        {"another state", {"python3", browser, "wrong-state"}, nullptr, nullptr},
        {"refused", {"python3", browser, "deny"}, nullptr, nullptr},
        {"no browser", {"/nonexistent/browser"}, nullptr, nullptr},
        {"token refused", {"curl", "-s", "-L", "-o", "/dev/null"}, "400", nullptr},
        {"token of the wrong shape", {"curl", "-s", "-L", "-o", "/dev/null"}, "body", "{\"access_token\": 5}"},
    };
    for (const auto& k : cases) {
        // The command is stored in the user defaults as an array of strings. It is set anew for
        // each case before the sign-in starts.
        auto argv = foundation::Array::make();
        for (const auto& a : k.browser) argv->addObject(foundation::String::make(a));
        foundation::UserDefaults::standardUserDefaults().setObject(argv, kCloudBrowserSettingKey);
        // In the last two cases curl follows the redirects as a willing browser would, so the
        // sign-in gets as far as the token request and fails there.
        if (k.tokenFault) fake->fault(c.tokenPath, k.tokenFault, k.tokenBody ? k.tokenBody : "");
        recorder.errors.clear();
        recorder.log.clear();
        service->authorizeInViewController(nullptr);
        // Waits on errors and not on a word, so a failure reported with a null error would not
        // count: a reason is required.
        EXPECT_TRUE(testsupport::spinMainRunLoopUntil([&] { return !recorder.errors.empty(); }, 20)) << k.what;
        EXPECT_FALSE(service->isAuthorized()) << k.what;
        EXPECT_FALSE(recorder.has("signed-in")) << k.what;
        struct stat info {};
        EXPECT_NE(::stat(ZUDCloudCredentials::pathFor(c.name).c_str(), &info), 0) << k.what;
    }
}

// SkyDrive's shared client answers its start-up to the service registered now, never to a
// destroyed one; once started, a check without a session is answered at once.
TEST(SkyDriveClientTest, StartUpAnswersTheCurrentService) {
    ZUDSkyDriveService::resetSharedClientForTesting();
    ZUDCloudCredentials::removeToken("SkyDrive");
    // Declared before the services, so the recorders are destroyed after them and the delegate
    // pointers stay valid.
    Recorder first, second, third;
    auto a = std::make_shared<ZUDSkyDriveService>();
    auto b = std::make_shared<ZUDSkyDriveService>();
    a->setDelegate(&first);
    b->setDelegate(&second);
    a->tryToAuthorize();
    // Both calls are made before the run loop turns, so the client's start-up is still unanswered
    // when b takes a's place. The one answer then goes to b, and a is left with its "auth-begin".
    b->tryToAuthorize();
    EXPECT_TRUE(testsupport::spinMainRunLoopUntil([&] { return second.has("signed-out-null"); }, 5));
    EXPECT_EQ(first.log, std::vector<std::string>{"auth-begin"});

    // The answer's service is gone before it arrives: nobody hears it.
    ZUDSkyDriveService::resetSharedClientForTesting();
    {
        // The block's end releases the service while its answer is still to come, which makes the
        // client face a service that no longer exists.
        auto gone = std::make_shared<ZUDSkyDriveService>();
        gone->setDelegate(&third);
        gone->tryToAuthorize();
    }
    testsupport::spinMainRunLoopUntil([] { return false; }, 0.2);
    EXPECT_EQ(third.log, std::vector<std::string>{"auth-begin"});

    second.log.clear();
    // The client was reset above and started again by the released service, so it is running now.
    // The answer therefore has to be in the log without a turn of the run loop.
    b->tryToAuthorize();
    EXPECT_EQ(second.log, (std::vector<std::string>{"auth-begin", "signed-out-null"}));
}

// Runs each CloudWireTest once for every row of kCases. GoogleTest allows no spaces in the names
// of parameterized tests, so "Google Drive" is written without its space.
INSTANTIATE_TEST_SUITE_P(Services, CloudWireTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name == "Google Drive" ? std::string("GoogleDrive") : info.param.name; });

}  // namespace
