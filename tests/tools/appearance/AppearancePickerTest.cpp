#include "tools/appearance/ZELAppearancePickerViewController.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/foundation/Array.h"
#include "platform/foundation/String.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/HeadlessHost.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Window.h"

namespace {

using graphics::Color;
using Strings = std::vector<std::string>;

struct Choices : ZELAppearancePickerViewControllerDelegate {
    void appearancePickerDidSelectColor(const Color& color, int kind) override {
        log.push_back("color " + std::to_string(kind));
        colors.push_back(color);
    }
    void appearancePickerDidSelectArrowStyle(int index) override { log.push_back("arrow " + std::to_string(index)); }
    void appearancePickerDidSelectLineStyle(int index) override { log.push_back("line " + std::to_string(index)); }
    void appearancePickerDidSelectLineWidth(float width) override { values.push_back(width), log.push_back("width"); }
    void appearancePickerDidSelectOpacity(float percent) override { values.push_back(percent), log.push_back("opacity"); }
    void appearancePickerDidLockAnnotation(bool locked) override { log.push_back(locked ? "lock" : "unlock"); }
    Strings log;
    std::vector<Color> colors;
    std::vector<float> values;
};

Strings stored(const char* key) {
    Strings list;
    if (const auto array = foundation::UserDefaults::standardUserDefaults().arrayForKey(key))
        for (const auto& item : *array) list.push_back(foundation::cast<foundation::String>(item)->value());
    return list;
}

class AppearancePicker : public ::testing::Test {
protected:
    void SetUp() override {
        auto& defaults = foundation::UserDefaults::standardUserDefaults();
        defaults.removeObjectForKey(kZELRecentLineColors);
        defaults.removeObjectForKey(kZELRecentBackgroundColors);
    }
    std::unique_ptr<ZELAppearancePickerViewController> make(std::vector<int> types = {3, 2, 4, 0, 1, 5, 6}) {
        auto picker = std::make_unique<ZELAppearancePickerViewController>(std::move(types));
        picker->setDelegate(&choices);
        return picker;
    }
    static bool highlighted(const ui::Button& button) { return button.layer().borderWidth() == 2; }
    Choices choices;
};

}  // namespace

TEST_F(AppearancePicker, AFreshInstallationSeedsOrangeLinesAndNoFillAndNoFillSurvivesARestart) {
    auto picker = make();
    EXPECT_EQ(stored(kZELRecentLineColors), Strings{"E47911"});
    EXPECT_EQ(stored(kZELRecentBackgroundColors), Strings{kZELRecentNoColor});
    ASSERT_EQ(picker->recentButtons(1).size(), 1u);
    EXPECT_EQ(picker->recentButtons(1)[0]->titleLabel().text(), "\u2715");
    picker.reset();
    // Read again: the no-fill entry is the clear colour, not black.
    auto again = make();
    ASSERT_EQ(again->recentButtons(1).size(), 1u);
    EXPECT_EQ(again->recentButtons(1)[0]->backgroundColor()->alpha(), 0);
    again->chooseRecent(1, 0);
    EXPECT_EQ(choices.colors.back().alpha(), 0);
    EXPECT_EQ(ZELAppearancePickerViewController::colorFromRecentEntry("000000"), Color::rgb(0, 0, 0, 1));
    EXPECT_FALSE(ZELAppearancePickerViewController::colorFromRecentEntry("#00"));
}

TEST_F(AppearancePicker, RecentColoursMoveToTheFrontAndElevenAreKept) {
    auto picker = make();
    picker->chooseLineSwatch(0);  // FF0000 in front of the orange
    picker->chooseLineSwatch(1);  // the orange again: moved, not doubled
    EXPECT_EQ(picker->recentColors(0), (Strings{"E47911", "FF0000"}));
    for (int i = 0; i < 12; ++i) {
        auto fill = make();  // each opening reads the list again
        fill->chooseFillSwatch(1 + i % 9);
        fill->showOtherColor(1);
    }
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    auto many = foundation::Array::make();
    for (int i = 0; i < 11; ++i) many->addObject(foundation::str(std::string(5, '0') + std::to_string(i % 10)));
    defaults.setObject(many, kZELRecentLineColors);
    auto full = make();
    full->chooseLineSwatch(0);
    const auto list = stored(kZELRecentLineColors);
    ASSERT_EQ(list.size(), 11u);
    EXPECT_EQ(list.front(), "FF0000");
    EXPECT_EQ(full->recentButtons(0).size(), 11u);
    EXPECT_EQ(full->recentButtons(0)[10]->frame().minX(), 450);
}

TEST_F(AppearancePicker, StylesWidthsAndOpacityReportAsTheirControlsSay) {
    auto picker = make();
    picker->highlightCurrentLineStyle(1, false);
    ASSERT_EQ(picker->lineStyleButtons().size(), 4u);
    std::vector<float> xs;
    for (const auto& b : picker->lineStyleButtons()) xs.push_back(b->frame().minX());
    EXPECT_EQ(xs, (std::vector<float>{9, 79, 149, 219}));
    EXPECT_TRUE(highlighted(*picker->lineStyleButtons()[1]));
    picker->chooseArrowStyle(2);
    EXPECT_TRUE(highlighted(*picker->arrowButtons()[2]));
    EXPECT_FALSE(highlighted(*picker->arrowButtons()[0]));

    // An ink highlighter of width 8 sits where the table holds 4 and reports twice the table's widths.
    picker->setLineWidthScale(2);
    picker->setLineWidth(8);
    EXPECT_EQ(picker->widthSlider().value(), 5);
    EXPECT_EQ(picker->widthLabel().text(), " 8.0");
    picker->widthSliderMoved(9.4f);
    EXPECT_EQ(choices.values.back(), 16);

    picker->setOpacity(50);
    picker->opacitySliderMoved(37.6f);
    EXPECT_FLOAT_EQ(choices.values.back(), 37.6f);
    for (const auto& b : picker->percentButtons()) EXPECT_FALSE(highlighted(*b));
    picker->opacitySlider().setValue(75);
    const size_t before = choices.values.size();
    picker->choosePercent(3);  // already 75: nothing reported, highlight refreshed
    EXPECT_EQ(choices.values.size(), before);
    EXPECT_TRUE(highlighted(*picker->percentButtons()[3]));
    picker->choosePercent(1);
    EXPECT_EQ(choices.values.back(), 25);
    EXPECT_EQ(picker->opacityLabel().text(), "25");
    EXPECT_EQ(choices.log, (Strings{"arrow 2", "width", "opacity", "opacity"}));
}

TEST_F(AppearancePicker, OtherColourReportsOnlyTheColourItHoldsWhenTheUserComesBack) {
    ui::Screen::mainScreen().resetToDefaults();
    ui::Application::sharedApplication().resetToDefaults();
    auto window = std::make_shared<ui::Window>();
    ui::HeadlessHost host(window);
    auto picker = std::shared_ptr<ZELAppearancePickerViewController>(make());
    picker->setCurrentLineColor(Color::rgb(0, 0, 1, 1));
    auto navigation = std::make_shared<ui::NavigationController>(picker);
    navigation->view()->setFrame({0, 0, 300, 450});
    window->addSubview(navigation->viewPtr());
    window->layoutIfNeeded();
    const auto shot = host.render(1);
    if (const char* out = std::getenv("LUMORA_SCREENSHOT_DIR")) shot->writePNG(std::string(out) + "/appearance-picker.png");

    picker->showOtherColor(0);
    ASSERT_TRUE(picker->otherColorPicker());
    auto* colors = picker->otherColorPicker()->pickerView();
    ASSERT_TRUE(colors);
    EXPECT_EQ(colors->hexField()->text(), "0000FF");  // starts from the current colour
    colors->chooseColorButton(0);
    colors->chooseColorButton(6);
    EXPECT_TRUE(choices.log.empty());
    navigation->popViewControllerAnimated(false);
    ui::HeadlessHost::advance(0.5);
    picker->finishOtherColor();  // nothing left to report the second time
    EXPECT_EQ(choices.log, Strings{"color 0"});
    EXPECT_EQ(choices.colors.back(), Color::rgb(20 / 255.0f, 70 / 255.0f, 148 / 255.0f, 1));
    EXPECT_EQ(stored(kZELRecentLineColors).front(), "144694");
}
