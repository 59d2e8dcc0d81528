#include "tools/toolbar/ZELRecentToolViewController.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/settings/UserDefaultsKeys.h"
#include "platform/foundation/Array.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Values.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"

namespace {

struct Calls : ZELRecentToolViewControllerDelegate {
    void recentToolViewControllerDidCallAction(ZELRecentToolViewController&, int tool, graphics::Point at) override {
        tools.push_back(tool);
        point = at;
    }
    std::vector<int> tools;
    graphics::Point point;
};

// The right tool bar's buttons: none for the ink highlighter (20).
std::shared_ptr<ui::Button> toolButton(int tool) {
    return tool == 20 ? nullptr : std::make_shared<ui::Button>(graphics::Rect{0, 0, 34, 34});
}

// (tag, x) of every button in a row.
std::vector<std::pair<int, float>> row(ZELRecentToolViewController& controller, float y) {
    std::vector<std::pair<int, float>> found;
    for (const auto& view : controller.view()->subviews())
        if (view->frame().minY() == y) found.push_back({view->tag(), view->frame().minX()});
    return found;
}

}  // namespace

TEST(RecentToolViewController, FixedToolsThenRecentOnesWithoutGaps) {
    struct Case {
        const char* name;
        std::vector<int> recent;  // empty: no list stored
        std::vector<std::pair<int, float>> second;
    };
    const Case cases[] = {
        {"fresh installation", {}, {}},
        {"square then line", {6, 5}, {{6, 7}, {5, 48}}},
        {"a tool without a button is skipped", {6, 20, 5}, {{6, 7}, {5, 48}}},
    };
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    ui::Device::currentDevice().setUserInterfaceIdiom(ui::UserInterfaceIdiom::Pad);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.recent.empty()) defaults.removeObjectForKey(settings::kRecentButtonKey);
        else {
            auto list = foundation::Array::make();
            for (int tool : c.recent) list->addObject(foundation::integer(tool));
            defaults.setObject(list, settings::kRecentButtonKey);
        }
        ZELRecentToolViewController controller({120, 340}, &toolButton);
        Calls calls;
        controller.setDelegate(&calls);
        EXPECT_EQ(controller.view()->frame().size, (graphics::Size{171, 89}));
        EXPECT_EQ(controller.contentSizeForViewInPopover(), (graphics::Size{171, 89}));
        EXPECT_EQ(row(controller, 7), (std::vector<std::pair<int, float>>{{18, 7}, {12, 48}, {19, 89}, {3, 130}}));
        EXPECT_EQ(row(controller, 48), c.second);
        static_cast<ui::Button*>(controller.view()->subviews()[1].get())->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
        EXPECT_EQ(calls.tools, std::vector<int>{12});
        EXPECT_EQ(calls.point, (graphics::Point{120, 340}));
    }
    ui::Device::currentDevice().resetToDefaults();
}
