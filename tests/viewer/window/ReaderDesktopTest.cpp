// The tabbed document window in the desktop window (SDL's offscreen driver), driven by pushed
// mouse events: a link jump cut short by a drag in every page-turning type, a tab switch while a
// document is still opening, the return to the library while a sound is being recorded, the
// signature tool of the right tool bar, the reload after another home's changes, the page grid's
// delete badges, the dialogs the container presents (Escape pressing their Cancel), and the page
// grid, the action menu and the tab strip as the window is resized.
#include <gtest/gtest.h>

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <thread>

#include "PDFEngines/ZELPDFDocument.h"
#include "PDFEngines/ZELPDFPage.h"
#include "app/settings/UserDefaultsKeys.h"
#include "components/pdfrenderer/TestPDF.h"
#include "pageview/ZELPDFPageView.h"
#include "PDFEngines/annotation/ZELPDFAnnotation.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/host/SDLHost.h"
#include "platform/media/AudioBackend.h"
#include "platform/media/FileAudioBackend.h"
#include "platform/ui/Button.h"
#include "viewer/tabs/ZELTabsView.h"
#include "cloud/export/ZELExportFileController.h"
#include "cloud/export/ZELSharingOptionController.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Application.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/Device.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/Screen.h"
#include "editing/signature/ZELSignatureController.h"
#include "forms/ui/ZELFormInteractive.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/GridView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "store/library/ChildProcess.h"
#include "store/library/ZELManagedDocument.h"
#include "tools/annotlist/ZELAnnotationController.h"
#include "viewer/outline/ZELOutline.h"
#include "viewer/panels/ZELBookmarkEditorController.h"
#include "viewer/panels/ZELPageManagementController.h"
#include "viewer/document/ZELAnnotationToolTag.h"
#include "platform/ui/Label.h"
#include "platform/ui/MenuController.h"
#include "support/TestSupport.h"
#include "tests/platform/host/SDLTestEvents.h"
#include "tests/platform/ui/FindController.h"
#include "viewer/document/ReaderTestSupport.h"
#include "viewer/window/ZELDocumentTabBarController.h"
#include "viewer/window/ZELRecentTabs.h"

namespace {

// Thirty pages; page 1 holds a link to page 20 over (72, 600, 272, 640).
std::string linkedPages() {
    std::vector<testpdf::Page> pages;
    for (int i = 1; i <= 30; ++i) pages.push_back({.content = testpdf::textAt(72, 700, "Page " + std::to_string(i))});
    // Page 1 is object 7 with its contents and the link after it; page k > 1 is 10 + 2 (k - 2).
    pages[0].annots = {"<< /Type /Annot /Subtype /Link /Rect [72 600 272 640] /Border [0 0 1] /Dest [46 0 R /Fit] >>"};
    return testpdf::build(pages);
}

class ReaderDesktop : public readertest::ReaderWindowTest {
protected:
    void SetUp() override {
        unsetenv("LUMORA_CLOUD");
        setUpHomeAndWindow(testsupport::makeTempDirectory("home"));
        input.reset();  // the desktop host sends the input
        ui::Device::currentDevice().setUserInterfaceIdiom(ui::UserInterfaceIdiom::Pad);
        auto& d = foundation::UserDefaults::standardUserDefaults();
        d.removeObjectForKey(settings::kRecording_Sound);
        d.removeObjectForKey(recenttabs::kListKey);
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        sdl = host::SDLHost::open(1);
        ASSERT_TRUE(sdl) << SDL_GetError();
    }
    void TearDown() override {
        if (tabs) {
            tabs->doReturnLibrary();
            runFor(0.4);
        }
        tabs.reset();
        dismissAlertsAndSettle(0.2);
        sdl.reset();
        closeWindow();
        auto& d = foundation::UserDefaults::standardUserDefaults();
        d.removeObjectForKey(settings::kZELSettingPageTurning);
        d.removeObjectForKey(recenttabs::kListKey);
        d.removeObjectForKey(settings::kZELCloudEnabled);
        unsetenv("LUMORA_CLOUD");
    }

    void runFor(double seconds) { sdltest::runFor(*sdl, seconds); }
    bool turnUntil(const std::function<bool()>& done, double seconds = 20) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done() && std::chrono::steady_clock::now() < end) sdl->runOnce(0.01);
        return done();
    }
    void click(graphics::Point at) {
        for (Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) sdltest::pushButton(*sdl, type, at);
    }
    void clickView(ui::View& view) {
        const graphics::Rect r = view.convertRectToView(view.bounds(), nullptr);
        click({r.midX(), r.midY()});
    }
    // Mouse down, ten moves 20 ms apart, mouse up.
    void drag(graphics::Point from, graphics::Point to) {
        sdltest::pushButton(*sdl, SDL_MOUSEBUTTONDOWN, from);
        runFor(0.03);
        for (int i = 1; i <= 10; ++i) {
            sdltest::pushDragMotion(*sdl, {from.x + (to.x - from.x) * i / 10, from.y + (to.y - from.y) * i / 10});
            runFor(0.02);
        }
        sdltest::pushButton(*sdl, SDL_MOUSEBUTTONUP, to);
    }
    // Presents the window as the home list does, for the package; waits for its first page.
    void open(const std::string& package, bool waitForPage = true) {
        tabs = std::make_shared<ZELDocumentTabBarController>(package, "Doc");
        root->presentViewController(tabs, false);
        if (waitForPage) ASSERT_TRUE(turnUntil([&] { return tabs->hasPage(); }, 30));
    }
    ZELDocumentController& reader() { return *tabs->selectedDocument(); }
    // The centre of the canvas on screen.
    graphics::Point canvasCentre() {
        ZELScrollView& canvas = *reader().canvas();
        const graphics::Rect r = canvas.superview()->convertRectToView(canvas.frame(), nullptr);
        return {r.midX(), r.midY()};
    }
    // The loaded page view under a screen point, or null: what the user sees there.
    ZELPDFPageView* pageViewAt(graphics::Point screen) {
        for (ZELPDFPageView* view : reader().loadedPageViews())
            if (view->convertRectToView(view->bounds(), nullptr).contains(screen)) return view;
        return nullptr;
    }
    // A page view under the canvas's centre (no grey canvas), and the page the indicator names on
    // screen.
    ::testing::AssertionResult showsPageUnderCentre() {
        ZELPDFPageView* view = pageViewAt(canvasCentre());
        if (!view) return ::testing::AssertionFailure() << "no page view under the centre (grey canvas)";
        const std::string text = reader().indicator()->text();
        const int named = std::atoi(text.c_str()) - 1;
        ZELPDFPageView* namedView = reader().pageViewForPageNumber(named);
        const graphics::Rect screen = reader().view()->convertRectToView(reader().view()->bounds(), nullptr);
        if (!namedView || namedView->convertRectToView(namedView->bounds(), nullptr).intersection(screen).isEmpty())
            return ::testing::AssertionFailure() << "indicator " << text << " names a page not on screen; centre shows page "
                                                 << view->pageNumber() + 1;
        return ::testing::AssertionSuccess() << text;
    }

    // The right tool bar's button of a tool.
    ui::Button* toolButton(int tag) {
        for (const auto& button : reader().rightToolBar()->toolbarButtons())
            if (button->tag() == tag && button->superview()) return button.get();
        return nullptr;
    }
    static ui::Button* firstButton(ui::View& view) {
        for (const auto& child : view.subviews()) {
            if (auto* button = dynamic_cast<ui::Button*>(child.get())) return button;
            if (auto* found = firstButton(*child)) return found;
        }
        return nullptr;
    }

    // The page management grid the container shows, or null.
    ZELPageManagementController* pageManagement() {
        auto* navigation = dynamic_cast<ui::NavigationController*>(tabs->presentedViewController());
        return navigation ? dynamic_cast<ZELPageManagementController*>(navigation->topViewController()) : nullptr;
    }
    // Through the shown side bar's thumbnails panel and its Manage button; waits for the grid.
    void openPageManagement(ZELLeftToolBarController& bar) {
        clickView(*bar.panelButton(ZELLeftPanelThumbnails));
        runFor(0.5);
        ui::Button* manage = uitest::findButtonTitled(*bar.view(), "Manage");
        ASSERT_TRUE(manage);
        clickView(*manage);
        ASSERT_TRUE(turnUntil([&] { return pageManagement() && pageManagement()->isViewLoaded(); }, 5));
        runFor(0.6);
    }

    // The reader's side bar, shown through its grabber.
    void showSideBar() {
        ZELLeftToolBarController* bar = reader().leftToolbarController();
        ASSERT_TRUE(bar);
        clickView(*bar->grabber());
        ASSERT_TRUE(turnUntil([&] { return bar->isShow(); }, 5));
        runFor(0.5);
    }
    // In the shown grid of three pages: the trash, the first cell's delete button, "Delete".
    void deleteFirstPageInGrid() {
        ZELPageManagementController* grid = pageManagement();
        ASSERT_TRUE(grid);
        const auto& left = grid->navigationItem().leftBarButtonItems();
        ASSERT_EQ(left.size(), 3u);
        clickView(left[2]->view());  // the trash: delete mode
        runFor(0.5);
        ui::GridViewCell* cell = grid->gridView()->cellForItemAtIndex(0);
        ASSERT_TRUE(cell && cell->deleteButton());
        clickView(*cell->deleteButton());
        ASSERT_TRUE(turnUntil([&] { return grid->confirmation() && grid->confirmation()->isVisible(); }, 5));
        runFor(0.4);
        clickView(*grid->confirmation()->buttonAtIndex(1));  // "Delete"
        ASSERT_TRUE(turnUntil([&] { return reader().document()->pageCount() == 2; }, 5));
        runFor(0.4);
    }

    // Resizes the desktop window to `width` x `height` pixels, as the window system does, and
    // waits until the interface has taken the window's shape.
    void resize(int width, int height) {
        SDL_SetWindowSize(sdl->sdlWindow(), width, height);
        const bool landscape = width > height;
        ASSERT_TRUE(turnUntil(
            [&] { return ui::isLandscape(ui::Application::sharedApplication().statusBarOrientation()) == landscape; }, 5));
        runFor(0.5);
    }
    // A view's rectangle on the desktop window, in its pixels.
    graphics::Rect windowRect(const ui::View& view) const {
        const graphics::Rect r = view.convertRectToView(view.bounds(), nullptr);
        const graphics::Point a = sdl->windowPosition(r.origin), b = sdl->windowPosition({r.maxX(), r.maxY()});
        return {std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y)};
    }
    // The colour the window shows at a point of `view`.
    graphics::RGBA shownAt(const graphics::Image& picture, const ui::View& view, graphics::Point at) const {
        const graphics::Point p = sdl->windowPosition(view.convertPointToView(at, nullptr));
        return picture.pixel(int(p.x), int(p.y));
    }

    std::unique_ptr<host::SDLHost> sdl;
    std::shared_ptr<ZELDocumentTabBarController> tabs;
};

TEST_F(ReaderDesktop, ALinkJumpCutShortByADragKeepsMakingPageViewsInEveryPageTurningType) {
    const std::string package = importPDF(linkedPages(), "Linked");
    for (int type : {2, 1, 3}) {
        SCOPED_TRACE(type);
        foundation::UserDefaults::standardUserDefaults().setInteger(type, settings::kZELSettingPageTurning);
        recenttabs::setLastPage(package, 0);
        ASSERT_NO_FATAL_FAILURE(open(package));
        runFor(0.3);
        ZELPDFPageView* first = reader().pageViewForPageNumber(0);
        ASSERT_TRUE(first);
        const graphics::Rect link = first->convertRectToView(first->convertPageRectToScreenRect({72, 600, 200, 40}), nullptr);
        click({link.midX(), link.midY()});
        // The link's menu: "Go to page 20".
        auto& menu = ui::MenuController::sharedMenuController();
        ASSERT_TRUE(turnUntil([&] { return menu.isMenuVisible(); }, 5));
        runFor(0.3);
        ASSERT_FALSE(menu.itemsToShow().empty());
        ASSERT_EQ(menu.itemsToShow().front().title, "Go to page 20");
        const graphics::Rect item = menu.itemFrames().front();
        click({item.midX(), item.midY()});
        ASSERT_TRUE(turnUntil([&] { return reader().canvas()->isScrollAnimating(); }, 5));
        runFor(0.05);

        // A drag cuts the jump short; each later drag and wheel notch moves the pages on.
        const graphics::Point centre = canvasCentre();
        const graphics::Point step = type == 3 ? graphics::Point{-150, 0} : graphics::Point{0, -150};
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            drag(centre, {centre.x + step.x, centre.y + step.y});
            runFor(0.8);
            EXPECT_TRUE(showsPageUnderCentre());
        }
        const std::string before = reader().indicator()->text();
        // Two page turns, or more than a page of the continuous canvas.
        for (int i = 0, notches = type == 2 ? 30 : 2; i < notches; ++i) {
            type == 3 ? sdltest::pushWheel(*sdl, centre, 0, 1) : sdltest::pushWheel(*sdl, centre, -1);
            runFor(type == 2 ? 0.03 : 0.6);
        }
        runFor(0.5);
        EXPECT_TRUE(showsPageUnderCentre());
        EXPECT_NE(reader().indicator()->text(), before);

        tabs->doReturnLibrary();
        runFor(0.4);
        tabs.reset();
    }
}

TEST_F(ReaderDesktop, ATabSwitchWhileADocumentOpensKeepsEachDocumentsOwnPage) {
    const std::string alpha = importPDF(testpdf::numberedPages(30), "Alpha");
    const std::string beta = importPDF(testpdf::numberedPages(30), "Beta");
    ASSERT_NO_FATAL_FAILURE(open(beta));
    clickView(*tabs->libraryButton());
    ASSERT_TRUE(turnUntil([&] { return !tabs->presentingViewController(); }, 5));
    tabs.reset();
    recenttabs::setLastPage(alpha, 20);
    recenttabs::setLastPage(beta, 2);

    // Alpha opens in tab 0; Beta's tab is clicked before Alpha's open has come back.
    ASSERT_NO_FATAL_FAILURE(open(alpha, false));
    ASSERT_EQ(tabs->documentControllers().size(), 2u);
    std::weak_ptr<ZELDocumentController> alphaReader = tabs->documentControllers()[0];
    clickView(*tabs->tabsContainerView()->tabViews()[1]);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // the open finishes meanwhile
    ASSERT_TRUE(turnUntil([&] { return tabs->tabsContainerView()->selectedIndex() == 1 && tabs->hasPage(); }, 30));
    runFor(0.5);
    EXPECT_EQ(reader().documentPath(), beta);
    EXPECT_EQ(reader().currentPage(), 2);
    EXPECT_EQ(reader().indicator()->text(), "3 of 30");
    // Alpha took its own page, and nothing of it went under Beta.
    ASSERT_FALSE(alphaReader.expired());
    EXPECT_NE(alphaReader.lock()->currentPage(), 2);
    EXPECT_EQ(recenttabs::lastPage(beta), 2);
    EXPECT_EQ(recenttabs::lastPage(alpha), 20);

    clickView(*tabs->tabsContainerView()->tabViews()[0]);
    ASSERT_TRUE(turnUntil(
        [&] { return tabs->tabsContainerView()->selectedIndex() == 0 && reader().isReady() && reader().currentPageView(); },
        30));
    runFor(0.3);
    EXPECT_EQ(reader().currentPage(), 20);
    EXPECT_EQ(reader().indicator()->text(), "21 of 30");
    EXPECT_EQ(recenttabs::lastPage(alpha), 20);
    EXPECT_EQ(recenttabs::lastPage(beta), 2);
}

TEST_F(ReaderDesktop, ReturningToTheLibraryWhileRecordingKeepsAPlayableNote) {
    readertest::FileCaptureDevice device;
    ASSERT_TRUE(device.written);

    const std::string package = importPDF(testpdf::numberedPages(2), "Recorded");
    ASSERT_NO_FATAL_FAILURE(open(package));
    runFor(0.3);
    ui::Button* sound = toolButton(ZELAnnotationToolTagSound);
    ASSERT_TRUE(sound);
    clickView(*sound);
    runFor(0.3);
    ZELPDFPageView* page = reader().currentPageView();
    ASSERT_TRUE(page);
    click(page->convertPointToView(page->convertPageRectToScreenRect({300, 400, 0, 0}).origin, nullptr));
    ASSERT_TRUE(turnUntil([&] { return reader().popoverController() != nullptr; }, 5));
    runFor(0.4);
    ui::Button* record = firstButton(*reader().popoverController()->contentViewController()->view());
    ASSERT_TRUE(record);
    clickView(*record);
    ASSERT_TRUE(turnUntil([&] { return reader().recorderController() != nullptr; }, 5));
    runFor(0.6);
    ASSERT_TRUE(foundation::UserDefaults::standardUserDefaults().boolForKey(settings::kRecording_Sound));

    // A tap beside the note ends its editor and brings the tab bar back; the recording goes on.
    click(page->convertPointToView(page->convertPageRectToScreenRect({100, 150, 0, 0}).origin, nullptr));
    ASSERT_TRUE(turnUntil([&] { return !reader().activeAnnotationEditor() && !tabs->isTabbarHidden(); }, 5));
    runFor(0.6);
    ASSERT_TRUE(reader().recorderController());
    clickView(*tabs->libraryButton());
    ASSERT_TRUE(turnUntil([&] { return !tabs->presentingViewController(); }, 5));
    tabs.reset();
    runFor(0.5);
    EXPECT_FALSE(foundation::UserDefaults::standardUserDefaults().boolForKey(settings::kRecording_Sound));

    // Opened again: the note holds its sound.
    ASSERT_NO_FATAL_FAILURE(open(package));
    std::shared_ptr<ZELPDFAnnotation> note;
    for (const auto& annotation : reader().document()->loadPage(0)->annotations())
        if (annotation->subtype() == "Sound") note = annotation;
    ASSERT_TRUE(note);
    EXPECT_TRUE(note->objectForKey("Sound"));
}

TEST_F(ReaderDesktop, TheSignatureToolOfTheRightToolBarOpensThePad) {
    // The "Other" group shows its signature member.
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    const std::string key = settings::activeButtonIndexKey("Other");
    defaults.setInteger(2, key);
    ASSERT_NO_FATAL_FAILURE(open(importPDF(testpdf::numberedPages(2), "Signed")));
    defaults.removeObjectForKey(key);
    runFor(0.3);
    ui::Button* signature = toolButton(ZELAnnotationToolTagSignature);
    ASSERT_TRUE(signature);
    clickView(*signature);
    ASSERT_TRUE(turnUntil([&] { return dynamic_cast<ZELSignatureController*>(reader().presentedViewController()); }, 5));
    EXPECT_EQ(dynamic_cast<ZELSignatureController*>(reader().presentedViewController())->mode(), ZELSignatureModeMine);
    EXPECT_FALSE(reader().activeAnnotationEditor());
}

// Another home adds two squares to page 1 (the child test of TabWindowTest.cpp); Reload shows
// them in the annotation list, and page management works on the new model.
TEST_F(ReaderDesktop, AfterReloadThePanelsWorkOnTheNewModelAndAPageDeletedThereLeavesTheReader) {
    const std::string container = testsupport::makeTempDirectory("cloud");
    setenv("LUMORA_CLOUD", container.c_str(), 1);
    bool switched = false;
    ASSERT_TRUE(manager->storeDataInCloud(true, false, [&](auto url, auto) { switched = url.has_value(); }));
    ASSERT_TRUE(turnUntil([&] { return switched; }, 10));
    const std::string package = importPDF(testpdf::numberedPages(3), "Shared");
    ASSERT_NO_FATAL_FAILURE(open(package));
    std::weak_ptr<ZELPDFDocument> old = reader().document();

    librarytest::ChildProcess other("TabWindow.DISABLED_OtherHomeAddsTwoAnnotations",
                                    {{"LUMORA_TABS_CHILD_HOME", testsupport::makeTempDirectory("otherhome")},
                                     {"LUMORA_CLOUD", container}, {"LUMORA_TABS_CHILD_PACKAGE", package}});
    ASSERT_TRUE(other.started());
    std::atomic<int> status{-1};
    std::thread waiter([&] { status = other.wait(); });
    const bool noticed = turnUntil([&] { return reader().noticeView() && reader().noticeView()->superview(); }, 60);
    waiter.join();
    ASSERT_TRUE(noticed);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    runFor(0.5);
    clickView(*reader().reloadButton());
    ASSERT_TRUE(turnUntil([&] { return reader().isReady() && reader().currentPageView(); }, 30));
    // Nothing holds the model read before the reload.
    EXPECT_TRUE(turnUntil([&] { return old.expired(); }, 5));

    // The side bar's annotation list shows the two squares.
    ASSERT_NO_FATAL_FAILURE(showSideBar());
    ZELLeftToolBarController* bar = reader().leftToolbarController();
    ASSERT_TRUE(bar->panelButton(ZELLeftPanelAnnotations));
    clickView(*bar->panelButton(ZELLeftPanelAnnotations));
    auto listed = [&] {
        auto* list = dynamic_cast<ZELAnnotationController*>(bar->panel(ZELLeftPanelAnnotations));
        std::size_t n = 0;
        if (list)
            for (const auto& section : list->allAnnotationDataByPage()) n += section->annots.size();
        return n;
    };
    EXPECT_TRUE(turnUntil([&] { return listed() == 2; }, 10)) << listed();

    // Page management deletes the first page: the reader shows two pages.
    ASSERT_NO_FATAL_FAILURE(openPageManagement(*bar));
    ASSERT_EQ(pageManagement()->currentData().size(), 3u);
    ASSERT_NO_FATAL_FAILURE(deleteFirstPageInGrid());
    runFor(0.1);
    EXPECT_EQ(reader().indicator()->text().substr(reader().indicator()->text().find(" of ")), " of 2");
    EXPECT_FALSE(reader().pageViewForPageNumber(2));
}

TEST_F(ReaderDesktop, AfterAPageIsDeletedInTheGridTheReaderShowsTheNextPageWithoutAScroll) {
  for (int type : {2, 1, 3}) {
    SCOPED_TRACE(type);
    foundation::UserDefaults::standardUserDefaults().setInteger(type, settings::kZELSettingPageTurning);
    ASSERT_NO_FATAL_FAILURE(open(importPDF(testpdf::numberedPages(3), "Trim" + std::to_string(type))));
    runFor(0.5);
    const std::string second = reader().document()->pageIDForPageNo(1);
    ASSERT_NO_FATAL_FAILURE(showSideBar());
    ZELLeftToolBarController* bar = reader().leftToolbarController();
    ASSERT_NO_FATAL_FAILURE(openPageManagement(*bar));
    ASSERT_NO_FATAL_FAILURE(deleteFirstPageInGrid());
    auto grid = [&] { return pageManagement(); };
    // Done ends delete mode, then closes the grid.
    for (int i = 0; i < 2 && grid(); ++i) {
        clickView(grid()->navigationItem().rightBarButtonItem()->view());
        runFor(0.6);
    }
    ASSERT_TRUE(turnUntil([&] { return !tabs->presentedViewController(); }, 5));
    auto shown = [&] {
        ZELPDFPageView* view = pageViewAt(canvasCentre());
        return view && view->page() ? view->page()->pageID() : std::string();
    };
    EXPECT_TRUE(turnUntil([&] { return shown() == second; }, 5)) << "shown: " << shown();
    EXPECT_TRUE(showsPageUnderCentre());
    EXPECT_EQ(reader().indicator()->text(), "1 of 2");
    tabs->doReturnLibrary();
    runFor(0.4);
    tabs.reset();
  }
}

// In the default window of a 1366 x 768 screen, the whole drawn delete badge of a page in the
// grid answers a click, the part outside its cell too; a click beside the badge or on the page
// deletes nothing.
TEST_F(ReaderDesktop, TheWholeDeleteBadgeOfAPageInTheGridAnswersAClick) {
    sdl.reset();
    sdl = host::SDLHost::open(0.75f);
    ASSERT_TRUE(sdl) << SDL_GetError();
    ASSERT_NO_FATAL_FAILURE(open(importPDF(testpdf::numberedPages(5), "Badges")));
    runFor(0.5);
    ASSERT_NO_FATAL_FAILURE(showSideBar());
    ASSERT_NO_FATAL_FAILURE(openPageManagement(*reader().leftToolbarController()));
    ZELPageManagementController* grid = pageManagement();
    ASSERT_TRUE(grid);
    clickView(grid->navigationItem().leftBarButtonItems().at(2)->view());  // the trash: delete mode
    runFor(0.6);

    struct Click {
        const char* where;
        graphics::Point offset;  // from the badge's centre, in points
        bool deletes;
    } clicks[] = {
        {"beside the badge", {-20, -20}, false},
        {"on the page", {40, 60}, false},
        {"centre", {0, 0}, true},
        {"upper left", {-8, -8}, true},
        {"upper right", {8, -8}, true},
        {"lower left", {-8, 8}, true},
    };
    int pages = 5;
    for (const Click& c : clicks) {
        SCOPED_TRACE(c.where);
        ui::GridViewCell* cell = grid->gridView()->cellForItemAtIndex(1);
        ASSERT_TRUE(cell && cell->isEditing());
        ui::Button& badge = *cell->deleteButton();
        const graphics::Rect shown = badge.convertRectToView(badge.bounds(), nullptr);
        click({shown.midX() + c.offset.x, shown.midY() + c.offset.y});
        if (c.deletes) {
            ASSERT_TRUE(turnUntil([&] { return grid->confirmation() && grid->confirmation()->isVisible(); }, 5));
            runFor(0.4);
            clickView(*grid->confirmation()->buttonAtIndex(1));  // "Delete"
            --pages;
            ASSERT_TRUE(turnUntil([&] { return reader().document()->pageCount() == pages; }, 5));
        } else {
            runFor(0.6);
            EXPECT_FALSE(grid->confirmation() && grid->confirmation()->isVisible());
        }
        runFor(0.6);
        EXPECT_EQ(reader().document()->pageCount(), pages);
        EXPECT_EQ(grid->currentData().size(), std::size_t(pages));
    }
}

TEST_F(ReaderDesktop, DialogsArePresentedByTheContainerAndEscapeCancelsThem) {
    ASSERT_NO_FATAL_FAILURE(open(importPDF(testpdf::numberedPages(3), "Marks")));
    runFor(0.5);
    const graphics::Size screen = ui::Screen::mainScreen().bounds().size;
    ui::View* bookmarkButton = reader().indicatorBox()->subviews().at(1).get();
    auto shownEditor = [&]() -> ui::NavigationController* {
        auto* navigation = dynamic_cast<ui::NavigationController*>(tabs->presentedViewController());
        return navigation && dynamic_cast<ZELBookmarkEditorController*>(navigation->topViewController()) ? navigation
                                                                                                          : nullptr;
    };
    auto closed = [&] { return !tabs->presentedViewController() && !reader().presentedViewController(); };
    auto bookmarks = [&] {
        auto outline = reader().document()->loadBookmark();
        return outline ? outline->items().size() : 0u;
    };

    // The pad: the bookmark editor is a form sheet of the container, over the dimmed reader.
    clickView(*bookmarkButton);
    ASSERT_TRUE(turnUntil([&] { return shownEditor() != nullptr; }, 5));
    runFor(0.6);
    ui::NavigationController* editor = shownEditor();
    EXPECT_EQ(editor->presentingViewController(), tabs.get());
    EXPECT_FALSE(reader().presentedViewController());
    EXPECT_EQ(editor->modalPresentationStyle(), ui::ModalPresentationStyle::FormSheet);
    const graphics::Rect sheet = editor->view()->convertRectToView(editor->view()->bounds(), nullptr);
    EXPECT_LT(sheet.width(), screen.width);
    EXPECT_NEAR(sheet.midX(), screen.width / 2, 1);
    EXPECT_TRUE(tabs->view()->window()) << "the reader stays under the sheet";
    sdltest::pushKey(*sdl, SDLK_ESCAPE);
    ASSERT_TRUE(turnUntil(closed, 5));
    EXPECT_EQ(bookmarks(), 0u);

    // The phone: the editor covers the screen, and Escape presses its Cancel.
    ui::Device::currentDevice().setUserInterfaceIdiom(ui::UserInterfaceIdiom::Phone);
    runFor(0.6);
    clickView(*bookmarkButton);
    ASSERT_TRUE(turnUntil([&] { return shownEditor() != nullptr; }, 5));
    runFor(0.6);
    editor = shownEditor();
    EXPECT_EQ(editor->view()->convertRectToView(editor->view()->bounds(), nullptr).width(), screen.width);
    sdltest::pushKey(*sdl, SDLK_ESCAPE);
    ASSERT_TRUE(turnUntil(closed, 5)) << "Escape presses the add-bookmark screen's Cancel";
    EXPECT_EQ(bookmarks(), 0u);
    ui::Device::currentDevice().setUserInterfaceIdiom(ui::UserInterfaceIdiom::Pad);
    runFor(0.6);

    // Page management covers the screen; Escape presses its Cancel and no page changes.
    ASSERT_NO_FATAL_FAILURE(showSideBar());
    ZELLeftToolBarController* bar = reader().leftToolbarController();
    ASSERT_NO_FATAL_FAILURE(openPageManagement(*bar));
    sdltest::pushKey(*sdl, SDLK_ESCAPE);
    ASSERT_TRUE(turnUntil(closed, 5)) << "Escape presses page management's Cancel";
    EXPECT_EQ(reader().document()->pageCount(), 3);
}

TEST_F(ReaderDesktop, ADocumentOpenedOnlyBrieflyGetsItsLibraryCover) {
    // Closed once its first page shows, and closed before it does.
    for (const bool waitForPage : {true, false}) {
        const std::string package = importPDF(testpdf::numberedPages(3), waitForPage ? "Shown" : "Glimpsed");
        const std::string cover = ZELManagedDocument::previewPathForFileURL(package);
        ASSERT_TRUE(foundation::removeItemAtPath(cover)) << "as a document that came without a cover";
        ASSERT_NO_FATAL_FAILURE(open(package, waitForPage));
        tabs->doReturnLibrary();
        ASSERT_TRUE(turnUntil([&] { return !tabs->presentingViewController(); }, 5));
        tabs.reset();
        EXPECT_TRUE(turnUntil([&] { return ZELManagedDocument::previewImageForFileURL(package) != nullptr; }, 30))
            << (waitForPage ? "shown" : "glimpsed");
    }
}

TEST_F(ReaderDesktop, ATapOnAnAnnotationEndsFormFillingAndOpensItsEditor) {
    testpdf::Page page{.content = testpdf::textAt(72, 720, "Form")};
    page.annots = {"<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (typed) /DA (/F1 12 Tf 0 g) "
                   "/Rect [72 600 300 630] >>",
                   "<< /Type /Annot /Subtype /Square /Rect [72 400 172 500] /C [1 0 0] /Border [0 0 2] >>"};
    ASSERT_NO_FATAL_FAILURE(open(importPDF(testpdf::build({page}), "Filled")));
    runFor(0.5);
    ZELPDFPageView* view = reader().currentPageView();
    ASSERT_TRUE(view);
    auto clickPage = [&](graphics::Rect pdf) {
        const graphics::Rect r = view->convertRectToView(view->convertPageRectToScreenRect(pdf), nullptr);
        click({r.midX(), r.midY()});
    };
    clickPage({72, 600, 228, 30});
    ASSERT_TRUE(turnUntil([&] { return reader().formInteractive() && reader().formInteractive()->isActive(); }, 5));
    runFor(0.5);
    clickPage({72, 400, 100, 100});
    ASSERT_TRUE(turnUntil([&] { return reader().activeAnnotationEditor() != nullptr; }, 5));
    EXPECT_FALSE(reader().formInteractive()->isActive());
}

static bool isGrey(const graphics::RGBA& p, float level, float tolerance = 0.04f) {
    return std::abs(p.red - level) < tolerance && std::abs(p.green - level) < tolerance && std::abs(p.blue - level) < tolerance;
}

// In a window wider than tall, the page grid turns with it and fills the window's picture as
// the reader does: its grey reaches the picture's left and right edges.
TEST_F(ReaderDesktop, ThePageGridFillsALandscapeWindow) {
    sdl.reset();
    sdl = host::SDLHost::open(0.75f);  // 576 x 768
    ASSERT_TRUE(sdl) << SDL_GetError();
    ASSERT_NO_FATAL_FAILURE(open(importPDF(testpdf::numberedPages(3), "Grid")));
    ASSERT_NO_FATAL_FAILURE(resize(1366, 768));
    ASSERT_NO_FATAL_FAILURE(showSideBar());
    ASSERT_NO_FATAL_FAILURE(openPageManagement(*reader().leftToolbarController()));
    ZELPageManagementController* grid = pageManagement();
    ASSERT_TRUE(grid);
    EXPECT_TRUE(ui::isLandscape(ui::Application::sharedApplication().statusBarOrientation()));
    // The landscape picture: 1024 x 768 points at one pixel each, in the middle of the window.
    const graphics::Rect picture{171, 0, 1024, 768};
    const graphics::Rect shown = windowRect(*grid->navigationController()->view());
    EXPECT_TRUE(shown.inset(-1, -1).contains(picture.inset(0, 20))) << graphics::toString(shown);
    sdl->redrawIfNeeded();
    const auto pixels = sdl->readPixels();
    ASSERT_TRUE(pixels);
    if (const char* dir = std::getenv("LUMORA_SCREENSHOTS")) pixels->writePNG(std::string(dir) + "/page-grid.png");
    for (const float x : {picture.minX() + 4, picture.maxX() - 4})
        for (const float y : {picture.midY(), picture.maxY() - 60}) {
            const auto p = pixels->pixel(int(x), int(y));
            EXPECT_TRUE(isGrey(p, 0.5f)) << x << "," << y << ": " << p.red << " " << p.green << " " << p.blue;
        }
}

// The action menu opened in a wide window, then the window resized narrow, wide and narrow
// again: each time the menu lies inside the window with its arrow at the action button and its
// entries drawn where they answer a click; the tab selected in the wide window stays whole in the
// strip. A click on "Email..." after the last resize opens the sending options.
TEST_F(ReaderDesktop, AResizeKeepsTheActionMenuAtItsButtonAndTheSelectedTabInView) {
    sdl.reset();
    sdl = host::SDLHost::open(0.75f);  // 576 x 768
    ASSERT_TRUE(sdl) << SDL_GetError();
    std::vector<std::string> packages;
    for (int i = 0; i < 6; ++i) packages.push_back(importPDF(testpdf::numberedPages(1), "Tab" + std::to_string(i)));
    for (int i = 0; i < 5; ++i) recenttabs::add(packages[size_t(i)]);
    ASSERT_NO_FATAL_FAILURE(open(packages[5]));
    ASSERT_NO_FATAL_FAILURE(resize(1366, 768));
    ZELDocumentTabsView& strip = *tabs->tabsContainerView();
    ASSERT_EQ(strip.tabViews().size(), 6u);
    // The fifth tab, whole in the wide strip, selected by a click.
    TavTabView& fifth = *strip.tabViews()[4];
    const graphics::Rect fifthShown = fifth.convertRectToView(fifth.bounds(), nullptr);
    click({fifthShown.midX(), fifthShown.midY()});
    ASSERT_TRUE(turnUntil([&] { return strip.selectedIndex() == 4 && tabs->hasPage(); }, 30));
    runFor(0.5);
    clickView(*tabs->actionButton());
    ASSERT_TRUE(turnUntil([&] { return tabs->actionSheet() && tabs->actionSheet()->isVisible(); }, 5));
    runFor(0.4);
    ui::ActionSheet& sheet = *tabs->actionSheet();

    struct Size {
        int width, height;
    };
    int shot = 0;
    for (const Size size : {Size{576, 768}, Size{1366, 768}, Size{576, 768}}) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        ASSERT_NO_FATAL_FAILURE(resize(size.width, size.height));
        ASSERT_TRUE(sheet.isVisible() && sheet.superview());
        ui::View& root = *tabs->view();
        ui::View& panel = *sheet.superview();
        const graphics::Rect menu = panel.convertRectToView(panel.bounds(), &root);
        const graphics::Rect button = tabs->actionButton()->convertRectToView(tabs->actionButton()->bounds(), &root);
        EXPECT_TRUE(root.bounds().inset(-0.5f, -0.5f).contains(menu)) << graphics::toString(menu);
        // The arrow (the panel's top edge) meets the button's lower edge, under the button.
        EXPECT_NEAR(menu.minY(), button.maxY(), 1) << graphics::toString(menu) << " " << graphics::toString(button);
        EXPECT_TRUE(menu.minX() < button.maxX() - 10 && button.minX() + 10 < menu.maxX())
            << graphics::toString(menu) << " " << graphics::toString(button);

        sdl->redrawIfNeeded();
        const auto pixels = sdl->readPixels();
        ASSERT_TRUE(pixels);
        if (const char* dir = std::getenv("LUMORA_SCREENSHOTS"))
            pixels->writePNG(std::string(dir) + "/action-menu-" + std::to_string(shot++) + ".png");
        // Every entry's light grey where the entry is, inside the window's picture.
        const graphics::Rect picture = sdl->pictureFrame();
        for (int i = 0; i < sheet.numberOfButtons(); ++i) {
            ui::Button* entry = sheet.buttonAtIndex(i);
            if (!entry) continue;
            SCOPED_TRACE(sheet.buttonTitleAtIndex(i));
            EXPECT_TRUE(picture.inset(-1, -1).contains(windowRect(*entry)));
            const float level = i == sheet.destructiveButtonIndex() ? -1 : 0.88f;
            const auto p = shownAt(*pixels, *entry, {4, entry->bounds().midY()});
            if (level > 0) EXPECT_TRUE(isGrey(p, level)) << p.red << " " << p.green << " " << p.blue;
            else EXPECT_TRUE(p.red > 0.7f && p.green < 0.3f) << p.red << " " << p.green << " " << p.blue;
        }

        // The selected tab whole in the strip's visible part, and drawn there: its light body
        // along its lower edge, between its curved ends.
        ui::ScrollView& area = strip.scrollView();
        const graphics::Rect visible = area.convertRectToView(area.bounds(), &root);
        const graphics::Rect tab = fifth.convertRectToView(fifth.bounds(), &root);
        EXPECT_EQ(strip.selectedIndex(), 4);
        EXPECT_TRUE(visible.inset(-0.5f, -0.5f).contains(tab)) << graphics::toString(tab) << " in " << graphics::toString(visible);
        int light = 0, samples = 0;
        for (float x = 30; x < fifth.bounds().width() - 30; x += 4, ++samples) {
            const auto p = shownAt(*pixels, fifth, {x, fifth.bounds().height() - 4});
            light += p.red > 0.85f && p.green > 0.85f && p.blue > 0.85f;
        }
        EXPECT_EQ(light, samples);
    }

    // Still in use: "Email..." clicked where the window shows it.
    int email = -1;
    for (int i = 0; i < sheet.numberOfButtons(); ++i)
        if (sheet.buttonTitleAtIndex(i) == "Email...") email = i;
    ASSERT_GE(email, 0);
    clickView(*sheet.buttonAtIndex(email));
    ZELExportFileController& exporter = tabs->exportController();
    EXPECT_TRUE(turnUntil([&] { return exporter.optionSheet() && exporter.optionSheet()->isViewLoaded(); }, 5));
    EXPECT_FALSE(sheet.isVisible());
}

}  // namespace
