// The download and upload screens over the scripted service: listing order, the Back row,
// ticks across folders, the upload target, and a run driven through the screens' alerts, with
// pictures of both screens mid-run.
#include <gtest/gtest.h>

#include "cloud/FakeCloudService.h"
#include "cloud/ZELSharing.h"
#include "cloud/ZELTransfer.h"
#include "cloud/export/ExportScreensTest.h"
#include "cloud/screens/ZELUploadDownloadVC.h"
#include "cloud/screens/ZELUploadVC.h"
#include "cloud/transfer/TransferTestSupport.h"
#include "library/images/ZELLibraryImages.h"
#include "platform/graphics/Image.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/TableViewCell.h"

namespace {

ZELCloudFileFields fileField(const std::string& name, const std::string& link) {
    ZELCloudFileFields f;
    f.name = name;
    f.type = cloudFileType(name);
    f.downloadLink = f.identifier = f.path = link;
    return f;
}

ZELCloudFileFields folderField(const std::string& name, const std::string& id, const std::string& uploadLink) {
    ZELCloudFileFields f;
    f.name = name;
    f.type = kCloudFolderType;
    f.downloadLink = f.identifier = f.path = id;
    f.uploadLink = uploadLink;
    return f;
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

class TransferScreens : public exporttest::Screens {
protected:
    void SetUp() override {
        exporttest::Screens::SetUp();
        service = std::make_shared<FakeCloudService>("Fake", "/");
        service->hasCredentials = true;
    }
    void select(ZELCloudBrowseController& screen, int row) {
        screen.didSelectRowAtIndexPath(*screen.tableView(), ui::IndexPath{0, row});
    }
    void picture(const std::string& path) {
        auto image = host->render();
        ASSERT_TRUE(image && image->writePNG(path)) << path;
    }

    std::shared_ptr<FakeCloudService> service;
    Finished finished;
};

}  // namespace

TEST_F(TransferScreens, DownloadScreenTicksAcrossFoldersAndRuns) {
    service->folders["/"].children = {fileField("a2.pdf", "/a2.pdf"), fileField("Z.zip", "/Z.zip"),
                                      folderField("b", "/b", "/b"), fileField("A.pdf", "/A.pdf")};
    service->folders["/b"].children = {fileField("inner.pdf", "/b/inner.pdf")};
    service->files["/A.pdf"] = transfertest::pdfSaying("A");
    service->files["/b/inner.pdf"] = transfertest::pdfSaying("inner");

    auto screen = std::make_shared<ZELUploadDownloadVC>();
    screen->setCloudServiceManager(service);
    screen->setSharingService(ZELSharingServiceDropbox);
    screen->setParentID(root);
    screen->setFileManager(manager);
    screen->setDelegate(&finished);
    hostController->presentViewController(std::make_shared<ui::NavigationController>(screen), false);
    screen->view();
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return !screen->arrFiles().empty(); }));
    EXPECT_EQ(shownNames(*screen), (std::vector<std::string>{"b", "A.pdf", "a2.pdf", "Z.zip"}));
    EXPECT_EQ(screen->numberOfRowsInSection(*screen->tableView(), 0), 4);  // no Back row at the root
    // Each row shows the icon of its type.
    const char* icons[] = {"images/folder_icon", "images/pdf_icon", "images/pdf_icon", "images/zip_icon"};
    for (int row = 0; row < 4; ++row) {
        auto cell = screen->cellForRowAtIndexPath(*screen->tableView(), ui::IndexPath{0, row});
        EXPECT_EQ(cell->imageView().image(), ZELLibraryImages::named(icons[row])) << row;
        EXPECT_TRUE(cell->imageView().image()) << row;
    }

    select(*screen, 1);  // A.pdf
    select(*screen, 0);  // into b
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return shownNames(*screen) == std::vector<std::string>{"inner.pdf"}; }));
    EXPECT_EQ(screen->numberOfRowsInSection(*screen->tableView(), 0), 2);
    EXPECT_EQ(screen->cellForRowAtIndexPath(*screen->tableView(), ui::IndexPath{0, 0})->imageView().image(),
              ZELLibraryImages::named("images/back_icon"));
    select(*screen, 1);  // inner.pdf
    EXPECT_EQ(screen->selectedFiles(), (std::vector<std::string>{"/A.pdf", "/b/inner.pdf"}));
    EXPECT_TRUE(screen->actionItem()->isEnabled());

    service->hold = true;
    screen->startDoingActionsToFiles();
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return screen->run()->waiting() == ZELDownloadRun::Waiting::Download; }));
    picture("/tmp/cloudruns-download-screen.png");
    service->release();
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return finished.downloads == 1; }, 60));
    EXPECT_EQ(librarytest::names(manager->listFiles(root, 0)), (std::vector<std::string>{"A", "inner"}));
    EXPECT_TRUE(screen->selectedFiles().empty());
    EXPECT_FALSE(screen->actionItem()->isEnabled());
    // Back at the root, the downloaded row cannot be ticked again.
    select(*screen, 0);
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return shownNames(*screen).size() == 4; }));
    EXPECT_FALSE(screen->willSelectRowAtIndexPath(*screen->tableView(), ui::IndexPath{0, 1}));
}

TEST_F(TransferScreens, UploadScreenTargetsTheFolderShown) {
    auto report = importBytes("Report", transfertest::pdfSaying("Report"));
    ASSERT_TRUE(report);
    service->folders["/"].children = {folderField("Sub", "/Sub", "/Sub-upload"), fileField("report.PDF", "/report.PDF")};
    service->folders["/Sub"].children = {fileField("x.pdf", "/Sub/x.pdf")};

    auto screen = std::make_shared<ZELUploadVC>(std::vector<ZELEntityFilePtr>{report});
    screen->setCloudServiceManager(service);
    screen->setSharingService(ZELSharingServiceDropbox);
    screen->setSharingChoser(ZELSharingOptionOriginal);
    screen->setFileManager(manager);
    screen->setDelegate(&finished);
    hostController->presentViewController(std::make_shared<ui::NavigationController>(screen), false);
    screen->view();
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return !screen->arrFiles().empty(); }));
    EXPECT_EQ(screen->pathWillUpload(), "/");
    select(*screen, 0);
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return shownNames(*screen) == std::vector<std::string>{"x.pdf"}; }));
    EXPECT_EQ(screen->pathWillUpload(), "/Sub-upload");
    select(*screen, 0);  // Back ...
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return shownNames(*screen).size() == 2; }));
    EXPECT_EQ(screen->pathWillUpload(), "/");

    screen->startDoingActionsToFiles();
    auto clash = waitForAlert("already exist");
    ASSERT_TRUE(clash);
    picture("/tmp/cloudruns-upload-screen.png");
    clash->selectButtonAtIndex(0);  // Overwrite
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return finished.uploads == 1; }, 60));
    EXPECT_EQ(service->deleted, std::vector<std::string>{"/report.PDF"});
    EXPECT_EQ(service->uploads["//report.PDF"], transfertest::pdfSaying("Report"));
    EXPECT_EQ(screen->uploadFiles()[0]->status(), ZELTransferStatusDone);
}
