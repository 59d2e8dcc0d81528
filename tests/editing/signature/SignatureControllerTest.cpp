/*
 * Drives a signature pad through its drag, tap, save and popover callbacks, then checks the ink
 * annotation it builds, the signature it keeps in the user defaults and the calls its delegate
 * gets. The fixture starts each test with no stored signature and supplies a window, a host and a
 * recording delegate, to which open() connects a new pad. The standard user defaults are shared
 * state: a pad opened later in a test sees what an earlier one saved. Strokes go straight into
 * onDragging, except in the last test, which sends a simulated drag through the host.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "app/settings/UserDefaultsKeys.h"
#include "editing/signature/ZELSignatureController.h"
#include "editing/values/ZELPDFRectValues.h"
#include "pageview/layers/ZELPageOverlayView.h"
#include "platform/foundation/Number.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/HeadlessHost.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "support/TestSupport.h"

using S = ui::GestureRecognizerState;

namespace {

// Keeps the arguments of the latest call and counts calls, so a test can tell a save that asked
// nobody from one that handed ink over.
struct Receiver : ZELSignatureControllerDelegate {
    void signatureControllerCreateSignature(ZELSignatureController&, const foundation::DataPtr& d,
                                            graphics::Point p) override {
        data = d;
        point = p;
        ++calls;
    }
    foundation::DataPtr data;
    graphics::Point point;
    int calls = 0;
};

// A null array gives an empty vector, so a missing list shows up as a failed comparison. The
// elements must be Numbers, because the cast result is used unchecked.
std::vector<float> numbers(const foundation::ArrayPtr& array) {
    std::vector<float> out;
    if (array)
        for (const auto& item : array->items()) out.push_back(foundation::cast<foundation::Number>(item)->floatValue());
    return out;
}

// The ink lists are nested, with one inner array for a stroke, and index picks the stroke. A
// missing key or an index past the end gives null, which numbers() turns into an empty vector.
foundation::ArrayPtr listOf(const ZELSignatureController& pad, const char* key, size_t index) {
    auto list = foundation::cast<foundation::Array>(pad.signatureAnnotation()->objectForKey(key));
    return list && index < list->count() ? list->objectAtIndexAs<foundation::Array>(index) : nullptr;
}

class SignaturePad : public ::testing::Test {
protected:
    void SetUp() override {
        ui::Screen::mainScreen().resetToDefaults();
        ui::Application::sharedApplication().resetToDefaults();
        // A pad in mode Mine loads this entry when opened, so a leftover signature would raise the
        // stroke counts the tests expect.
        defaults().removeObjectForKey(settings::kZELCurrentSignature);
        window = std::make_shared<ui::Window>();
        host = std::make_unique<ui::HeadlessHost>(window);
    }
    void TearDown() override { defaults().removeObjectForKey(settings::kZELCurrentSignature); }
    static foundation::UserDefaults& defaults() { return foundation::UserDefaults::standardUserDefaults(); }
    std::shared_ptr<ZELSignatureController> open(int mode) {
        auto pad = std::make_shared<ZELSignatureController>(mode);
        pad->setDelegate(&receiver);
        window->addSubview(std::static_pointer_cast<ui::View>(pad->view()->shared_from_this()));
        return pad;
    }
    // Sends a complete stroke of three events: the start, the midpoint and the end. From {10, 10}
    // to {100, 40} the midpoint is {55, 25}, far enough from the start not to be dropped as too
    // close.
    static void stroke(ZELSignatureController& pad, graphics::Point from, graphics::Point to) {
        pad.onDragging(S::Began, from, {0, 0});
        pad.onDragging(S::Changed, {(from.x + to.x) / 2, (from.y + to.y) / 2}, {300, 0});
        pad.onDragging(S::Ended, to, {300, 0});
    }

    // Members are destroyed in reverse order, so the clock outlives the fixture's host and its
    // reference to the window.
    testsupport::ManualClock clock;
    std::shared_ptr<ui::Window> window;
    std::unique_ptr<ui::HeadlessHost> host;
    Receiver receiver;
};

}  // namespace

TEST_F(SignaturePad, WidthFactorsFollowTheSpeedAndAreSmoothedFromTheThird) {
    auto pad = open(ZELSignatureModeMine);
    // The length of the velocity counts, not its direction: {180, 240} has length 300 and gives
    // 1.0. Faster strokes get thinner, but a velocity of zero gives the neutral 1.0 and not the
    // widest factor.
    struct Case {
        graphics::Point velocity;
        float factor;
    } cases[] = {{{600, 0}, 0.5f}, {{0, 150}, 1.5f}, {{0, 0}, 1.0f}, {{180, 240}, 1.0f}};
    for (const Case& c : cases) EXPECT_FLOAT_EQ(pad->extractSize(c.velocity), c.factor);

    // The first point and its factor stand twice; later factors are smoothed 0.2 / 0.8.
    pad->onDragging(S::Began, {10, 10}, {600, 0});
    pad->onDragging(S::Changed, {10.5f, 10}, {150, 0});  // closer than 1.5: dropped
    pad->onDragging(S::Changed, {20, 10}, {150, 0});
    // Only 0.5 from the previous point, yet kept: the minimum distance does not apply to the point
    // that ends a stroke.
    pad->onDragging(S::Ended, {20.5f, 10}, {0, 0});
    EXPECT_EQ(numbers(listOf(*pad, "InkList", 0)), (std::vector<float>{10, 10, 10, 10, 20, 10, 20.5f, 10}));
    const auto widths = numbers(listOf(*pad, "InkWidthList", 0));
    ASSERT_EQ(widths.size(), 4u);
    EXPECT_FLOAT_EQ(widths[0], 0.5f);
    EXPECT_FLOAT_EQ(widths[1], 0.5f);
    // The 150 velocity has factor 1.5, so this is 0.3 + 0.4 = 0.7. The next one smooths against
    // that result, not against the raw factor: 0.2 + 0.56 = 0.76.
    EXPECT_FLOAT_EQ(widths[2], 0.2f * 1.5f + 0.8f * 0.5f);
    EXPECT_FLOAT_EQ(widths[3], 0.2f * 1.0f + 0.8f * widths[2]);
    EXPECT_EQ(pad->strokeCount(), 1u);

    // A tap leaves a dot: two points with factors 1 and 1.
    pad->onTap({50, 60});
    EXPECT_EQ(numbers(listOf(*pad, "InkList", 1)), (std::vector<float>{50, 60, 50, 60}));
    EXPECT_EQ(numbers(listOf(*pad, "InkWidthList", 1)), (std::vector<float>{1, 1}));
    // While drawing only the newest part is redisplayed.
    EXPECT_GT(pad->partialRedraws(), 0);
}

TEST_F(SignaturePad, MySignatureIsStoredReopenedExtendedAndRemovedWhenSavedEmpty) {
    auto pad = open(ZELSignatureModeMine);
    stroke(*pad, {10, 10}, {100, 40});
    pad->doSave();
    // No touch point: stored, nobody asked to place it.
    EXPECT_EQ(receiver.calls, 0);
    auto stored = defaults().dataForKey(settings::kZELCurrentSignature);
    ASSERT_TRUE(stored);
    // The points span exactly 90 in x, so a greater width shows that the rectangle leaves room
    // around them.
    auto rect = ZELRectFromPDFArray(foundation::cast<foundation::Array>(pad->signatureAnnotation()->objectForKey("Rect")));
    EXPECT_GT(rect.width(), 90);

    // Opened again it shows the stored strokes; a new one joins them; with a touch point Save
    // also hands the ink over.
    auto again = open(ZELSignatureModeMine);
    EXPECT_EQ(again->strokeCount(), 1u);
    stroke(*again, {20, 50}, {120, 80});
    again->setCustomSignatureTouchPoint({300, 400});
    again->doSave();
    ASSERT_EQ(receiver.calls, 1);
    EXPECT_EQ(receiver.point, (graphics::Point{300, 400}));
    auto third = open(ZELSignatureModeMine);
    // The second save replaced the entry with the loaded stroke plus the new one, 1 + 1 = 2.
    EXPECT_EQ(third->strokeCount(), 2u);

    // Cleared and saved: the stored signature is gone.
    third->doClear();
    EXPECT_EQ(third->strokeCount(), 0u);
    third->doSave();
    EXPECT_FALSE(defaults().dataForKey(settings::kZELCurrentSignature));
    EXPECT_EQ(receiver.calls, 1);
}

TEST_F(SignaturePad, ACustomerSignatureNeverTouchesTheStoredOne) {
    auto mine = open(ZELSignatureModeMine);
    stroke(*mine, {10, 10}, {100, 40});
    mine->doSave();
    const auto stored = defaults().dataForKey(settings::kZELCurrentSignature);

    auto pad = open(ZELSignatureModeCustomer);
    EXPECT_EQ(pad->strokeCount(), 0u);
    // The pad object stays usable after this save, and the next stroke is drawn on it.
    pad->doSave();  // nothing drawn: closes without asking
    EXPECT_EQ(receiver.calls, 0);
    stroke(*pad, {30, 30}, {60, 90});
    pad->doSave();  // no touch point: the delegate is still asked, with (-1, -1)
    ASSERT_EQ(receiver.calls, 1);
    EXPECT_EQ(receiver.point, (graphics::Point{-1, -1}));
    // The entry is read again and compared by content, since a second read need not return the
    // same object.
    EXPECT_EQ(defaults().dataForKey(settings::kZELCurrentSignature)->bytes(), stored->bytes());
}

TEST_F(SignaturePad, ThePadSurfaceAndTheWidthSliderFollowTheirRules) {
    auto pad = open(ZELSignatureModeMine);
    // On a tablet the surface is 744 x 460 and centred in the application frame.
    const graphics::Rect app = ui::Application::sharedApplication().applicationFrame();
    const graphics::Rect surface = pad->surface()->frame();
    EXPECT_EQ(surface.size, (graphics::Size{744, 460}));
    // The origin is rounded down to whole points: a spare width of 281 would give 140, not 140.5.
    EXPECT_EQ(surface.origin.x, std::floor((app.width() - 744) / 2));
    EXPECT_EQ(surface.origin.y, std::floor((app.height() - 460) / 2));
    pad->signatureAnnotation()->applyBorderThickness(12);
    pad->changeLineWidth();
    ASSERT_TRUE(pad->popoverController());
    auto* slider = dynamic_cast<ZELAdjustViewController*>(pad->popoverController()->contentViewController());
    ASSERT_TRUE(slider);
    EXPECT_EQ(slider->minValue(), 1);
    EXPECT_EQ(slider->maxValue(), 12);
    slider->setValue(5);
    // The test calls the callback itself, so the check does not depend on setValue notifying the
    // pad.
    pad->adjustViewControllerDidChangeValue(*slider, 5);
    EXPECT_EQ(pad->signatureAnnotation()->borderWidth(), 5);
    pad->openColorPicker();
    EXPECT_EQ(defaults().stringForKey(settings::kColor_Key)->value(), "Border-Color");
    // The popover is fetched again because its content must now be the colour picker; with the
    // slider still in it this cast would give null.
    auto* picker = dynamic_cast<ZELColorPickerViewController*>(pad->popoverController()->contentViewController());
    ASSERT_TRUE(picker);
    pad->colorPickerDidChangeColor(*picker, graphics::Color::rgb(0, 0, 1, 1));
    EXPECT_EQ(pad->signatureAnnotation()->borderColor(), graphics::Color::rgb(0, 0, 1, 1));
}

// A stroke dragged with the finger starts under the press, not where the drag was recognised
// some 10 points on, and ends where the finger lifted.
TEST_F(SignaturePad, AStrokeDrawnWithTheFingerStartsWhereItWentDown) {
    auto pad = open(ZELSignatureModeMine);
    // Layout has to come first, so that the conversions below use the surface's final position.
    window->layoutIfNeeded();
    ui::View* surface = pad->surface();
    const graphics::Point from{100, 200}, to{300, 260};
    // The end points are chosen in surface coordinates and converted for the host. The ink is
    // compared with the unconverted points, so it must be stored in surface coordinates.
    host->drag(surface->convertPointToView(from, nullptr), surface->convertPointToView(to, nullptr), 0.3, 20);
    const auto ink = numbers(listOf(*pad, "InkList", 0));
    // Two points make four numbers; stopping here on fewer keeps the indices below, including
    // size() - 2, within the vector.
    ASSERT_GE(ink.size(), 4u);
    EXPECT_NEAR(ink[0], from.x, 0.01);
    EXPECT_NEAR(ink[1], from.y, 0.01);
    EXPECT_NEAR(ink[ink.size() - 2], to.x, 0.01);
    EXPECT_NEAR(ink[ink.size() - 1], to.y, 0.01);
}
