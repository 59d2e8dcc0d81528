// Both runs against the local HTTP fake of a real service (Box): a PDF downloaded into the
// library byte for byte, and an overwriting upload that the server refuses leaves the remote
// file as it was.
#include <gtest/gtest.h>

#include "cloud/ZELSharing.h"
#include "cloud/ZUDCloudCredentials.h"
#include "cloud/ZUDCloudServiceFactory.h"
#include "cloud/services/CloudServices.h"
#include "cloud/services/CloudSession.h"
#include "cloud/services/FakeCloudServer.h"
#include "cloud/transfer/TransferTestSupport.h"
#include "platform/foundation/Array.h"
#include "platform/foundation/String.h"
#include "platform/foundation/UserDefaults.h"

using namespace transfertest;

namespace {

class HTTPServiceRun : public librarytest::Library {
protected:
    void SetUp() override {
        librarytest::Library::SetUp();
        fake = std::make_unique<FakeCloudServer>(kFakeServices[3].script);
        ASSERT_GT(fake->port(), 0);
        fake->pointAtThis(kFakeServices[3]);
        ZUDCloudCredentials::removeToken("Box");
        registerCloudServices();
        service = ZUDCloudServiceFactory::cloudServiceManagerWithType(ZELSharingServiceBox);
        ASSERT_TRUE(service);
        service->setDelegate(&forwarder);
    }
    void TearDown() override {
        forwarder.download.reset();
        forwarder.upload.reset();
        if (service) service->setDelegate(nullptr);
        service.reset();
        ZUDCloudCredentials::removeToken("Box");
        librarytest::Library::TearDown();
    }
    void signInAndList() {
        service->authorizeInViewController(nullptr);
        ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return service->isAuthorized() && !service->dataList().empty(); }, 30));
    }
    ZELCloudFileEntryPtr listed(const std::string& name) {
        for (auto& e : service->dataList())
            if (cloudEntryText(*e, kCloudDataSourceFileName) == name) return e;
        return nullptr;
    }

    std::unique_ptr<FakeCloudServer> fake;
    ZUDCloudServicesManagerPtr service;
    Forwarder forwarder;
};

}  // namespace

TEST_F(HTTPServiceRun, DownloadIntoTheLibraryAndRefusedOverwrite) {
    const std::string pdf = textPDFSaying("remote");
    fake->addText("/Remote.pdf", pdf);
    fake->addText("/Report.pdf", "%PDF-1.4 the original");
    signInAndList();

    DownloadScript download;
    auto run = ZELDownloadRun::make(manager, service.get(), {listed("Remote.pdf")}, root, download.host());
    forwarder.download = run;
    ASSERT_TRUE(run->start());
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return download.finishedCalls == 1; }, 60));
    EXPECT_EQ(libraryPDFs(*manager, root), (std::map<std::string, std::string>{{"Remote", pdf}}));

    // "Overwrite" on a service whose upload makes a new version: nothing is deleted first, so a
    // refused upload leaves the old file.
    const auto before = fake->control({{"op", "file"}, {"path", "/Report.pdf"}});
    std::string docPath = testsupport::makeTempDirectory("doc") + "/Report.pdf";
    ziptest::writeFile(docPath, pdfSaying("new report"));
    auto item = import(docPath, nullptr, "report");
    ASSERT_TRUE(item);
    auto record = std::make_shared<ZELFileDU>();
    record->setFileID(item->path());
    record->setFileName("report");
    fake->fault("/content", "500", "", 5);
    UploadScript upload;
    upload.overwrite["report"] = true;
    auto up = ZELUploadRun::make(manager, service.get(), {record}, ZELSharingOptionOriginal, service->trackerList().back(),
                                 service->dataList(), upload.host());
    forwarder.upload = up;
    ASSERT_TRUE(up->start());
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return upload.finishedCalls == 1; }, 60));
    EXPECT_EQ(upload.asked, std::vector<std::string>{"clash:report"});
    EXPECT_EQ(record->status(), ZELTransferStatusFailed);
    EXPECT_EQ(fake->control({{"op", "file"}, {"path", "/Report.pdf"}}), before);
    for (const auto& r : fake->requests()) EXPECT_NE(r["method"], "DELETE");
}
