/*
 * Feeds a window scripted input in place of a real platform: touches, wheel motion, keys and
 * application state changes, all handed to the shared Application. A touch is kept by finger
 * number from its down until its up or cancel, and each change to it goes out as an Event stamped
 * from the main run loop's clock. The tap, press, drag and pinch helpers are built from those
 * downs, moves and ups with advance() between them, so that time passes and the loop can act.
 * Wheel zooming works as a pinch whose two fingers stay down between calls until a timer lifts
 * them.
 */
#include "platform/ui/HeadlessHost.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Application.h"
#include "platform/ui/Event.h"
#include "platform/ui/Overlay.h"
#include "platform/ui/PinchGestureRecognizer.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/Touch.h"
#include "platform/ui/Window.h"

namespace ui {

namespace {
double now() { return foundation::RunLoop::main().now(); }
}  // namespace

// The window must not be null, as it is used at once.
HeadlessHost::HeadlessHost(std::shared_ptr<Window> window) : window_(std::move(window)) {
    window_->makeKeyAndVisible();
}

// The timer goes first because its callback holds this. The finger numbers are copied out because
// touchCancel erases from the map, which would break a loop running over it.
HeadlessHost::~HeadlessHost() {
    if (wheelTimer_) foundation::RunLoop::main().removeTimer(wheelTimer_);
    std::vector<int> fingers;
    for (auto& [finger, touch] : touches_) fingers.push_back(finger);
    for (int f : fingers) touchCancel(f);
}

void HeadlessHost::useManualClock() { foundation::RunLoop::main().setManualClock(true); }

void HeadlessHost::advance(double seconds) {
    auto& loop = foundation::RunLoop::main();
    if (loop.usesManualClock()) {
        loop.advanceClock(seconds);
        return;
    }
    // On the real clock the loop itself is run until the time has passed, so its work goes on
    // meanwhile.
    double end = loop.now() + seconds;
    loop.runUntil([&] { return loop.now() >= end; }, seconds + 1);
}

// A negative time means the clock's present time. A given time is never let fall before the last
// event: after an event at 5.0, a given 4.8 becomes 5.0.
double HeadlessHost::eventTime(double time) const {
    return time < 0 ? now() : std::max(time, lastEventTime_);
}

void HeadlessHost::send(const std::vector<std::shared_ptr<Touch>>& touches, double time) {
    lastEventTime_ = time;
    Event event(time, touches);
    Application::sharedApplication().sendEvent(event);
}

// All the points go down in one event. A pointer, when given, becomes the hit location of every
// touch, while the touches keep their own points.
std::vector<int> HeadlessHost::touchesDown(const std::vector<graphics::Point>& points, double time,
                                           std::optional<graphics::Point> pointer) {
    std::vector<int> fingers;
    std::vector<std::shared_ptr<Touch>> touches;
    double t = eventTime(time);
    for (graphics::Point p : points) {
        bool nearLast = std::hypot(p.x - lastTapPoint_.x, p.y - lastTapPoint_.y) <= TapGestureRecognizer::allowableTapDistance;
        // A down soon after the last lift and close to it carries the series on, so a third quick
        // tap counts 3; otherwise the count starts again at 1. A negative last time means nothing
        // has been lifted yet.
        int count = (lastTapTime_ >= 0 && t - lastTapTime_ <= TapGestureRecognizer::maximumTapInterval && nearLast)
                        ? lastTapCount_ + 1
                        : 1;
        auto touch = std::make_shared<Touch>(window_.get(), p, t, count);
        if (pointer) touch->setHitLocation(*pointer);
        int finger = nextFinger_++;
        touches_[finger] = touch;
        fingers.push_back(finger);
        touches.push_back(touch);
    }
    send(touches, t);
    return fingers;
}

int HeadlessHost::touchDown(graphics::Point point) { return touchesDown({point}).front(); }

void HeadlessHost::touchesMove(const std::vector<int>& fingers, const std::vector<graphics::Point>& points,
                               double time) {
    std::vector<std::shared_ptr<Touch>> touches;
    double t = eventTime(time);
    // Fingers and points are paired by position and any surplus is ignored. Unknown or already
    // lifted fingers are skipped, and if none is left no event is sent.
    for (size_t i = 0; i < fingers.size() && i < points.size(); ++i) {
        auto it = touches_.find(fingers[i]);
        if (it == touches_.end()) continue;
        it->second->update(TouchPhase::Moved, points[i], t);
        touches.push_back(it->second);
    }
    if (!touches.empty()) send(touches, t);
}

void HeadlessHost::touchMove(int finger, graphics::Point point) { touchesMove({finger}, {point}); }

void HeadlessHost::touchesUp(const std::vector<int>& fingers, double time) {
    std::vector<std::shared_ptr<Touch>> touches;
    double t = eventTime(time);
    for (int f : fingers) {
        auto it = touches_.find(f);
        if (it == touches_.end()) continue;
        // A finger lifts where it last was, so a move must come first to end elsewhere.
        it->second->update(TouchPhase::Ended, it->second->locationInWindow(), t);
        touches.push_back(it->second);
        lastTapPoint_ = it->second->locationInWindow();
        lastTapTime_ = t;
        lastTapCount_ = it->second->tapCount();
        // The touch leaves the map before the event is sent; the local list keeps it alive, and a
        // number given twice is skipped the second time.
        touches_.erase(it);
    }
    if (!touches.empty()) send(touches, t);
}

void HeadlessHost::touchUp(int finger) { touchesUp({finger}); }

// Unlike a lift, a cancel leaves the last tap's place, time and count alone, so it does not feed a
// multiple tap.
void HeadlessHost::touchCancel(int finger) {
    auto it = touches_.find(finger);
    if (it == touches_.end()) return;
    auto touch = it->second;
    touches_.erase(it);
    double t = eventTime(-1);
    touch->update(TouchPhase::Cancelled, touch->locationInWindow(), t);
    send({touch}, t);
}

// Time passes only within and between taps, not after the last one.
void HeadlessHost::tap(graphics::Point point, int taps) {
    for (int i = 0; i < taps; ++i) {
        if (i > 0) advance(0.1);
        int f = touchDown(point);
        advance(0.05);
        touchUp(f);
    }
}

void HeadlessHost::longPress(graphics::Point point, double seconds) {
    int f = touchDown(point);
    advance(seconds);
    touchUp(f);
}

int HeadlessHost::drag(graphics::Point from, graphics::Point to, double seconds, int steps, bool lift) {
    int f = touchDown(from);
    // At least one step, so the divisions below are sound. From x 0 to 100 in 4 steps, the moves
    // land on 25, 50, 75 and 100.
    steps = std::max(1, steps);
    for (int i = 1; i <= steps; ++i) {
        advance(seconds / steps);
        float k = static_cast<float>(i) / static_cast<float>(steps);
        touchMove(f, {from.x + (to.x - from.x) * k, from.y + (to.y - from.y) * k});
    }
    // Without the lift the finger stays down, and the returned number lets the caller go on with
    // it.
    if (lift) touchUp(f);
    return f;
}

void HeadlessHost::pinch(graphics::Point centre, float startDistance, float endDistance, double seconds, int steps) {
    auto fingers = touchesDown({{centre.x - startDistance / 2, centre.y}, {centre.x + startDistance / 2, centre.y}});
    steps = std::max(1, steps);
    for (int i = 1; i <= steps; ++i) {
        advance(seconds / steps);
        // The span changes evenly: from 100 to 200 in 2 steps it is 150, then 200, half on each
        // side of the centre.
        float d = startDistance + (endDistance - startDistance) * static_cast<float>(i) / static_cast<float>(steps);
        touchesMove(fingers, {{centre.x - d / 2, centre.y}, {centre.x + d / 2, centre.y}});
    }
    touchesUp(fingers);
}

// Goes from the view hit up through its superviews until a scroll view takes the motion; false
// means none did.
bool HeadlessHost::scrollWheel(graphics::Point point, float dx, float dy) {
    for (View* v = window_->hitTest(point, nullptr); v; v = v->superview()) {
        auto* scroll = dynamic_cast<ScrollView*>(v);
        if (!scroll || !scroll->isScrollEnabled()) continue;
        graphics::Rect b = scroll->bounds();
        graphics::Size content = scroll->contentSize();
        EdgeInsets inset = scroll->contentInset();
        float minX = -inset.left, minY = -inset.top;
        // Content smaller than the view would put the maximum below the minimum, so it is raised
        // to it and that axis stays put. With no insets, content 1000 wide in a view of 400 gives
        // 0 to 600.
        float maxX = std::max(minX, content.width + inset.right - b.size.width);
        float maxY = std::max(minY, content.height + inset.bottom - b.size.height);
        // The motion as the scroll view sees it (it may be turned).
        graphics::Point from = scroll->convertPointFromView(point, nullptr);
        graphics::Point to = scroll->convertPointFromView({point.x + dx, point.y + dy}, nullptr);
        if (scroll->isPagingEnabled()) {
            if (pagingWheelView_ != scroll) pagingWheel_ = {};
            pagingWheelView_ = scroll;
            // A turn back the other way starts afresh.
            if (pagingWheel_.x * (to.x - from.x) < 0 || pagingWheel_.y * (to.y - from.y) < 0) pagingWheel_ = {};
            pagingWheel_ = {pagingWheel_.x + to.x - from.x, pagingWheel_.y + to.y - from.y};
            // Small motions add up until one axis reaches the step; until then the wheel counts as
            // taken though nothing moves.
            if (std::max(std::abs(pagingWheel_.x), std::abs(pagingWheel_.y)) < pagingWheelStep) return true;
            // The sum is emptied before the turn, so no excess carries over. If the page does not
            // turn, the superviews get this call's motion.
            const graphics::Point motion = std::exchange(pagingWheel_, {});
            if (scroll->turnPageByWheel(motion)) return true;
            continue;
        }
        graphics::Point offset{std::clamp(b.origin.x + to.x - from.x, minX, maxX),
                               std::clamp(b.origin.y + to.y - from.y, minY, maxY)};
        // Already at its limit, so an enclosing scroll view may take the motion.
        if (offset == b.origin) continue;
        scroll->setContentOffset(offset, false);
        scroll->flashScrollIndicators();
        return true;
    }
    return false;
}

void HeadlessHost::zoomWheel(graphics::Point point, float factor) {
    // Written this way round to refuse NaN along with zero and negative factors.
    if (!(factor > 0)) return;
    auto& loop = foundation::RunLoop::main();
    auto place = [&](float span) {
        return std::vector<graphics::Point>{{wheelCentre_.x - span / 2, wheelCentre_.y},
                                            {wheelCentre_.x + span / 2, wheelCentre_.y}};
    };
    // Only the first step of a series puts the fingers down; later ones move the same pair about
    // the first centre, whatever their point.
    const bool fresh = wheelFingers_.empty();
    if (fresh) {
        wheelCentre_ = point;
        wheelSpan_ = pinchWheelSpan;
        wheelFingers_ = touchesDown(place(wheelSpan_), -1, wheelCentre_);
    }
    // Factors multiply up over the series: two steps of 1.5 make 2.25 times the starting span,
    // within these bounds.
    wheelSpan_ = std::clamp(wheelSpan_ * factor, 2.0f, 20000.0f);
    // A step smaller than the pinch's threshold would not begin it: the fingers first go past
    // the threshold, then to the step's span, in one turn, so the zoom lands on the one step.
    if (fresh && std::fabs(wheelSpan_ - pinchWheelSpan) <= PinchGestureRecognizer::hysteresis) {
        const float past = pinchWheelSpan + (factor >= 1 ? 2 : -2) * PinchGestureRecognizer::hysteresis;
        touchesMove(wheelFingers_, place(past));
    }
    touchesMove(wheelFingers_, place(wheelSpan_));
    // Each step restarts the pause, so the fingers lift only after the steps stop.
    if (wheelTimer_) loop.removeTimer(wheelTimer_);
    wheelTimer_ = loop.addTimer(pinchWheelPause, 0, [this] {
        wheelTimer_ = 0;
        // The member list is emptied before the lift is sent, so a zoom step made while it is
        // handled starts a new pair.
        auto fingers = std::move(wheelFingers_);
        wheelFingers_.clear();
        touchesUp(fingers);
    });
}

bool HeadlessHost::typeText(const std::string& text) { return Application::sharedApplication().insertText(text); }

bool HeadlessHost::pressKey(EditKey key) {
    auto& app = Application::sharedApplication();
    auto edit = [&app](const char* action) { return app.sendEditAction(action); };
    switch (key) {
        case EditKey::Backspace: return app.deleteBackward();
        // An overlay gets Return only when the application did not take the newline.
        case EditKey::Return: return app.insertText("\n") || Overlay::returnTop();
        case EditKey::Cut: return edit("cut:");
        case EditKey::Copy: return edit("copy:");
        case EditKey::Paste: return edit("paste:");
        case EditKey::SelectAll: return edit("selectAll:");
    }
    return false;
}

bool HeadlessHost::pressKey(Key key, bool shift) { return Application::sharedApplication().pressKey(key, shift); }

void HeadlessHost::launch() { Application::sharedApplication().finishLaunching(); }

void HeadlessHost::focusGained() { Application::sharedApplication().becomeActive(); }

void HeadlessHost::focusLost() { Application::sharedApplication().resignActive(); }

void HeadlessHost::minimized() { Application::sharedApplication().enterBackground(); }

void HeadlessHost::restored() { Application::sharedApplication().enterForeground(); }

void HeadlessHost::closed() { Application::sharedApplication().terminate(); }

std::shared_ptr<graphics::Image> HeadlessHost::render(float scale) const { return window_->renderToImage(scale); }

}  // namespace ui
