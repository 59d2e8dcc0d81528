/*
 * Draws a two-state control of fixed size and changes it when a touch lifts. The start of a touch
 * only records its x, which the end compares with its own to tell a tap from a drag. Setting the
 * state from code redraws without sending an action.
 */
#include "platform/ui/Switch.h"

#include <cmath>

#include "platform/graphics/Context.h"
#include "platform/ui/Touch.h"

namespace ui {

// The size is replaced here too, because the base constructor cannot reach this class's setFrame
// override.
Switch::Switch(graphics::Rect frame) : Control({frame.origin, size}) {
    setOpaque(false);
    setContentMode(ViewContentModeRedraw);
}

// The switch keeps its own size, as the platform's does.
void Switch::setFrame(graphics::Rect frame) { Control::setFrame({frame.origin, size}); }

void Switch::setOn(bool on, bool) {
    if (on_ == on) return;
    on_ = on;
    setNeedsDisplay();
}

void Switch::setOnTintColor(graphics::Color color) {
    onTint_ = color;
    setNeedsDisplay();
}

bool Switch::beginTrackingWithTouch(const Touch& touch, const Event&) {
    startX_ = touch.locationInView(this).x;
    return true;
}

void Switch::endTrackingWithTouch(const Touch* touch, const Event*) {
    if (!touch) return;
    graphics::Point p = touch->locationInView(this);
    bool inside = isInsideForTracking(p);
    // A tap flips it; a drag sets it by the side it ends on.
    bool newOn = !on_;
    // The middle is 39.5 when the bounds start at 0: a drag from 20 to 60 means on, one from 60 to
    // 20 off.
    if (inside && std::abs(p.x - startX_) > 10) newOn = p.x > bounds().midX();
    if (!inside || newOn == on_) return;
    setOn(newOn);
    sendActionsForControlEvents(ControlEventValueChanged);
}

void Switch::drawRect(graphics::Context& context, graphics::Rect) {
    graphics::Rect b = bounds().inset(0.5f, 0.5f);
    float r = b.size.height / 2;
    context.beginPath();
    context.addArc(b.minX() + r, b.midY(), r, static_cast<float>(M_PI_2), static_cast<float>(1.5 * M_PI), false);
    context.addArc(b.maxX() - r, b.midY(), r, static_cast<float>(-M_PI_2), static_cast<float>(M_PI_2), false);
    context.closePath();
    context.setFillColor(on_ ? onTint_ : graphics::Color::gray(0.93f));
    context.setStrokeColor(graphics::Color::gray(0.6f));
    context.drawPath(graphics::PathDrawingMode::FillStroke);
    float d = b.size.height - 2;
    // With the inset bounds 26 high the knob is 24 wide and starts at 53.5 when on, 1.5 when off.
    float x = on_ ? b.maxX() - d - 1 : b.minX() + 1;
    context.setFillColor(isHighlighted() ? graphics::Color::gray(0.85f) : graphics::Color::white());
    context.fillEllipseInRect({x, b.minY() + 1, d, d});
    context.strokeEllipseInRect({x, b.minY() + 1, d, d});
}

}  // namespace ui
