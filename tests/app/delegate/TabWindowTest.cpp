// The tabbed document window in the desktop window (SDL's offscreen driver), driven by pushed
// events: three documents opened from the home list come back in their tabs with their pages
// after a restart; the side buttons of the mouse reach the page history; pictures of the strip.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>

#include "app/delegate/ZELAppDelegate.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/Image.h"
#include "tests/app/delegate/AppTestSupport.h"
#include "tests/platform/host/SDLTestEvents.h"
#include "viewer/window/ZELDocumentTabBarController.h"
#include "viewer/window/ZELRecentTabs.h"

namespace apptest {
namespace {

std::string tenPages(const std::string& name) {
    std::vector<testpdf::Page> pages;
    for (int i = 1; i <= 10; ++i)
        pages.push_back({.content = testpdf::textAt(72, 700, name + " page " + std::to_string(i)) + "\n0.8 0.3 0.2 rg " +
                                    std::to_string(60 + 20 * i) + " 300 150 200 re f"});
    return testpdf::build(pages);
}

class TabWindow : public DesktopWindow {
protected:
    void SetUp() override {
        DesktopWindow::SetUp();
        skipReaderTips();
        foundation::UserDefaults::standardUserDefaults().removeObjectForKey(recenttabs::kListKey);
    }
    void TearDown() override {
        foundation::UserDefaults::standardUserDefaults().removeObjectForKey(recenttabs::kListKey);
        DesktopWindow::TearDown();
    }
    void start() { launchInWindow(12, 60); }
    void stop() {
        if (auto* window = tabs()) {
            window->doReturnLibrary();
            turnUntil([&] { return tabs() == nullptr; }, 5);
        }
        delegate.reset();
        sdl.reset();
        ui::Application::sharedApplication().resetToDefaults();
        ZELFileManager::setDefaultManager(nullptr);
    }
    ZELDocumentTabBarController* tabs() { return delegate->homeVC()->documentController(); }
    void clickView(ui::View& view) {
        const graphics::Rect b = view.bounds();
        click(view.convertPointToView({b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2}, nullptr));
    }
    // Opens the home list's row by name and waits for its page.
    void openRow(const std::string& name) {
        const auto& files = delegate->homeVC()->files();
        int row = -1;
        for (std::size_t i = 0; i < files.size(); ++i)
            if (files[i]->fileName() == name) row = static_cast<int>(i);
        ASSERT_GE(row, 0) << name;
        runFor(0.1);
        ASSERT_TRUE(openFromHome(row));
        runFor(0.3);
    }
    void backToLibrary() {
        clickView(*tabs()->libraryButton());
        ASSERT_TRUE(turnUntil([&] { return tabs() == nullptr; }, 5));
    }
    void selectTab(int index) {
        clickView(*tabs()->tabsContainerView()->tabViews()[index]);
        ASSERT_TRUE(turnUntil([&] { return tabs()->tabsContainerView()->selectedIndex() == index && tabs()->hasPage(); }, 30));
        runFor(0.3);
    }
    std::vector<std::string> titles() {
        std::vector<std::string> out;
        for (auto& tab : tabs()->tabsContainerView()->tabViews()) out.push_back(tab->titleLabel().text());
        return out;
    }
    void shot(const std::string& name) {
        const char* dir = std::getenv("LUMORA_SCREENSHOTS");
        if (!dir) return;
        runFor(0.3);
        sdl->redrawIfNeeded();
        sdl->readPixels()->writePNG(std::string(dir) + "/" + name + ".png");
    }
    // Portrait, then landscape and back.
    void shots(const std::string& name) {
        shot(name + "-portrait");
        const graphics::Size upright = ui::Screen::mainScreen().bounds().size;
        SDL_SetWindowSize(sdl->sdlWindow(), static_cast<int>(upright.height), static_cast<int>(upright.width));
        runFor(1.0);
        EXPECT_TRUE(sdl->isLandscape());
        shot(name + "-landscape");
        SDL_SetWindowSize(sdl->sdlWindow(), static_cast<int>(upright.width), static_cast<int>(upright.height));
        runFor(0.5);
    }
};

TEST_F(TabWindow, ThreeDocumentsComeBackInTheirTabsWithTheirPagesAfterARestart) {
    for (const char* name : {"First", "Second", "Third"}) ASSERT_TRUE(testpdf::write(bundle + "/PDFs/" + name + ".pdf", tenPages(name)));
    for (int i = 1; i <= 9; ++i) writePDF(bundle + "/PDFs", "Extra " + std::to_string(i) + ".pdf", "Extra");
    start();

    openRow("Third");
    shots("tabs-1");
    backToLibrary();
    openRow("Second");
    backToLibrary();
    openRow("First");
    ASSERT_EQ(titles(), (std::vector<std::string>{"First", "Second", "Third"}));
    // Page 7 in the first, by the keyboard.
    for (int i = 0; i < 6; ++i) sdltest::pushKey(*sdl, SDLK_PAGEDOWN);
    ASSERT_TRUE(turnUntil([&] { return tabs()->selectedDocument()->currentPage() == 6; }));
    // Page 3 in the second.
    selectTab(1);
    for (int i = 0; i < 2; ++i) sdltest::pushKey(*sdl, SDLK_PAGEDOWN);
    ASSERT_TRUE(turnUntil([&] { return tabs()->selectedDocument()->currentPage() == 2; }));
    // The side buttons go to the page history; with none they change nothing.
    sdltest::pushButton(*sdl, SDL_MOUSEBUTTONDOWN, {300, 500}, SDL_BUTTON_X1);
    sdltest::pushButton(*sdl, SDL_MOUSEBUTTONUP, {300, 500}, SDL_BUTTON_X1);
    runFor(0.3);
    EXPECT_EQ(tabs()->selectedDocument()->currentPage(), 2);
    shots("tabs-3");
    runFor(0.5);  // the page is stored in the background
    stop();

    start();
    openRow("Third");
    ASSERT_EQ(titles(), (std::vector<std::string>{"Third", "First", "Second"}));
    EXPECT_EQ(tabs()->selectedDocument()->currentPage(), 0);
    selectTab(1);
    EXPECT_EQ(tabs()->selectedDocument()->currentPage(), 6);
    selectTab(2);
    EXPECT_EQ(tabs()->selectedDocument()->currentPage(), 2);
    backToLibrary();

    // Twelve tabs scroll in the strip.
    for (int i = 1; i <= 9; ++i) openRow("Extra " + std::to_string(i)), backToLibrary();
    openRow("First");
    ASSERT_EQ(titles().size(), 12u);
    auto& strip = tabs()->tabsContainerView()->scrollView();
    EXPECT_GT(strip.contentSize().width, strip.bounds().size.width);
    shots("tabs-12");
    stop();
}

}  // namespace
}  // namespace apptest
