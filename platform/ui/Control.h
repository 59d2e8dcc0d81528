#pragma once
// A view that tracks a touch and sends actions for control events: touch down, drags inside
// and outside with enter and exit, up inside or outside, cancel, value and editing changes.
// While tracking, "inside" means within 70 points of the bounds. Targets are responders named
// with an action string (nullptr: up the chain from the first responder) or handlers.
// Main thread only.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/View.h"

namespace ui {

enum ControlEvents : uint32_t {
    ControlEventTouchDown = 1 << 0,
    ControlEventTouchDownRepeat = 1 << 1,
    ControlEventTouchDragInside = 1 << 2,
    ControlEventTouchDragOutside = 1 << 3,
    ControlEventTouchDragEnter = 1 << 4,
    ControlEventTouchDragExit = 1 << 5,
    ControlEventTouchUpInside = 1 << 6,
    ControlEventTouchUpOutside = 1 << 7,
    ControlEventTouchCancel = 1 << 8,
    ControlEventValueChanged = 1 << 12,
    ControlEventEditingDidBegin = 1 << 16,
    ControlEventEditingChanged = 1 << 17,
    ControlEventEditingDidEnd = 1 << 18,
    ControlEventEditingDidEndOnExit = 1 << 19,
    ControlEventAllTouchEvents = 0x00000FFF,
    ControlEventAllEditingEvents = 0x000F0000,
    ControlEventAllEvents = 0xFFFFFFFF,
};

enum ControlState : uint32_t {
    ControlStateNormal = 0,
    ControlStateHighlighted = 1 << 0,
    ControlStateDisabled = 1 << 1,
    ControlStateSelected = 1 << 2,
};

class Control : public View {
public:
    using Handler = std::function<void(Control& sender)>;
    static constexpr float trackingSlop = 70;

    explicit Control(graphics::Rect frame = {});

    bool isEnabled() const { return enabled_; }
    virtual void setEnabled(bool enabled);
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted);
    uint32_t state() const;
    bool isTracking() const { return tracking_; }
    bool isTouchInside() const { return touchInside_; }

    void addTarget(Responder* target, std::string action, uint32_t events);
    // Removes the pairs with this target (any target when null) and this action (any when empty)
    // for those events; with neither, every pair, handlers included.
    void removeTarget(Responder* target, const std::string& action, uint32_t events);
    void addHandler(Handler handler, uint32_t events);
    void sendActionsForControlEvents(uint32_t events);

    // Tracking, called from the touch methods; return NO to stop tracking.
    virtual bool beginTrackingWithTouch(const Touch& touch, const Event& event);
    virtual bool continueTrackingWithTouch(const Touch& touch, const Event& event);
    virtual void endTrackingWithTouch(const Touch* touch, const Event* event);
    virtual void cancelTrackingWithEvent(const Event* event);

    View* hitTest(graphics::Point point, const Event* event) override;
    void touchesBegan(const TouchList& touches, const Event& event) override;
    void touchesMoved(const TouchList& touches, const Event& event) override;
    void touchesEnded(const TouchList& touches, const Event& event) override;
    void touchesCancelled(const TouchList& touches, const Event& event) override;

protected:
    // The state changed: redraw.
    virtual void stateDidChange() { setNeedsDisplay(); }
    bool isInsideForTracking(graphics::Point point) const;

private:
    struct Target {
        Responder* target;
        std::string action;
        Handler handler;
        uint32_t events;
    };
    std::vector<Target> targets_;
    bool enabled_ = true;
    bool selected_ = false;
    bool highlighted_ = false;
    bool tracking_ = false;
    bool touchInside_ = false;
};

}  // namespace ui
