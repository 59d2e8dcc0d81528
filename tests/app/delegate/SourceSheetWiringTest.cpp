// The home's (+) button opens the import sheet, whose browser row stores the Documents list's
// folder and opens the browser on the last page it loaded; closing the sheet after an import
// reloads the list once. The settings button opens the settings in a popover; going to the
// background closes the popovers.
#include "app/delegate/AppTestSupport.h"
#include "app/delegate/ZELSourceSheetActions.h"
#include "library/bar/ZELDocumentToolbar.h"
#include "library/browser/OrvWebBrowser.h"
#include "platform/ui/PopoverController.h"
#include "viewer/document/ZELDocumentController.h"

namespace {

class SourceSheetWiring : public apptest::Launch {};

TEST_F(SourceSheetWiring, PlusOpensTheSheetAndTheBrowserRowImportsIntoTheListedFolder) {
    // Loopback only: nothing listens on this address, so no page arrives from anywhere.
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    const std::string start = "http://127.0.0.1:9/start";
    defaults.setObject(foundation::String::make(start), settings::kZELLastDownloadSite);
    defaults.removeObjectForKey(settings::kParentID);
    launchToHome();
    ZELHomeVC& home = *delegate->homeVC();
    auto* actions = delegate->sourceSheetActions();
    ASSERT_TRUE(actions);

    home.toolbarView()->btnDownload()->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    clock->advance(1);
    ASSERT_TRUE(actions->sheet() && actions->popover());
    EXPECT_TRUE(actions->popover()->isPopoverVisible());
    EXPECT_EQ(actions->sheet()->type(), ZELSourceSheetTypeImport);

    actions->sheet()->didSelectRowAtIndexPath(*actions->sheet()->tableView(), {1, 1});
    clock->advance(1);
    EXPECT_FALSE(actions->popover()->isPopoverVisible());
    EXPECT_EQ(defaults.stringForKey(settings::kParentID)->value(), home.documenThumbView()->getCurrentParentID());
    auto* browser = actions->browser();
    ASSERT_TRUE(browser);
    EXPECT_EQ(delegate->navigator()->presentedViewController(), browser);
    EXPECT_TRUE(browser->allowDownloading());
    EXPECT_TRUE(browser->showDoneButton());
    EXPECT_EQ(browser->url(), start);
    browser->doneButtonPressed();
    clock->advance(1);
    EXPECT_FALSE(delegate->navigator()->presentedViewController());

    // A tap outside the popover after an import reloads the list and clears the flag.
    defaults.setBool(true, settings::kReloadHomeView);
    home.toolbarView()->btnDownload()->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    clock->advance(1);
    EXPECT_TRUE(actions->popoverControllerShouldDismissPopover(*actions->popover()));
    EXPECT_TRUE(defaults.objectForKey(settings::kReloadHomeView));
    EXPECT_FALSE(defaults.boolForKey(settings::kReloadHomeView));
}

TEST_F(SourceSheetWiring, SettingsInAPopoverAndPopoversCloseInTheBackground) {
    launchToHome();
    ZELHomeVC& home = *delegate->homeVC();
    auto& application = ui::Application::sharedApplication();
    auto openSettings = [&] {
        home.settingsButton()->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
        clock->advance(1);
        ASSERT_TRUE(home.settingsPopover());
        EXPECT_TRUE(home.settingsPopover()->isPopoverVisible());
    };
    ASSERT_NO_FATAL_FAILURE(openSettings());
    // Beside the button, not over the whole screen.
    EXPECT_FALSE(delegate->navigator()->presentedViewController());
    EXPECT_EQ(home.settingsPopover()->popoverContentSize(), (graphics::Size{320, 610}));
    ASSERT_TRUE(home.settingsPopover()->panel() && home.settingsPopover()->panel()->window());
    const graphics::Rect panel = home.settingsPopover()->panel()->convertRectToView(home.settingsPopover()->panel()->bounds(), nullptr);
    EXPECT_LT(panel.size.width, home.view()->bounds().size.width);
    auto* navigation = dynamic_cast<ui::NavigationController*>(home.settingsPopover()->contentViewController());
    ASSERT_TRUE(navigation);
    EXPECT_EQ(navigation->topViewController(), home.appSettingsViewController());
    // Done closes it; it opens again the same.
    home.settingsViewControllerDidEnd(*home.appSettingsViewController());
    clock->advance(1);
    EXPECT_FALSE(home.settingsPopover()->isPopoverVisible());
    ASSERT_NO_FATAL_FAILURE(openSettings());

    application.enterBackground();
    EXPECT_FALSE(home.settingsPopover()->isPopoverVisible());
    application.enterForeground();
    application.becomeActive();

    auto* actions = delegate->sourceSheetActions();
    home.toolbarView()->btnDownload()->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    clock->advance(1);
    ASSERT_TRUE(actions->popover());
    EXPECT_TRUE(actions->popover()->isPopoverVisible());
    application.enterBackground();
    EXPECT_FALSE(actions->popover()->isPopoverVisible());
    application.enterForeground();
    application.becomeActive();
}

TEST_F(SourceSheetWiring, ADocumentsWebLinkCanOpenTheBrowserWithDownloadingOff) {
    launchToHome();
    auto& maker = ZELDocumentController::internalBrowserMaker();
    ASSERT_TRUE(maker);
    auto browser = std::dynamic_pointer_cast<OrvWebBrowser>(maker("http://127.0.0.1:9/page"));
    ASSERT_TRUE(browser);
    EXPECT_FALSE(browser->allowDownloading());
    EXPECT_TRUE(browser->showDoneButton());
    EXPECT_EQ(browser->url(), "http://127.0.0.1:9/page");
}

}  // namespace
