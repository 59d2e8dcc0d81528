// Both runs against the local HTTP fake of each real service: a PDF named in capitals
// downloaded into the library byte for byte, an overwriting upload that the server refuses leaves the remote file
// as it was and is reported, and one that succeeds replaces it in place, deleting nothing.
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

// Each service's fake, and a part of the address of every request its uploads make.
struct ServiceRunCase {
    const FakeService* service;
    const char* uploadRequests;
};

const ServiceRunCase kServiceRunCases[] = {
    {&kFakeServices[0], "/2/files/upload"},
    {&kFakeServices[1], "uploadType=resumable"},
    {&kFakeServices[2], ":/content"},
    {&kFakeServices[3], "/api/2.0/files/"},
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
    // Overwrites "/Report.pdf" with the library document `record` through a whole upload run.
    void overwriteReport(const ZELFileDUPtr& record, UploadScript& upload) {
        upload.overwrite["report"] = true;
        auto run = ZELUploadRun::make(manager, service.get(), {record}, ZELSharingOptionOriginal,
                                      service->trackerList().back(), service->dataList(), upload.host());
        forwarder.upload = run;
        ASSERT_TRUE(run->start());
        ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return upload.finishedCalls == 1; }, 60));
        EXPECT_EQ(upload.asked, std::vector<std::string>{"clash:report"});
    }

    std::unique_ptr<FakeCloudServer> fake;
    ZUDCloudServicesManagerPtr service;
    Forwarder forwarder;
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
    std::string docPath = testsupport::makeTempDirectory("doc") + "/Report.pdf";
    const std::string newReport = pdfSaying("new report");
    ziptest::writeFile(docPath, newReport);
    auto item = import(docPath, nullptr, "report");
    ASSERT_TRUE(item);
    auto record = std::make_shared<ZELFileDU>();
    record->setFileID(item->path());
    record->setFileName("report");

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

INSTANTIATE_TEST_SUITE_P(Services, HTTPServiceRun, ::testing::ValuesIn(kServiceRunCases),
                         [](const ::testing::TestParamInfo<ServiceRunCase>& info) {
                             std::string name = info.param.service->name;
                             std::erase(name, ' ');
                             return name;
                         });
