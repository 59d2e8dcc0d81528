#include "tools/colorpicker/ZELColorPickerViewController.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/foundation/Array.h"
#include "platform/foundation/String.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Values.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/HeadlessHost.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Switch.h"

namespace {

using graphics::Color;
using Strings = std::vector<std::string>;

struct Chosen : ZELColorPickerDelegate {
    void colorPickerDidChangeColor(ZELColorPickerViewController&, const Color& color) override { colors.push_back(color); }
    std::vector<Color> colors;
};

class ColorPicker : public ::testing::Test {
protected:
    void SetUp() override {
        defaults().setObject(foundation::str("Border-Color"), kZELColorKey);
        defaults().removeObjectForKey("Border-Color");
    }
    static foundation::UserDefaults& defaults() { return foundation::UserDefaults::standardUserDefaults(); }
    static void store(const Strings& list) {
        auto array = foundation::Array::make();
        for (const auto& s : list) array->addObject(foundation::str(s));
        defaults().setObject(array, "Border-Color");
    }
    static Strings stored() {
        Strings list;
        if (const auto array = defaults().arrayForKey("Border-Color"))
            for (const auto& item : *array) list.push_back(foundation::cast<foundation::String>(item)->value());
        return list;
    }
    // A picker shown with the colour; the controller is destroyed at the end of `use`.
    template <class Use>
    void withPicker(std::optional<Color> color, Use use) {
        auto controller = std::make_unique<ZELColorPickerViewController>(color);
        controller->setDelegate(&chosen);
        controller->view();
        controller->pickerView()->layoutIfNeeded();
        use(*controller->pickerView());
    }
    Chosen chosen;
};

}  // namespace

TEST(ColorText, HexTextOfColoursAndItsChecks) {
    struct Case {
        std::optional<Color> color;
        const char* hex;
    };
    for (const Case& c : {Case{Color::rgb(0.81f, 0.96f, 0.65f, 1), "CEF4A5"}, Case{Color::rgb(1, 0, 0, 0.5f), "FF0000"},
                          Case{std::nullopt, "000000"}, Case{Color::gray(0.5f, 1), "7F7F7F"}}) {
        SCOPED_TRACE(c.hex);
        EXPECT_EQ(ZELColorPickerView::hexValueFromColor(c.color), c.hex);
    }
    for (const char* valid : {"E47911", " 144694\n", "000000"}) EXPECT_TRUE(ZELColorPickerView::isValidHexValue(valid)) << valid;
    for (const char* invalid : {"#E47911", "E4791", "e47911", "E4791G", "E479111", ""})
        EXPECT_FALSE(ZELColorPickerView::isValidHexValue(invalid)) << invalid;
    EXPECT_EQ(ZELColorPickerView::colorFromHexValue("144694"), Color::rgb(20 / 255.0f, 70 / 255.0f, 148 / 255.0f, 1));
}

TEST_F(ColorPicker, ANullColourShowsNoColourAndClosingAddsBlackToTheList) {
    withPicker(std::nullopt, [](ZELColorPickerView& view) {
        EXPECT_TRUE(view.noColorSwitch()->isOn());
        EXPECT_TRUE(view.noColor());
        for (int tag = 3; tag <= 5; ++tag) EXPECT_EQ(view.slider(tag)->value(), 0);
        EXPECT_EQ(view.hexField()->text(), "000000");
    });
    EXPECT_EQ(stored(), Strings{"000000"});
}

TEST_F(ColorPicker, SwatchesSlidersAndTheFieldReportAtOnceAndKeepTheAlpha) {
    withPicker(Color::rgb(0, 0, 1, 0.5f), [&](ZELColorPickerView& view) {
        view.chooseColorButton(3);
        EXPECT_EQ(view.hexField()->text(), "CEF4A5");
        EXPECT_EQ(view.slider(3)->value(), 206);
        // A slider keeps the other components and the alpha of the colour it starts from.
        view.setColor(Color::rgb(0, 0, 1, 0.5f));
        view.sliderValueChanged(3, 255);
        EXPECT_EQ(view.color(), Color::rgb(1, 0, 1, 0.5f));
        EXPECT_EQ(view.hexField()->text(), "FF00FF");
        // Lower case is taken; a number sign, five digits or a G are not, and the field reverts.
        view.hexTextEntered(" e47911 ");
        EXPECT_EQ(view.hexField()->text(), "E47911");
        for (const char* bad : {"#E47911", "E4791", "E4791G"}) {
            view.hexTextEntered(bad);
            EXPECT_EQ(view.hexField()->text(), "E47911") << bad;
        }
    });
    ASSERT_EQ(chosen.colors.size(), 3u);
    EXPECT_EQ(chosen.colors[0], Color::rgb(0.81f, 0.96f, 0.65f, 1));
    EXPECT_EQ(chosen.colors[2], ZELColorPickerView::colorFromHexValue("E47911"));
    EXPECT_EQ(stored(), Strings{"E47911"});
}

TEST_F(ColorPicker, NoColourReportsClearAndSwitchingItOffBringsTheFieldsColourBack) {
    withPicker(Color::rgb(1, 0, 0, 1), [&](ZELColorPickerView& view) {
        view.switchChanged(true);
        EXPECT_EQ(chosen.colors.back().alpha(), 0);
        EXPECT_EQ(view.color(), Color::rgb(1, 0, 0, 1));  // the last real colour stays
        view.switchChanged(false);
        EXPECT_EQ(chosen.colors.back(), Color::rgb(1, 0, 0, 1));
        // Text in the field that is no colour: the current colour is kept.
        view.hexField()->setText("12");
        view.switchChanged(true);
        view.switchChanged(false);
        EXPECT_EQ(chosen.colors.back(), Color::rgb(1, 0, 0, 1));
    });
}

TEST_F(ColorPicker, TheRecentListKeepsSixShowsFiveAndSkipsWhatIsNoColour) {
    struct Case {
        const char* name;
        Strings before;
        Color closing;
        Strings after;
    };
    const Case cases[] = {
        {"already listed: no move", {"111111", "FF0000", "222222"}, Color::rgb(1, 0, 0, 1), {"111111", "FF0000", "222222"}},
        {"full: the oldest goes",
         {"111111", "222222", "333333", "444444", "555555", "666666"},
         Color::rgb(1, 0, 0, 1),
         {"FF0000", "111111", "222222", "333333", "444444", "555555"}},
        {"entries that are no colour are dropped", {"zz", "123", "ABCDEF", "#000000"}, Color::rgb(1, 0, 0, 1),
         {"FF0000", "ABCDEF"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store(c.before);
        withPicker(c.closing, [](ZELColorPickerView&) {});
        EXPECT_EQ(stored(), c.after);
    }

    store({"111111", "222222"});
    withPicker(Color::rgb(1, 0, 0, 1), [&](ZELColorPickerView& view) {
        EXPECT_TRUE(view.recentButton(1)->isEnabled());
        EXPECT_FALSE(view.recentButton(2)->isEnabled());
        EXPECT_FALSE(view.recentButton(2)->backgroundColor());
        view.chooseColorButton(11);
        EXPECT_EQ(view.hexField()->text(), "222222");
        view.chooseColorButton(12);  // past the list: nothing
        EXPECT_EQ(view.hexField()->text(), "222222");
    });
    EXPECT_EQ(chosen.colors.size(), 1u);
}

TEST_F(ColorPicker, AMissingListNameFallsBackToTheLineColourList) {
    defaults().removeObjectForKey(kZELColorKey);
    store({"ABCDEF"});
    withPicker(Color::rgb(0, 1, 0, 1), [](ZELColorPickerView& view) {
        EXPECT_EQ(view.colorKey(), "Border-Color");
        EXPECT_EQ(view.recentColors(), Strings{"ABCDEF"});
    });
    EXPECT_EQ(stored(), (Strings{"00FF00", "ABCDEF"}));
}

// The picker on screen: the swatches in their rows, the sliders and field of the colour, the
// preview in the colour.
TEST_F(ColorPicker, TheScreenShowsSwatchesControlsAndPreview) {
    ui::Screen::mainScreen().resetToDefaults();
    ui::Application::sharedApplication().resetToDefaults();
    auto window = std::make_shared<ui::Window>();
    ui::HeadlessHost host(window);
    auto controller = std::make_unique<ZELColorPickerViewController>(Color::rgb(20 / 255.0f, 70 / 255.0f, 148 / 255.0f, 1));
    controller->view()->setFrame({0, 0, 200, 360});
    window->addSubview(controller->viewPtr());
    window->layoutIfNeeded();
    const auto shot = host.render(1);
    ASSERT_TRUE(shot);
    if (const char* out = std::getenv("LUMORA_SCREENSHOT_DIR")) shot->writePNG(std::string(out) + "/color-picker.png");
    auto& picker = *controller->pickerView();
    struct Probe {
        graphics::Point at;
        Color expected;
    };
    const Probe probes[] = {
        {{30, 20}, picker.standardColors()[0]},                       // row 0, first swatch
        {{30 + 35 * 4, 20}, picker.standardColors()[4]},              // row 0, last swatch
        {{30 + 35, 60}, picker.standardColors()[6]},                  // row 1, second swatch
        {picker.preview()->convertPointToView({22, 15}, window.get()), picker.color()},
    };
    for (const Probe& p : probes) {
        const auto pixel = shot->pixel(int(p.at.x), int(p.at.y));
        const auto rgb = p.expected.toRGB();
        EXPECT_NEAR(pixel.red, rgb.red, 0.02) << p.at.x << "," << p.at.y;
        EXPECT_NEAR(pixel.green, rgb.green, 0.02) << p.at.x << "," << p.at.y;
        EXPECT_NEAR(pixel.blue, rgb.blue, 0.02) << p.at.x << "," << p.at.y;
    }
    EXPECT_EQ(picker.hexField()->text(), "144694");
    EXPECT_EQ(picker.slider(5)->value(), 148);
}
