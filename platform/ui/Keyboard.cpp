/*
 * Keeps one global keyboard state and turns changes of it into will and did notifications with
 * start and end frames. Text inputs and turns of the interface all go through change, which
 * ignores a request for the state already held. The did notification follows from a main run loop
 * timer.
 */
#include "platform/ui/Keyboard.h"

#include <utility>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Values.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/Screen.h"

namespace ui {

namespace {

bool visible = false;
bool onScreen = true;
// A count, not a flag, so that nested guards hold until the outermost one ends.
int switching = 0;
unsigned generation = 0;  // a pending did-show or did-hide of an older change is dropped
bool downForTurn = false;  // hidden for a turn of the interface, shown again after it

// The keyboard's frame in screen coordinates, shown or just off the interface's bottom edge.
graphics::Rect frameFor(bool shown) {
    // The frame sits at the interface's bottom edge in upright screen coordinates, so its side
    // depends on the orientation. On a 320 by 480 phone, portrait gives y 264 when shown and 480
    // when hidden; LandscapeLeft gives x 158, width 162 and height 480.
    auto& app = Application::sharedApplication();
    graphics::Size s = Screen::mainScreen().bounds().size;
    float h = Keyboard::height();
    switch (app.statusBarOrientation()) {
        case InterfaceOrientation::Portrait: return {0, shown ? s.height - h : s.height, s.width, h};
        case InterfaceOrientation::PortraitUpsideDown: return {0, shown ? 0 : -h, s.width, h};
        case InterfaceOrientation::LandscapeRight: return {shown ? 0 : -h, 0, h, s.height};
        case InterfaceOrientation::LandscapeLeft: return {shown ? s.width - h : s.width, 0, h, s.height};
    }
    return {};
}

void post(const char* name, graphics::Rect begin, graphics::Rect end) {
    auto info = foundation::Dictionary::make();
    info->setObject(foundation::str(graphics::toString(begin)), KeyboardFrameBeginUserInfoKey);
    info->setObject(foundation::str(graphics::toString(end)), KeyboardFrameEndUserInfoKey);
    info->setObject(foundation::Number::numberWithDouble(Keyboard::animationDuration), KeyboardAnimationDurationUserInfoKey);
    info->setObject(foundation::integer(0), KeyboardAnimationCurveUserInfoKey);
    foundation::NotificationCenter::defaultCenter().postNotificationName(name, nullptr, info);
}

void change(bool show) {
    if (visible == show) return;
    // Set before posting, so observers that ask for isVisible or frame during the will
    // notification get the new state.
    visible = show;
    graphics::Rect begin = frameFor(!show), end = frameFor(show);
    // A show followed by a hide within the 0.25 seconds raises the number twice, so the show's
    // timer finds a mismatch and posts nothing.
    unsigned g = ++generation;
    post(show ? KeyboardWillShowNotification : KeyboardWillHideNotification, begin, end);
    foundation::RunLoop::main().addTimer(Keyboard::animationDuration, 0, [g, show, begin, end] {
        if (g == generation) post(show ? KeyboardDidShowNotification : KeyboardDidHideNotification, begin, end);
    });
}

}  // namespace

bool Keyboard::isVisible() { return visible; }

void Keyboard::setOnScreen(bool shown) { onScreen = shown; }

float Keyboard::height() {
    if (!onScreen) return 0;
    bool pad = Device::currentDevice().userInterfaceIdiom() == UserInterfaceIdiom::Pad;
    bool landscape = isLandscape(Application::sharedApplication().statusBarOrientation());
    if (pad) return landscape ? 352 : 264;
    return landscape ? 162 : 216;
}

graphics::Rect Keyboard::frame() { return frameFor(visible); }

void Keyboard::inputBecameFirstResponder() {
    downForTurn = false;
    change(true);
}

void Keyboard::inputResignedFirstResponder() {
    // During a switch the keyboard stays up, and the next input's change(true) then finds it
    // visible and posts nothing.
    if (switching != 0) return;
    downForTurn = false;
    change(false);
}

void Keyboard::interfaceWillTurn() {
    // A keyboard already down is left alone, so interfaceDidTurn will not raise it.
    if (!visible) return;
    // The hide uses the orientation before the turn, and the later show the one after it.
    change(false);
    downForTurn = true;
}

void Keyboard::interfaceDidTurn() {
    // The flag is cleared before the notifications go out. An input that resigned in between has
    // cleared it already, and the keyboard then stays down.
    if (std::exchange(downForTurn, false)) change(true);
}

Keyboard::SwitchGuard::SwitchGuard() { ++switching; }
Keyboard::SwitchGuard::~SwitchGuard() { --switching; }

graphics::Rect Keyboard::rectFromUserInfo(const foundation::Dictionary* userInfo, const char* key) {
    if (!userInfo) return {};
    auto s = foundation::cast<foundation::String>(userInfo->objectForKey(key));
    return s ? graphics::rectFromString(s->value()) : graphics::Rect{};
}

double Keyboard::durationFromUserInfo(const foundation::Dictionary* userInfo) {
    if (!userInfo) return 0;
    auto n = foundation::cast<foundation::Number>(userInfo->objectForKey(KeyboardAnimationDurationUserInfoKey));
    return n ? n->doubleValue() : 0;
}

void Keyboard::reset() {
    visible = false;
    switching = 0;
    downForTurn = false;
    // Drops a did notification whose timer is still pending.
    ++generation;
}

}  // namespace ui
