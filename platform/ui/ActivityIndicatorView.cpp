#include "platform/ui/ActivityIndicatorView.h"

#include <cmath>

#include "platform/graphics/Context.h"

namespace ui {

ActivityIndicatorView::ActivityIndicatorView(ActivityIndicatorViewStyle style)
    : View(style == ActivityIndicatorViewStyle::WhiteLarge ? graphics::Rect(0, 0, 37, 37) : graphics::Rect(0, 0, 20, 20)),
      style_(style) {
    setOpaque(false);
    setUserInteractionEnabled(false);
    setHidden(true);
}

void ActivityIndicatorView::startAnimating() {
    animating_ = true;
    setHidden(false);
}

void ActivityIndicatorView::stopAnimating() {
    animating_ = false;
    if (hidesWhenStopped_) setHidden(true);
}

void ActivityIndicatorView::setHidesWhenStopped(bool v) {
    hidesWhenStopped_ = v;
    setHidden(v && !animating_);
}

void ActivityIndicatorView::setColor(std::optional<graphics::Color> color) {
    color_ = color;
    setNeedsDisplay();
}

// Twelve spokes fading round the circle.
void ActivityIndicatorView::drawRect(graphics::Context& context, graphics::Rect) {
    graphics::Rect b = bounds();
    float radius = std::min(b.width(), b.height()) / 2;
    const graphics::Color base =
        color_ ? *color_ : graphics::Color::gray(style_ == ActivityIndicatorViewStyle::Gray ? 0.5f : 1.0f);
    context.setLineWidth(radius / 5);
    context.setLineCap(graphics::LineCap::Round);
    for (int i = 0; i < 12; ++i) {
        float angle = static_cast<float>(i) * static_cast<float>(M_PI) / 6;
        float c = std::cos(angle), s = std::sin(angle);
        context.setStrokeColor(base.withAlpha(base.alpha() * (0.25f + 0.75f * static_cast<float>(i) / 11)));
        context.beginPath();
        context.moveToPoint(b.midX() + c * radius * 0.5f, b.midY() + s * radius * 0.5f);
        context.addLineToPoint(b.midX() + c * radius * 0.9f, b.midY() + s * radius * 0.9f);
        context.strokePath();
    }
}

}  // namespace ui
