#include "tools/toolbar/ZELRightToolBarExtendView.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/Device.h"

namespace {

std::vector<std::shared_ptr<ui::Button>> buttons(int count) {
    std::vector<std::shared_ptr<ui::Button>> made;
    for (int i = 0; i < count; ++i) made.push_back(std::make_shared<ui::Button>(graphics::Rect{0, 0, 50, 20}));
    return made;
}

}  // namespace

TEST(RightToolBarExtendView, SizesItselfLeftOfTheAnchorAndRowsTheButtons) {
    struct Case {
        ui::UserInterfaceIdiom idiom;
        float height, buttonY;
    };
    for (const Case& c : {Case{ui::UserInterfaceIdiom::Pad, 64, 15}, Case{ui::UserInterfaceIdiom::Phone, 60, 13}}) {
        ui::Device::currentDevice().resetToDefaults();
        ui::Device::currentDevice().setUserInterfaceIdiom(c.idiom);
        ZELRightToolBarExtendView strip({{300, 200}, {0, 0}});
        strip.addButtons(buttons(4));
        EXPECT_EQ(strip.frame(), (graphics::Rect{300 - 5 - 181, 185, 181, c.height}));
        std::vector<float> xs;
        for (const auto& b : strip.extraButtons()) {
            xs.push_back(b->frame().minX());
            EXPECT_EQ(b->frame().size, (graphics::Size{34, 34}));
            EXPECT_EQ(b->frame().minY(), c.buttonY);
        }
        EXPECT_EQ(xs, (std::vector<float>{20, 59, 98, 137}));
    }
    ui::Device::currentDevice().resetToDefaults();
}

TEST(RightToolBarExtendView, TheOutlineFollowsTheFingerAndLeavesOffTheButtons) {
    ZELRightToolBarExtendView strip({{300, 200}, {0, 0}});
    const auto added = buttons(3);
    strip.addButtons(added);
    EXPECT_EQ(strip.activeButtonAtPosition({30, 30}), added[0].get());
    EXPECT_EQ(added[0]->layer().borderWidth(), 2);
    EXPECT_EQ(strip.activeButtonAtPosition({70, 30}), added[1].get());
    EXPECT_EQ(added[0]->layer().borderWidth(), 0);
    EXPECT_EQ(added[1]->layer().borderWidth(), 2);
    EXPECT_EQ(strip.activeButtonAtPosition({5, 5}), nullptr);
    for (const auto& b : added) EXPECT_EQ(b->layer().borderWidth(), 0);
}
