/*
 * Draws the delegate's rectangles into one bitmap and shows it in an image view that stretches
 * with this view. Nothing is redrawn by itself: after a change of delegate, rectangles or size,
 * refresh has to be called.
 */
#include "pageview/selection/ZELHitView.h"

#include <algorithm>

#include "platform/graphics/Context.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

ZELHitView::ZELHitView(graphics::Rect frame)
    : ui::View(frame), imageView_(std::make_shared<ui::ImageView>(graphics::Rect({0, 0}, frame.size))) {
    setOpaque(false);
    imageView_->setContentMode(ui::ViewContentModeScaleToFill);
    imageView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    addSubview(imageView_);
}

void ZELHitView::refresh() {
    const int count = delegate_ ? delegate_->numberOfRectInHitView(*this) : 0;
    if (count < 1) {
        imageView_->setImage(nullptr);
        return;
    }
    const graphics::Color color = delegate_->hitColorInHitView(*this).value_or(defaultColor());
    const graphics::Size full = delegate_->originalSizeHitView(*this);
    // One factor for both directions keeps the proportions: a full width of 2000 in a view 500
    // wide gives 4. It stays at 1 for smaller sizes and for a view without width.
    const float k = bounds().width() > 0 ? std::max(1.0f, full.width / bounds().width()) : 1.0f;
    const float scale = window() ? window()->screen().scale() : ui::Screen::mainScreen().scale();
    auto context = graphics::Context::makeBitmap({full.width / k, full.height / k}, scale, true);
    if (!context) {
        imageView_->setImage(nullptr);
        return;
    }
    // Lets the rectangles be filled in full-size coordinates.
    context->scaleCTM(1 / k, 1 / k);
    context->setFillColor(color);
    for (int i = 0; i < count; ++i) context->fillRect(delegate_->hitView(*this, i));
    imageView_->setImage(context->makeImage());
}
