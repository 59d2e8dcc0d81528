#pragma once
// A fresh home and bundle per test, the application object back to its defaults, and a
// delegate launched on the manual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/delegate/ZELAppDelegate.h"
#include "app/settings/UserDefaultsKeys.h"
#include "cloud/ZELTransfer.h"
#include "cloud/export/ZELExportFileController.h"
#include "cloud/export/ZELSharingOptionController.h"
#include "cloud/screens/ZELUploadVC.h"
#include "components/glyphs/ZELNamedImage.h"
#include "components/pdfrenderer/TestPDF.h"
#include "library/ZELHomeVC.h"
#include "pageview/ZELPDFPageView.h"
#include "pageview/selection/OUILoupeOverlay.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Device.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "store/library/ZELFileManager.h"
#include "platform/host/SDLHost.h"
#include "support/TestSupport.h"
#include "tests/platform/host/SDLTestEvents.h"
#include "tools/toolbar/ZELRecentToolViewController.h"
#include "viewer/document/ZELDocumentController.h"
#include "ZUDLib/Common/ZUDAppHelper.h"
#include "ZUDLib/Common/ZUDLoadingView.h"
#include "viewer/window/ZELDocumentTabBarController.h"

namespace apptest {

// The centre of the Documents list's item `index` in window points, scrolled into view.
inline graphics::Point homeItemPoint(ZELHomeVC& home, int index) {
    auto* grid = home.documenThumbView()->gridView();
    grid->scrollToObjectAtIndex(index, false);
    grid->layoutIfNeeded();
    const graphics::Rect r = grid->rectForItemAtIndex(index);
    return grid->convertPointToView({r.midX(), r.origin.y + r.size.height / 3}, nullptr);
}

// The height in window pixels of the strong blue the window shows in `area` (screen points); 0 when none.
inline int blueHeight(host::SDLHost& sdl, graphics::Rect area) {
    const auto picture = sdl.readPixels();
    const graphics::Point a = sdl.windowPosition(area.origin), b = sdl.windowPosition({area.maxX(), area.maxY()});
    int top = -1, bottom = -1;
    for (int y = std::max(0, int(a.y)); y < std::min(int(b.y), picture->pixelHeight()); ++y)
        for (int x = std::max(0, int(a.x)); x < std::min(int(b.x), picture->pixelWidth()); ++x) {
            const auto p = picture->pixel(x, y);
            if (p.blue > 0.6f && p.red < 0.4f && p.green < 0.4f) {
                if (top < 0) top = y;
                bottom = y;
                break;
            }
        }
    return top < 0 ? 0 : bottom - top + 1;
}

inline std::string pdfWithText(const std::string& text) {
    return testpdf::build({{.content = "0 0.5 0 rg 72 72 200 300 re f " + testpdf::textAt(72, 700, text)}});
}

class Launch : public ::testing::Test {
protected:
    void SetUp() override {
        home = testsupport::makeTempDirectory("home");
        setenv("LUMORA_HOME", home.c_str(), 1);
        bundle = testsupport::makeTempDirectory("bundle");
        foundation::createDirectoryAtPath(bundle + "/PDFs");
        setenv("LUMORA_RESOURCES", bundle.c_str(), 1);
        auto& defaults = foundation::UserDefaults::standardUserDefaults();
        for (const char* key : {settings::kBPXLFirstRunDateKey, settings::kRELOAD_HOME_VIEW,
                                settings::kAppTerminateNormallyKey, settings::kZELCloudEnabled,
                                settings::kRecentDocumentsArray, settings::kTutorialLongPressToolbar})
            defaults.removeObjectForKey(key);
        // The what's-new page would cover the home on every first launch.
        defaults.setObject(foundation::Date::now(), settings::welcomeShownKey(ZUDAppHelper::currentVersion()));
        defaults.synchronize();
        ZELFileManager::setDefaultManager(nullptr);
        ui::Application::sharedApplication().resetToDefaults();
        ui::Device::currentDevice().setUserInterfaceIdiom(ui::UserInterfaceIdiom::Pad);
        clock = std::make_unique<testsupport::ManualClock>();
    }
    void TearDown() override {
        for (const auto& alert : ui::AlertView::visibleAlerts()) alert->dismissWithClickedButtonIndex(0, false);
        delegate.reset();
        testsupport::spinMainRunLoopUntil([] { return false; }, 0.05);
        ZELFileManager::setDefaultManager(nullptr);
        ui::Application::sharedApplication().resetToDefaults();
        clock.reset();
        unsetenv("LUMORA_RESOURCES");
    }

    void launch() {
        delegate = std::make_shared<ZELAppDelegate>();
        ui::Application::sharedApplication().setDelegate(delegate.get());
        ASSERT_TRUE(delegate->applicationDidFinishLaunching());
    }
    // Launched, with the home screen shown and nothing loading.
    void launchToHome() {
        launch();
        ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return delegate->homeVC() && !loadingShown(); }));
    }
    static bool loadingShown() {
        for (const auto& alert : ui::AlertView::visibleAlerts())
            if (std::dynamic_pointer_cast<ZUDLoadingView>(alert)) return true;
        return false;
    }
    std::string writePDF(const std::string& folder, const std::string& name, const std::string& text) {
        const std::string path = folder + "/" + name;
        EXPECT_TRUE(testpdf::write(path, pdfWithText(text)));
        return path;
    }

    std::string home, bundle;
    std::unique_ptr<testsupport::ManualClock> clock;
    std::shared_ptr<ZELAppDelegate> delegate;
};

// The application in the desktop window under SDL's offscreen driver, on real time.
class DesktopWindow : public Launch {
protected:
    void SetUp() override {
        Launch::SetUp();
        clock.reset();  // the desktop host runs on real time
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
    }
    void TearDown() override {
        // An open document window goes back to the library before the window closes.
        if (sdl && delegate && delegate->homeVC() && delegate->homeVC()->documentController()) {
            delegate->homeVC()->documentController()->doReturnLibrary();
            turnUntil([&] { return !delegate->homeVC()->documentController(); }, 5);
        }
        delegate.reset();
        sdl.reset();
        Launch::TearDown();
    }
    void runFor(double seconds) { sdltest::runFor(*sdl, seconds); }
    bool turnUntil(const std::function<bool()>& done, double seconds = 20) {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done() && std::chrono::steady_clock::now() < end) sdl->runOnce(0.02);
        return done();
    }
    // Waits until a click at `at` (window points) would reach `view`: a view being animated
    // takes no input.
    bool turnUntilHittable(const ui::View& view, graphics::Point at, double seconds = 5) {
        return turnUntil(
            [&] {
                ui::Window* window = view.window();
                ui::View* hit = window ? window->hitTest(at, nullptr) : nullptr;
                return hit && (hit == &view || hit->isDescendantOfView(&view));
            },
            seconds);
    }
    void click(graphics::Point screen) {
        for (Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) sdltest::pushButton(*sdl, type, screen);
    }
    // A click, then time for the double-click wait to pass.
    void clickAndWait(graphics::Point at) {
        click(at);
        runFor(0.5);
    }
    // Mouse down, `steps` moves `pause` seconds apart, mouse up, and `settle` seconds after it.
    void drag(graphics::Point from, graphics::Point to, int steps = 12, double pause = 0.02, double settle = 0.3) {
        sdltest::pushButton(*sdl, SDL_MOUSEBUTTONDOWN, from);
        runFor(0.05);
        for (int i = 1; i <= steps; ++i) {
            sdltest::pushDragMotion(*sdl, {from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps});
            runFor(pause);
        }
        sdltest::pushButton(*sdl, SDL_MOUSEBUTTONUP, to);
        runFor(settle);
    }
    // A press on `view` at `at` (window points) held until its long press has begun (its loupe
    // shows), then let go; the recent-tools popover it brings on `reader`, or null when none came.
    ZELRecentToolViewController* longPress(ZELDocumentController& reader, ZELPDFPageView& view, graphics::Point at,
                                           double seconds = 20) {
        auto recent = [&] {
            auto* popover = reader.popoverController();
            return popover ? dynamic_cast<ZELRecentToolViewController*>(popover->contentViewController()) : nullptr;
        };
        if (!turnUntilHittable(view, at, seconds)) return nullptr;
        sdltest::pushButton(*sdl, SDL_MOUSEBUTTONDOWN, at);
        turnUntil([&] { return view.loupe() && view.loupe()->mode() == 1; }, seconds);
        sdltest::pushButton(*sdl, SDL_MOUSEBUTTONUP, at);
        turnUntil([&] { return recent() != nullptr; }, seconds);
        return recent();
    }
    // One wheel notch (or more) over a point of the screen.
    void wheel(graphics::Point screen, float y, float x = 0) {
        sdltest::pushWheel(*sdl, screen, y, x);
        sdl->runOnce(0);
    }
    // Text typed into the window.
    void typeText(const std::string& text) {
        sdltest::pushText(*sdl, text.c_str());
        runFor(0.1);
    }
    // The bundle's images (handles, stamp artwork, icons) from `resources` next to the test's PDFs.
    void linkBundleResources(const std::string& resources) const {
        for (const auto& entry : std::filesystem::directory_iterator(resources))
            if (entry.path().filename() != "PDFs")
                std::filesystem::create_symlink(entry.path(), bundle + "/" + entry.path().filename().string());
    }
    // No long-press tutorial and no pop-up tips over the document screen.
    static void skipReaderTips() {
        auto& defaults = foundation::UserDefaults::standardUserDefaults();
        defaults.setInteger(1, settings::kTutorialLongPressToolbar);
        defaults.setBool(true, settings::kZELDisablePopupTips);
    }
    // Opens the window at `scale` pixels per point, launches, and waits for the home list to
    // show `files` documents.
    void launchInWindow(std::size_t files, double seconds = 20, float scale = 1) {
        sdl = host::SDLHost::open(scale);
        ASSERT_TRUE(sdl) << SDL_GetError();
        launch();
        ASSERT_TRUE(turnUntil(
            [&] { return delegate->homeVC() && !loadingShown() && delegate->homeVC()->files().size() == files; },
            seconds));
    }
    // Clicks the home list's item (on screen) and waits for the document's first page; the
    // selected reader, or null when none came.
    ZELDocumentController* openFromHome(int row = 0) {
        click(homeItemPoint(*delegate->homeVC(), row));
        auto tabs = [&] { return delegate->homeVC()->documentController(); };
        if (!turnUntil([&] { return tabs() && tabs()->hasPage(); }, 30)) return nullptr;
        // The window has grown out of the cell and takes input.
        if (!turnUntil([] { return !ui::Application::sharedApplication().isIgnoringInteractionEvents(); }, 5)) return nullptr;
        return tabs()->selectedDocument();
    }
    // Clicks the view's centre once a click there reaches it.
    void clickWhenHittable(ui::View& view) {
        const graphics::Rect b = view.bounds();
        const graphics::Point at = view.convertPointToView({b.midX(), b.midY()}, nullptr);
        ASSERT_TRUE(turnUntilHittable(view, at));
        click(at);
    }
    ZELDocumentTabBarController* documentWindow() const { return delegate->homeVC()->documentController(); }
    // The visible alert whose message begins with `text`, once one shows; null when none does.
    std::shared_ptr<ui::AlertView> alertBeginning(const std::string& text, double seconds) {
        std::shared_ptr<ui::AlertView> found;
        turnUntil([&] {
            for (const auto& alert : ui::AlertView::visibleAlerts())
                if (alert->message().rfind(text, 0) == 0) found = alert;
            return found != nullptr;
        }, seconds);
        return found;
    }
    // The document window's action menu from its button, and the entry with the title pressed.
    void pressMenuEntry(const std::string& title) {
        ZELDocumentTabBarController* tabs = documentWindow();
        ASSERT_TRUE(tabs);
        clickWhenHittable(*tabs->actionButton());
        ASSERT_TRUE(turnUntil([&] { return tabs->actionSheet() && tabs->actionSheet()->isVisible(); }, 5));
        runFor(0.4);
        ui::ActionSheet& sheet = *tabs->actionSheet();
        for (int i = 0; i < sheet.numberOfButtons(); ++i)
            if (sheet.buttonTitleAtIndex(i) == title) {
                clickWhenHittable(*sheet.buttonAtIndex(i));
                runFor(0.4);
                return;
            }
        FAIL() << "no " << title << " in the menu";
    }
    // On the option sheet a menu entry opened, the button with the form's picture
    // ("images/chooser-annotated", "-flattened" or "-original").
    void chooseExportForm(const std::string& picture) {
        ZELExportFileController& exporter = documentWindow()->exportController();
        ASSERT_TRUE(turnUntil([&] { return exporter.optionSheet() && exporter.optionSheet()->isViewLoaded(); }, 5));
        runFor(0.5);
        const auto image = ZELNamedImage(picture);
        std::function<ui::Button*(ui::View&)> find = [&](ui::View& view) -> ui::Button* {
            auto* button = dynamic_cast<ui::Button*>(&view);
            if (button && button->imageForState(ui::ControlStateNormal) == image) return button;
            for (const auto& child : view.subviews())
                if (auto* found = find(*child)) return found;
            return nullptr;
        };
        ui::Button* choice = find(*exporter.optionSheet()->view());
        ASSERT_TRUE(choice) << picture;
        clickWhenHittable(*choice);
    }
    // The upload screen the option sheet opened, once its "Upload" is enabled and can be
    // clicked; null when it does not come to that.
    ZELUploadVC* enabledUploadScreen() {
        ZELUploadVC* upload = nullptr;
        if (!turnUntil([&] {
                auto* navigation = dynamic_cast<ui::NavigationController*>(documentWindow()->presentedViewController());
                upload = navigation ? dynamic_cast<ZELUploadVC*>(navigation->topViewController()) : nullptr;
                return upload && upload->isViewLoaded() && upload->actionItem() && upload->actionItem()->isEnabled();
            }, 5))
            return nullptr;
        runFor(0.5);
        return upload;
    }
    // The library's first document opened by a click, then its Save to iTunes, flattened, up to
    // the upload screen with "Upload" enabled (null when it does not come to that).
    void openFlattenedSaveToITunes(ZELUploadVC*& upload) {
        upload = nullptr;
        click(homeItemPoint(*delegate->homeVC(), 0));
        ASSERT_TRUE(turnUntil([&] {
            return documentWindow() && !ui::Application::sharedApplication().isIgnoringInteractionEvents();
        }, 30));
        ASSERT_NO_FATAL_FAILURE(pressMenuEntry("Save to iTunes"));
        ASSERT_NO_FATAL_FAILURE(chooseExportForm("images/chooser-flattened"));
        upload = enabledUploadScreen();
    }
    // "Upload" on the upload screen the option sheet opened, and the run's end.
    void uploadFromScreen() {
        ZELUploadVC* upload = enabledUploadScreen();
        ASSERT_TRUE(upload);
        clickWhenHittable(upload->actionItem()->view());
        ASSERT_TRUE(turnUntil([&] {
            return !upload->uploadFiles().empty() && upload->uploadFiles()[0]->status() == ZELTransferStatusDone;
        }, 60));
    }
    // Closes what an export left open over the document window: alerts, the export menu, the
    // presented screens.
    void closeExportScreens() {
        for (const auto& alert : ui::AlertView::visibleAlerts()) alert->dismissWithClickedButtonIndex(0, false);
        ZELExportFileController& exporter = documentWindow()->exportController();
        if (auto menu = exporter.menu(); menu && menu->isVisible())
            menu->dismissWithClickedButtonIndex(menu->cancelButtonIndex(), false);
        if (documentWindow()->presentedViewController()) documentWindow()->dismissViewControllerAnimated(false);
        ASSERT_TRUE(turnUntil([&] { return !documentWindow()->presentedViewController(); }, 5));
        runFor(0.3);
    }
    std::unique_ptr<host::SDLHost> sdl;
};

}  // namespace apptest
