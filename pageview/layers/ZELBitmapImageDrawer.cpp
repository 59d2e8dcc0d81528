#include "pageview/layers/ZELBitmapImageDrawer.h"

#include <algorithm>
#include <cmath>

#include <cairo.h>

#include "platform/graphics/Context.h"

void ZELBitmapImageDrawer::setSize(graphics::Size imageSize, float scale, const graphics::AffineTransform& overlayCTM) {
    imageSize_ = imageSize;
    scaleFactor_ = scale;
    overlayCTM_ = overlayCTM;
}

bool ZELBitmapImageDrawer::sharesPixelsOfOverlay() const {
    const auto& image = *overlayImage_;
    const bool integral = imageSize_.width == std::floor(imageSize_.width) &&
                          imageSize_.height == std::floor(imageSize_.height);
    return integral && image.orientation() == graphics::ImageOrientation::Up &&
           image.pixelWidth() == int(std::ceil(double(imageSize_.width) * scaleFactor_)) &&
           image.pixelHeight() == int(std::ceil(double(imageSize_.height) * scaleFactor_));
}

void ZELBitmapImageDrawer::paint(graphics::Context& context) const {
    context.saveGState();
    if (overlayImage_) context.drawImageTopDown(graphics::Rect({0, 0}, imageSize_).integral(), *overlayImage_);
    context.concatCTM(overlayCTM_);
    for (const auto& drawable : drawables_)
        if (drawable) drawable->drawInContext(context);
    context.restoreGState();
}

void ZELBitmapImageDrawer::draw() {
    context_.reset();
    // Nothing to paint: no picture, rather than a transparent one the size of the tile.
    const bool nothing = std::none_of(drawables_.begin(), drawables_.end(), [](const auto& d) { return d != nullptr; });
    if (!overlayImage_ && nothing) {
        cacheImage_.reset();
        return;
    }
    // Only the background, pixel for pixel: its own picture, shared rather than copied.
    if (nothing && sharesPixelsOfOverlay()) {
        cacheImage_ = overlayImage_;
        return;
    }
    auto context = graphics::Context::makeBitmap(imageSize_, scaleFactor_, true);
    if (!context) {
        cacheImage_.reset();
        return;
    }
    paint(*context);
    cacheImage_ = context->shareImage();
    context_ = std::move(context);
}

bool ZELBitmapImageDrawer::redrawPixels(graphics::Rect pixels, bool inPlace) {
    if (!cacheImage_) return false;
    if (!inPlace || !context_) {
        auto copy = graphics::Context::makeBitmap(imageSize_, scaleFactor_, true);
        if (!copy) return false;
        cairo_t* cr = copy->cairoContext();
        cairo_save(cr);
        cairo_identity_matrix(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(cr, cacheImage_->cairoSurface(), 0, 0);
        cairo_paint(cr);
        cairo_restore(cr);
        context_ = std::move(copy);
        cacheImage_ = context_->shareImage();
    }
    cairo_t* cr = context_->cairoContext();
    cairo_save(cr);
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    cairo_identity_matrix(cr);
    cairo_new_path(cr);
    cairo_rectangle(cr, pixels.minX(), pixels.minY(), pixels.width(), pixels.height());
    cairo_clip(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_set_matrix(cr, &m);
    paint(*context_);
    cairo_restore(cr);
    cairo_surface_flush(cairo_get_target(cr));
    return true;
}
