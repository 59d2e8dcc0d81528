// The tabbed document window: the open-tabs list across openings, switching and closing tabs
// with the readers torn down, the action menu's delete, a package gone in the background, and
// the sync notice when another home writes into an open package.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "PDFEngines/ZELOperationQueue.h"
#include "PDFEngines/ZELPDFDocument.h"
#include "PDFEngines/ZELPDFPage.h"
#include "PDFEngines/annotation/ZELPDFAnnotation.h"
#include "app/settings/UserDefaultsKeys.h"
#include "components/pdfrenderer/TestPDF.h"
#include "editing/values/ZELPDFRectValues.h"
#include "pageview/ZELPDFPageView.h"
#include "platform/data/PackageHold.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/HeadlessHost.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "cloud/export/ZELExportFileController.h"
#include "cloud/export/ZELExportPanels.h"
#include "store/library/ChildProcess.h"
#include "store/library/ZELFileManager.h"
#include "store/library/ZELManagedDocument.h"
#include "store/thumbnails/ZELPageThumbnailManager.h"
#include "support/TestSupport.h"
#include "viewer/document/ZELAnnotationToolTag.h"
#include "viewer/document/ReaderTestSupport.h"
#include "viewer/document/ZELToolDispatch.h"
#include "viewer/window/ZELDocumentTabBarController.h"
#include "viewer/window/ZELRecentTabs.h"

namespace {

constexpr auto pages = testpdf::numberedPages;

struct HomeLog : ZELDocumentTabBarControllerDelegate {
    std::vector<std::string> deleted;
    std::vector<bool> returns;
    void ZELDocumentTabBarControllerDidDeleteFileAtPath(const std::string& path) override { deleted.push_back(path); }
    void ZELDocumentTabBarControllerDidRetunLibrary(bool reload) override { returns.push_back(reload); }
};

class TabWindow : public readertest::ReaderWindowTest {
protected:
    void SetUp() override {
        const char* childHome = std::getenv("LUMORA_TABS_CHILD_HOME");
        if (!childHome) unsetenv("LUMORA_CLOUD");
        setUpHomeAndWindow(childHome ? childHome : testsupport::makeTempDirectory("home"));
        auto& d = foundation::UserDefaults::standardUserDefaults();
        d.removeObjectForKey(settings::kRecording_Sound);
        d.removeObjectForKey(recenttabs::kListKey);
    }
    void TearDown() override {
        if (tabs) tabs->doReturnLibrary();
        dismissAlertsAndSettle(0.4);
        tabs.reset();
        closeWindow();
        foundation::UserDefaults::standardUserDefaults().removeObjectForKey(settings::kZELCloudEnabled);
    }

    // Opens the package as the home list does and waits for the selected reader's page.
    void open(const std::string& package) {
        tabs = std::make_shared<ZELDocumentTabBarController>(package, "Doc");
        tabs->setDelegate(&log);
        root->presentViewController(tabs, false);
        ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return tabs->hasPage(); }, 30));
    }
    void returnToLibrary() {
        const std::size_t before = log.returns.size();
        tabs->doReturnLibrary();
        ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return log.returns.size() > before; }, 5));
        tabs.reset();
    }
    void select(int index) {
        tabs->tabsContainerView()->didTapTabView(*tabs->tabsContainerView()->tabViews()[index]);
        ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return tabs->hasPage(); }, 30));
    }
    void closeTab(int index) {
        tabs->tabsContainerView()->didTapDeleteButton(*tabs->tabsContainerView()->tabViews()[index]);
    }
    // Readers whose view exists.
    int liveReaders() const {
        int n = 0;
        for (auto& reader : tabs->documentControllers()) n += reader->isViewLoaded() ? 1 : 0;
        return n;
    }
    std::vector<std::string> titles() const {
        std::vector<std::string> out;
        for (auto& tab : tabs->tabsContainerView()->tabViews()) out.push_back(tab->titleLabel().text());
        return out;
    }
    // Three documents opened one after the other: tabs C, B, A with C selected.
    void openThree() {
        a = importPDF(pages(10), "Alpha");
        b = importPDF(pages(10), "Beta");
        c = importPDF(pages(10), "Gamma");
        for (const auto& p : {a, b}) {
            open(p);
            returnToLibrary();
        }
        open(c);
    }

    // A square added on the first page, as the reader's editors add one: written to the store,
    // the page and its thumbnail drawn again.
    void addSquare() {
        ZELDocumentController* reader = tabs->selectedDocument();
        ZELPDFPageView* view = reader->currentPageView();
        ASSERT_TRUE(view);
        auto square = ZELAnnotationForTool(ZELAnnotationToolTagSquare, nullptr);
        square->setObject(ZELPDFArrayFromRect(graphics::Rect(100, 100, 50, 50)), "Rect");
        view->page()->addAnnotation(square);
        reader->pageViewDidAddAnnotation(*view, square);
    }
    // The action menu's Delete, confirmed.
    void confirmDelete() {
        tabs->doActionMenu();
        tabs->actionSheet()->selectButtonAtIndex(tabs->actionSheet()->destructiveButtonIndex());
        ASSERT_TRUE(visibleAlert());
        EXPECT_EQ(visibleAlert()->message(), "Do you want to delete this file?");
        visibleAlert()->dismissWithClickedButtonIndex(0, false);
    }
    // The files left in a folder, for a failure's message.
    static std::string filesBelow(const std::string& folder) {
        std::string out;
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
            out += " " + it->path().string().substr(folder.size());
        return out;
    }
    // The open document's objects: over once they are gone and nothing holds its package.
    struct DocumentLife {
        explicit DocumentLife(ZELDocumentController& reader) : managed(reader.managedDocument()), pdf(reader.document()) {}
        bool over(const std::string& package) const {
            return managed.expired() && pdf.expired() && !data::PackageHold::isHeld(package);
        }
        std::weak_ptr<ZELManagedDocument> managed;
        std::weak_ptr<ZELPDFDocument> pdf;
    };

    std::string a, b, c;
    HomeLog log;
    std::shared_ptr<ZELDocumentTabBarController> tabs;
};

TEST_F(TabWindow, TabsAndLastPagesComeBackAndUnusableEntriesAreDropped) {
    openThree();
    EXPECT_EQ(titles(), (std::vector<std::string>{"Gamma", "Beta", "Alpha"}));
    tabs->selectedDocument()->gotoPage(6, false);
    select(1);
    tabs->selectedDocument()->gotoPage(2, false);
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil(
        [&] { return recenttabs::lastPage(c) == 6 && recenttabs::lastPage(b) == 2; }, 5));
    returnToLibrary();

    // A package outside the library root and one that is gone are left behind on the next open.
    const std::string outside = testsupport::makeTempDirectory("elsewhere");
    auto list = recenttabs::load();
    list.push_back({outside, 3});
    list.push_back({manager->rootPath() + "/Gone.00000000.zel", 1});
    list.push_back({manager->rootPath() + "/../Documents/../../tmp", 0});
    recenttabs::save(list);

    open(a);  // already listed: moves to the front
    EXPECT_EQ(titles(), (std::vector<std::string>{"Alpha", "Gamma", "Beta"}));
    ASSERT_EQ(recenttabs::load().size(), 3u);
    EXPECT_EQ(tabs->selectedDocument()->currentPage(), 0);
    select(1);
    EXPECT_EQ(tabs->selectedDocument()->documentPath(), c);
    EXPECT_EQ(tabs->selectedDocument()->currentPage(), 6);
    select(2);
    EXPECT_EQ(tabs->selectedDocument()->currentPage(), 2);
}

TEST_F(TabWindow, ClosingTabsKeepsOrMovesTheSelectionAndTearsClosedReadersDown) {
    openThree();
    select(1);
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return liveReaders() == 1; }, 2));
    std::weak_ptr<ZELDocumentController> middle = tabs->documentControllers()[1];
    std::weak_ptr<ZELDocumentController> last = tabs->documentControllers()[2];

    // The last tab while the middle one is selected: the middle one stays shown.
    closeTab(2);
    EXPECT_TRUE(last.expired());
    EXPECT_EQ(tabs->tabsContainerView()->selectedIndex(), 1);
    EXPECT_EQ(tabs->selectedDocument(), middle.lock().get());
    EXPECT_TRUE(middle.lock()->view()->superview());
    EXPECT_EQ(liveReaders(), 1);

    // The selected one: its left neighbour is shown, the closed reader is gone.
    closeTab(1);
    EXPECT_TRUE(middle.expired());
    EXPECT_EQ(tabs->tabsContainerView()->selectedIndex(), 0);
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return tabs->hasPage(); }, 30));
    EXPECT_EQ(tabs->selectedDocument()->documentPath(), c);
    EXPECT_EQ(liveReaders(), 1);
    EXPECT_EQ(recenttabs::load().size(), 1u);

    // The last one returns to the library, reported once.
    closeTab(0);
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return !log.returns.empty(); }, 5));
    testsupport::spinMainRunLoopUntil([] { return false; }, 0.4);
    EXPECT_EQ(log.returns, (std::vector<bool>{false, false, false}));  // two from openThree
    EXPECT_TRUE(recenttabs::load().empty());
    tabs.reset();
}

TEST_F(TabWindow, TheStripsShadowStartsBesideTheLeftBarWhileItIsOut) {
    open(importPDF(pages(3), "Doc"));
    ZELLeftToolBarController* bar = tabs->selectedDocument()->leftToolbarController();
    ASSERT_TRUE(bar);
    auto shadow = [&] { return tabs->tabsContainerView()->layer().shadowPath().value_or(graphics::Rect(-1, -1, 0, 0)); };
    const float longSide = std::max(ui::Screen::mainScreen().bounds().width(), ui::Screen::mainScreen().bounds().height());
    EXPECT_EQ(shadow(), graphics::Rect(0, 0, longSide, 12));
    EXPECT_GT(tabs->tabsContainerView()->layer().shadowOpacity(), 0);
    const graphics::Point grabber = bar->grabber()->convertPointToView({7, 30}, nullptr);
    input->tap(grabber);
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return bar->isShow(); }, 2));
    testsupport::spinMainRunLoopUntil([] { return false; }, 0.4);
    EXPECT_EQ(shadow(), graphics::Rect(bar->view()->bounds().width() - 16, 0, longSide, 12));
    input->tap(bar->grabber()->convertPointToView({7, 30}, nullptr));
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return !bar->isShow(); }, 2));
    testsupport::spinMainRunLoopUntil([] { return false; }, 0.4);
    EXPECT_EQ(shadow().origin.x, 0);
}

TEST_F(TabWindow, MenuDeleteRemovesThePackageAndTheOnlyTabReportsOnceWithReload) {
    const std::string only = importPDF(pages(2), "Only");
    open(only);
    tabs->doActionMenu();
    ui::ActionSheet* sheet = tabs->actionSheet();
    ASSERT_TRUE(sheet);
    std::vector<std::string> buttons;
    for (int i = 0; i < sheet->numberOfButtons(); ++i) buttons.push_back(sheet->buttonTitleAtIndex(i));
    // One upload per cloud service in the factory's order; no Reset Form without a form.
    std::vector<std::string> expected{"Delete", "Open In...", "Email...", "Print..."};
    for (const auto& service : ZUDCloudServiceFactory::supportedCloudServices())
        expected.push_back("Upload to " + service.name + "...");
    expected.insert(expected.end(), {"Save to iTunes", "Cancel"});
    EXPECT_EQ(buttons, expected);

    // Refused while a sound is being recorded.
    foundation::UserDefaults::standardUserDefaults().setBool(true, settings::kRecording_Sound);
    sheet->selectButtonAtIndex(sheet->destructiveButtonIndex());
    ASSERT_TRUE(visibleAlert());
    EXPECT_EQ(visibleAlert()->message(), "You are recording. Please complete [Stop or Save] it  first.");
    visibleAlert()->dismissWithClickedButtonIndex(0, false);
    foundation::UserDefaults::standardUserDefaults().setBool(false, settings::kRecording_Sound);

    ASSERT_NO_FATAL_FAILURE(confirmDelete());
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return !log.returns.empty() && !log.deleted.empty(); }, 30));
    EXPECT_EQ(log.deleted, (std::vector<std::string>{only}));
    EXPECT_EQ(log.returns, (std::vector<bool>{true}));
    EXPECT_FALSE(foundation::fileExistsAtPath(only));
    EXPECT_TRUE(recenttabs::load().empty());
    tabs.reset();
}

// The work of the document being deleted (its store, its pictures, its thumbnails) runs out
// before its package goes, so nothing of the package is left behind, whichever thread it is on.
TEST_F(TabWindow, DeletingRightAfterAnEditLeavesNoFileOfThePackageWithTheCoresBusy) {
    // Stopped and joined however the test ends, so a failed assertion reports and the rest run.
    struct Spinners {
        std::atomic<bool> busy{true};
        std::vector<std::thread> threads;
        Spinners() {
            for (unsigned i = 0; i < std::clamp(std::thread::hardware_concurrency(), 2u, 4u); ++i)
                threads.emplace_back([this] {
                    while (busy) {
                    }
                });
        }
        ~Spinners() {
            busy = false;
            for (auto& thread : threads) thread.join();
        }
    } spinners;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string package = importPDF(pages(3), "Round " + std::to_string(round));
        open(package);
        // The page is drawn, so its picture is saved as the reader closes, and the left bar is
        // out, drawing the thumbnails of the pages.
        ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] {
            ZELPDFPageView* view = tabs->selectedDocument()->currentPageView();
            return view && view->imageView() && view->imageView()->backgroundImage();
        }, 30));
        ZELLeftToolBarController* bar = tabs->selectedDocument()->leftToolbarController();
        ASSERT_TRUE(bar);
        input->tap(bar->grabber()->convertPointToView({7, 30}, nullptr));
        ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return bar->isShow(); }, 10));
        ASSERT_NO_FATAL_FAILURE(addSquare());
        const DocumentLife life(*tabs->selectedDocument());
        const std::size_t deleted = log.deleted.size();
        ASSERT_NO_FATAL_FAILURE(confirmDelete());
        ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return log.deleted.size() > deleted && life.over(package); }, 60));
        EXPECT_FALSE(foundation::fileExistsAtPath(package)) << filesBelow(package);
        ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return !tabs || log.returns.size() > static_cast<size_t>(round); }, 10));
        tabs.reset();
    }
}

// A thumbnail still being drawn when the reader deletes its document: the removal waits for the
// drawing, the package whole and listed meanwhile, and then takes all of it.
TEST_F(TabWindow, ADeleteKeepsThePackageWholeWhileAThumbnailOfItIsDrawnAndRemovesItAfter) {
    const std::string package = importPDF(pages(2), "Drawn");
    open(package);
    std::atomic<bool> drawing{false}, release{false};
    ZELPageThumbnailManager::setImageMakerForTesting([&](ZELPDFDocument& document, int page, graphics::Size size) {
        drawing = true;
        const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!release && std::chrono::steady_clock::now() < bound) std::this_thread::yield();
        return ZELThumbnailImageOfPage(document, page, size);
    });
    ZELDocumentController* reader = tabs->selectedDocument();
    ASSERT_NO_FATAL_FAILURE(addSquare());
    reader->document()->pageThumbManager()->generateThumbnailForPage(0, {77, 100}, [](graphics::ImagePtr) {});
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return drawing.load(); }, 30));
    const DocumentLife life(*reader);
    ASSERT_NO_FATAL_FAILURE(confirmDelete());
    // The removal waits for the drawing, the package still there whole; a removal that did not
    // wait would take it away meanwhile.
    const std::string pdf = package + "/Document.pdf";
    EXPECT_TRUE(testsupport::spinMainRunLoopUntil(
        [&] { return data::PackageHold::isWaitedFor(package) || !foundation::fileExistsAtPath(pdf); }, 30));
    EXPECT_TRUE(data::PackageHold::isWaitedFor(package));
    EXPECT_TRUE(foundation::fileExistsAtPath(pdf));
    EXPECT_TRUE(manager->fileWithPath(package));
    release = true;
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return !log.deleted.empty() && life.over(package); }, 30));
    ZELPageThumbnailManager::setImageMakerForTesting(nullptr);
    EXPECT_FALSE(foundation::fileExistsAtPath(package)) << filesBelow(package);
}

// Another reader of the package that does not let go in time (an export, say): the delete is
// refused with a message, nothing is removed, and the library still lists the document.
TEST_F(TabWindow, ARemovalThatCannotGoAheadIsToldAndKeepsTheDocument) {
    const std::string package = importPDF(pages(2), "Kept");
    auto other = manager->newDocumentForReading(package);
    bool opened = false;
    other->openWithCompletionHandler([&](bool) { opened = true; });
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return opened; }, 30));
    manager->setDeleteWaitSeconds(0);
    open(package);
    ASSERT_NO_FATAL_FAILURE(confirmDelete());
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return visibleAlert() != nullptr; }, 30));
    EXPECT_EQ(visibleAlert()->message(), "Could not delete \"Kept\".");
    EXPECT_TRUE(log.deleted.empty());
    EXPECT_TRUE(foundation::fileExistsAtPath(package + "/Document.pdf"));
    EXPECT_TRUE(manager->fileWithPath(package));
    bool closed = false;
    other->closeWithCompletionHandler([&](bool) { closed = true; });
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return closed; }, 30));
}

// "Save to iTunes" hands the document and the chosen form to the upload screen of the
// file-sharing folder, which asks its questions and writes the file.
TEST_F(TabWindow, SaveToITunesOpensTheUploadScreenOfTheFileSharingFolder) {
    const std::string path = importPDF(pages(2), "Shared Copy");
    open(path);
    std::vector<std::pair<std::vector<std::string>, std::pair<int, int>>> presented;
    ZELExportPanels::uploadPresenter() = [&](ui::ViewController&, const std::vector<ZELEntityFilePtr>& items, int service,
                                             int option, ui::ViewController*) {
        std::vector<std::string> paths;
        for (const auto& item : items) paths.push_back(item->path());
        presented.push_back({paths, {service, option}});
    };
    tabs->doActionMenu();
    ui::ActionSheet* sheet = tabs->actionSheet();
    int index = -1;
    for (int i = 0; i < sheet->numberOfButtons(); ++i)
        if (sheet->buttonTitleAtIndex(i) == "Save to iTunes") index = i;
    ASSERT_GE(index, 0);
    sheet->selectButtonAtIndex(index);
    ASSERT_TRUE(tabs->exportController().optionSheet());
    tabs->exportController().optionSheet()->originalChoose();
    ZELExportPanels::uploadPresenter() = nullptr;
    ASSERT_EQ(presented.size(), 1u);
    EXPECT_EQ(presented[0].first, std::vector<std::string>{path});
    EXPECT_EQ(presented[0].second, std::make_pair(0, 2));
}

TEST_F(TabWindow, APackageGoneInTheBackgroundClosesItsTabWhenSelected) {
    const std::string kept = importPDF(pages(2), "Kept");
    const std::string gone = importPDF(pages(2), "Gone");
    open(kept);
    returnToLibrary();
    open(gone);
    ASSERT_EQ(titles(), (std::vector<std::string>{"Gone", "Kept"}));
    select(1);
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return liveReaders() == 1; }, 2));
    testsupport::spinMainRunLoopUntil([] { return false; }, 0.3);
    ASSERT_TRUE(foundation::removeItemAtPath(gone));
    tabs->tabsContainerView()->didTapTabView(*tabs->tabsContainerView()->tabViews()[0]);
    ASSERT_TRUE(visibleAlert());
    EXPECT_EQ(visibleAlert()->message(), "File is not existing!");
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return titles().size() == 1; }, 2));
    EXPECT_EQ(titles(), (std::vector<std::string>{"Kept"}));
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return tabs->hasPage(); }, 30));
    testsupport::spinMainRunLoopUntil([] { return false; }, 0.5);
    // Nothing was written where the package was.
    EXPECT_FALSE(foundation::fileExistsAtPath(gone));
}

TEST(SyncNotice, CountsReadWithTwoDigitsAndTheWordInTheSingularFor0And1) {
    const std::pair<int, const char*> cases[] = {{0, "(00 change)"}, {1, "(01 change)"}, {2, "(02 changes)"},
                                                 {9, "(09 changes)"}, {10, "(10 changes)"}, {123, "(123 changes)"}};
    for (auto [count, expected] : cases)
        EXPECT_EQ(ZELDocumentController::syncNoticeText(count),
                  std::string("Your document has just got synced ") + expected + ". Tap Reload button to reload.");
}

// The other home: adds two annotations to the first page of the shared package and saves.
TEST_F(TabWindow, DISABLED_OtherHomeAddsTwoAnnotations) {
    const char* package = std::getenv("LUMORA_TABS_CHILD_PACKAGE");
    if (!package) GTEST_SKIP() << "runs as the child of AnotherHomesAnnotationsShowTheNoticeAndReloadKeepsThePlace";
    auto document = manager->documentForReader(package, nullptr);
    bool opened = false, ok = false;
    document->openWithCompletionHandler([&](bool success) { ok = success, opened = true; });
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return opened; }, 30));
    ASSERT_TRUE(ok);
    auto pdf = document->openPDFFile();
    ASSERT_TRUE(pdf);
    auto page = pdf->loadPage(0);
    ASSERT_TRUE(page);
    for (float x : {100.0f, 300.0f}) {
        auto square = ZELAnnotationForTool(ZELAnnotationToolTagSquare, nullptr);
        square->setObject(ZELPDFArrayFromRect(graphics::Rect(x, 100, 50, 50)), "Rect");
        page->addAnnotation(square);
    }
    document->closePDFFile();
    bool closed = false;
    document->closeWithCompletionHandler([&](bool success) { ok = success, closed = true; });
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return closed; }, 30));
    EXPECT_TRUE(ok);
}

TEST_F(TabWindow, AnotherHomesAnnotationsShowTheNoticeAndReloadKeepsThePlace) {
    const std::string container = testsupport::makeTempDirectory("cloud");
    setenv("LUMORA_CLOUD", container.c_str(), 1);
    bool switched = false;
    ASSERT_TRUE(manager->storeDataInCloud(true, false, [&](auto url, auto) { switched = url.has_value(); }));
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return switched; }, 10));
    const std::string package = importPDF(pages(3), "Shared");
    ASSERT_EQ(package.rfind(container, 0), 0u);
    open(package);
    ZELDocumentController* reader = tabs->selectedDocument();
    const size_t before = reader->document()->loadPage(0)->annotations().size();
    reader->canvas()->setZoomScale(2);
    reader->canvas()->setContentOffset({200, 300}, false);
    reader->scrollViewDidEndZooming(*reader->canvas(), reader->pageViewHolder(), 2);
    const graphics::Point place = reader->canvas()->contentOffset();
    ZELPDFPageView* view = reader->currentPageView();
    ASSERT_TRUE(view);
    auto mine = ZELAnnotationForTool(ZELAnnotationToolTagSquare, nullptr);
    mine->setObject(ZELPDFArrayFromRect(graphics::Rect(400, 400, 30, 30)), "Rect");
    view->page()->addAnnotation(mine);
    reader->pageViewDidAddAnnotation(*view, mine);
    ASSERT_TRUE(reader->undoManager().canUndo());

    librarytest::ChildProcess other("TabWindow.DISABLED_OtherHomeAddsTwoAnnotations",
                                    {{"LUMORA_TABS_CHILD_HOME", testsupport::makeTempDirectory("otherhome")},
                                     {"LUMORA_CLOUD", container}, {"LUMORA_TABS_CHILD_PACKAGE", package}});
    ASSERT_TRUE(other.started());
    std::atomic<int> status{-1};
    std::thread waiter([&] { status = other.wait(); });
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil(
        [&] { return reader->noticeView() && reader->noticeView()->superview(); }, 60));
    waiter.join();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(reader->changeCount(), 2);
    EXPECT_EQ(reader->noticeView()->detail(), "Your document has just got synced (02 changes). Tap Reload button to reload.");
    // The Reload button and the text lie inside the window, clear of each other.
    testsupport::spinMainRunLoopUntil([] { return false; }, 0.5);
    ui::Button* reload = reader->reloadButton();
    const graphics::Rect button = reload->convertRectToView(reload->bounds(), nullptr);
    EXPECT_TRUE(window->bounds().contains(button))
        << "Reload at " << button.origin.x << "," << button.origin.y << " in a window " << window->bounds().size.height << " high";
    std::vector<ui::Label*> texts;
    for (const auto& sub : reader->noticeView()->subviews())
        if (auto* label = dynamic_cast<ui::Label*>(sub.get())) texts.push_back(label);
    ASSERT_EQ(texts.size(), 2u);
    for (ui::Label* text : texts) {
        const graphics::Rect shown = text->convertRectToView(text->bounds(), nullptr);
        EXPECT_TRUE(window->bounds().contains(shown));
        EXPECT_FALSE(shown.intersects(button)) << text->text();
    }

    // A tap acknowledges: the notice stays away for the same count.
    reader->noticeView()->tapped();
    testsupport::spinMainRunLoopUntil([] { return false; }, 1.5);
    EXPECT_FALSE(reader->noticeView()->superview());
    EXPECT_EQ(reader->lastHideChangeCount(), 2);

    reader->reloadButton()->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    EXPECT_EQ(reader->changeCount(), 0);
    EXPECT_FALSE(reader->undoManager().canUndo());
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return tabs->hasPage() && reader->currentPageView(); }, 30));
    EXPECT_EQ(reader->document()->loadPage(0)->annotations().size(), before + 3);
    EXPECT_FLOAT_EQ(reader->canvas()->zoomScale(), 2);
    EXPECT_EQ(reader->canvas()->contentOffset().x, place.x);
    EXPECT_EQ(reader->canvas()->contentOffset().y, place.y);
}

// An edited document is closed, and in the library it is renamed, or moved into a folder, before
// its cover is drawn (the shared queue, where the cover is drawn, is held until then): the cover
// lands in the package where it now is, the library is told of it there, and nothing is made
// where it was.
TEST_F(TabWindow, TheCoverDrawnAtCloseFollowsARenameOrAMoveMadeMeanwhile) {
    std::mutex mutex;
    std::vector<std::string> announced;  // under mutex: the cover's job posts it
    auto observation = foundation::NotificationCenter::defaultCenter().addObserverForName(
        ZELManagedDocument::kDidUpdatePreviewNotification, nullptr, [&](const foundation::Notification& note) {
            std::lock_guard lock(mutex);
            announced.push_back(*note.userInfo()->textForKey("path"));
        });
    for (const bool move : {false, true}) {
        SCOPED_TRACE(move ? "moved" : "renamed");
        const std::string package = importPDF(pages(2), move ? "Moved" : "Renamed");
        open(package);
        ASSERT_NO_FATAL_FAILURE(addSquare());
        // The first page changed: the cover is owed until the document closes.
        ASSERT_TRUE(testsupport::spinMainRunLoopUntil(
            [&] { return !foundation::fileExistsAtPath(ZELManagedDocument::previewPathForFileURL(package)); }, 10));
        const DocumentLife life(*tabs->selectedDocument());
        // The queue held until the package has moved; let go however the test ends.
        auto release = std::make_shared<std::atomic<bool>>(false);
        auto held = std::make_shared<std::atomic<bool>>(false);
        struct LetGo {
            std::shared_ptr<std::atomic<bool>> flag;
            ~LetGo() { *flag = true; }
        } letGo{release};
        ZELOperationQueue::queueHighPriorityBlock([release, held] {
            *held = true;
            const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!*release && std::chrono::steady_clock::now() < bound) std::this_thread::yield();
        });
        ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return held->load(); }, 30));
        returnToLibrary();
        auto item = manager->fileWithPath(package);
        ASSERT_TRUE(item);
        if (move) {
            auto folder = manager->addNewFolderWithName("Folder", manager->rootPath());
            ASSERT_TRUE(folder);
            ASSERT_EQ(manager->moveFiles({item}, folder->path()), 1u);
        } else {
            ASSERT_EQ(manager->renameFile(item, "New name"), "New name");
        }
        const std::string now = item->path();
        ASSERT_NE(now, package);
        ASSERT_TRUE(data::PackageHold::isHeld(package)) << "the document closed before the package moved";
        *release = true;
        ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return life.over(package); }, 60));
        EXPECT_TRUE(foundation::fileExistsAtPath(ZELManagedDocument::previewPathForFileURL(now)));
        EXPECT_FALSE(foundation::fileExistsAtPath(package));
        std::lock_guard lock(mutex);
        EXPECT_TRUE(std::find(announced.begin(), announced.end(), now) != announced.end())
            << "told of " << testing::PrintToString(announced);
    }
}

}  // namespace
