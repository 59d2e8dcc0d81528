// The grid cell's content in its two layouts, its taps and its date text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "components/thumbitem/ZELThumbItemView.h"
#include "platform/ui/Device.h"
#include "platform/ui/HeadlessHost.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

namespace {

// Writes each delegate call down as text, so one comparison checks the kind of tap, the cell's
// index and the order.
struct Taps : ZELThumbItemViewDelegate {
    std::vector<std::string> log;
    void thumbItemViewOnRename(ZELThumbItemView&, int index) override { log.push_back("rename " + std::to_string(index)); }
    void thumbItemViewOnSelect(ZELThumbItemView&, int index) override { log.push_back("select " + std::to_string(index)); }
};

// Gives each test a window with a host that feeds it taps. Screen and device are shared by the
// whole process and are set to defaults first, so no test sees an idiom left by another.
class ThumbItem : public ::testing::Test {
protected:
    void SetUp() override {
        ui::Screen::mainScreen().resetToDefaults();
        ui::Device::currentDevice().resetToDefaults();
        // From here on time passes only when a test calls advance().
        ui::HeadlessHost::useManualClock();
        window = std::make_shared<ui::Window>();
        host = std::make_unique<ui::HeadlessHost>(window);
    }
    void TearDown() override {
        // The host goes before the window it drives. The clock then runs one second on, and the
        // device gets back the idiom that the layout test changes.
        host.reset();
        ui::HeadlessHost::advance(1);
        ui::Device::currentDevice().resetToDefaults();
    }
    std::shared_ptr<ui::Window> window;
    std::unique_ptr<ui::HeadlessHost> host;
};

TEST_F(ThumbItem, LibraryLayoutMatchesThePreviewSizesAndTapsSplitAtTheName) {
    struct Case {
        ui::UserInterfaceIdiom idiom;
        graphics::Size size;
        float thumbHeight;
    } cases[] = {{ui::UserInterfaceIdiom::Pad, {230, 300}, 205}, {ui::UserInterfaceIdiom::Phone, {100, 150}, 100}};
    for (const Case& k : cases) {
        // Must come before the cell is made, because the frames checked below are already laid out
        // when the constructor returns.
        ui::Device::currentDevice().setUserInterfaceIdiom(k.idiom);
        auto item = std::make_shared<ZELThumbItemView>(graphics::Rect({}, k.size));
        EXPECT_EQ(item->imageThumb()->frame().size.height, k.thumbHeight);
        EXPECT_NEAR(item->imageThumb()->frame().midX(), k.size.width / 2, 1);
        // The name starts 5 points under the thumbnail, and the date follows directly under the
        // name. Both are checked against the neighbouring frame, so they hold for the two
        // thumbnail heights alike.
        EXPECT_EQ(item->lblFileName()->frame().origin.y, item->imageThumb()->frame().maxY() + 5);
        EXPECT_EQ(item->lblLastModified()->frame().origin.y, item->lblFileName()->frame().maxY());
        EXPECT_TRUE(item->imageSelect()->isHidden());
        item->setIsSelected(true);
        EXPECT_FALSE(item->imageSelect()->isHidden());
    }
    auto item = std::make_shared<ZELThumbItemView>(graphics::Rect(0, 0, 230, 300));
    window->addSubview(item);
    Taps taps;
    item->setDelegate(&taps);
    item->setIndex(7);
    // The idiom is still Phone from the last case while the cell has the Pad size, so the point
    // for the name is taken from the actual frame.
    const graphics::Rect name = item->lblFileName()->frame();
    // The host taps in window coordinates, so the point is converted from the cell's own. Half a
    // second then passes on the manual clock before the next tap and before the log is read.
    host->tap(item->convertPointToView({name.midX(), name.midY()}, nullptr));
    ui::HeadlessHost::advance(0.5);
    host->tap(item->convertPointToView({115, 100}, nullptr));
    ui::HeadlessHost::advance(0.5);
    EXPECT_EQ(taps.log, (std::vector<std::string>{"rename 7", "select 7"}));
}

TEST_F(ThumbItem, PageManagementLayoutHasABadgeAndASpinnerOverACover) {
    auto item = std::make_shared<ZELThumbItemView>(graphics::Rect(0, 0, 230, 300));
    item->pageManagementLayoutForPageIndexLableWithSize({230, 300});
    // A margin of 10 on each side leaves 230 - 20 = 210 in width. The thumbnail ends at 260, and
    // the badge starts 10 below it, centered at (230 - 50) / 2 = 90.
    EXPECT_EQ(item->imageThumb()->frame(), graphics::Rect(10, 10, 210, 250));
    EXPECT_EQ(item->lblFileName()->frame(), graphics::Rect(90, 270, 50, 20));
    item->showActivityIndicator();
    ASSERT_TRUE(item->activityIndicator());
    EXPECT_TRUE(item->activityIndicator()->isAnimating());
    // The middle of the thumbnail and not of the cell: 10 + 210 / 2 = 115 and 10 + 250 / 2 = 135.
    EXPECT_EQ(item->activityIndicator()->center(), (graphics::Point{115, 135}));
    item->showActivityIndicator();  // the previous spinner and cover go
    // Showing twice must not pile up views: a pair left behind would make this 8.
    EXPECT_EQ(item->subviews().size(), 6u);  // thumbnail, name, date, check mark, cover, spinner
    item->hideActivityIndicator();
    EXPECT_FALSE(item->activityIndicator());
    EXPECT_EQ(item->subviews().size(), 4u);
}

TEST(ThumbItemDate, ThePatternFollowsTheDistanceFromNow) {
    // The expected texts are in local time, so the zone is fixed to UTC, and tzset() makes the C
    // library read it. The setting stays for the rest of the process.
    setenv("TZ", "UTC", 1);
    tzset();
    // Now: Wednesday 2026-06-17 15:00 UTC.
    const double now = 1781708400;
    // The further back the date, the more the text shows: time alone, weekday, month and day, then
    // the year too. 400 days are one year and 35 days, which leads from June 17, 2026 to May 13,
    // 2025.
    struct Case {
        double when;
        const char* expected;
    } cases[] = {
        {now - 3600 * 5, "10:00 AM"},                 // this morning
        {now - 86400 * 3, "Sun 3:00 PM"},             // three days ago
        {now - 86400 * 60, "Apr 18 3:00 PM"},         // earlier this year
        {now - 86400 * 400, "May 13, 2025 3:00 PM"},  // last year
    };
    for (const Case& k : cases) {
        // The present is passed in, so the result doesn't depend on the day the test runs.
        EXPECT_EQ(ZELThumbItemDateText(*foundation::Date::dateWithTimeIntervalSince1970(k.when),
                                       *foundation::Date::dateWithTimeIntervalSince1970(now)),
                  k.expected);
    }
}

}  // namespace
