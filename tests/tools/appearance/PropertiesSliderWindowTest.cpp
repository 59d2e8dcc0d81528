// The properties popover's sliders in a desktop window: pressed on the thumb, dragged and
// released through pushed mouse events, they follow the pointer to their ends.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/foundation/RunLoop.h"
#include "platform/host/SDLHost.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Slider.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"
#include "tests/platform/host/SDLTestEvents.h"
#include "tools/appearance/ZELAppearancePickerViewController.h"

namespace {

struct Reported : ZELAppearancePickerViewControllerDelegate {
    void appearancePickerDidSelectColor(const graphics::Color&, int) override {}
    void appearancePickerDidSelectArrowStyle(int) override {}
    void appearancePickerDidSelectLineStyle(int) override {}
    void appearancePickerDidSelectLineWidth(float width) override { widths.push_back(width); }
    void appearancePickerDidSelectOpacity(float percent) override { opacities.push_back(percent); }
    void appearancePickerDidLockAnnotation(bool) override {}
    std::vector<float> widths, opacities;
};

class PropertiesSliders : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        foundation::RunLoop::main().setManualClock(false);
        ui::Screen::mainScreen().resetToDefaults();
        ui::Device::currentDevice().resetToDefaults();
        ui::Application::sharedApplication().resetToDefaults();
        window = std::make_shared<ui::Window>();
        window->setRootViewController(std::make_shared<ui::ViewController>());
        window->makeKeyAndVisible();
        picker = std::make_shared<ZELAppearancePickerViewController>(std::vector<int>{3, 2, 4, 0, 1, 5, 6});
        picker->setDelegate(&reported);
        popover = std::make_shared<ui::PopoverController>(std::make_shared<ui::NavigationController>(picker));
        host = host::SDLHost::open(1);
        ASSERT_TRUE(host);
        popover->presentPopoverFromRect({300, 300, 10, 10}, window->rootViewControllerPtr()->view(),
                                        ui::PopoverArrowDirectionAny, false);
        sdltest::runFor(*host, 0.3);
    }
    void TearDown() override {
        if (popover) popover->dismissPopoverAnimated(false);
        popover.reset();
        picker.reset();
        host.reset();
        window.reset();
        ui::Application::sharedApplication().resetToDefaults();
    }
    graphics::Point onScreen(const ui::Slider& slider, graphics::Point p) const {
        return slider.convertPointToView(p, nullptr);
    }
    // Press on the thumb, drag in steps to `x` in the slider's own points, release there.
    void drag(const ui::Slider& slider, float x) {
        const graphics::Rect thumb = slider.thumbRect();
        const graphics::Point from = onScreen(slider, {thumb.midX(), thumb.midY()});
        const graphics::Point to = onScreen(slider, {x, thumb.midY()});
        sdltest::pushButton(*host, SDL_MOUSEBUTTONDOWN, from);
        sdltest::runFor(*host, 0.05);
        for (int i = 1; i <= 8; ++i) {
            sdltest::pushDragMotion(*host, {from.x + (to.x - from.x) * i / 8, from.y});
            sdltest::runFor(*host, 0.02);
        }
        sdltest::pushButton(*host, SDL_MOUSEBUTTONUP, to);
        sdltest::runFor(*host, 0.1);
    }

    Reported reported;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ZELAppearancePickerViewController> picker;
    std::shared_ptr<ui::PopoverController> popover;
    std::unique_ptr<host::SDLHost> host;
};

}  // namespace

TEST_F(PropertiesSliders, DraggedEndToEndTheyGiveTheirEndValues) {
    ui::Slider& width = picker->widthSlider();
    ASSERT_TRUE(width.window()) << "the width slider is not on screen";
    drag(width, width.bounds().maxX() + 40);
    EXPECT_EQ(width.value(), width.maximumValue());
    ASSERT_FALSE(reported.widths.empty());
    EXPECT_EQ(reported.widths.back(), ZELAppearancePickerViewController::kWidths.back());
    drag(width, -40);
    EXPECT_EQ(width.value(), width.minimumValue());
    EXPECT_EQ(reported.widths.back(), ZELAppearancePickerViewController::kWidths[size_t(width.minimumValue())]);

    // The opacity row lies further down the table: the wheel brings it into view.
    ui::Slider& opacity = picker->opacitySlider();
    ui::TableView& table = *picker->tableView();
    const graphics::Rect shown = table.convertRectToView(table.bounds(), nullptr);
    auto inView = [&] {
        return opacity.window() &&
               shown.contains(opacity.convertPointToView({opacity.thumbRect().midX(), opacity.thumbRect().midY()}, nullptr));
    };
    for (int i = 0; i < 30 && !inView(); ++i) {
        sdltest::pushWheel(*host, {shown.midX(), shown.midY()}, -1);
        sdltest::runFor(*host, 0.05);
    }
    ASSERT_TRUE(inView()) << "the opacity slider is not on screen";
    drag(opacity, -40);
    EXPECT_EQ(opacity.value(), 0);
    ASSERT_FALSE(reported.opacities.empty());
    EXPECT_EQ(reported.opacities.back(), 0);
    drag(opacity, opacity.bounds().maxX() + 40);
    EXPECT_EQ(opacity.value(), 100);
    EXPECT_EQ(reported.opacities.back(), 100);
}
