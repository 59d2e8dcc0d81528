// Both runs against the local HTTP fake of each real service: a PDF named in capitals
// downloaded into the library byte for byte, an overwriting upload that the server refuses leaves the remote file
// as it was and is reported, and one that succeeds replaces it in place, deleting nothing. An
// upload run never replaces a file it was not asked about: not one it wrote itself, not one
// added after the screen's listing, not one added between its own listing and the upload.
#include <gtest/gtest.h>

#include "cloud/ZELSharing.h"
#include "cloud/ZUDCloudCredentials.h"
#include "cloud/ZUDCloudServiceFactory.h"
#include "cloud/services/CloudServices.h"
#include "cloud/services/CloudSession.h"
#include "cloud/services/FakeCloudServer.h"
#include "cloud/transfer/TransferTestSupport.h"
#include "platform/foundation/Array.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/String.h"
#include "platform/foundation/UserDefaults.h"

using namespace transfertest;

namespace {

// Each service's fake, a part of the address of every request its uploads make, and whether it
// refuses a new file on a taken name (Google Drive keeps a second file of that name).
struct ServiceRunCase {
    const FakeService* service;
    const char* uploadRequests;
    bool refusesTakenName;
};

const ServiceRunCase kServiceRunCases[] = {
    {&kFakeServices[0], "/2/files/upload", true},
    {&kFakeServices[1], "uploadType=resumable", false},
    {&kFakeServices[2], ":/content", true},
    {&kFakeServices[3], "/api/2.0/files/", true},
};

// The fake's copy of the file at `path`, compared with the bytes of a document.
bool holds(const FakeCloudServer& fake, const std::string& path, const std::string& bytes) {
    const auto file = fake.control({{"op", "file"}, {"path", path}});
    const std::string local = testsupport::makeTempDirectory("sum") + "/f";
    ziptest::writeFile(local, bytes);
    return file.value("size", int64_t(-1)) == static_cast<int64_t>(bytes.size()) &&
           file.value("sha256", std::string()) == testsupport::commandOutput("sha256sum " + local).substr(0, 64);
}

// Forwards as Forwarder does; once armed, a file is added to the fake when a listing ends,
// before the run hears of it, so it is taken between the run's listing and its upload.
struct LateAdder : Forwarder {
    const FakeCloudServer* fake = nullptr;
    std::string addPath;
    void cloudServicesManagerDidEndLoadDirectory(M& service) override {
        if (!addPath.empty() && upload && upload->waiting() == ZELUploadRun::Waiting::Listing) {
            fake->addText(addPath, "%PDF-1.4 added meanwhile");
            addPath.clear();
        }
        Forwarder::cloudServicesManagerDidEndLoadDirectory(service);
    }
};

class HTTPServiceRun : public librarytest::Library, public ::testing::WithParamInterface<ServiceRunCase> {
protected:
    const FakeService& fakeService() const { return *GetParam().service; }
    void SetUp() override {
        librarytest::Library::SetUp();
        fake = std::make_unique<FakeCloudServer>(fakeService().script);
        ASSERT_GT(fake->port(), 0);
        fake->pointAtThis(fakeService());
        ZUDCloudCredentials::removeToken(fakeService().name);
        registerCloudServices();
        service = ZUDCloudServiceFactory::cloudServiceManagerWithType(fakeService().code);
        ASSERT_TRUE(service);
        forwarder.fake = fake.get();
        service->setDelegate(&forwarder);
    }
    void TearDown() override {
        forwarder.download.reset();
        forwarder.upload.reset();
        if (service) service->setDelegate(nullptr);
        service.reset();
        ZUDCloudCredentials::removeToken(fakeService().name);
        librarytest::Library::TearDown();
    }
    void signInAndList() {
        service->authorizeInViewController(nullptr);
        ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return service->isAuthorized() && !service->dataList().empty(); }, 30));
    }
    void listAgain() {
        service->refresh();
        testsupport::spinMainRunLoopUntil([] { return false; }, 0.3);
        ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return !service->dataList().empty(); }, 30));
    }
    ZELCloudFileEntryPtr listed(const std::string& name) {
        for (auto& e : service->dataList())
            if (cloudEntryText(*e, kCloudDataSourceFileName) == name) return e;
        return nullptr;
    }
    // A library document holding the bytes, as the upload screen lists it; null when the import failed.
    ZELFileDUPtr libraryRecord(const std::string& name, const std::string& bytes) {
        const std::string path = testsupport::makeTempDirectory("doc") + "/" + name + ".pdf";
        ziptest::writeFile(path, bytes);
        auto item = import(path, nullptr, name);
        if (!item) return nullptr;
        auto record = std::make_shared<ZELFileDU>();
        record->setFileID(item->path());
        record->setFileName(name);
        return record;
    }
    // Overwrites "/Report.pdf" with the library document `record` through a whole upload run.
    void overwriteReport(const ZELFileDUPtr& record, UploadScript& upload) {
        upload.overwrite["report"] = true;
        auto run = ZELUploadRun::make(manager, service.get(), {record}, ZELSharingOptionOriginal,
                                      service->trackerList().back(), upload.host());
        forwarder.upload = run;
        ASSERT_TRUE(run->start());
        ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return upload.finishedCalls == 1; }, 60));
        EXPECT_EQ(upload.asked, std::vector<std::string>{"clash:report"});
    }

    std::unique_ptr<FakeCloudServer> fake;
    ZUDCloudServicesManagerPtr service;
    LateAdder forwarder;
};

}  // namespace

TEST_P(HTTPServiceRun, DownloadIntoTheLibraryAndOverwriteInPlace) {
    const std::string pdf = textPDFSaying("remote");
    fake->addText("/UPPER.PDF", pdf);
    fake->addText("/Report.pdf", "%PDF-1.4 the original");
    signInAndList();

    DownloadScript download;
    auto run = ZELDownloadRun::make(manager, service.get(), {listed("UPPER.PDF")}, root, download.host());
    forwarder.download = run;
    ASSERT_TRUE(run->start());
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return download.finishedCalls == 1; }, 60));
    EXPECT_EQ(libraryPDFs(*manager, root), (std::map<std::string, std::string>{{"UPPER", pdf}}));

    const auto before = fake->control({{"op", "file"}, {"path", "/Report.pdf"}});
    const std::string newReport = pdfSaying("new report");
    auto record = libraryRecord("report", newReport);
    ASSERT_TRUE(record);

    // "Overwrite" whose upload the server refuses: the remote file stays and the user is told.
    fake->fault(GetParam().uploadRequests, "500");
    UploadScript refused;
    overwriteReport(record, refused);
    EXPECT_EQ(record->status(), ZELTransferStatusFailed);
    EXPECT_EQ(refused.alerts, std::vector<std::string>{foundation::localizedString("An error occurred: Failed to upload files")});
    EXPECT_EQ(fake->control({{"op", "file"}, {"path", "/Report.pdf"}}), before);

    // Accepted: the same remote file holds the new bytes, with nothing beside it.
    ASSERT_NO_FATAL_FAILURE(listAgain());
    UploadScript accepted;
    overwriteReport(record, accepted);
    EXPECT_EQ(record->status(), ZELTransferStatusDone);
    EXPECT_TRUE(accepted.alerts.empty());
    const auto after = fake->control({{"op", "file"}, {"path", "/Report.pdf"}});
    EXPECT_EQ(after["size"], newReport.size());
    EXPECT_EQ(fake->children("/"), (std::vector<std::string>{"Report.pdf", "UPPER.PDF"}));
    for (const auto& r : fake->requests()) EXPECT_NE(r["method"], "DELETE");
}

// "Report" and "Report (1)" clash with the remote Report.pdf and then with each other; "Late"
// with a file added after the screen's listing: every answer is "Don't", and every file that
// was there and every document uploaded ends on the remote side, each under its own name.
// Then a file that appears between the run's listing and its upload: refused by the service and
// asked about, or (Google Drive) kept beside the new one; replaced in no case.
TEST_P(HTTPServiceRun, KeepBothNeverReplacesAndEveryNameIsChecked) {
    const std::string original = "%PDF-1.4 the original", late = "%PDF-1.4 added later";
    fake->addText("/Report.pdf", original);
    signInAndList();
    fake->addText("/Late.pdf", late);

    std::vector<ZELFileDUPtr> records;
    std::map<std::string, std::string> bytes;
    for (const std::string name : {"Report", "Report (1)", "Late"}) {
        bytes[name] = pdfSaying(name);
        records.push_back(libraryRecord(name, bytes[name]));
        ASSERT_TRUE(records.back()) << name;
    }
    UploadScript script;
    auto run = ZELUploadRun::make(manager, service.get(), records, ZELSharingOptionOriginal,
                                  service->trackerList().back(), script.host());
    forwarder.upload = run;
    ASSERT_TRUE(run->start());
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return script.finishedCalls == 1; }, 120));
    EXPECT_EQ(script.asked, (std::vector<std::string>{"clash:Report", "clash:Report (1)", "clash:Late"}));
    EXPECT_TRUE(script.alerts.empty()) << ::testing::PrintToString(script.alerts);
    for (const auto& record : records) EXPECT_EQ(record->status(), ZELTransferStatusDone) << record->fileName();
    EXPECT_EQ(fake->children("/"), (std::vector<std::string>{"Late (1).pdf", "Late.pdf", "Report (1) (1).pdf",
                                                            "Report (1).pdf", "Report.pdf"}));
    EXPECT_TRUE(holds(*fake, "/Report.pdf", original));
    EXPECT_TRUE(holds(*fake, "/Late.pdf", late));
    EXPECT_TRUE(holds(*fake, "/Report (1).pdf", bytes["Report"]));
    EXPECT_TRUE(holds(*fake, "/Report (1) (1).pdf", bytes["Report (1)"]));
    EXPECT_TRUE(holds(*fake, "/Late (1).pdf", bytes["Late"]));

    // Taken between the run's listing and its upload.
    auto fresh = std::make_shared<ZELFileDU>();
    fresh->setFileID(records[0]->fileID());
    fresh->setFileName("Fresh");
    forwarder.addPath = "/Fresh.pdf";
    UploadScript second;
    run = ZELUploadRun::make(manager, service.get(), {fresh}, ZELSharingOptionOriginal, service->trackerList().back(),
                             second.host());
    forwarder.upload = run;
    ASSERT_TRUE(run->start());
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return second.finishedCalls == 1; }, 120));
    EXPECT_EQ(fresh->status(), ZELTransferStatusDone);
    auto names = fake->children("/");
    if (GetParam().refusesTakenName) {
        EXPECT_EQ(second.asked, std::vector<std::string>{"clash:Fresh"});
        EXPECT_EQ(std::count(names.begin(), names.end(), "Fresh.pdf"), 1);
        EXPECT_EQ(std::count(names.begin(), names.end(), "Fresh (1).pdf"), 1);
        EXPECT_TRUE(holds(*fake, "/Fresh (1).pdf", bytes["Report"]));
    } else {
        EXPECT_TRUE(second.asked.empty());
        EXPECT_EQ(std::count(names.begin(), names.end(), "Fresh.pdf"), 2);
    }
    EXPECT_EQ(fake->control({{"op", "file"}, {"path", "/Fresh.pdf"}}).value("size", 0), 24);
    for (const auto& r : fake->requests()) EXPECT_NE(r["method"], "DELETE");
}

// The remote file a document clashed with is deleted by someone else while the question is up:
// "Don't" uploads the document under its own name, which is free now.
TEST_P(HTTPServiceRun, KeepBothAfterTheClashingFileWasDeletedUsesTheFreeName) {
    fake->addText("/Gone.pdf", "%PDF-1.4 deleted meanwhile");
    signInAndList();
    const std::string bytes = pdfSaying("Gone");
    auto record = libraryRecord("Gone", bytes);
    ASSERT_TRUE(record);
    UploadScript script;
    auto host = script.host();
    host.askClash = [&, ask = host.askClash](const ZELFileDU& asked, std::function<void(bool)> answer) {
        EXPECT_TRUE(fake->remove("/Gone.pdf"));
        ask(asked, answer);
    };
    auto run = ZELUploadRun::make(manager, service.get(), {record}, ZELSharingOptionOriginal,
                                  service->trackerList().back(), host);
    forwarder.upload = run;
    ASSERT_TRUE(run->start());
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return script.finishedCalls == 1; }, 60));
    EXPECT_EQ(script.asked, std::vector<std::string>{"clash:Gone"});
    EXPECT_TRUE(script.alerts.empty()) << ::testing::PrintToString(script.alerts);
    EXPECT_EQ(record->status(), ZELTransferStatusDone);
    EXPECT_EQ(record->fileName(), "Gone");
    EXPECT_EQ(fake->children("/"), std::vector<std::string>{"Gone.pdf"});
    EXPECT_TRUE(holds(*fake, "/Gone.pdf", bytes));
}

INSTANTIATE_TEST_SUITE_P(Services, HTTPServiceRun, ::testing::ValuesIn(kServiceRunCases),
                         [](const ::testing::TestParamInfo<ServiceRunCase>& info) {
                             std::string name = info.param.service->name;
                             std::erase(name, ' ');
                             return name;
                         });
