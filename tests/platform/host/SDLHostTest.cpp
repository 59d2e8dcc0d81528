// The desktop host under SDL's offscreen video driver: events pushed into SDL's queue reach
// the interface through hit testing, and the window shows what the headless render draws.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>
#include <utility>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Context.h"
#include "platform/graphics/Image.h"
#include "platform/host/Launch.h"
#include "platform/host/SDLHost.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/HeadlessHost.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/LongPressGestureRecognizer.h"
#include "platform/ui/Touch.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "support/TestSupport.h"
#include "tests/platform/host/SDLTestEvents.h"

namespace {

using graphics::Color;
using graphics::Point;
using graphics::Rect;
using sdltest::push;

// Shared ground for the host tests: SetUp makes a 320 x 480 screen and a white key window, the
// test adds its views, and open() then starts the host. The run loop, screen, device and
// application are singletons of the process, so what one test changes in them stays until it is
// reset.
class SDLHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        // SDL reads this variable when its video subsystem starts, so it has to be set before
        // open(). The last argument replaces a value already in the environment.
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        // Sleeping, runFor() and long presses need real time. A test that switched to the manual
        // clock and left early on a failed ASSERT would otherwise hand its stopped clock to the
        // next one.
        foundation::RunLoop::main().setManualClock(false);
        ui::Screen::mainScreen().resetToDefaults();
        // The positions used below assume this size, and it is set before the window is made.
        ui::Screen::mainScreen().setPortraitSize({320, 480});
        ui::Device::currentDevice().resetToDefaults();
        ui::Application::sharedApplication().resetToDefaults();
        window = std::make_shared<ui::Window>();
        window->setBackgroundColor(Color::white());
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        // Editing ends while the field, its window and the host still exist; the keyboard state is
        // cleared next and the host goes before the window it shows.
        if (auto* r = ui::Responder::firstResponder()) r->resignFirstResponder();
        ui::Keyboard::reset();
        host.reset();
        window.reset();
        ui::Application::sharedApplication().resetToDefaults();
    }
    // Opened after the views are in place, so the first frame already holds them. `scale` is
    // pixels per point: 2 makes the 320 x 480 screen a picture of 640 x 960 pixels. The closing
    // pump takes in the events SDL queues for a new window before the test pushes its own.
    void open(float scale = 1) {
        host = host::SDLHost::open(scale);
        ASSERT_TRUE(host) << SDL_GetError();
        pump();
    }
    // Turns the host until SDL's queue and the run loop have nothing ready.
    void pump(int turns = 5) {
        // A wait of 0 lets a turn return at once instead of sleeping. Several turns run because
        // handling an event can leave work for a later turn.
        for (int i = 0; i < turns; ++i) host->runOnce(0);
    }
    void runFor(double seconds) { sdltest::runFor(*host, seconds); }
    void pushButton(Uint32 type, Point screen, Uint8 button = SDL_BUTTON_LEFT) {
        sdltest::pushButton(*host, type, screen, button);
    }
    // Press and release are both queued before the host turns, so no time for a long press passes
    // between them.
    void click(Point screen) {
        pushButton(SDL_MOUSEBUTTONDOWN, screen);
        pushButton(SDL_MOUSEBUTTONUP, screen);
        pump();
    }
    void pushWheel(Point screen, float y) { sdltest::pushWheel(*host, screen, y); }
    void pushKey(SDL_Keycode key, Uint16 mod = KMOD_NONE) { sdltest::pushKey(*host, key, mod); }
    void pushText(const char* text) { sdltest::pushText(*host, text); }
    void pushWindowEvent(Uint8 event) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        // SDL marks window events with the window's ID, so the pushed one carries that of the
        // host's window; the braces above leave the remaining fields zero.
        e.window.windowID = SDL_GetWindowID(host->sdlWindow());
        e.window.event = event;
        push(e);
    }
    // The handlers keep a reference to `log`, so it has to outlive any touch the button can still
    // receive. Their order in the log is the order in which the button reported the events.
    std::shared_ptr<ui::Button> addButton(Rect frame, Color colour, std::vector<std::string>& log) {
        auto button = ui::Button::buttonWithType(ui::ButtonType::Custom);
        button->setFrame(frame);
        button->setBackgroundColor(colour);
        button->addHandler([&log](ui::Control&) { log.push_back("down"); }, ui::ControlEventTouchDown);
        button->addHandler([&log](ui::Control&) { log.push_back("up inside"); }, ui::ControlEventTouchUpInside);
        button->addHandler([&log](ui::Control&) { log.push_back("up outside"); }, ui::ControlEventTouchUpOutside);
        return button;
    }

    std::shared_ptr<ui::Window> window;
    // Declared after the window, so it is also destroyed first if TearDown did not get to reset
    // it.
    std::unique_ptr<host::SDLHost> host;
};

// The button covers x 40 to 160 and y 100 to 144: (100, 120) is inside it, (200, 300) and (300,
// 450) are not. The last part shows that a touch belongs to the view it began on, which hears of
// the release even when it happens elsewhere.
TEST_F(SDLHostTest, PushedClickFiresUpInsideAndAClickBesideItDoesNot) {
    std::vector<std::string> log;
    auto button = addButton({40, 100, 120, 44}, Color::rgb(0, 0, 1), log);
    window->addSubview(button);
    open();
    click({100, 120});
    EXPECT_EQ(log, (std::vector<std::string>{"down", "up inside"}));
    log.clear();
    click({200, 300});
    EXPECT_TRUE(log.empty());
    // Pressed on the button, released far away.
    pushButton(SDL_MOUSEBUTTONDOWN, {100, 120});
    pushButton(SDL_MOUSEBUTTONUP, {300, 450});
    pump();
    EXPECT_EQ(log, (std::vector<std::string>{"down", "up outside"}));
}

// A scroll view over content 2000 points tall, zooming it between the scales.
struct ZoomableView : ui::ScrollViewDelegate {
    // The scroll view is given this object's own address as its delegate, so the object must stay
    // where it was built. That is why the tests construct it in place and share only the `view`
    // pointer.
    ZoomableView(Rect frame, float minimum, float maximum)
        : view(std::make_shared<ui::ScrollView>(frame)),
          content(std::make_shared<ui::View>(Rect{0, 0, frame.width(), 2000})) {
        view->addSubview(content);
        view->setContentSize({frame.width(), 2000});
        view->setMinimumZoomScale(minimum);
        view->setMaximumZoomScale(maximum);
        view->setDelegate(this);
    }
    // Names the subview that the zoom scales; `content` keeps it alive.
    ui::View* viewForZoomingInScrollView(ui::ScrollView&) override { return content.get(); }
    std::shared_ptr<ui::ScrollView> view;
    std::shared_ptr<ui::View> content;
};

// Covers plain wheel scrolling with its stop at the top, then zooming, each time checking that the
// other scroll view is left alone.
TEST_F(SDLHostTest, WheelScrollsAndCtrlWheelZoomsTheScrollViewUnderThePointer) {
    // Two scroll views side by side; only the one under the pointer moves.
    ZoomableView zoomables[2] = {{Rect{0, 0, 160, 480}, 1, 4}, {Rect{160, 0, 160, 480}, 1, 4}};
    std::shared_ptr<ui::ScrollView> views[2] = {zoomables[0].view, zoomables[1].view};
    for (const auto& view : views) window->addSubview(view);
    open();
    pushWheel({240, 200}, -2);  // towards the user: further down the content
    pump();
    // One wheel step is 40 points, so -2 steps move the offset from 0 to 80. The 5 steps back
    // would be 200 points, and the offset stops at 0.
    EXPECT_FLOAT_EQ(views[1]->contentOffset().y, 80);
    EXPECT_FLOAT_EQ(views[0]->contentOffset().y, 0);
    pushWheel({240, 200}, 5);  // back up, stopped at the top
    pump();
    EXPECT_FLOAT_EQ(views[1]->contentOffset().y, 0);

    // The modifier is SDL's global state, not part of a wheel event, so it stays set until the
    // queued events have been handled and the pinch has ended.
    SDL_SetModState(KMOD_LCTRL);
    for (int i = 0; i < 3; ++i) pushWheel({80, 200}, 1);
    pump();
    // A wheel has no event for letting go, so the pinch ends once no notch has come for
    // pinchWheelPause. The extra 0.2 s is slack; without this wait isZooming() could still be true
    // below.
    runFor(ui::HeadlessHost::pinchWheelPause + 0.2);  // the fingers lift
    SDL_SetModState(KMOD_NONE);
    // Each notch multiplies the scale by 1.1, so three give 1.1 x 1.1 x 1.1 = 1.331, well inside
    // the limits of 1 and 4.
    EXPECT_NEAR(views[0]->zoomScale(), std::pow(1.1f, 3.0f), 0.02f);
    EXPECT_FLOAT_EQ(views[1]->zoomScale(), 1);
    EXPECT_FALSE(views[0]->isZooming());
}

// Checks the scale and the fixed point of the zoom for notches that come alone or with pauses
// between them. A pause must neither swallow a step nor add one.
TEST_F(SDLHostTest, EachCtrlWheelNotchZoomsOneStepAboutThePointer) {
    struct Case {
        const char* name;
        std::vector<float> notches;  // wheel steps, one per notch
        double apart;                // seconds between them
    };
    const Case cases[] = {
        {"one notch in", {1}, 0},
        {"one notch out from 2x", {-1}, 0},
        {"two notches 0.3 s apart", {1, 1}, 0.3},
        {"three notches 0.5 s apart", {1, 1, 1}, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZoomableView zoomable(Rect{0, 0, 320, 480}, 0.5f, 8);
        const auto& view = zoomable.view;
        const auto& content = zoomable.content;
        window->addSubview(view);
        const bool out = c.notches.front() < 0;
        // Starting at 2x, one notch out gives 2 / 1.1 = 1.82, and the 320 point wide content is
        // then still about 582 points wide. It stays larger than the view, so there is room to
        // scroll and keep the point under the pointer.
        if (out) view->setZoomScale(2, false);
        open();
        const Point pointer{200, 300};
        // Remembers which point of the content lies under the pointer before zooming; after it,
        // the same point is converted back to the window. Zooming from 1 to 1.1 about (200, 300)
        // has to move the offset by (20, 30) for it to land there again.
        const Point under = window->convertPointToView(pointer, content.get());
        const float before = view->zoomScale();
        SDL_SetModState(KMOD_LCTRL);
        for (float notch : c.notches) {
            pushWheel(pointer, notch);
            pump();
            runFor(c.apart);
        }
        runFor(ui::HeadlessHost::pinchWheelPause + 0.2);  // the fingers lift
        SDL_SetModState(KMOD_NONE);
        // Steps add up in the exponent: {1, 1} gives 1.1 squared, 1.21 times the scale before, and
        // {-1} divides it by 1.1.
        float steps = 0;
        for (float notch : c.notches) steps += notch;
        EXPECT_NEAR(view->zoomScale(), before * std::pow(1.1f, steps), 0.01f);
        EXPECT_FALSE(view->isZooming());
        // The content point under the pointer stays there.
        const Point now = content->convertPointToView(under, window.get());
        EXPECT_NEAR(now.x, pointer.x, 1.5f);
        EXPECT_NEAR(now.y, pointer.y, 1.5f);
        // `zoomable` ends with this round and is the view's delegate, so the view leaves the
        // window first. Closing the host lets open() start a new one for the next case.
        view->removeFromSuperview();
        host.reset();
    }
}

// The two fingers the mouse makes beside the pointer (Ctrl+wheel, Ctrl+left drag, right drag)
// all go to the view under the pointer: the second one over a button beside it never presses it.
TEST_F(SDLHostTest, TwoFingerGesturesReachOnlyTheViewUnderThePointer) {
    struct Case {
        const char* name;
        // SDL numbers its mouse buttons from 1, so 0 is free to mean the wheel.
        Uint8 button;  // 0: Ctrl+wheel
        SDL_Keymod mod;
        bool zooms;
    };
    const Case cases[] = {
        {"Ctrl+wheel", 0, KMOD_LCTRL, true},
        {"Ctrl+left drag", SDL_BUTTON_LEFT, KMOD_LCTRL, true},
        {"right drag", SDL_BUTTON_RIGHT, KMOD_NONE, false},
    };
    // Both views and the host are made anew for each gesture, so no zoom or held finger carries
    // over to the next one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZoomableView zoomable(Rect{0, 0, 260, 480}, 1, 4);
        const auto& view = zoomable.view;
        window->addSubview(view);
        std::vector<std::string> log;
        // The button covers x 262 to 320 and y 200 to 244, just right of the scroll view's edge at
        // 260. With the pointer at x 250, a right finger at 280 or 265 falls on it at y 222.
        auto button = addButton({262, 200, 58, 44}, Color::rgb(0, 0, 1), log);
        window->addSubview(button);
        open();
        // The right finger lands on the button: 30 points right of the pointer for a pinch,
        // 15 for two fingers together.
        const Point pointer{250, 222};
        SDL_SetModState(c.mod);
        if (c.button == 0) {
            for (int i = 0; i < 2; ++i) pushWheel(pointer, 1);
            pump();
            runFor(ui::HeadlessHost::pinchWheelPause + 0.2);  // the fingers lift
        } else {
            pushButton(SDL_MOUSEBUTTONDOWN, pointer, c.button);
            pump();
            // Four small moves end at (266, 206), which lies over the button too. Even then the
            // touches stay with the scroll view they began on, so the release at that spot must
            // not press anything.
            for (int i = 1; i <= 4; ++i) {
                sdltest::pushDragMotion(*host, {pointer.x + 4.f * i, pointer.y - 4.f * i});
                pump();
            }
            pushButton(SDL_MOUSEBUTTONUP, {pointer.x + 16, pointer.y - 16}, c.button);
            pump();
        }
        SDL_SetModState(KMOD_NONE);
        EXPECT_TRUE(log.empty()) << log.size() << " " << (log.empty() ? "" : log.back());
        // Two notches would give 1.21; the loose limit also fits the drag, whose scale depends on
        // its distance. For the right drag the scale is not checked, just the empty log.
        if (c.zooms) EXPECT_GT(view->zoomScale(), 1.05f);
        // The button's handlers refer to this round's `log`, so the button has to leave the window
        // before the round ends.
        button->removeFromSuperview();
        view->removeFromSuperview();
        host.reset();
    }
}

// With a physical keyboard, focusing a field still posts the notification that layouts listen for,
// but with an area of no height. Interfaces that move out of the keyboard's way then stay where
// they are.
TEST_F(SDLHostTest, EditingAFieldTakesNoRoomForAnOnScreenKeyboard) {
    auto field = std::make_shared<ui::TextField>(Rect{20, 400, 280, 31});
    window->addSubview(field);
    std::vector<Rect> ends;
    // The block writes to the local `ends`, so the observer has to be removed before the test
    // returns.
    auto observer = foundation::NotificationCenter::defaultCenter().addObserverForName(
        ui::KeyboardWillShowNotification, nullptr, [&](const foundation::Notification& n) {
            ends.push_back(ui::Keyboard::rectFromUserInfo(n.userInfo().get(), ui::KeyboardFrameEndUserInfoKey));
        });
    open();
    click({100, 415});
    ASSERT_TRUE(field->isFirstResponder());
    // One click has to give exactly one notification; this also guards the indexing below.
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].size.height, 0) << "a keyboard area of " << ends[0].size.height << " points";
    EXPECT_EQ(ends[0].minY(), 480);  // at the bottom of the interface
    EXPECT_EQ(ui::Keyboard::frame().size.height, 0);
    observer.remove();
}

// Counts the Return key presses the field reports and lets it go on with its usual handling.
struct FieldDelegate : ui::TextFieldDelegate {
    int returns = 0;
    bool textFieldShouldReturn(ui::TextField&) override {
        ++returns;
        return true;
    }
};

// Typing, editing keys and the clipboard in one session. The clipboard is checked from both sides:
// what the field copies is read through SDL, and what SDL is given has to appear in the field.
TEST_F(SDLHostTest, TextEventsFillTheFieldAndEditKeysUseTheDesktopClipboard) {
    auto field = std::make_shared<ui::TextField>(Rect{20, 60, 280, 31});
    FieldDelegate delegate;
    field->setDelegate(&delegate);
    window->addSubview(field);
    open();
    click({100, 75});
    ASSERT_TRUE(field->isFirstResponder());
    // The two escapes are one accented letter in UTF-8, and the following "l" ends the second one
    // because it is no hex digit. Backspace then removes the "w" and leaves the space typed before
    // it.
    pushText("h\xC3\xA9llo");
    pushText(" w");
    pushKey(SDLK_BACKSPACE);
    pump();
    EXPECT_EQ(field->text(), "h\xC3\xA9llo ");

    pushKey(SDLK_a, KMOD_LCTRL);
    pushKey(SDLK_c, KMOD_LCTRL);
    pump();
    // SDL hands out a newly allocated string, to be returned with SDL_free.
    char* clip = SDL_GetClipboardText();
    EXPECT_STREQ(clip, "h\xC3\xA9llo ");
    SDL_free(clip);

    // Another program's copy is what paste brings.
    SDL_SetClipboardText("from elsewhere");
    // With everything selected, paste replaces the old text instead of adding to it. Return then
    // reaches the delegate once and leaves the text unchanged.
    pushKey(SDLK_a, KMOD_LCTRL);
    pushKey(SDLK_v, KMOD_LCTRL);
    pushKey(SDLK_RETURN);
    pump();
    EXPECT_EQ(field->text(), "from elsewhere");
    EXPECT_EQ(delegate.returns, 1);
    // Typed data stays in the process and leaves the desktop's text alone; the newest copy wins.
    auto& board = ui::Pasteboard::generalPasteboard();
    board.setData({1, 2, 3}, "com.example.ink");
    clip = SDL_GetClipboardText();
    EXPECT_STREQ(clip, "from elsewhere");
    SDL_free(clip);
    // The board answers for its newest copy, which is the typed data. It reports no string
    // although the desktop's clipboard still holds "from elsewhere".
    EXPECT_FALSE(board.hasStrings());
    EXPECT_EQ(board.dataForPasteboardType("com.example.ink"), (std::vector<std::uint8_t>{1, 2, 3}));
    SDL_SetClipboardText("copied later");
    // The text set through SDL is now the newer copy, so the board takes its string from the
    // desktop and drops the typed data.
    EXPECT_EQ(board.string(), "copied later");
    EXPECT_FALSE(board.dataForPasteboardType("com.example.ink"));
    EXPECT_FALSE(board.containsPasteboardTypes({"com.example.ink"}));
}

// Writes one short word per call, so a test can compare both which calls came and their order.
struct LifeCycleLog : ui::ApplicationDelegate {
    std::vector<std::string> calls;
    bool applicationDidFinishLaunching() override {
        calls.push_back("launched");
        return true;
    }
    void applicationDidBecomeActive() override { calls.push_back("active"); }
    void applicationWillResignActive() override { calls.push_back("resign"); }
    void applicationDidEnterBackground() override { calls.push_back("background"); }
    void applicationWillEnterForeground() override { calls.push_back("foreground"); }
    void applicationWillTerminate() override { calls.push_back("terminate"); }
};

// Each step starts in the state the one before it left, so the order of the table matters. It goes
// through losing focus, minimizing, restoring and closing, and compares both the calls and the
// resulting state.
TEST_F(SDLHostTest, WindowEventsDriveTheLifeCycleInOrder) {
    LifeCycleLog log;
    auto& app = ui::Application::sharedApplication();
    app.resetToDefaults();
    // The reset comes after SetUp showed the window, so the window is made key again for the
    // application as it is now.
    window->makeKeyAndVisible();
    app.setDelegate(&log);
    open();
    // The test plays the part of the launch code here, and this gives the "launched" and "active"
    // checked below.
    app.finishLaunching();
    struct Step {
        Uint8 event;
        std::vector<std::string> calls;
        ui::ApplicationState state;
    };
    // Gaining focus while minimized must do nothing: the application stays in the background until
    // the window is restored. Restoring leads just to Inactive, and the focus that follows makes
    // it Active. Closing from Active passes through resign and background before terminate, and
    // leaves the state at Background.
    const Step steps[] = {
        {SDL_WINDOWEVENT_FOCUS_LOST, {"resign"}, ui::ApplicationState::Inactive},
        {SDL_WINDOWEVENT_FOCUS_GAINED, {"active"}, ui::ApplicationState::Active},
        {SDL_WINDOWEVENT_MINIMIZED, {"resign", "background"}, ui::ApplicationState::Background},
        {SDL_WINDOWEVENT_FOCUS_GAINED, {}, ui::ApplicationState::Background},
        {SDL_WINDOWEVENT_RESTORED, {"foreground"}, ui::ApplicationState::Inactive},
        {SDL_WINDOWEVENT_FOCUS_GAINED, {"active"}, ui::ApplicationState::Active},
        {SDL_WINDOWEVENT_CLOSE, {"resign", "background", "terminate"}, ui::ApplicationState::Background},
    };
    EXPECT_EQ(log.calls, (std::vector<std::string>{"launched", "active"}));
    for (const Step& step : steps) {
        log.calls.clear();
        pushWindowEvent(step.event);
        pump();
        EXPECT_EQ(log.calls, step.calls) << int(step.event);
        EXPECT_EQ(app.applicationState(), step.state) << int(step.event);
    }
    EXPECT_TRUE(host->isStopped());
    // `log` is a local, so the application lets go of it before the test returns.
    app.setDelegate(nullptr);
}

// Compares the window with the same views drawn without a host. The box sits at fractions of a
// point, is half transparent and has round corners, so its soft edges and its blending have to
// agree too.
TEST_F(SDLHostTest, ReadPixelsEqualTheHeadlessRenderAtScalesOneAndTwo) {
    auto bar = std::make_shared<ui::View>(Rect{0, 0, 320, 44});
    bar->setBackgroundColor(Color::rgb(0.2f, 0.4f, 0.8f, 1));
    window->addSubview(bar);
    auto label = std::make_shared<ui::Label>(Rect{10, 60, 300, 30});
    label->setText("Pixels 1:1");
    window->addSubview(label);
    auto box = std::make_shared<ui::View>(Rect{33.5f, 120.25f, 100, 77});
    box->setBackgroundColor(Color::rgb(0.9f, 0.1f, 0.1f, 0.5f));
    box->layer().setCornerRadius(9);
    window->addSubview(box);
    for (float scale : {1.0f, 2.0f}) {
        open(scale);
        EXPECT_EQ(ui::Screen::mainScreen().scale(), scale);
        // Brings the window's picture up to date before it is read back.
        host->redrawIfNeeded();
        auto shown = host->readPixels();
        auto expected = window->renderToImage(scale);
        ASSERT_TRUE(shown && expected);
        ASSERT_EQ(shown->pixelWidth(), static_cast<int>(320 * scale));
        ASSERT_EQ(shown->pixelHeight(), static_cast<int>(480 * scale));
        ASSERT_EQ(expected->pixelWidth(), shown->pixelWidth());
        EXPECT_EQ(sdltest::differingPixels(*shown, *expected), 0) << "scale " << scale;
        host.reset();
    }
}

TEST_F(SDLHostTest, AMovedViewRepaintsOnlyWhereItWasAndIsAndThePictureStaysExact) {
    auto bar = std::make_shared<ui::View>(Rect{0, 0, 320, 44});
    bar->setBackgroundColor(Color::rgb(0.2f, 0.4f, 0.8f, 1));
    window->addSubview(bar);
    auto box = std::make_shared<ui::View>(Rect{33.5f, 20.25f, 40, 30});
    box->setBackgroundColor(Color::rgb(0.9f, 0.1f, 0.1f, 0.5f));
    box->layer().setCornerRadius(5);
    window->addSubview(box);
    open(2);
    host->redrawIfNeeded();
    // The counter runs on from the host's start, so the cost of one redraw is the difference
    // between two readings.
    const uint64_t before = host->repaintedPixels();
    box->setCenter({100.3f, 200.6f});
    ASSERT_TRUE(host->redrawIfNeeded());
    // Both places of the box, in whole pixels: far less than the window's 640 x 960.
    const uint64_t painted = host->repaintedPixels() - before;
    // At scale 2 the box is 80 x 60 pixels, so its two places need at least 9,600. The upper limit
    // is 98,800 of the window's 614,400 and leaves room even for one rectangle around both places,
    // roughly 174 x 392 pixels.
    EXPECT_GE(painted, 2u * 80 * 60);
    EXPECT_LE(painted, 260u * 380);
    auto shown = host->readPixels();
    auto expected = window->renderToImage(2);
    ASSERT_TRUE(shown && expected);
    // The small repaint must leave the same picture as a full one: no trace at the old place, and
    // the bar under it restored.
    EXPECT_EQ(sdltest::differingPixels(*shown, *expected), 0);
}

// Calls `work` from its drawing once armed: a stand-in for drawing that takes a while.
class HookView : public ui::View {
public:
    using View::View;
    std::function<void()> work;
    void drawRect(graphics::Context& context, Rect) override {
        context.setFillColor(Color::rgb(0, 0.6f, 0));
        context.fillRect(Rect(2, 2, 6, 6));
        // `work` is emptied before it is called, so it runs once for each time it is armed, even
        // if it makes this view draw again. The local copy keeps the function alive during the
        // call.
        if (auto w = std::exchange(work, nullptr)) w();
    }
};

// If the clock passes an animation's end in the middle of a frame, the animation is over
// afterwards, yet the frame shows the slider at its earlier place. The host has to notice this and
// paint the final place in the next redraw.
TEST_F(SDLHostTest, AnAnimationThatEndsWhileAFrameIsPaintedGetsItsLastFrame) {
    auto& loop = foundation::RunLoop::main();
    // Time now moves by advanceClock() alone, so the test decides exactly where in the animation
    // each frame falls.
    loop.setManualClock(true);
    auto slider = std::make_shared<ui::View>(Rect{260.3f, 100, 40, 40});
    slider->setBackgroundColor(Color::rgb(0.1f, 0.2f, 0.9f, 1));
    auto inner = std::make_shared<HookView>(Rect{5, 5, 10, 10});
    slider->addSubview(inner);
    auto marker = std::make_shared<HookView>(Rect{10, 300, 10, 10});
    window->addSubview(slider);
    window->addSubview(marker);
    open();
    // The first frame is painted while both hooks are still empty, so they act in the frame under
    // test and not in this one.
    host->redrawIfNeeded();
    ui::Layer::Animation slide;
    // The slider's frame puts its centre at (280.3, 120), so this start makes it slide 220 points
    // to the right with y unchanged.
    slide.from = {60.3f, 120, 0, 0, 0, 0};
    slide.begin = loop.now();
    slide.duration = 0.3;
    slider->layer().addAnimation(ui::AnimatedProperty::Position, slide);
    loop.advanceClock(0.29);
    // The slider is placed a fraction of a pixel short of its end; the marker's drawing then asks
    // the slider's inner view to draw again, which happens while the frame is painted and takes
    // the clock past the animation's end.
    marker->work = [&] { inner->setNeedsDisplay(); };
    // The clock goes from 0.29 to 0.39 s, beyond the duration of 0.3 s, while the host is inside
    // its redraw.
    inner->work = [&] { loop.advanceClock(0.1); };
    marker->setNeedsDisplay();
    ASSERT_TRUE(host->redrawIfNeeded());
    ASSERT_FALSE(slider->layer().isAnimating());
    // The slider is no longer animating here, so nothing but the host's memory of the unfinished
    // frame can cause this repaint. The picture is what the test judges, not the returned value.
    host->redrawIfNeeded();
    auto shown = host->readPixels();
    auto expected = window->renderToImage(1);
    ASSERT_TRUE(shown && expected);
    EXPECT_EQ(sdltest::differingPixels(*shown, *expected), 0);
    loop.setManualClock(false);
}

// Turns with the device; its view holds one button at the interface's top left.
struct TurningController : ui::ViewController {
    std::shared_ptr<ui::Button> button;
    std::shared_ptr<ui::ScrollView> list = std::make_shared<ui::ScrollView>(Rect{0, 100, 200, 150});
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return true; }
    // Uses `button` when the view loads, so a test has to set it before it asks for the view or
    // makes this the root controller.
    void viewDidLoad() override {
        view()->addSubview(button);
        list->setContentSize({200, 1000});
        view()->addSubview(list);
    }
};

// Resizing the window turns the interface while the screen itself keeps its portrait bounds. The
// test finds the button by colour in the window's pixels and clicks there, so drawing and hit
// testing have to agree on the same turn.
TEST_F(SDLHostTest, WiderThanTallIsLandscapeAndAClickHitsWhatIsDrawnThere) {
    std::vector<std::string> log;
    auto controller = std::make_shared<TurningController>();
    controller->button = addButton({10, 10, 60, 30}, Color::rgb(0, 1, 0, 1), log);
    window->setRootViewController(controller);
    controller->view()->setBackgroundColor(Color::white());
    open();
    SDL_SetWindowSize(host->sdlWindow(), 480, 320);
    pump();
    ASSERT_TRUE(host->isLandscape());
    EXPECT_EQ(ui::Screen::mainScreen().bounds(), (Rect{0, 0, 320, 480}));  // the screen stays upright
    EXPECT_EQ(ui::Application::sharedApplication().statusBarOrientation(), ui::InterfaceOrientation::LandscapeRight);
    host->redrawIfNeeded();
    auto shown = host->readPixels();
    ASSERT_TRUE(shown);
    ASSERT_EQ(shown->pixelWidth(), 480);
    ASSERT_EQ(shown->pixelHeight(), 320);
    // Where the green button appears on the desktop window.
    int minX = 1 << 20, minY = 1 << 20, maxX = -1, maxY = -1;
    for (int y = 0; y < 320; ++y)
        for (int x = 0; x < 480; ++x) {
            graphics::RGBA p = shown->pixel(x, y);
            // White is bright in green as well, so red and blue have to be low too. Blended edge
            // pixels are left out.
            if (p.green > 0.9f && p.red < 0.1f && p.blue < 0.1f) {
                minX = std::min(minX, x), maxX = std::max(maxX, x);
                minY = std::min(minY, y), maxY = std::max(maxY, y);
            }
        }
    ASSERT_GE(maxX, 0);
    // Upright for the user: wider than tall, at the top left under the status bar.
    EXPECT_EQ(maxX - minX + 1, 60);
    EXPECT_EQ(maxY - minY + 1, 30);
    EXPECT_EQ(minX, 10);
    // The button's own 10 points plus 20 for the status bar.
    EXPECT_EQ(minY, 30);
    // The centre of the pixels found: x from 10 to 69 gives 39.5 and y from 30 to 59 gives 44.5.
    Point drawn{(minX + maxX) / 2.0f, (minY + maxY) / 2.0f};
    // The position was found in the turned picture, while click() takes points of the upright
    // screen, so it is converted first.
    click(host->screenPoint(drawn.x, drawn.y));
    EXPECT_EQ(log, (std::vector<std::string>{"down", "up inside"}));
    // A click beside it hits nothing.
    log.clear();
    click(host->screenPoint(drawn.x + 100, drawn.y));
    EXPECT_TRUE(log.empty());
    // The wheel turned towards the user moves the turned list's content up, as it looks.
    Point overList = controller->list->convertPointToView({100, 75}, nullptr);
    pushWheel(overList, -1);
    pump();
    // One step is the same 40 points as in an upright list, and it moves along the list's own y
    // axis though the interface is turned.
    EXPECT_EQ(controller->list->contentOffset(), (Point{0, 40}));
}

// An idle host must neither repaint nor keep polling, so both the redraw count and the processor
// time are watched. A change to the label afterwards has to wake it for one redraw.
TEST_F(SDLHostTest, IdleHostDrawsNothingAndSleeps) {
    auto label = std::make_shared<ui::Label>(Rect{10, 10, 200, 30});
    label->setText("Idle");
    window->addSubview(label);
    open();
    // Gives the first drawing time to finish, so that it is not counted as idle work.
    runFor(0.1);
    int redraws = host->redrawCount();
    EXPECT_GE(redraws, 1);
    // The main thread's own CPU time: other threads and other processes on the machine do not
    // count, while a loop that polls instead of sleeping burns most of the two seconds.
    rusage before{}, after{};
    getrusage(RUSAGE_THREAD, &before);
    runFor(2);
    getrusage(RUSAGE_THREAD, &after);
    auto micros = [](const timeval& t) { return t.tv_sec * 1000000L + t.tv_usec; };
    // User and system time together, as a polling loop may spend its time in either.
    long cpu = micros(after.ru_utime) - micros(before.ru_utime) + micros(after.ru_stime) - micros(before.ru_stime);
    EXPECT_EQ(host->redrawCount(), redraws);
    // 20,000 microseconds in two seconds is one percent of the processor.
    EXPECT_LT(cpu, 20000) << "main-thread CPU microseconds while idle";
    // A change draws once.
    label->setText("Awake");
    runFor(0.1);
    EXPECT_EQ(host->redrawCount(), redraws + 1);
}

// The host may sleep up to 5 seconds in one turn, but timers and tasks from other threads must end
// that sleep. Both are due after about 0.1 s; the limit of 2 s allows for a slow machine and is
// still clearly below the full sleep.
TEST_F(SDLHostTest, SleepEndsForATimerAndForATaskPostedFromAnotherThread) {
    open();
    auto& loop = foundation::RunLoop::main();
    bool fired = false;
    loop.addTimer(0.1, 0, [&] { fired = true; });
    auto start = std::chrono::steady_clock::now();
    host->runOnce(5);
    EXPECT_TRUE(fired);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));

    bool ran = false;
    std::thread poster([&] {
        // The delay gives the main thread time to fall asleep in runOnce(), so the post has to
        // wake it instead of being found waiting.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        loop.post([&] { ran = true; });
    });
    start = std::chrono::steady_clock::now();
    host->runOnce(5);
    // A std::thread that is still joinable when destroyed ends the process, and the thread uses
    // locals of this test.
    poster.join();
    EXPECT_TRUE(ran);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

// Takes the moving keys it is given and logs them.
struct KeyController : ui::ViewController {
    std::vector<ui::Key> keys;
    // Returning true claims the key, so it goes no further.
    bool keyPressed(ui::Key key) override {
        keys.push_back(key);
        return true;
    }
};

// Sends the same nine keys twice, first without a first responder and then with a text field being
// edited.
TEST_F(SDLHostTest, MovingKeysReachTheFirstResponderChainOrTheTopController) {
    auto controller = std::make_shared<KeyController>();
    window->setRootViewController(controller);
    auto field = std::make_shared<ui::TextField>(Rect{20, 60, 280, 31});
    controller->view()->addSubview(field);
    open();
    const std::pair<SDL_Keycode, ui::Key> keys[] = {
        {SDLK_PAGEUP, ui::Key::PageUp}, {SDLK_PAGEDOWN, ui::Key::PageDown}, {SDLK_HOME, ui::Key::Home},
        {SDLK_END, ui::Key::End},       {SDLK_LEFT, ui::Key::Left},         {SDLK_RIGHT, ui::Key::Right},
        {SDLK_UP, ui::Key::Up},         {SDLK_DOWN, ui::Key::Down},         {SDLK_ESCAPE, ui::Key::Escape},
    };
    // Grows over both rounds, as the controller's log does: nine keys after the first, then
    // PageUp, PageDown and Escape make twelve.
    std::vector<ui::Key> expected;
    // No first responder: the shown controller; a text field that is first keeps the caret keys
    // (Home, End, the arrows) and passes the others up.
    for (bool editing : {false, true}) {
        if (editing) {
            click(field->convertPointToView({100, 15}, nullptr));
            ASSERT_TRUE(field->isFirstResponder());
        }
        for (auto [sdl, key] : keys) {
            pushKey(sdl);
            const bool caret = key == ui::Key::Home || key == ui::Key::End || key == ui::Key::Left ||
                               key == ui::Key::Right || key == ui::Key::Up || key == ui::Key::Down;
            if (!editing || !caret) expected.push_back(key);
        }
        pump();
        EXPECT_EQ(controller->keys, expected) << editing;
    }
    // None of the keys may put text into the field.
    EXPECT_EQ(field->text(), "");
}

// The press that lasts 0.2 s is too short and the one of 0.7 s is long enough. No event arrives
// while the button is held, so the recognizer has to begin from time passing in the run loop.
TEST_F(SDLHostTest, AButtonHeldHalfASecondIsALongPressAndMovesCarryTheirTimes) {
    auto view = std::make_shared<ui::View>(Rect{0, 0, 320, 480});
    window->addSubview(view);
    std::vector<ui::GestureRecognizerState> states;
    auto press = std::make_shared<ui::LongPressGestureRecognizer>(
        [&](ui::GestureRecognizer& r) { states.push_back(r.state()); });
    view->addGestureRecognizer(press);
    open();
    // Released early: nothing; held: began while the button is still down.
    pushButton(SDL_MOUSEBUTTONDOWN, {100, 100});
    runFor(0.2);
    pushButton(SDL_MOUSEBUTTONUP, {100, 100});
    pump();
    EXPECT_TRUE(states.empty());
    pushButton(SDL_MOUSEBUTTONDOWN, {100, 100});
    runFor(0.7);
    // Checked before the release is pushed: the press was recognized while still held, and it was
    // reported once.
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0], ui::GestureRecognizerState::Began);
    pushButton(SDL_MOUSEBUTTONUP, {100, 100});
    pump();
    EXPECT_EQ(states.back(), ui::GestureRecognizerState::Ended);
}

// Records the times of the touches it sees move.
struct MoveTimes : ui::View {
    using ui::View::View;
    std::vector<double> times;
    void touchesMoved(const ui::TouchList& touches, const ui::Event&) override {
        // One entry per call, so motions merged into one would show up as missing times.
        times.push_back(touches.front()->timestamp());
    }
};

// Touch times come from SDL's event timestamps, not from the moment the host reads them. Otherwise
// speeds worked out from motions read in one turn would be wrong.
TEST_F(SDLHostTest, MotionsQueuedTogetherKeepTheirOwnTimes) {
    auto view = std::make_shared<MoveTimes>(Rect{0, 0, 320, 480});
    window->addSubview(view);
    open();
    pushButton(SDL_MOUSEBUTTONDOWN, {50, 50});
    pump();
    // Three motions 30 ms apart, all read in one turn.
    const Uint32 start = SDL_GetTicks();
    for (int i = 0; i < 3; ++i) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = SDL_GetWindowID(host->sdlWindow());
        // Marks the left button as held during the motion, as in a real drag.
        e.motion.state = SDL_BUTTON_LMASK;
        e.motion.x = 60 + 10 * i;
        e.motion.y = 50;
        // Milliseconds: the three are stamped start, start + 30 and start + 60.
        e.motion.timestamp = start + 30 * static_cast<Uint32>(i);
        // Added as the window system's events are, keeping their own time.
        ASSERT_EQ(SDL_PeepEvents(&e, 1, SDL_ADDEVENT, 0, 0), 1);
    }
    // The last motion is stamped 60 ms ahead of `start`. After this sleep all three lie in the
    // past, which the final comparison with the run loop's clock relies on.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    pump();
    ASSERT_EQ(view->times.size(), 3u);
    // Exactly their own spacing, however late and far apart they were read.
    EXPECT_NEAR(view->times[1] - view->times[0], 0.03, 1e-6);
    EXPECT_NEAR(view->times[2] - view->times[1], 0.03, 1e-6);
    EXPECT_LT(view->times[2], foundation::RunLoop::main().now());
}

// A plain q must not end anything; with Ctrl it gives the same three calls as closing the window
// and stops the host.
TEST_F(SDLHostTest, CtrlQEndsTheApplicationLikeClosingTheWindow) {
    LifeCycleLog log;
    auto& app = ui::Application::sharedApplication();
    app.setDelegate(&log);
    open();
    app.finishLaunching();
    // Drops the calls made by launching, so that the log holds what the keys cause.
    log.calls.clear();
    pushKey(SDLK_q);
    pump();
    EXPECT_FALSE(host->isStopped());
    pushKey(SDLK_q, KMOD_LCTRL);
    pump();
    EXPECT_EQ(log.calls, (std::vector<std::string>{"resign", "background", "terminate"}));
    EXPECT_TRUE(host->isStopped());
    app.setDelegate(nullptr);
}

// A controller that stays upright in portrait, with the same green button.
struct PortraitController : TurningController {
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) override {
        return o == ui::InterfaceOrientation::Portrait;
    }
};

// The scale is the largest at which the whole screen fits the window, and the picture is centred
// with bars filling the rest. Every case finds the drawn button and clicks it, so the conversion
// back to screen points is tested together with scale and bars.
TEST_F(SDLHostTest, TheScreenFitsAnyWindowUprightAndClicksHitWhatIsDrawn) {
    struct Case {
        int width, height;
        bool turns;          // the controller accepts landscape
        float scale;         // pixels per point
        Rect picture;        // in the window's pixels
    };
    // For 200 x 480 the scale is the smaller of 200/320 and 480/480, 0.625, so the picture is 300
    // high with (480 - 300) / 2 = 90 above it. For 400 x 240 a turned screen is 480 x 320 and gets
    // 240/320 = 0.75, with bars of 20; an unturned one gets 240/480 = 0.5, with bars of 120.
    const Case cases[] = {
        {320, 480, true, 1, {0, 0, 320, 480}},
        {160, 240, true, 0.5f, {0, 0, 160, 240}},
        {200, 480, true, 0.625f, {0, 90, 200, 300}},          // narrower: bars above and below
        {400, 240, true, 0.75f, {20, 0, 360, 240}},           // landscape, turned upright
        {400, 240, false, 0.5f, {120, 0, 160, 240}},          // portrait only: upright, unturned
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + (c.turns ? " turns" : ""));
        std::vector<std::string> log;
        std::shared_ptr<TurningController> controller =
            c.turns ? std::make_shared<TurningController>() : std::make_shared<PortraitController>();
        // Set before the controller becomes the root, since its view adds the button on loading.
        controller->button = addButton({10, 10, 60, 30}, Color::rgb(0, 1, 0, 1), log);
        window->setRootViewController(controller);
        controller->view()->setBackgroundColor(Color::white());
        open();
        SDL_SetWindowSize(host->sdlWindow(), c.width, c.height);
        pump();
        EXPECT_EQ(ui::Screen::mainScreen().bounds(), (Rect{0, 0, 320, 480}));
        EXPECT_FLOAT_EQ(host->scale(), c.scale);
        EXPECT_EQ(host->pictureFrame(), c.picture);
        host->redrawIfNeeded();
        auto shown = host->readPixels();
        ASSERT_TRUE(shown);
        ASSERT_EQ(shown->pixelWidth(), c.width);
        // The button as drawn: wider than tall (upright), and a click on it hits it.
        int minX = 1 << 20, minY = 1 << 20, maxX = -1, maxY = -1;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                graphics::RGBA p = shown->pixel(x, y);
                if (p.green > 0.9f && p.red < 0.1f && p.blue < 0.1f) {
                    minX = std::min(minX, x), maxX = std::max(maxX, x);
                    minY = std::min(minY, y), maxY = std::max(maxY, y);
                }
            }
        ASSERT_GE(maxX, 0);
        // At 0.625 the button would be 37.5 pixels wide, so its edges fall between pixels and
        // blend with the white around them. The tolerance covers the pixels lost to that.
        EXPECT_NEAR(maxX - minX + 1, 60 * c.scale, 1.5);
        EXPECT_NEAR(maxY - minY + 1, 30 * c.scale, 1.5);
        // Nothing outside the picture but the bars.
        graphics::RGBA corner = shown->pixel(0, 0);
        // With a bar on the left or at the top, the corner pixel lies in it and has to be black.
        // Without bars it belongs to the interface and is not checked.
        if (c.picture.origin.x > 0 || c.picture.origin.y > 0) { EXPECT_LT(corner.red + corner.green + corner.blue, 0.01f); }
        click(host->screenPoint((minX + maxX) / 2.0f, (minY + maxY) / 2.0f));
        EXPECT_EQ(log, (std::vector<std::string>{"down", "up inside"}));
        host.reset();
        window->setRootViewController(nullptr);
        // The orientation belongs to the shared application and outlives the host, so it is set
        // back for the next case to start upright.
        ui::Application::sharedApplication().setDeviceOrientation(ui::DeviceOrientation::Portrait, false);
    }
}

// The screen's scale as each turn of the interface ended.
struct ScaleRecordingController : TurningController {
    std::vector<float> scales;
    // Runs at the end of a turn, so the value recorded is the scale that views laid out by then
    // could see.
    void didRotateFromInterfaceOrientation(ui::InterfaceOrientation) override {
        scales.push_back(ui::Screen::mainScreen().scale());
    }
};

// A landscape window under a portrait-only screen, then a screen that turns: the interface is
// laid out once more at the scale the turn brings, as views keep pictures drawn at a scale.
TEST_F(SDLHostTest, ATurnThatChangesTheScaleLaysTheInterfaceOutAtTheNewScale) {
    std::vector<std::string> log;
    auto portrait = std::make_shared<PortraitController>();
    portrait->button = addButton({10, 10, 60, 30}, Color::rgb(0, 1, 0, 1), log);
    window->setRootViewController(portrait);
    open();
    SDL_SetWindowSize(host->sdlWindow(), 400, 240);
    pump();
    // The portrait screen in a 400 x 240 window is limited by its height: 240 / 480.
    ASSERT_FLOAT_EQ(host->scale(), 0.5f);

    auto turning = std::make_shared<ScaleRecordingController>();
    turning->button = addButton({10, 10, 60, 30}, Color::rgb(0, 1, 0, 1), log);
    window->setRootViewController(turning);
    // The window keeps its size, so no resize event would cause a turn; the application is asked
    // to choose again for the new controller.
    ui::Application::sharedApplication().updateInterfaceOrientation(false);
    pump();
    EXPECT_FLOAT_EQ(host->scale(), 0.75f);
    ASSERT_FALSE(turning->scales.empty());
    // The last turn is the one that counts: it must have ended with the new scale already in
    // place, 240 / 320 = 0.75. Earlier entries may hold the old one.
    EXPECT_FLOAT_EQ(turning->scales.back(), 0.75f) << ::testing::PrintToString(turning->scales);
    window->setRootViewController(nullptr);
    ui::Application::sharedApplication().setDeviceOrientation(ui::DeviceOrientation::Portrait, false);
}

// Both spellings of the screenshot option are read, and options it does not know are no error. A
// missing or an empty path is refused with a message.
TEST(LaunchTest, OptionsReadHeadlessAndScreenshotAndLeaveOthers) {
    struct Case {
        std::vector<const char*> args;
        bool ok;
        bool headless;
        std::string shot;
    };
    const Case cases[] = {
        {{"app"}, true, false, ""},
        {{"app", "--headless"}, true, true, ""},
        {{"app", "--screenshot", "a.png", "--other"}, true, false, "a.png"},
        {{"app", "--screenshot=b.png", "--headless"}, true, true, "b.png"},
        {{"app", "--screenshot"}, false, false, ""},
        {{"app", "--screenshot="}, false, false, ""},
    };
    for (const Case& c : cases) {
        std::vector<char*> argv;
        // The parser takes its arguments as main() receives them, as pointers to non-const
        // characters, hence the cast on the literals.
        for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
        host::Options options;
        std::string error;
        EXPECT_EQ(host::parseOptions(static_cast<int>(argv.size()), argv.data(), options, error), c.ok) << c.args.back();
        if (!c.ok) {
            EXPECT_FALSE(error.empty());
            // After a refusal the options are not looked at; just the result and the message
            // count.
            continue;
        }
        EXPECT_EQ(options.headless, c.headless);
        EXPECT_EQ(options.screenshotPath, c.shot);
    }
}

// Makes a window with a red square at (20, 40) once launched.
struct SquareApp : ui::ApplicationDelegate {
    std::shared_ptr<ui::Window> window;
    // Points to the test's own list, which outlives the application, so the calls can still be
    // read after the run has ended.
    std::vector<std::string>* calls;
    explicit SquareApp(std::vector<std::string>* c) : calls(c) {}
    bool applicationDidFinishLaunching() override {
        // The window is made at launch and not in the constructor, so it is created once the
        // application is running with its screen set up.
        window = std::make_shared<ui::Window>();
        window->setBackgroundColor(Color::white());
        auto square = std::make_shared<ui::View>(Rect{20, 40, 50, 50});
        square->setBackgroundColor(Color::rgb(1, 0, 0, 1));
        window->addSubview(square);
        window->makeKeyAndVisible();
        calls->push_back("launched");
        return true;
    }
    void applicationWillTerminate() override { calls->push_back("terminate"); }
};

// Runs the whole application twice, without a window and through the offscreen one. With a
// screenshot asked for, the run ends by itself, and both ways have to give the same life cycle and
// the same picture.
TEST(LaunchTest, ScreenshotOptionWritesThePictureHeadlessOrThroughTheWindow) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    ui::Screen::mainScreen().setPortraitSize({200, 300});
    for (bool headless : {true, false}) {
        ui::Application::sharedApplication().resetToDefaults();
        // A new directory each round, so a picture left by the first run cannot pass for one from
        // the second. `args` keeps a pointer into this string, which has to live until the run is
        // over.
        std::string path = testsupport::makeTempDirectory() + "/shot.png";
        std::vector<std::string> calls;
        std::vector<const char*> args{"app", "--screenshot", path.c_str()};
        if (headless) args.push_back("--headless");
        std::vector<char*> argv;
        for (const char* a : args) argv.push_back(const_cast<char*>(a));
        int status = host::runApplication(static_cast<int>(argv.size()), argv.data(),
                                          [&] { return std::make_unique<SquareApp>(&calls); });
        EXPECT_EQ(status, 0);
        EXPECT_EQ(calls, (std::vector<std::string>{"launched", "terminate"}));
        auto image = graphics::Image::fromFile(path);
        ASSERT_TRUE(image) << headless;
        // Read after the run, so that the expected pixels follow the scale the picture was made
        // at.
        float s = ui::Screen::mainScreen().scale();
        EXPECT_EQ(image->pixelWidth(), static_cast<int>(200 * s));
        // The square covers x 20 to 70 and y 40 to 90, so (45, 65) is its centre and (100, 65) is
        // on the white beside it. Green tells the two apart, as red is high in both.
        graphics::RGBA inside = image->pixel(static_cast<int>(45 * s), static_cast<int>(65 * s));
        graphics::RGBA outside = image->pixel(static_cast<int>(100 * s), static_cast<int>(65 * s));
        EXPECT_GT(inside.red, 0.95f);
        EXPECT_LT(inside.green, 0.05f);
        EXPECT_GT(outside.green, 0.95f);
    }
    // These tests have no fixture to clean up after them, so the 200 x 300 screen is undone here.
    ui::Screen::mainScreen().resetToDefaults();
}

}  // namespace
