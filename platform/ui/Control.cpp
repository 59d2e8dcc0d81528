/*
 * Turns the touches that reach a view into control events and passes them to the registered
 * targets and handlers. Each touch method brings the tracking and highlight state up to date first
 * and then sends its event, so an action sees the state that belongs to the touch. Whatever the
 * source of an event, it goes out through sendActionsForControlEvents, which matches its bits
 * against each entry. The touch methods and the send hold a shared pointer to the control, because
 * an action may drop the last other reference.
 */
#include "platform/ui/Control.h"

#include <algorithm>

#include "platform/ui/Event.h"
#include "platform/ui/Touch.h"

namespace ui {

Control::Control(graphics::Rect frame) : View(frame) {}

void Control::setEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    stateDidChange();
}

void Control::setSelected(bool selected) {
    if (selected_ == selected) return;
    selected_ = selected;
    stateDidChange();
}

void Control::setHighlighted(bool highlighted) {
    if (highlighted_ == highlighted) return;
    highlighted_ = highlighted;
    stateDidChange();
}

// The bits combine: a selected control under a finger gives 1 | 4 = 5. Normal is 0, what is left
// when no flag applies.
uint32_t Control::state() const {
    uint32_t s = ControlStateNormal;
    if (highlighted_) s |= ControlStateHighlighted;
    if (!enabled_) s |= ControlStateDisabled;
    if (selected_) s |= ControlStateSelected;
    return s;
}

void Control::addTarget(Responder* target, std::string action, uint32_t events) {
    if (action.empty() || events == 0) return;
    // The same target and action share one entry, so a single event never calls them twice. Adding
    // touch down (1) and later up inside (64) leaves one entry with 65.
    for (auto& t : targets_)
        if (!t.handler && t.target == target && t.action == action) {
            t.events |= events;
            return;
        }
    targets_.push_back({target, std::move(action), {}, events});
}

void Control::removeTarget(Responder* target, const std::string& action, uint32_t events) {
    for (auto& t : targets_) {
        // No target and no action: every pair, handlers too.
        const bool all = !target && action.empty();
        if (all || (!t.handler && (!target || t.target == target) && (action.empty() || t.action == action)))
            t.events &= ~events;
    }
    // An entry lives as long as one event is left: 65 without 64 stays as 1.
    std::erase_if(targets_, [](const Target& t) { return t.events == 0; });
}

void Control::addHandler(Handler handler, uint32_t events) {
    // Two std::function objects can't be compared, so handlers are never merged, and only the call
    // with neither target nor action removes them.
    if (handler && events) targets_.push_back({nullptr, {}, std::move(handler), events});
}

void Control::sendActionsForControlEvents(uint32_t events) {
    // Saves the copy below when nobody listens.
    if (std::none_of(targets_.begin(), targets_.end(), [&](const Target& t) { return t.events & events; })) return;
    auto self = weak_from_this().lock();
    auto targets = targets_;  // an action may change them
    for (auto& t : targets) {
        if (!(t.events & events)) continue;
        if (t.handler) t.handler(*this);
        else Responder::sendAction(t.action, t.target, this);
    }
}

bool Control::beginTrackingWithTouch(const Touch&, const Event&) { return true; }
bool Control::continueTrackingWithTouch(const Touch&, const Event&) { return true; }
void Control::endTrackingWithTouch(const Touch*, const Event*) {}
void Control::cancelTrackingWithEvent(const Event*) {}

View* Control::hitTest(graphics::Point point, const Event* event) {
    // Returning before the base call also keeps touches from the subviews.
    if (!enabled_) return nullptr;
    return View::hitTest(point, event);
}

bool Control::isInsideForTracking(graphics::Point point) const {
    // A negative inset grows the rectangle: a control 100 wide accepts x from -70 to about 170.
    return bounds().inset(-trackingSlop, -trackingSlop).contains(point);
}

void Control::touchesBegan(const TouchList& touches, const Event& event) {
    if (!enabled_ || touches.empty()) return;
    auto self = weak_from_this().lock();
    const Touch& touch = *touches.front();
    touchInside_ = true;
    tracking_ = beginTrackingWithTouch(touch, event);
    setHighlighted(true);
    uint32_t events = ControlEventTouchDown;
    // Both bits go out in one send, so an entry registered for both is called once.
    if (touch.tapCount() > 1) events |= ControlEventTouchDownRepeat;
    sendActionsForControlEvents(events);
}

void Control::touchesMoved(const TouchList& touches, const Event& event) {
    if (!enabled_ || touches.empty()) return;
    auto self = weak_from_this().lock();
    const Touch& touch = *touches.front();
    bool wasInside = touchInside_;
    touchInside_ = isInsideForTracking(touch.locationInView(this));
    setHighlighted(touchInside_);
    // Once this gives false, it is not asked again until a new touch begins. The drag events are
    // sent all the same.
    if (tracking_) tracking_ = continueTrackingWithTouch(touch, event);
    uint32_t events;
    // For a width of 100, moving from x 160 to 180 is an exit, on to 190 a drag outside, and back
    // to 150 an enter.
    if (touchInside_) events = wasInside ? ControlEventTouchDragInside : ControlEventTouchDragEnter;
    else events = wasInside ? ControlEventTouchDragExit : ControlEventTouchDragOutside;
    sendActionsForControlEvents(events);
}

void Control::touchesEnded(const TouchList& touches, const Event& event) {
    if (!enabled_ || touches.empty()) return;
    auto self = weak_from_this().lock();
    const Touch& touch = *touches.front();
    touchInside_ = isInsideForTracking(touch.locationInView(this));
    if (tracking_) endTrackingWithTouch(&touch, &event);
    tracking_ = false;
    setHighlighted(false);
    sendActionsForControlEvents(touchInside_ ? ControlEventTouchUpInside : ControlEventTouchUpOutside);
    // Cleared after the send, so an action can still ask where the touch ended.
    touchInside_ = false;
}

// Has no check for enabled_, so a control disabled during a touch still drops its tracking and
// highlight.
void Control::touchesCancelled(const TouchList&, const Event& event) {
    auto self = weak_from_this().lock();
    if (tracking_) cancelTrackingWithEvent(&event);
    tracking_ = false;
    touchInside_ = false;
    setHighlighted(false);
    sendActionsForControlEvents(ControlEventTouchCancel);
}

}  // namespace ui
