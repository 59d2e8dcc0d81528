/*
 * Routes touches, typed text, keys and edit actions into the key window's interface, and keeps the
 * state that goes with it: the windows, the life cycle state, the status bar and the orientation.
 * Keyboard input first works out which layer on the window holds the keys, then goes to the first
 * responder only if that layer lets it through. Life cycle calls are guarded by the current state,
 * so a call made in the wrong state does nothing, and each step tells the delegate before it posts
 * the notification. A change of orientation, whether set directly or derived from the device, ends
 * in one routine that tells controllers, relays out the windows and reports completion. Windows
 * are held weakly, so their owners decide how long they live.
 */
#include "platform/ui/Application.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Event.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Overlay.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Touch.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace ui {

namespace {

void post(const char* name) { foundation::NotificationCenter::defaultCenter().postNotificationName(name); }

// Each controller whose view is in the tree, parents before children, once.
void collectControllers(View& view, std::vector<ViewController*>& out) {
    if (ViewController* c = view.viewController(); c && std::find(out.begin(), out.end(), c) == out.end())
        out.push_back(c);
    for (auto& sub : view.subviews()) collectControllers(*sub, out);
}

}  // namespace

Application& Application::sharedApplication() {
    static Application application;
    return application;
}

// The strong references returned keep the windows alive while a caller loops over them, even if a
// callback drops the last outside owner. Expired entries are skipped here and erased later by
// setKeyWindow or removeWindow.
std::vector<std::shared_ptr<Window>> Application::windows() const {
    std::vector<std::shared_ptr<Window>> out;
    for (auto& w : windows_)
        if (auto window = w.lock()) out.push_back(window);
    return out;
}

// Making a window key also registers it. Null clears the key window but leaves the list alone, and
// a window already listed keeps its position.
void Application::setKeyWindow(const std::shared_ptr<Window>& window) {
    keyWindow_ = window;
    if (!window) return;
    std::erase_if(windows_, [](auto& w) { return w.expired(); });
    for (auto& w : windows_)
        if (w.lock() == window) return;
    windows_.push_back(window);
}

// An entry that no longer locks is dropped along with the one asked for, so this also works for a
// window whose last shared reference is already gone.
void Application::removeWindow(const Window* window) {
    std::erase_if(windows_, [&](auto& w) {
        auto locked = w.lock();
        return !locked || locked.get() == window;
    });
    if (keyWindow_.lock().get() == window) keyWindow_.reset();
}

void Application::sendEvent(const Event& event) {
    if (isIgnoringInteractionEvents()) {
        // Touches that began before keep their ends so views are not left tracking.
        bool anyNew = std::any_of(event.allTouches().begin(), event.allTouches().end(),
                                  [](auto& t) { return t->phase() == TouchPhase::Began; });
        if (anyNew) return;
    }
    // The distinct windows are gathered first, so a window with several touches receives the event
    // once.
    std::vector<Window*> windows;
    for (const auto& t : event.allTouches())
        if (t->window() && std::find(windows.begin(), windows.end(), t->window()) == windows.end())
            windows.push_back(t->window());
    for (Window* w : windows) {
        // Holds the window for the length of the call, as a touch handler may release its last
        // other reference.
        auto keep = w->weak_from_this().lock();
        w->sendEvent(event);
    }
}

bool Application::sendAction(std::string_view action, Responder* target, Responder* sender) {
    return Responder::sendAction(action, target, sender);
}

namespace {

// What holds the keys while it is up: the key window's top sheet or alert overlay, or its top
// presented screen, whichever lies above; and a popover above that, which shares them.
struct KeyLayer {
    // Null when no overlay holds the keys and no screen is presented; the first responder is then
    // limited only by the popover.
    View* view = nullptr;
    // Left null when an overlay holds the keys. pressKey uses that to tell an overlay from a
    // presented screen.
    ViewController* controller = nullptr;  // the presented screen's
    Overlay* popover = nullptr;
};

// The presented screen the window's own subview shows: the subview itself, or the sheet in it
// when it is a sheet's dimming view; null for any other.
ViewController* presentedIn(View& shown) {
    // A controller counts only if something presented it, so the window's root interface gives
    // null here and does not become a layer.
    if (ViewController* c = shown.viewController(); c && c->presentingViewController()) return c;
    for (const auto& sub : shown.subviews())
        if (ViewController* c = sub->viewController(); c && c->presentingViewController()) return c;
    return nullptr;
}

// Walks the window's subviews from the topmost down and stops at the first one that holds the
// keys. A popover met on the way is noted and the walk goes on beneath it. With subviews root,
// sheet, popover, the result has both the popover and the sheet; with root, popover, alert
// overlay, the walk ends at the alert and the popover is not reported.
KeyLayer keyLayer() {
    KeyLayer layer;
    auto window = Application::sharedApplication().keyWindow();
    if (!window) return layer;
    const auto subviews = window->subviews();
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it) {
        if ((*it)->isHidden()) continue;
        if (auto* overlay = dynamic_cast<Overlay*>(it->get())) {
            if (overlay->keys() == OverlayKeys::Hold) {
                layer.view = overlay;
                return layer;
            }
            // Only the first sharing overlay met, which is the topmost, is kept.
            if (overlay->keys() == OverlayKeys::Share && !layer.popover) layer.popover = overlay;
            continue;
        }
        if (ViewController* screen = presentedIn(**it)) {
            layer.view = screen->view();
            layer.controller = screen;
            return layer;
        }
    }
    return layer;
}

// False for null and for a responder that is not a view, such as a controller. While a layer holds
// the keys, a controller as first responder therefore gets none.
bool within(Responder* responder, View* view) {
    auto* v = dynamic_cast<View*>(responder);
    return v && view && (v == view || v->isDescendantOfView(view));
}

// The first responder lies under the popover (or where it points): the popover holds keys from it.
bool heldByPopover(Responder* first, const KeyLayer& layer) {
    auto* view = dynamic_cast<View*>(first);
    return layer.popover && view && !within(first, layer.popover) && layer.popover->shields(*view);
}

// A key offered to the top popover's list, when the first responder is not within the popover.
bool offerToPopover(Key key, const KeyLayer& layer) {
    return layer.popover && !within(Responder::firstResponder(), layer.popover) && layer.popover->offerKey(key);
}

}  // namespace

// The order of the tests matters. A responder inside the popover wins before the layer below is
// looked at, since the popover is not a descendant of that layer and would fail the last test. For
// a text field in the root interface with an alert overlay up, the overlay is the layer, the field
// lies outside it, and the result is null.
Responder* Application::keyResponder() const {
    Responder* first = Responder::firstResponder();
    if (!first) return nullptr;
    const KeyLayer layer = keyLayer();
    if (within(first, layer.popover)) return first;
    if (heldByPopover(first, layer)) return nullptr;
    if (!layer.view) return first;
    return within(first, layer.view) ? first : nullptr;
}

bool Application::insertText(const std::string& text) {
    // Return and space arrive as text but may also act on a popover's list, so they are offered
    // there as keys first. If the popover declines, or the first responder is inside it, they are
    // inserted like other text.
    if ((text == "\n" || text == " ") && offerToPopover(text == " " ? Key::Space : Key::Return, keyLayer())) return true;
    auto* input = dynamic_cast<KeyInput*>(keyResponder());
    if (!input) return false;
    input->insertText(text);
    return true;
}

bool Application::deleteBackward() {
    auto* input = dynamic_cast<KeyInput*>(keyResponder());
    if (!input) return false;
    input->deleteBackward();
    return true;
}

// The search for a target starts at the key responder, so an edit action cannot reach a field that
// is cut off by an overlay, sheet or popover. False when there is no target.
bool Application::sendEditAction(std::string_view action) {
    Responder* start = keyResponder();
    Responder* target = start ? start->targetForAction(action, nullptr) : nullptr;
    return target && target->performAction(action, nullptr);
}

namespace {

// A shown, enabled Cancel among the bar's items, or null.
BarButtonItem* cancelItem(NavigationItem& bar) {
    // Left items are tried before right ones. An item made with a plain title also matches if the
    // title equals the system's own Cancel text.
    for (const auto* items : {&bar.leftBarButtonItems(), &bar.rightBarButtonItems()})
        for (const auto& item : *items)
            if (item && item->isEnabled() &&
                (item->systemItem() == BarButtonSystemItem::Cancel ||
                 (!item->isSystemItem() && item->title() == BarButtonItem::systemTitle(BarButtonSystemItem::Cancel))))
                return item.get();
    return nullptr;
}

// The top presented form or page sheet closes through its bar's left button (Cancel, or Back
// within it) when it has one, else it is dismissed. Any other presented screen on top closes only
// through a Cancel of its bar.
bool closeTopSheet() {
    auto window = Application::sharedApplication().keyWindow();
    ViewController* top = window ? window->rootViewControllerPtr().get() : nullptr;
    while (top && top->presentedViewController()) top = top->presentedViewController();
    // With nothing presented, Escape is not used up here and goes on through pressKey as an
    // ordinary key.
    if (!top || !top->presentingViewController()) return false;
    ViewController* shown = top;
    // In a navigation controller the bar buttons belong to the screen on top of its stack, while
    // the style and the dismissal still belong to the presented controller itself.
    if (auto* navigation = dynamic_cast<NavigationController*>(top); navigation && navigation->topViewController())
        shown = navigation->topViewController();
    const ModalPresentationStyle style = top->modalPresentationStyle();
    if (style != ModalPresentationStyle::FormSheet && style != ModalPresentationStyle::PageSheet) {
        BarButtonItem* cancel = cancelItem(shown->navigationItem());
        if (cancel) cancel->trigger();
        // False without a Cancel, so a full screen presentation stays up and its responders still
        // get the Escape key.
        return cancel != nullptr;
    }
    // A disabled item or a spacer does not count as a left button, and the sheet is then
    // dismissed.
    if (auto item = shown->navigationItem().leftBarButtonItem(); item && item->isEnabled() && !item->isSpace()) {
        item->trigger();
        return true;
    }
    top->dismissViewControllerAnimated(true);
    return true;
}

}  // namespace

// A key is tried in a fixed order: Escape closing something, the popover's list, the text input,
// then the responder chain. The result tells whether anything used it; shift matters only to caret
// movement.
bool Application::pressKey(Key key, bool shift) {
    // Escape closes the top popover, sheet or menu as a tap outside it would, else the top
    // form or page sheet.
    if (key == Key::Escape && (Overlay::escapeTop() || closeTopSheet())) return true;
    const KeyLayer layer = keyLayer();
    if (offerToPopover(key, layer)) return true;
    Responder* start = keyResponder();
    if (auto* input = dynamic_cast<KeyInput*>(start)) {
        // Undo and redo end here whatever the input answers, so with nothing to undo they do not
        // travel up the chain to another handler.
        if (key == Key::Undo || key == Key::Redo) return input->undoTyping(key == Key::Redo);
        // A key the caret does not use falls through and climbs the chain from the input.
        if (input->moveCaret(key, shift)) return true;
    }
    if (!start) {
        // An input the popover covers keeps the keys from going on behind it.
        if (heldByPopover(Responder::firstResponder(), layer)) return false;
        // A view without a controller is an overlay holding the keys, so the key must not reach
        // the screens under it.
        if (layer.view && !layer.controller) return false;
        auto window = keyWindow();
        ViewController* top = layer.controller ? layer.controller : window ? window->topFullScreenController() : nullptr;
        // Descends through nested navigation controllers to the screen on top, so that it sees the
        // key before its containers. An empty navigation controller is itself the start.
        while (auto* navigation = dynamic_cast<NavigationController*>(top)) {
            if (!navigation->topViewController()) break;
            top = navigation->topViewController();
        }
        start = top;
        // Without a controller the window is the start; without a window the start stays null, the
        // loop below does not run and the key is reported unused.
        if (!start) start = window.get();
    }
    for (Responder* r = start; r; r = r->nextResponder())
        if (r->keyPressed(key)) return true;
    return false;
}

// Life cycle

void Application::finishLaunching() {
    if (launched_) return;
    launched_ = true;
    state_ = ApplicationState::Inactive;
    if (delegate_) delegate_->applicationDidFinishLaunching();
    post(ApplicationDidFinishLaunchingNotification);
    becomeActive();
}

// The delegate and observers are told while the state is still Active. The "will" steps change the
// state after the callbacks, the "did" steps before them.
void Application::resignActive() {
    if (state_ != ApplicationState::Active) return;
    if (delegate_) delegate_->applicationWillResignActive();
    post(ApplicationWillResignActiveNotification);
    state_ = ApplicationState::Inactive;
}

void Application::becomeActive() {
    if (state_ != ApplicationState::Inactive) return;
    state_ = ApplicationState::Active;
    if (delegate_) delegate_->applicationDidBecomeActive();
    post(ApplicationDidBecomeActiveNotification);
}

// An active application resigns first, so it passes through Inactive and its delegate hears both
// steps. A call while already in the background does nothing.
void Application::enterBackground() {
    if (state_ == ApplicationState::Active) resignActive();
    if (state_ != ApplicationState::Inactive) return;
    state_ = ApplicationState::Background;
    if (delegate_) delegate_->applicationDidEnterBackground();
    post(ApplicationDidEnterBackgroundNotification);
}

// Ends in Inactive; a separate becomeActive is needed to reach Active.
void Application::enterForeground() {
    if (state_ != ApplicationState::Background) return;
    if (delegate_) delegate_->applicationWillEnterForeground();
    post(ApplicationWillEnterForegroundNotification);
    state_ = ApplicationState::Inactive;
}

// An active application goes through resign and background before the final callback, so work
// saved in either of those steps is also done on quitting.
void Application::terminate() {
    if (!launched_) return;
    if (state_ != ApplicationState::Background) enterBackground();
    if (delegate_) delegate_->applicationWillTerminate();
    post(ApplicationWillTerminateNotification);
    launched_ = false;
}

// Runs the closure at once if there is no delegate or the delegate agrees, else keeps it for
// replyToApplicationShouldTerminate. The reply has to come after applicationShouldTerminate
// returns, because the closure is stored only then. While one request is held, further ones are
// ignored.
void Application::requestTermination(std::function<void()> quit) {
    if (heldQuit_ || !quit) return;
    if (!delegate_ || delegate_->applicationShouldTerminate()) {
        quit();
        return;
    }
    heldQuit_ = std::move(quit);
}

void Application::replyToApplicationShouldTerminate(bool terminate) {
    // The member is emptied before the closure runs, so a new request made from inside it is not
    // taken for a repeat. A moved-from function has no specified content, hence the explicit null.
    // A refusal drops the closure, and the user can ask again.
    auto quit = std::move(heldQuit_);
    heldQuit_ = nullptr;
    if (terminate && quit) quit();
}

void Application::receiveMemoryWarning() {
    if (delegate_) delegate_->applicationDidReceiveMemoryWarning();
    post(ApplicationDidReceiveMemoryWarningNotification);
    // The controllers are collected with strong references before any is called, since a handler
    // may release children or change the lists being walked. Each controller comes before its
    // children, and those before what it presents.
    std::vector<std::shared_ptr<ViewController>> controllers;
    std::function<void(const std::shared_ptr<ViewController>&)> add = [&](const std::shared_ptr<ViewController>& c) {
        if (!c) return;
        controllers.push_back(c);
        for (auto& child : c->childViewControllers()) add(child);
        if (c->presentedViewController()) add(c->presentedViewController()->shared_from_this());
    };
    for (auto& w : windows())
        if (auto root = w->rootViewControllerPtr()) add(root);
    for (auto& c : controllers) c->didReceiveMemoryWarning();
}

// Status bar and orientation

void Application::setStatusBarHidden(bool hidden, bool) {
    if (statusBarHidden_ == hidden) return;
    statusBarHidden_ = hidden;
    for (auto& w : windows()) w->layoutInterfaceViews();
}

// The frame is in the screen's fixed coordinates, which do not turn with the interface, so in
// landscape the bar is a tall strip along one side. On a 320 by 480 screen with a bar 20 high,
// LandscapeRight gives x 300, y 0, width 20, height 480. Empty when the bar is hidden.
graphics::Rect Application::statusBarFrame() const {
    if (statusBarHidden_) return {};
    graphics::Size s = Screen::mainScreen().bounds().size;
    const float h = statusBarHeight;
    switch (orientation_) {
        case InterfaceOrientation::Portrait: return {0, 0, s.width, h};
        case InterfaceOrientation::PortraitUpsideDown: return {0, s.height - h, s.width, h};
        case InterfaceOrientation::LandscapeLeft: return {0, 0, h, s.height};
        case InterfaceOrientation::LandscapeRight: return {s.width - h, 0, h, s.height};
    }
    return {};
}

// What the status bar leaves of the screen, in the same fixed coordinates. In the example of a 320
// by 480 screen and a bar of 20, LandscapeRight leaves 300 by 480 starting at x 0.
graphics::Rect Application::applicationFrame() const {
    graphics::Rect screen = Screen::mainScreen().bounds();
    graphics::Rect bar = statusBarFrame();
    if (bar.isEmpty()) return screen;
    switch (orientation_) {
        case InterfaceOrientation::Portrait: return {0, bar.size.height, screen.size.width, screen.size.height - bar.size.height};
        case InterfaceOrientation::PortraitUpsideDown: return {0, 0, screen.size.width, screen.size.height - bar.size.height};
        case InterfaceOrientation::LandscapeLeft: return {bar.size.width, 0, screen.size.width - bar.size.width, screen.size.height};
        case InterfaceOrientation::LandscapeRight: return {0, 0, screen.size.width - bar.size.width, screen.size.height};
    }
    return screen;
}

// The size as the turned interface sees it: in landscape the sides are swapped, so an application
// frame of 300 by 480 becomes 480 by 300.
graphics::Size Application::interfaceSize(bool withStatusBar) const {
    graphics::Size s = (withStatusBar ? Screen::mainScreen().bounds() : applicationFrame()).size;
    return isLandscape(orientation_) ? graphics::Size{s.height, s.width} : s;
}

// Angles are in radians. The two landscape cases turn a quarter in opposite directions, matching
// the opposite edges on which statusBarFrame puts the bar.
graphics::AffineTransform Application::interfaceTransform() const {
    switch (orientation_) {
        case InterfaceOrientation::Portrait: return {};
        case InterfaceOrientation::PortraitUpsideDown: return graphics::AffineTransform::makeRotation(static_cast<float>(M_PI));
        case InterfaceOrientation::LandscapeLeft: return graphics::AffineTransform::makeRotation(static_cast<float>(-M_PI_2));
        case InterfaceOrientation::LandscapeRight: return graphics::AffineTransform::makeRotation(static_cast<float>(M_PI_2));
    }
    return {};
}

// Turns without asking whether the top controller supports the orientation; a later
// updateInterfaceOrientation may turn the interface again.
void Application::setStatusBarOrientation(InterfaceOrientation orientation, bool animated) {
    if (orientation != orientation_) rotate(orientation, animated);
}

void Application::setDeviceOrientation(DeviceOrientation orientation, bool animated) {
    Device::currentDevice().setOrientation(orientation);
    updateInterfaceOrientation(animated);
}

// Picks the device's orientation if the top controller supports it, else keeps the current one if
// that is supported, else takes the first supported one of the list below. A portrait-only screen
// on a device held sideways stays in portrait; a landscape-only screen shown in portrait turns to
// LandscapeRight when the device gives no usable orientation.
void Application::updateInterfaceOrientation(bool animated) {
    auto window = keyWindow();
    ViewController* top = window ? window->topFullScreenController() : nullptr;
    uint32_t supported = top ? top->supportedInterfaceOrientations() : InterfaceOrientationMaskPortrait;
    // An empty mask would allow no orientation at all, so it is read as portrait only.
    if (supported == 0) supported = InterfaceOrientationMaskPortrait;
    InterfaceOrientation wanted = orientation_;
    InterfaceOrientation device;
    // The variable has no value until interfaceOrientationFor succeeds, so that call must stay to
    // the left of the mask test.
    if (interfaceOrientationFor(Device::currentDevice().orientation(), device) && (supported & maskOf(device)))
        wanted = device;
    else if (!(supported & maskOf(orientation_))) {
        for (auto o : {InterfaceOrientation::Portrait, InterfaceOrientation::LandscapeRight,
                       InterfaceOrientation::LandscapeLeft, InterfaceOrientation::PortraitUpsideDown})
            if (supported & maskOf(o)) {
                wanted = o;
                break;
            }
    }
    if (wanted != orientation_) rotate(wanted, animated);
}

// The order is what controllers rely on: they hear of the turn while the old orientation is still
// set, then the orientation changes, the windows are laid out for it, and the completion comes
// last, after the duration when animated. Controllers in all windows are told, not only those in
// the key window.
void Application::rotate(InterfaceOrientation to, bool animated) {
    InterfaceOrientation from = orientation_;
    double duration = animated ? 0.4 : 0;
    std::vector<ViewController*> controllers;
    auto windowList = windows();
    for (auto& w : windowList)
        for (auto& v : w->interfaceViews()) collectControllers(*v, controllers);
    // The callbacks may destroy controllers, and the completion may run much later, so weak
    // references replace the raw pointers before the first callback. One that has gone by then is
    // skipped.
    std::vector<std::weak_ptr<ViewController>> alive;
    for (auto* c : controllers) alive.push_back(c->weak_from_this());
    auto each = [&](auto&& f) {
        for (auto& weak : alive)
            if (auto c = weak.lock()) f(*c);
    };
    Keyboard::interfaceWillTurn();
    each([&](ViewController& c) { c.willRotateToInterfaceOrientation(to, duration); });
    orientation_ = to;
    auto relayout = [&] {
        for (auto& w : windowList) w->layoutInterfaceViews();
    };
    if (duration > 0) View::animate(duration, relayout);
    else View::performWithoutAnimation(relayout);
    each([&](ViewController& c) { c.willAnimateRotationToInterfaceOrientation(to, duration); });
    // Copies what it needs, because the timer runs it after this function has returned; the helper
    // above refers to locals and could not be used here.
    auto finish = [alive, from] {
        for (auto& weak : alive)
            if (auto c = weak.lock()) c->didRotateFromInterfaceOrientation(from);
        Keyboard::interfaceDidTurn();
    };
    if (duration > 0) foundation::RunLoop::main().addTimer(duration, 0, finish);
    else finish();
}

// Sends no callbacks or notifications, does no layout, and drops a held quit closure without
// running it. The state becomes Active although nothing is launched, so becomeActive does nothing
// until finishLaunching has set Inactive.
void Application::resetToDefaults() {
    windows_.clear();
    keyWindow_.reset();
    ignoring_ = 0;
    state_ = ApplicationState::Active;
    launched_ = false;
    statusBarHidden_ = false;
    orientation_ = InterfaceOrientation::Portrait;
    delegate_ = nullptr;
    heldQuit_ = nullptr;
}

}  // namespace ui
