// The settings screen over the bundle's description (controls write their keys and post the
// change) and the support sheet (this application's addresses through the desktop's browser and
// mail program).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "app/services/ZELServiceLog.h"
#include "app/settings/UserDefaultsKeys.h"
#include "library/info/ZELHtmlInfoViewController.h"
#include "library/settings/ZELAppSettingsViewController.h"
#include "library/settings/ZELSupportSheet.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Values.h"
#include "platform/ui/Application.h"
#include "platform/ui/HeadlessHost.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"
#include "support/FakeProgram.h"
#include "support/TestSupport.h"

namespace {

// Taps the controls of the settings screen and the entries of the support sheet, and follows them
// to their effect: a stored value with its notification, or the arguments received by a fake
// program. The fixture gathers the notifications as "key=value" strings, so number, order and
// content are compared at once. Defaults and service log are shared by the process and are cleared
// before they are relied on. The keys listed here are removed around each test and must all appear
// in the bundle's description.
const char* const kKeys[] = {settings::kZELSettingPageTurning, settings::kZELSettingPageView,
                             settings::kZELSettingAnnotAuthor, settings::kZELCloudEnabled,
                             settings::kZELAutomaticallySync};

// The null target gives window coordinates, as the host's tap expects.
graphics::Point centre(ui::View& view) {
    return view.convertPointToView({view.bounds().midX(), view.bounds().midY()}, nullptr);
}

class Screens : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("LUMORA_RESOURCES", LUMORA_SOURCE_RESOURCES, 1);
        ui::Application::sharedApplication().resetToDefaults();
        ui::HeadlessHost::useManualClock();
        // The first checks expect the state with nothing stored. The removal comes before the
        // observer is added, so it cannot leave an entry in posted.
        for (const char* key : kKeys) foundation::UserDefaults::standardUserDefaults().removeObjectForKey(key);
        hostController = std::make_shared<ui::ViewController>();
        window = std::make_shared<ui::Window>();
        window->setRootViewController(hostController);
        host = std::make_unique<ui::HeadlessHost>(window);
        observation = foundation::NotificationCenter::defaultCenter().addObserverForName(
            settings::kAppSettingChanged, nullptr, [this](const foundation::Notification& n) {
                // The notification's object is the key itself, and its user info holds exactly one
                // entry, the new value under that key.
                const auto* key = static_cast<foundation::String*>(n.object());
                // A failed check leaves just this callback, before the key is used, so a malformed
                // notification is reported and not added to posted.
                ASSERT_TRUE(key && n.userInfo() && n.userInfo()->count() == 1);
                posted.push_back(key->value() + "=" + n.userInfo()->objectForKey(key->value())->description());
            });
    }
    void TearDown() override {
        host.reset();
        ui::HeadlessHost::advance(1);
        // Removed again so that the values written here do not reach other tests through the
        // shared defaults.
        for (const char* key : kKeys) foundation::UserDefaults::standardUserDefaults().removeObjectForKey(key);
        ui::Application::sharedApplication().resetToDefaults();
        unsetenv("LUMORA_RESOURCES");
    }
    std::shared_ptr<ui::ViewController> hostController;
    std::shared_ptr<ui::Window> window;
    std::unique_ptr<ui::HeadlessHost> host;
    foundation::NotificationToken observation;
    std::vector<std::string> posted;
};

TEST_F(Screens, SettingsWriteTheirKeysAndPostTheChange) {
    struct Done : ZELAppSettingsDelegate {
        int calls = 0;
        void settingsViewControllerDidEnd(ZELAppSettingsViewController&) override { ++calls; }
    } done;
    auto screen = ZELAppSettingsViewController::initInAppSetting(&done);
    for (const char* key : kKeys) EXPECT_TRUE(screen->specifierForKey(key)) << key;
    hostController->presentViewController(std::make_shared<ui::NavigationController>(screen), false);
    ui::HeadlessHost::advance(1);
    auto& defaults = foundation::UserDefaults::standardUserDefaults();

    // The cast gives null both for a missing control and for one of another type, so the check
    // below covers the two before the control is used.
    auto* cloud = dynamic_cast<ui::Switch*>(screen->controlForKey(settings::kZELCloudEnabled));
    ASSERT_TRUE(cloud);
    EXPECT_FALSE(cloud->isOn());
    host->tap(centre(*cloud));
    ui::HeadlessHost::advance(0.5);
    EXPECT_TRUE(defaults.boolForKey(settings::kZELCloudEnabled));

    auto* turning = dynamic_cast<ui::SegmentedControl*>(screen->controlForKey(settings::kZELSettingPageTurning));
    ASSERT_TRUE(turning);
    EXPECT_EQ(turning->selectedSegmentIndex(), 0) << "continuous when nothing is stored";
    const graphics::Rect b = turning->bounds();
    // The middle of the control falls into the segment with index 1, and 1 is also the value
    // stored for it.
    host->tap(turning->convertPointToView({b.width() * 0.5f, b.midY()}, nullptr));  // "Vertical"
    ui::HeadlessHost::advance(0.5);
    EXPECT_EQ(defaults.integerForKey(settings::kZELSettingPageTurning), 1);

    auto* author = dynamic_cast<ui::TextField*>(screen->controlForKey(settings::kZELSettingAnnotAuthor));
    ASSERT_TRUE(author);
    // The tap gives the field the focus; without it the typed text would have nowhere to go.
    host->tap(centre(*author));
    ui::HeadlessHost::advance(0.5);
    host->typeText("Ann Reader");
    // Editing is still open at this point, so Done has to store the typed text as well as tell the
    // delegate.
    screen->doneAction();
    ui::HeadlessHost::advance(0.5);
    EXPECT_EQ(defaults.stringForKey(settings::kZELSettingAnnotAuthor)->value(), "Ann Reader");
    EXPECT_EQ(done.calls, 1);

    // The author appears once with the full name, so the text is posted when editing ends and not
    // for each letter. A switch that is on reads as 1.
    EXPECT_EQ(posted, (std::vector<std::string>{"ZELCloudEnabled=1", "ZELSettingPageTurning=1",
                                                "ZELSettingAnnotAuthor=Ann Reader"}));

    // Only what the description offers is written.
    posted.clear();
    // Four ways to be refused: a number that is not among the choices, a line break in a text of
    // one line, a key that is not described, and a string for a switch. In each case the call
    // returns false and posts nothing, and the page turning stored earlier stays at 1.
    EXPECT_FALSE(screen->setValueForKey(settings::kZELSettingPageTurning, foundation::integer(7)));
    EXPECT_FALSE(screen->setValueForKey(settings::kZELSettingAnnotAuthor, foundation::str("two\nlines")));
    EXPECT_FALSE(screen->setValueForKey("ZELSomethingElse", foundation::boolean(true)));
    EXPECT_FALSE(screen->setValueForKey(settings::kZELCloudEnabled, foundation::str("yes")));
    EXPECT_TRUE(posted.empty());
    EXPECT_EQ(defaults.integerForKey(settings::kZELSettingPageTurning), 1);
    // An accepted value set from code takes the same way as a tap: it is posted, and the control
    // on the screen moves to it.
    EXPECT_TRUE(screen->setValueForKey(settings::kZELSettingPageView, foundation::integer(1)));
    EXPECT_EQ(posted, (std::vector<std::string>{"ZELSettingPageView=1"}));
    EXPECT_EQ(dynamic_cast<ui::SegmentedControl*>(screen->controlForKey(settings::kZELSettingPageView))
                  ->selectedSegmentIndex(),
              1);
}

TEST_F(Screens, SupportSheetOpensOnlyThisApplicationsAddresses) {
    // The two fakes take the names of the desktop's commands and keep the arguments they were
    // called with, so no real browser or mail program is needed.
    testsupport::FakeProgram browser("xdg-open");
    testsupport::FakeProgram mailer("xdg-email");
    // The log is shared, so an event from earlier could otherwise satisfy the searches below.
    ZELServiceLog::shared().clear();
    ZELSupportSheet support(*hostController);
    support.showFromRect({2, 980, 40, 35}, *hostController->view());
    ui::HeadlessHost::advance(0.5);
    ui::ActionSheet* sheet = support.sheet();
    ASSERT_TRUE(sheet);
    std::vector<std::string> titles;
    for (int i = 0; i < sheet->numberOfButtons(); ++i)
        if (i != sheet->cancelButtonIndex()) titles.push_back(sheet->buttonTitleAtIndex(i));
    EXPECT_EQ(titles, (std::vector<std::string>{"Technical Support", "Contact Us", "Like Us", "Follow Us",
                                                "Love Lumora Pro?", "What's New?"}));

    // Shows the sheet anew for each choice and presses an entry by its place after the first
    // ordinary button. The values of Entry therefore have to follow the order of the titles above.
    auto press = [&](int entry) {
        support.showFromRect({2, 980, 40, 35}, *hostController->view());
        ui::HeadlessHost::advance(0.5);
        support.sheet()->selectButtonAtIndex(support.sheet()->firstOtherButtonIndex() + entry);
        ui::HeadlessHost::advance(0.5);
    };
    struct Case {
        ZELSupportSheet::Entry entry;
        std::string url, event;
    } pages[] = {{ZELSupportSheet::TechnicalSupport, ZELSupportSheet::kSupportPage, "AccessSupportSite"},
                 {ZELSupportSheet::LikeUs, ZELSupportSheet::kFacebookPage, "AccessFacebookPage"},
                 {ZELSupportSheet::FollowUs, ZELSupportSheet::kTwitterPage, "AccessTwitterPage"}};
    for (const Case& k : pages) {
        press(k.entry);
        // The program runs in its own time, which the manual clock does not drive, so the run loop
        // is spun until its arguments arrive. Comparing the whole list also waits out the address
        // left from the case before and proves that nothing else was passed.
        EXPECT_TRUE(testsupport::spinMainRunLoopUntil([&] { return browser.arguments() == std::vector<std::string>{k.url}; }, 10))
            << k.url;
        const auto log = ZELServiceLog::shared().entries();
        EXPECT_NE(std::find(log.begin(), log.end(), "analytics event " + k.event), log.end());
    }

    press(ZELSupportSheet::ContactUs);
    // The mail program has not been called before in this test, so any argument at all means that
    // it has now run.
    EXPECT_TRUE(testsupport::spinMainRunLoopUntil([&] { return !mailer.arguments().empty(); }, 10));
    const auto mail = mailer.arguments();
    EXPECT_NE(std::find(mail.begin(), mail.end(), "[Lumora Pro]"), mail.end());
    // The address is the last argument, after the options; the subject is looked for anywhere
    // among them.
    EXPECT_EQ(mail.back(), ZELSupportSheet::kSupportAddress);

    // Nothing but web addresses reach the browser.
    EXPECT_FALSE(ZELSupportSheet::openWebPage("file:///etc/passwd"));
    EXPECT_FALSE(ZELSupportSheet::openWebPage("--help"));

    // Cancel does nothing; What's New shows the page.
    support.showFromRect({2, 980, 40, 35}, *hostController->view());
    ui::HeadlessHost::advance(0.5);
    support.sheet()->selectButtonAtIndex(support.sheet()->cancelButtonIndex());
    ui::HeadlessHost::advance(0.5);
    EXPECT_FALSE(hostController->presentedViewController());
    // The page comes inside a navigation controller, so the test looks at the top of that
    // controller to find it.
    press(ZELSupportSheet::WhatsNew);
    auto* navigation = dynamic_cast<ui::NavigationController*>(hostController->presentedViewController());
    ASSERT_TRUE(navigation);
    EXPECT_TRUE(dynamic_cast<ZELHtmlInfoViewController*>(navigation->topViewController()));
}

}  // namespace
