/*
 * Maps a value in a range to a thumb's place on a horizontal track, and back again. trackRect is
 * the base of the geometry: thumbRect turns the value into an x along it, drawing uses both, and
 * valueAt inverts the mapping for drags. A drag starts only on or near the thumb and changes the
 * value through setValue; the tracking methods, not setValue, send the actions.
 */
#include "platform/ui/Slider.h"

#include <algorithm>

#include "platform/graphics/Context.h"
#include "platform/ui/Touch.h"

namespace ui {

Slider::Slider(graphics::Rect frame) : Control(frame) {
    setOpaque(false);
    setContentMode(ViewContentModeRedraw);
}

void Slider::setValue(float value, bool) {
    value = std::clamp(value, minimum_, std::max(minimum_, maximum_));
    if (value == value_) return;
    value_ = value;
    setNeedsDisplay();
}

void Slider::setMinimumValue(float v) {
    minimum_ = v;
    // The bound set last wins and pushes the other: a minimum of 5 over a maximum of 1 makes both
    // 5. The clamp below needs them in order.
    if (maximum_ < minimum_) maximum_ = minimum_;
    value_ = std::clamp(value_, minimum_, maximum_);
    setNeedsDisplay();
}

void Slider::setMaximumValue(float v) {
    maximum_ = v;
    if (minimum_ > maximum_) minimum_ = maximum_;
    value_ = std::clamp(value_, minimum_, maximum_);
    setNeedsDisplay();
}

void Slider::setMinimumTrackTintColor(graphics::Color c) {
    minimumTint_ = c;
    setNeedsDisplay();
}
void Slider::setMaximumTrackTintColor(graphics::Color c) {
    maximumTint_ = c;
    setNeedsDisplay();
}
void Slider::setThumbTintColor(graphics::Color c) {
    thumbTint_ = c;
    setNeedsDisplay();
}

graphics::Rect Slider::trackRect() const {
    graphics::Rect b = bounds();
    // Half a thumb is left free at each end so the thumb stays within the bounds: 123 wide gives a
    // track 100 long starting at 11.5.
    return {b.minX() + thumbDiameter / 2, b.midY() - 4.5f, std::max(0.f, b.size.width - thumbDiameter), 9};
}

graphics::Rect Slider::thumbRect() const {
    graphics::Rect t = trackRect();
    float k = maximum_ > minimum_ ? (value_ - minimum_) / (maximum_ - minimum_) : 0;
    float x = t.minX() + k * t.size.width;
    return {x - thumbDiameter / 2, bounds().midY() - thumbDiameter / 2, thumbDiameter, thumbDiameter};
}

float Slider::valueAt(float x) const {
    graphics::Rect t = trackRect();
    // No travel to divide by.
    if (t.size.width <= 0) return minimum_;
    float k = std::clamp((x - t.minX()) / t.size.width, 0.f, 1.f);
    return minimum_ + k * (maximum_ - minimum_);
}

bool Slider::beginTrackingWithTouch(const Touch& touch, const Event&) {
    graphics::Point p = touch.locationInView(this);
    graphics::Rect thumb = thumbRect().inset(-10, -10);
    draggingThumb_ = thumb.contains(p);
    changedWhileDragging_ = false;
    // The finger's distance from the thumb's centre is kept through the drag, so the thumb does
    // not jump on the first move.
    grabOffset_ = p.x - thumbRect().midX();
    return draggingThumb_;
}

bool Slider::continueTrackingWithTouch(const Touch& touch, const Event&) {
    if (!draggingThumb_) return false;
    float v = valueAt(touch.locationInView(this).x - grabOffset_);
    if (v != value_) {
        setValue(v);
        changedWhileDragging_ = true;
        if (continuous_) sendActionsForControlEvents(ControlEventValueChanged);
    }
    return true;
}

void Slider::endTrackingWithTouch(const Touch*, const Event*) {
    // A value dragged away and back still counts as changed.
    if (draggingThumb_ && changedWhileDragging_ && !continuous_) sendActionsForControlEvents(ControlEventValueChanged);
    draggingThumb_ = false;
}

void Slider::drawRect(graphics::Context& context, graphics::Rect) {
    graphics::Rect t = trackRect();
    graphics::Rect thumb = thumbRect();
    context.setFillColor(maximumTint_);
    context.fillRect(t);
    context.setFillColor(isEnabled() ? minimumTint_ : minimumTint_.withAlpha(0.5f));
    context.fillRect({t.minX(), t.minY(), thumb.midX() - t.minX(), t.size.height});
    context.setFillColor(thumbTint_);
    context.fillEllipseInRect(thumb.inset(0.5f, 0.5f));
    context.setStrokeColor(graphics::Color::gray(0.5f));
    context.setLineWidth(1);
    context.strokeEllipseInRect(thumb.inset(0.5f, 0.5f));
}

}  // namespace ui
