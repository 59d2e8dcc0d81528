#include "tools/adjust/ZELAdjustViewController.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/ui/Label.h"
#include "platform/ui/Slider.h"

namespace {

struct Reports : ZELAdjustDelegate {
    void adjustViewControllerDidChangeValue(ZELAdjustViewController&, float value) override { values.push_back(value); }
    std::vector<float> values;
};

void move(ZELAdjustViewController& controller, float to) {
    controller.slider()->setValue(to);
    controller.slider()->sendActionsForControlEvents(ui::ControlEventValueChanged);
}

}  // namespace

TEST(AdjustViewController, TheSliderReportsWholeNumbersAndTheLabelFollows) {
    ZELAdjustViewController controller;
    Reports reports;
    controller.setDelegate(&reports);
    controller.view();
    EXPECT_EQ(controller.contentSizeForViewInPopover(), (graphics::Size{200, 50}));
    controller.setMaxValue(20);
    controller.setMinValue(1);
    controller.setValue(150);
    EXPECT_EQ(controller.value(), 20);
    EXPECT_EQ(controller.valueLabel()->text(), "20");
    move(controller, 7.6f);
    EXPECT_EQ(reports.values, (std::vector<float>{8}));
    EXPECT_EQ(controller.value(), 8);
    EXPECT_EQ(controller.valueLabel()->text(), "8");
}

TEST(AdjustViewController, RangeAndValueSetBeforeTheViewAreKept) {
    ZELAdjustViewController controller;
    controller.setMaxValue(12);
    controller.setMinValue(2);
    controller.setValue(5);
    EXPECT_EQ(controller.value(), 5);
    controller.view();
    EXPECT_EQ(controller.slider()->minimumValue(), 2);
    EXPECT_EQ(controller.slider()->maximumValue(), 12);
    EXPECT_EQ(controller.value(), 5);
    EXPECT_EQ(controller.valueLabel()->text(), "5");
    // The value set while there is no view stays within the range too.
    ZELAdjustViewController early;
    early.setValue(150);
    early.view();
    EXPECT_EQ(early.valueLabel()->text(), "100");
}
