/*
 * Paints a flat two-colour bar from a stored progress value and two tints, and asks for a redraw
 * whenever one of them changes.
 */
#include "platform/ui/ProgressView.h"

#include <algorithm>

#include "platform/graphics/Context.h"

namespace ui {

ProgressView::ProgressView(ProgressViewStyle style) : View({0, 0, 150, 9}), style_(style) {
    setOpaque(false);
    setContentMode(ViewContentModeRedraw);
}

void ProgressView::setProgress(float progress, bool) {
    // Input outside 0 to 1 lands on the nearer end, so 1.4 is stored as 1 and the fill ends at the
    // right edge.
    progress = std::clamp(progress, 0.f, 1.f);
    if (progress == progress_) return;
    progress_ = progress;
    setNeedsDisplay();
}

void ProgressView::setProgressViewStyle(ProgressViewStyle style) {
    style_ = style;
    setNeedsDisplay();
}

void ProgressView::setProgressTintColor(graphics::Color c) {
    progressTint_ = c;
    setNeedsDisplay();
}

void ProgressView::setTrackTintColor(graphics::Color c) {
    trackTint_ = c;
    setNeedsDisplay();
}

void ProgressView::drawRect(graphics::Context& context, graphics::Rect) {
    graphics::Rect b = bounds();
    context.setFillColor(trackTint_);
    // The track goes first because the fill is painted over it: at 0.5, a 150-point bar gets a
    // 75-point fill.
    context.fillRect(b);
    context.setFillColor(progressTint_);
    context.fillRect({b.minX(), b.minY(), b.size.width * progress_, b.size.height});
}

}  // namespace ui
