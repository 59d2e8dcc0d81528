/*
 * Taps through the storage choice screen in a headless window and checks what reaches the
 * delegate, the service log and the navigation stack. The delegate and the log both keep arrival
 * order, so each whole-list comparison also proves the sequence and that nothing extra was sent.
 */
#include <gtest/gtest.h>

#include "app/services/ZELServiceLog.h"
#include "app/storage/ZELInfoVC.h"
#include "app/storage/ZELStorageOptionVC.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/HeadlessHost.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Window.h"

namespace {

struct Choice : ZELStorageOptionDelegate {
    std::vector<bool> chosen;
    void storageOption(ZELStorageOptionVC&, bool didSelect) override { chosen.push_back(didSelect); }
};

graphics::Point centreInWindow(ui::View& view) {
    // Half the size is the middle in the view's own coordinates, so 100 by 40 gives (50, 20),
    // which is then converted for the tap.
    const graphics::Rect b = view.bounds();
    return view.convertPointToView({b.size.width / 2, b.size.height / 2}, nullptr);
}

TEST(StorageOption, ButtonsTellTheDelegateAndLogEventsAndInfoIsPushed) {
    setenv("LUMORA_RESOURCES", LUMORA_SOURCE_RESOURCES, 1);
    ui::Application::sharedApplication().resetToDefaults();
    // Declared before the controller that is given its address, so it is destroyed after that
    // local pointer.
    Choice choice;
    auto options = std::make_shared<ZELStorageOptionVC>();
    options->setDelegate(&choice);
    auto navigation = std::make_shared<ui::NavigationController>(options);
    auto window = std::make_shared<ui::Window>();
    window->setRootViewController(navigation);
    ui::HeadlessHost host(window);
    // The log is shared and compared whole below, so earlier entries would break the match.
    ZELServiceLog::shared().clear();

    EXPECT_TRUE(options->cloudButton()->currentImage()) << "images/icloud from the bundle";
    host.tap(centreInWindow(*options->cloudButton()));
    host.tap(centreInWindow(*options->localButton()));
    EXPECT_EQ(choice.chosen, (std::vector<bool>{true, false}));
    EXPECT_EQ(ZELServiceLog::shared().entries(), (std::vector<std::string>{"analytics event UseiCloudAtStartup",
                                                                            "analytics event UseLocalStorageAtStartup"}));

    host.tap(centreInWindow(*options->infoButton()));
    ui::HeadlessHost::advance(1);
    auto* info = dynamic_cast<ZELInfoVC*>(navigation->topViewController());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->title(), "Info");
    // Called for its effect, before the page and web view are read.
    info->view();
    EXPECT_NE(info->page().string().find("Keeping your library in iCloud\nWith iCloud storage"), std::string::npos);
    // Taller than both margins together means that there is content between them.
    EXPECT_GT(info->webView()->contentSize().height, 2 * ZELInfoVC::kMargin);
    ui::Application::sharedApplication().resetToDefaults();
    unsetenv("LUMORA_RESOURCES");
}

}  // namespace
