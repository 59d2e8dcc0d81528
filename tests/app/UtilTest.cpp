/*
 * Tests the general helpers of the app: PDF dates, labels for recently opened files, colours,
 * alerts, the author's name, HTML bodies, text checks and the search for the topmost view
 * controller. Most tests are tables of inputs and expected results, with SCOPED_TRACE naming the
 * failing row. Others act on state shared by the process, such as the visible alerts, user
 * defaults, device, screen and application. These dismiss their alerts or reset what they changed,
 * so that later tests start from a known state.
 */
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>

#include "app/settings/UserDefaultsKeys.h"
#include "app/util/Util.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Values.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Device.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/ui/Application.h"
#include "support/TestSupport.h"

using foundation::Date;
using foundation::localizedString;
using graphics::Color;

namespace {

constexpr double k20130131Noon = 1359633600;  // 2013-01-31 12:00:00 UTC, seconds since 1970

// Date counts from its own reference moment, so the seconds between 1970 and that moment are taken
// off first.
Date at1970(double seconds) { return Date(seconds - Date::kUnixToReference); }

}  // namespace

TEST(UtilTest, WritesPDFDatesWithTheZoneOffsetAtTheDate) {
    const Date noon = at1970(k20130131Noon);
    const Date summer = at1970(k20130131Noon + 180 * 86400);  // 2013-07-30
    struct Case {
        const Date& date;
        const char* zone;
        const char* text;
    };
    // The clock time is local to the zone and the offset follows it: noon UTC at GMT-03:30 is
    // 08:30, written with -03'30'. UTC itself is written with a minus sign, as -00'00'. The two
    // Berlin rows differ because the offset is the one in force on the date itself.
    const Case cases[] = {
        {noon, "UTC", "D:20130131120000-00'00'"},
        {noon, "GMT+01:00", "D:20130131130000+01'00'"},
        {noon, "GMT-03:30", "D:20130131083000-03'30'"},
        {noon, "Asia/Kolkata", "D:20130131173000+05'30'"},
        {noon, "Europe/Berlin", "D:20130131130000+01'00'"},
        {summer, "Europe/Berlin", "D:20130730140000+02'00'"},  // summer time at that date
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        const std::string text = Util::PDFDateStringFromDate(c.date, c.zone);
        EXPECT_EQ(text, c.text);
        // Reading the text back must undo the offset; the moments compare equal because they fall
        // on whole seconds, the finest unit the text can hold.
        auto back = Util::dateFromPDFString(text);
        ASSERT_NE(back, nullptr);
        EXPECT_DOUBLE_EQ(back->timeIntervalSince1970(), c.date.timeIntervalSince1970());
    }
    // The local zone by default: whatever it is, the text reads back as the same moment.
    auto local = Util::dateFromPDFString(Util::PDFDateStringFromDate(summer));
    ASSERT_NE(local, nullptr);
    EXPECT_DOUBLE_EQ(local->timeIntervalSince1970(), summer.timeIntervalSince1970());
}

// Dates are read without a formatter; each answer must be the strict formatter's, in range or not.
TEST(UtilTest, ReadsPDFDigitsAsTheStrictFormatterDoes) {
    const foundation::DateFormatter strict("yyyyMMddHHmmss", "UTC", "en_US_POSIX");
    // The list mixes valid dates with near misses: 29 February in 2000 and 2024 but also in 1900
    // and 2023, hour 24, minute and second 60, month and day 00, month 13, and a date from before
    // the Gregorian calendar began in 1582.
    for (const char* digits : {"20240229235959", "20230229120000", "20000229000000", "19000229000000", "20131231235959",
                               "20130131240000", "20130131126000", "20130131120060", "20130001120000", "20130100120000",
                               "20131301120000", "15831015000000", "15000301120000", "99991231235959", "19700101000000"}) {
        SCOPED_TRACE(digits);
        const auto expected = strict.dateFromString(digits);
        // The Z puts the text in UTC, the same zone as the formatter; with another offset the two
        // results could not be compared.
        const auto read = Util::dateFromPDFString(std::string("D:") + digits + "Z");
        // Both must agree on whether there is a date at all; only then is it valid to dereference
        // them below.
        ASSERT_EQ(bool(read), bool(expected));
        if (read) { EXPECT_DOUBLE_EQ(read->timeIntervalSince1970(), expected->timeIntervalSince1970()); }
    }
}

TEST(UtilTest, ReadsPDFDatesWithZonesAndMissingFields) {
    struct Case {
        const char* text;
        double utcSeconds;  // since 1970
    };
    const double noon = k20130131Noon;
    // The offset is subtracted to reach UTC, so -03'30' moves noon forward by 3.5 hours and +05'
    // moves it back by 5. Missing fields take their lowest value: "D:20130131" is midnight, 12
    // hours before noon, and "D:2013" is the first of January. An offset may follow the hour
    // directly, as in "D:2013013112-08'00'".
    const Case cases[] = {
        {"D:20130131120000-03'30'", noon + 3.5 * 3600},
        {"20130131120000", noon},
        {"D:20130131120000Z", noon},
        {"D:20130131120000Z00'00'", noon},
        {"D:20130131120000+05'", noon - 5 * 3600},  // hours and minutes read apart
        {"D:20130131120000+0530", noon - 5.5 * 3600},
        {"D:20130131120000junk", noon},
        {"D:201301311200", noon},
        {"D:2013013112-08'00'", noon + 8 * 3600},
        {"D:20130131", noon - 12 * 3600},
        {"D:2013", 1356998400},  // 2013-01-01 00:00:00
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto date = Util::dateFromPDFString(c.text);
        ASSERT_NE(date, nullptr);
        EXPECT_DOUBLE_EQ(date->timeIntervalSince1970(), c.utcSeconds);
    }
    // A field cut in half is refused, unlike one left out: "D:2013" is a date, but "D:20131" is
    // not. Impossible dates such as 30 February are refused too, not carried over into March.
    for (const char* bad : {"", "D:", "D:201", "D:20131", "D:20131331120000", "D:20130230", "hello", "D:x2013"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(Util::dateFromPDFString(bad), nullptr);
    }
}

TEST(UtilTest, ReadsPDFDatesWithoutTheirZone) {
    // The +05'00' in the text is ignored and the clock time is read in the zone given, so this is
    // noon UTC and not 07:00.
    auto utc = Util::dateWithoutTimeZoneFromPDFString("D:20130131120000+05'00'", "UTC");
    ASSERT_NE(utc, nullptr);
    EXPECT_DOUBLE_EQ(utc->timeIntervalSince1970(), k20130131Noon);
    auto plusOne = Util::dateWithoutTimeZoneFromPDFString("20130131", "GMT+01:00");
    ASSERT_NE(plusOne, nullptr);
    // Midnight at GMT+01:00 is 23:00 UTC on the day before, which is 13 hours ahead of noon on the
    // 31st.
    EXPECT_DOUBLE_EQ(plusOne->timeIntervalSince1970(), k20130131Noon - 13 * 3600);
    EXPECT_EQ(Util::dateWithoutTimeZoneFromPDFString("D:20", "UTC"), nullptr);
}

TEST(UtilTest, LastOpenedLabels) {
    const auto now = Date::now();
    const Date yesterday(now->timeIntervalSinceReferenceDate() - 86400);
    // Three days back is neither today nor yesterday, so this date takes the third branch of the
    // label.
    const Date earlier(now->timeIntervalSinceReferenceDate() - 3 * 86400);
    EXPECT_TRUE(Util::checkDateIsToday(*now));
    EXPECT_FALSE(Util::checkDateIsYesterday(*now));
    EXPECT_TRUE(Util::checkDateIsYesterday(yesterday));
    EXPECT_FALSE(Util::checkDateIsToday(earlier));
    EXPECT_FALSE(Util::checkDateIsYesterday(earlier));

    // Only the start is compared, since the rest of the label depends on the moment at which the
    // test runs.
    EXPECT_TRUE(Util::getLastOpenFileFromDate(*now).starts_with("Opened: Today "));
    EXPECT_TRUE(Util::getLastOpenFileFromDate(yesterday).starts_with("Opened: Yesterday "));
    // An older date reuses the last-modified text as it is, directly after the colon and without
    // the space that the two other labels have.
    EXPECT_EQ(Util::getLastOpenFileFromDate(earlier), "Opened:" + Util::getLastModifiedDataFromDate(earlier));
}

TEST(UtilTest, HexColors) {
    struct Case {
        const char* hex;
        Color color;
    };
    // Each pair of digits is one channel divided by 255, in either case: "80" is 128, so the blue
    // of "00ff80" is 128 / 255.
    const Case cases[] = {
        {"FF0000", Color::rgb(1, 0, 0)},
        {"00ff80", Color::rgb(0, 1, 128 / 255.0f)},
        {"zz1000", Color::rgb(0, 16 / 255.0f, 0)},  // an unreadable pair is 0
        {"F0", Color::rgb(240 / 255.0f, 0, 0)},     // missing pairs are 0
        {"", Color::rgb(0, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hex);
        EXPECT_EQ(Util::colorFromHexValue(c.hex), c.color);
    }
    // A null pointer gives the clear colour, whereas the empty string above gives black.
    EXPECT_EQ(Util::colorFromHexValue(nullptr), Color::clear());
}

TEST(UtilTest, RGBComponentsOfColors) {
    struct Case {
        std::optional<Color> color;
        ZELRGBColor rgb;
    };
    // Each row lists red, green and blue from 0 to 255, then the same three as fractions, then
    // alpha. The scaled values are cut and not rounded, so 0.5 * 255 = 127.5 becomes 127. They are
    // also limited to their range, while the fractions keep 2 and -1 as given. Gray fills all
    // three channels; CMYK and a missing colour leave the default value.
    const Case cases[] = {
        {Color::rgb(1, 0, 0.5f, 0.25f), {255, 0, 127, 1, 0, 0.5f, 0.25f}},
        {Color::gray(0.5f, 0.5f), {127, 127, 127, 0.5f, 0.5f, 0.5f, 0.5f}},
        {Color::cmyk(0, 0, 0, 1), {}},
        {std::nullopt, {}},
        {Color::rgb(2, -1, 0), {255, 0, 0, 2, -1, 0, 1}},  // out of range from a file
    };
    for (const Case& c : cases) {
        const ZELRGBColor rgb = Util::rgbColorFromColor(c.color);
        EXPECT_EQ(rgb, c.rgb) << rgb.red << " " << rgb.green << " " << rgb.blue << " " << rgb.alpha;
    }
}

namespace {

struct RecordingDelegate : ui::AlertViewDelegate {
    std::vector<std::pair<int, int>> clicks;  // (tag, button)
    // Button indices start at 0, so -1 shows that no dismissal has been reported yet.
    int dismissedWith = -1;
    void alertViewClickedButtonAtIndex(ui::AlertView& alert, int index) override {
        clicks.emplace_back(alert.tag(), index);
    }
    void alertViewDidDismissWithButtonIndex(ui::AlertView&, int index) override { dismissedWith = index; }
};

}  // namespace

TEST(UtilTest, ConfirmationAnswersYesAsButtonZero) {
    RecordingDelegate delegate;
    Util::displayConfirmWithMessage("Delete it?", &delegate, 5);
    // The alert is found through the list of visible alerts, and the pointer kept here lets the
    // test press a button again after the dismissal.
    auto alerts = ui::AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    auto alert = alerts[0];
    EXPECT_EQ(alert->title(), localizedString("Lumora Pro"));
    EXPECT_EQ(alert->message(), "Delete it?");
    ASSERT_EQ(alert->numberOfButtons(), 2);
    EXPECT_EQ(alert->buttonTitleAtIndex(0), localizedString("Yes"));
    EXPECT_EQ(alert->buttonTitleAtIndex(1), localizedString("No"));
    // "Yes" is also the cancel button, so a delegate must take index 0 as consent and must not
    // read the cancel index as a refusal.
    EXPECT_EQ(alert->cancelButtonIndex(), 0);

    alert->selectButtonAtIndex(0);
    EXPECT_EQ(delegate.clicks, (std::vector<std::pair<int, int>>{{5, 0}}));
    EXPECT_EQ(delegate.dismissedWith, 0);
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
    alert->selectButtonAtIndex(1);  // already gone
    EXPECT_EQ(delegate.clicks.size(), 1u);
}

TEST(UtilTest, AlertsStayUpWithoutTheCaller) {
    Util::displayAlertWithMessage("Saved", "Title", 7);
    Util::displayAlertWithMessage("Failed", 0);
    // This is a copy of the list, so the loop below can dismiss one alert after another while the
    // visible ones become fewer.
    auto alerts = ui::AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[0]->title(), "Title");
    EXPECT_EQ(alerts[0]->tag(), 7);
    // With no delegate set, the alert does not depend on any object of the caller staying alive.
    EXPECT_EQ(alerts[0]->delegate(), nullptr);
    EXPECT_EQ(alerts[1]->title(), localizedString("Lumora Pro"));
    for (const auto& alert : alerts) {
        ASSERT_EQ(alert->numberOfButtons(), 1);
        EXPECT_EQ(alert->buttonTitleAtIndex(0), localizedString("OK"));
        alert->selectButtonAtIndex(0);
    }
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
}

TEST(UtilTest, AuthorFallsBackToTheUsersFullName) {
    // The password database as this test gives it, over /etc/passwd in the test's own mounts.
    if (getuid() != 0 || !testsupport::inPrivateMountNamespace()) GTEST_SKIP() << "needs root in a private mount namespace";
    const std::string passwd = testsupport::makeTempDirectory("passwd") + "/passwd";
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    struct Case {
        const char* gecos;
        const char* author;
    };
    // The name is the part before the first comma, with the spaces around it removed. If nothing
    // remains, as with "" and ",,,", the login name "root" takes its place.
    for (const Case& c : {Case{"Ann Smith,Room 4,,", "Ann Smith"}, Case{" Bo Lee ", "Bo Lee"}, Case{"", "root"},
                          Case{",,,", "root"}}) {
        SCOPED_TRACE(c.gecos);
        // The stream closes at the end of the statement, so the line is complete before the mount;
        // each round overwrites the same file.
        std::ofstream(passwd) << "root:x:0:0:" << c.gecos << ":/root:/bin/sh\n";
        // The bind mount covers /etc/passwd with the test's file for this mount namespace only,
        // leaving the real file untouched.
        ASSERT_EQ(mount(passwd.c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr), 0) << strerror(errno);
        defaults.removeObjectForKey(settings::kZELSettingAnnotAuthor);
        EXPECT_EQ(Util::getAuthor(), c.author);
        // An empty setting must count like a missing one, so both lead to the name from the
        // password database.
        defaults.setObject(foundation::str(""), settings::kZELSettingAnnotAuthor);
        EXPECT_EQ(Util::getAuthor(), c.author);
        // Mounts stack up on the same path, so each round takes its own away before the next one
        // adds another.
        umount("/etc/passwd");
    }
    defaults.setObject(foundation::str("Ann"), settings::kZELSettingAnnotAuthor);
    EXPECT_EQ(Util::getAuthor(), "Ann");
    defaults.removeObjectForKey(settings::kZELSettingAnnotAuthor);
}

TEST(UtilTest, BodyOfHTML) {
    const std::string html = "<html><head></head><body style=\"font-size:12pt\"><p>Hi</p></body></html>";
    // The result keeps the body tags with their attributes and drops everything outside them.
    EXPECT_EQ(Util::flattenHTML(html), "<body style=\"font-size:12pt\"><p>Hi</p></body>");
    EXPECT_EQ(Util::getBodyTagHTML(html), "<body style=\"font-size:12pt\">");

    EXPECT_EQ(Util::flattenHTML("<body>a</body><body id=2>b</body>"), "<body id=2>b</body>");  // the last one
    // A missing end tag is added, so a result always closes its body.
    EXPECT_EQ(Util::flattenHTML("<body>unclosed"), "<body>unclosed</body>");
    EXPECT_EQ(Util::flattenHTML("<p>no body</p>"), std::nullopt);
    EXPECT_EQ(Util::flattenHTML(""), std::nullopt);
    EXPECT_EQ(Util::flattenHTML("<BODY>x</BODY>"), std::nullopt);  // case-sensitive
    EXPECT_EQ(Util::getBodyTagHTML(""), "");
    // Without a body tag this function returns an empty string, while flattenHTML returns nullopt;
    // callers have to test for different things.
    EXPECT_EQ(Util::getBodyTagHTML("<p>no body</p>"), "");
}

TEST(UtilTest, TextAndNumbers) {
    EXPECT_EQ(Util::trimString(" \t a b\n "), "a b");
    // The no-break space, the line separator and the ideographic space are trimmed as well, so the
    // test for white space is not limited to ASCII.
    EXPECT_EQ(Util::trimString("\u00a0\u2028x\u3000"), "x");
    EXPECT_EQ(Util::trimString(" \n "), "");
    EXPECT_EQ(Util::trimString("\xff y"), "\xff y");  // malformed bytes are kept

    for (const char* yes : {"12", "-3.5", ".5", "+7"}) EXPECT_TRUE(Util::isNumeric(yes)) << yes;
    for (const char* no : {"", "-", "1.2.3", "12a", " 1"}) EXPECT_FALSE(Util::isNumeric(no)) << no;
    // Here a leading number is enough, so "12abc" passes, whereas isNumeric refuses "12a". A value
    // of zero is accepted only for the plain "0": "007" reads as 7 and passes, but "00" and "0x1"
    // read as 0 and fail.
    for (const char* yes : {"0", "12abc", " -4", "007"}) EXPECT_TRUE(Util::isInteger(yes)) << yes;
    for (const char* no : {"", "abc", "00", "0x1"}) EXPECT_FALSE(Util::isInteger(no)) << no;
}

TEST(UtilTest, FourInchPhone) {
    auto& device = ui::Device::currentDevice();
    auto& screen = ui::Screen::mainScreen();
    screen.setPortraitSize({320, 568});
    device.setUserInterfaceIdiom(ui::UserInterfaceIdiom::Phone);
    EXPECT_TRUE(Util::isIphone5());
    device.setOrientation(ui::DeviceOrientation::LandscapeLeft);
    EXPECT_TRUE(Util::isIphone5());  // the screen stays upright when the device turns
    device.resetToDefaults();
    // The screen still has its 320 x 568 size at this point, so the idiom alone turns the answer
    // to false.
    EXPECT_FALSE(Util::isIphone5());  // a pad
    screen.resetToDefaults();
}

TEST(UtilTest, TopMostControllerFollowsPresentations) {
    auto& app = ui::Application::sharedApplication();
    app.resetToDefaults();
    EXPECT_EQ(Util::topMostController(), nullptr);
    auto first = std::make_shared<ui::Window>();
    auto second = std::make_shared<ui::Window>();
    first->makeKeyAndVisible();
    second->makeKeyAndVisible();
    // Visible windows are not enough; the search starts from a root view controller.
    EXPECT_EQ(Util::topMostController(), nullptr);  // no root yet
    auto root = std::make_shared<ui::ViewController>();
    auto other = std::make_shared<ui::ViewController>();
    first->setRootViewController(root);
    second->setRootViewController(other);
    // The second window became key last, yet the first window's controller is the answer, so the
    // order of the windows decides and not which one is key.
    EXPECT_EQ(Util::topMostController(), root.get());
    auto sheet = std::make_shared<ui::ViewController>();
    sheet->setModalPresentationStyle(ui::ModalPresentationStyle::FormSheet);
    auto top = std::make_shared<ui::ViewController>();
    root->presentViewController(sheet, false);
    sheet->presentViewController(top, false);
    // The search follows each presentation in turn, from root to sheet to top, and stops at the
    // controller that presents nothing.
    EXPECT_EQ(Util::topMostController(), top.get());
    // Dismissing at the root removes the whole chain, including the controller that sheet had
    // presented. No animation is asked for, and the next line reads the result at once.
    root->dismissViewControllerAnimated(false);
    EXPECT_EQ(Util::topMostController(), root.get());
    app.resetToDefaults();
}
