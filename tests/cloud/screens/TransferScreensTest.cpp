// The download and upload screens over the scripted service: listing order, the Back row,
// ticks across folders, the upload target, and a run driven through the screens' alerts, with
// pictures of both screens mid-run. Then against each service's local fake, driven through the
// window: the automatic sign-in, walking into a folder and back, a download of files ticked in
// two folders into the library, and an upload into the folder shown.
#include <gtest/gtest.h>

#include "cloud/FakeCloudService.h"
#include "cloud/ZELSharing.h"
#include "cloud/ZELTransfer.h"
#include "cloud/ZUDCloudCredentials.h"
#include "cloud/export/ExportScreensTest.h"
#include "cloud/screens/ZELUploadDownloadVC.h"
#include "cloud/screens/ZELUploadVC.h"
#include "cloud/services/FakeCloudServer.h"
#include "cloud/services/ZUDSkyDriveService.h"
#include "cloud/transfer/TransferTestSupport.h"
#include "platform/foundation/Paths.h"
#include "library/images/ZELLibraryImages.h"
#include "platform/graphics/Image.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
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
    // The download screen over the scripted service, into the library's root, shown.
    std::shared_ptr<ZELUploadDownloadVC> openDownloadScreen() {
        auto screen = std::make_shared<ZELUploadDownloadVC>();
        screen->setCloudServiceManager(service);
        screen->setSharingService(ZELSharingServiceDropbox);
        screen->setParentID(root);
        screen->setFileManager(manager);
        screen->setDelegate(&finished);
        hostController->presentViewController(std::make_shared<ui::NavigationController>(screen), false);
        screen->view();
        return screen;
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

    auto screen = openDownloadScreen();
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

// An archive whose entries meet once their names are normalised, or cannot be written: each
// becomes its own document or is named, with its reason, in the run's final alert; the row says
// that some were left out.
TEST_F(TransferScreens, DownloadedArchiveNamesEveryEntryLeftOut) {
    const std::string longName = std::string(300, 'n') + ".pdf";
    const std::string archive = testsupport::makeTempDirectory("mixed") + "/mixed.zip";
    ASSERT_TRUE(ziptest::zipRaw(archive, {{"x/y.pdf", transfertest::pdfSaying("y")},
                                          {"x", "a file named as the folder"},
                                          {longName, transfertest::pdfSaying("long")},
                                          {"../a.pdf", transfertest::pdfSaying("escaped")},
                                          {"dir/x.pdf", transfertest::pdfSaying("one")},
                                          {"dir\\x.pdf", transfertest::pdfSaying("two")},
                                          {"./dir/x.pdf", transfertest::pdfSaying("three")},
                                          {"notes.txt", "notes"}}));
    service->folders["/"].children = {fileField("mixed.zip", "/mixed.zip")};
    service->files["/mixed.zip"] = ziptest::readFile(archive);

    auto screen = openDownloadScreen();
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return !screen->arrFiles().empty(); }));
    select(*screen, 0);
    screen->startDoingActionsToFiles();
    auto unzip = waitForAlert("Do you want to unzip");
    ASSERT_TRUE(unzip);
    for (int i = 0; i < unzip->numberOfButtons(); ++i)
        if (unzip->buttonTitleAtIndex(i) == "Yes") unzip->selectButtonAtIndex(i);
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return finished.downloads == 1; }, 60));

    auto named = waitForAlert("Left out of the archives:");
    ASSERT_TRUE(named);
    const std::string message = named->message();
    for (const std::string line : {"mixed.zip/../a.pdf: unsafe path", "mixed.zip/notes.txt: not a PDF",
                                   ": name too long"})
        EXPECT_NE(message.find(line), std::string::npos) << line << "\n" << message;
    EXPECT_EQ(message.find("invalid or corrupted"), std::string::npos);
    named->selectButtonAtIndex(0);

    // Each of the three spellings of dir/x.pdf is a document; the file "x" an empty folder.
    std::map<std::string, std::string> expected = {
        {"mixed/", ""}, {"mixed/x/", ""}, {"mixed/x/y", transfertest::pdfSaying("y")}, {"mixed/x 2/", ""},
        {"mixed/dir/", ""}, {"mixed/dir/x", transfertest::pdfSaying("one")},
        {"mixed/dir/x 2", transfertest::pdfSaying("two")}, {"mixed/dir/x 3", transfertest::pdfSaying("three")}};
    EXPECT_EQ(transfertest::libraryPDFs(*manager, root), expected);
    EXPECT_EQ(ZELDownloadRun::statusOf(*screen->arrFiles()[0]), ZELTransferStatusPartlyDone);
    auto cell = screen->cellForRowAtIndexPath(*screen->tableView(), ui::IndexPath{0, 0});
    auto* label = dynamic_cast<ui::Label*>(cell->accessoryView().get());
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), "Some left out");
    EXPECT_FALSE(screen->willSelectRowAtIndexPath(*screen->tableView(), ui::IndexPath{0, 0}));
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
    EXPECT_TRUE(service->deleted.empty());
    EXPECT_EQ(service->replaced, std::vector<std::string>{"/report.PDF"});
    EXPECT_EQ(service->uploads["//report.PDF"], transfertest::pdfSaying("Report"));
    EXPECT_EQ(screen->uploadFiles()[0]->status(), ZELTransferStatusDone);
}

// "Save to iTunes" opens the upload screen of the file-sharing folder: its run asks about the
// locked document (restriction, then password) and the one that forbids printing, writes the
// one the user lets through, names the one left out, and on a second run asks about the clash.
TEST_F(TransferScreens, SaveToITunesAsksThenWritesOrNamesEachDocument) {
    std::string folder = testsupport::makeTempDirectory("itunes");
    ASSERT_TRUE(testpdf::write(folder + "/plain.pdf", transfertest::pdfSaying("plain")));
    ASSERT_TRUE(exporttest::shell("qpdf --encrypt user owner 256 -- " + folder + "/plain.pdf " + folder + "/Locked.pdf"));
    ASSERT_TRUE(exporttest::shell("qpdf --encrypt '' owner 256 --print=none -- " + folder + "/plain.pdf " + folder +
                                  "/NoPrint.pdf"));
    auto locked = importFile(folder + "/Locked.pdf");
    auto noPrint = importFile(folder + "/NoPrint.pdf");
    ASSERT_TRUE(locked && noPrint);

    ZELUploadVC::installPresenter();
    ZELExportFileController controller(hostController.get());
    controller.setFileManager(manager);
    controller.presentShareWithFile({locked, noPrint}, ZELSharingServiceITunes);
    ASSERT_TRUE(controller.optionSheet());
    controller.optionSheet()->view();
    controller.optionSheet()->annotatedChoose();
    auto* navigation = dynamic_cast<ui::NavigationController*>(hostController->presentedViewController());
    ASSERT_TRUE(navigation);
    auto* screen = dynamic_cast<ZELUploadVC*>(navigation->topViewController());
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->sharingService(), ZELSharingServiceITunes);
    screen->setFileManager(manager);
    screen->setDelegate(&finished);
    screen->view();

    const std::string shared = foundation::documentsDirectory();
    auto restricted = [&](const std::string& name, bool proceed) {
        auto alert = waitForAlert(name);
        ASSERT_TRUE(alert) << name;
        EXPECT_NE(alert->message().find("Do you want to continue exporting this file?"), std::string::npos);
        alert->selectButtonAtIndex(proceed ? 0 : 1);
    };
    auto run = [&](int runs, bool clash) {
        screen->startDoingActionsToFiles();
        restricted("Locked", true);
        if (clash) {
            auto question = waitForAlert("already exist");
            ASSERT_TRUE(question);
            question->selectButtonAtIndex(1);  // Don't
        }
        ASSERT_TRUE(answerPrompt("user"));
        restricted("NoPrint", false);
        ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return finished.uploads == runs; }, 60));
        auto named = waitForAlert("were not uploaded");
        ASSERT_TRUE(named);
        EXPECT_NE(named->message().find("NoPrint"), std::string::npos);
        EXPECT_EQ(named->message().find("Locked"), std::string::npos);
        named->selectButtonAtIndex(0);
    };
    ASSERT_NO_FATAL_FAILURE(run(1, false));
    EXPECT_EQ(foundation::contentsOfDirectoryAtPath(shared).value_or(std::vector<std::string>{}),
              std::vector<std::string>{"Locked.pdf"});
    EXPECT_TRUE(exporttest::shell("qpdf --check --password=user '" + shared + "/Locked.pdf'"));
    EXPECT_EQ(screen->uploadFiles()[0]->status(), ZELTransferStatusDone);
    EXPECT_EQ(screen->uploadFiles()[1]->status(), ZELTransferStatusSkipped);

    ASSERT_NO_FATAL_FAILURE(run(2, true));
    auto written = foundation::contentsOfDirectoryAtPath(shared).value_or(std::vector<std::string>{});
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, (std::vector<std::string>{"Locked(1).pdf", "Locked.pdf"}));
    ZELExportPanels::uploadPresenter() = nullptr;
}

namespace {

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
    // The upload screen of the document, sending the original, shown.
    std::shared_ptr<ZELUploadVC> presentUpload(const ZELEntityFilePtr& item) {
        auto upload = std::make_shared<ZELUploadVC>(std::vector<ZELEntityFilePtr>{item});
        upload->setSharingChoser(ZELSharingOptionOriginal);
        upload->setFileManager(manager);
        upload->setDelegate(&finished);
        present(upload);
        return upload;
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
    const std::string remote = transfertest::textPDFSaying("remote " + GetParam().name),
                      inner = transfertest::textPDFSaying("inner " + GetParam().name);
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
    auto upload = presentUpload(item);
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

// "Upload" pressed the moment the screen opens, and again once signed in while the listing is
// held back, does nothing, with "Loading..." up; once the listing is shown it runs and asks
// about the remote file of the same name.
TEST_P(CloudScreensOverFakes, UploadWaitsUntilTheListingIsShown) {
    fake->addText("/Report.pdf", "%PDF-1.4 the original");
    fake->fault(GetParam().listMatch, "hold");
    auto item = importBytes("Report", transfertest::pdfSaying("report"));
    ASSERT_TRUE(item);
    auto upload = presentUpload(item);
    auto loading = [] {
        for (auto& alert : ui::AlertView::visibleAlerts())
            if (alert->title() == foundation::localizedString("Loading...")) return true;
        return false;
    };
    auto pressUploadDoesNothing = [&](const char* when) {
        tapItem(*upload->actionItem());
        testsupport::spinMainRunLoopUntil([] { return false; }, 0.2);
        EXPECT_FALSE(upload->run()) << when;
        EXPECT_FALSE(upload->actionItem()->isEnabled()) << when;
        EXPECT_TRUE(ui::AlertView::visibleAlerts().empty() || loading()) << when;
    };
    pressUploadDoesNothing("opened");

    // Signed in, the listing asked for and held.
    bool asked = false;
    for (int i = 0; i < 300 && !asked; ++i) {
        for (const auto& r : fake->requests())
            if (r["path"].get<std::string>().find(GetParam().listMatch) != std::string::npos) asked = true;
        if (!asked) testsupport::spinMainRunLoopUntil([] { return false; }, 0.1);
    }
    ASSERT_TRUE(asked);
    ASSERT_TRUE(upload->cloudServiceManager()->isAuthorized());
    EXPECT_TRUE(loading());
    pressUploadDoesNothing("signed in, not listed");
    EXPECT_TRUE(loading());

    fake->control({{"op", "release"}});
    ASSERT_TRUE(shows(*upload, {"Report.pdf"}));
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return !loading(); }, 10));
    ASSERT_TRUE(upload->actionItem()->isEnabled());
    tapItem(*upload->actionItem());
    auto clash = waitForAlert("already exist");
    ASSERT_TRUE(clash);
    clash->selectButtonAtIndex(1);  // Don't
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return finished.uploads == 1; }, 60));
    EXPECT_EQ(fake->children("/"), (std::vector<std::string>{"Report (1).pdf", "Report.pdf"}));
}

INSTANTIATE_TEST_SUITE_P(Services, CloudScreensOverFakes, ::testing::ValuesIn(kFakeServices),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
                             return name;
                         });
