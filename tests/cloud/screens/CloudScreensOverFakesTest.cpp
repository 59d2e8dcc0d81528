// The download and upload screens against each service's local fake, driven through the window:
// the automatic sign-in, walking into a folder and back, a download of files ticked in two
// folders into the library, and an upload into the folder shown.
#include <gtest/gtest.h>

#include "cloud/ZELSharing.h"
#include "cloud/ZUDCloudCredentials.h"
#include "cloud/screens/ZELUploadDownloadVC.h"
#include "cloud/screens/ZELUploadVC.h"
#include "cloud/services/FakeCloudServer.h"
#include "cloud/services/ZUDSkyDriveService.h"
#include "cloud/transfer/TransferTestSupport.h"
#include "cloud/export/ExportScreensTest.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationItem.h"

namespace {

// A PDF the fakes can hold (they take text): the binary marker comment made ASCII.
std::string textPDF(const std::string& text) {
    std::string pdf = transfertest::pdfSaying(text);
    for (char& c : pdf)
        if (static_cast<unsigned char>(c) >= 0x80) c = 'A';
    return pdf;
}

std::vector<std::string> shownNames(ZELCloudBrowseController& screen) {
    std::vector<std::string> out;
    for (const auto& entry : screen.arrFiles()) out.push_back(cloudEntryText(*entry, kCloudDataSourceFileName));
    return out;
}

struct Finished : ZELUploadDownloadVCDelegate, ZELUploadDelegate {
    int downloads = 0, uploads = 0;
    void ZELUploadDownloadVCOnFinishDownloading(ZELUploadDownloadVC&) override { ++downloads; }
    void uploadVCDidFinish(ZELUploadVC&) override { ++uploads; }
};

class CloudScreensOverFakes : public exporttest::Screens, public ::testing::WithParamInterface<FakeService> {
protected:
    void SetUp() override {
        exporttest::Screens::SetUp();
        fake = std::make_unique<FakeCloudServer>(GetParam().script);
        ASSERT_GT(fake->port(), 0);
        fake->pointAtThis(GetParam());
        ZUDCloudCredentials::removeToken(GetParam().name);
        ZUDSkyDriveService::resetSharedClientForTesting();
        registerCloudServices();
    }
    void TearDown() override {
        hostController->dismissViewControllerAnimated(false);
        testsupport::spinMainRunLoopUntil([] { return false; }, 0.1);
        ZUDCloudCredentials::removeToken(GetParam().name);
        exporttest::Screens::TearDown();
        fake.reset();
    }

    // The screen in a navigation controller, shown as the application shows it.
    void present(const std::shared_ptr<ZELCloudBrowseController>& screen) {
        screen->setSharingService(GetParam().code);
        hostController->presentViewController(std::make_shared<ui::NavigationController>(screen), false);
    }
    // Waits until the screen lists exactly these names.
    bool shows(ZELCloudBrowseController& screen, const std::vector<std::string>& names) {
        return testsupport::spinMainRunLoopUntil([&] { return shownNames(screen) == names; }, 30);
    }
    // Taps the row of the listed name, or the Back row, through the window.
    void tapRow(ZELCloudBrowseController& screen, const std::string& name) {
        const auto names = shownNames(screen);
        const bool back = screen.cloudServiceManager()->trackerList().size() > 1;
        int row = 0;
        if (name != "Back ...") {
            auto at = std::find(names.begin(), names.end(), name);
            ASSERT_NE(at, names.end()) << name;
            row = static_cast<int>(at - names.begin()) + (back ? 1 : 0);
        }
        ui::TableView& table = *screen.tableView();
        const graphics::Rect r = table.convertRectToView(table.rectForRowAtIndexPath({0, row}), nullptr);
        host->tap({r.midX(), r.midY()});
    }
    void tapItem(ui::BarButtonItem& item) {
        ui::View& view = item.view();
        host->tap(view.convertPointToView({view.bounds().midX(), view.bounds().midY()}, nullptr));
    }

    std::unique_ptr<FakeCloudServer> fake;
    Finished finished;
};

}  // namespace

TEST_P(CloudScreensOverFakes, BrowseDownloadIntoTheLibraryAndUploadIntoTheFolderShown) {
    const std::string remote = textPDF("remote " + GetParam().name), inner = textPDF("inner " + GetParam().name);
    fake->addText("/Remote.pdf", remote);
    fake->addText("/notes.txt", "not listed");
    fake->addText("/Papers/Inner.pdf", inner);

    // Download: signed in on the first appearance; one file ticked in a folder, one at the root.
    auto download = std::make_shared<ZELUploadDownloadVC>();
    download->setParentID(root);
    download->setFileManager(manager);
    download->setDelegate(&finished);
    present(download);
    ASSERT_TRUE(shows(*download, {"Papers", "Remote.pdf"}));
    EXPECT_TRUE(download->cloudServiceManager()->isAuthorized());
    ASSERT_NO_FATAL_FAILURE(tapRow(*download, "Papers"));
    ASSERT_TRUE(shows(*download, {"Inner.pdf"}));
    ASSERT_NO_FATAL_FAILURE(tapRow(*download, "Inner.pdf"));
    ASSERT_NO_FATAL_FAILURE(tapRow(*download, "Back ..."));
    ASSERT_TRUE(shows(*download, {"Papers", "Remote.pdf"}));
    ASSERT_NO_FATAL_FAILURE(tapRow(*download, "Remote.pdf"));
    ASSERT_EQ(download->selectedFiles().size(), 2u);
    ASSERT_TRUE(download->actionItem()->isEnabled());
    tapItem(*download->actionItem());
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return finished.downloads == 1; }, 60));
    EXPECT_EQ(transfertest::libraryPDFs(*manager, root),
              (std::map<std::string, std::string>{{"Inner", inner}, {"Remote", remote}}));
    tapItem(*download->navigationItem().leftBarButtonItems()[0]);  // Close
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return !hostController->presentedViewController(); }, 5));

    // Upload: the stored sign-in lists at once; the target follows the folder shown.
    const std::string report = transfertest::pdfSaying("report " + GetParam().name);
    auto item = importBytes("Report", report);
    ASSERT_TRUE(item);
    auto upload = std::make_shared<ZELUploadVC>(std::vector<ZELEntityFilePtr>{item});
    upload->setSharingChoser(ZELSharingOptionOriginal);
    upload->setFileManager(manager);
    upload->setDelegate(&finished);
    present(upload);
    ASSERT_TRUE(shows(*upload, {"Papers", "Remote.pdf"}));
    ASSERT_NO_FATAL_FAILURE(tapRow(*upload, "Papers"));
    ASSERT_TRUE(shows(*upload, {"Inner.pdf"}));
    ASSERT_TRUE(upload->actionItem()->isEnabled());
    tapItem(*upload->actionItem());
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return finished.uploads == 1; }, 60));
    ASSERT_EQ(upload->uploadFiles().size(), 1u);
    EXPECT_EQ(upload->uploadFiles()[0]->status(), ZELTransferStatusDone);
    EXPECT_EQ(fake->children("/Papers"), (std::vector<std::string>{"Inner.pdf", "Report.pdf"}));
    EXPECT_EQ(fake->children("/"), (std::vector<std::string>{"Papers", "Remote.pdf", "notes.txt"}));
    const std::string sent = testsupport::makeTempDirectory("sent") + "/Report.pdf";
    ASSERT_TRUE(testpdf::write(sent, report));
    const auto stored = fake->control({{"op", "file"}, {"path", "/Papers/Report.pdf"}});
    EXPECT_EQ(stored.value("size", int64_t(-1)), static_cast<int64_t>(report.size()));
    EXPECT_EQ(stored.value("sha256", std::string()), testsupport::commandOutput("sha256sum " + sent).substr(0, 64));
}

INSTANTIATE_TEST_SUITE_P(Services, CloudScreensOverFakes, ::testing::ValuesIn(kFakeServices),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
                             return name;
                         });
