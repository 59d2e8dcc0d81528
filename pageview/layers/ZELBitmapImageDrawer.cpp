/*
 * Composes a picture from an optional background image and a list of drawables, either whole or as
 * a small piece to lay over the background. draw() and drawOverInk() both end in paint(), which
 * puts the background down first and the drawables over it through the overlay transform.
 * inkRect() plays the same drawables into a cairo recording to learn how large a piece must be.
 * The bitmap behind the last painting stays in context_, so that redrawPixels() can later repaint
 * part of it in place.
 */
#include "pageview/layers/ZELBitmapImageDrawer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <cairo.h>

#include "platform/graphics/Context.h"

void ZELBitmapImageDrawer::setSize(graphics::Size imageSize, float scale, const graphics::AffineTransform& overlayCTM) {
    imageSize_ = imageSize;
    scaleFactor_ = scale;
    overlayCTM_ = overlayCTM;
}

namespace {

// Whether a size in points at a scale covers whole pixels.
bool wholePixels(graphics::Size size, float scale) {
    // The tolerance absorbs float error: 100.5 points at scale 2 are 201 pixels and pass, while
    // 100.3 points give 200.6 and do not.
    const double w = double(size.width) * scale, h = double(size.height) * scale;
    return std::fabs(w - std::round(w)) < 1e-3 && std::fabs(h - std::round(h)) < 1e-3;
}

}  // namespace

void ZELBitmapImageDrawer::copyPixels(graphics::Context& context, const graphics::Image& image, double x, double y) {
    cairo_t* cr = context.cairoContext();
    cairo_save(cr);
    // With the identity matrix x and y are device pixels, so a translation set by the caller does
    // not move the copy; its clip still applies. SOURCE replaces alpha as well, where OVER would
    // blend a translucent image with the old pixels.
    cairo_identity_matrix(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, image.cairoSurface(), x, y);
    cairo_new_path(cr);
    cairo_rectangle(cr, x, y, image.pixelWidth(), image.pixelHeight());
    cairo_fill(cr);
    cairo_restore(cr);
}

bool ZELBitmapImageDrawer::sharesPixelsOfOverlay() const {
    if (!overlayImage_ || overlayImage_->orientation() != graphics::ImageOrientation::Up) return false;
    const auto [width, height] = graphics::Context::bitmapPixels(imageSize_, scaleFactor_);
    const bool integral = imageSize_.width == std::floor(imageSize_.width) &&
                          imageSize_.height == std::floor(imageSize_.height);
    return (integral || wholePixels(imageSize_, scaleFactor_)) &&
           overlayImage_->pixelWidth() == width && overlayImage_->pixelHeight() == height;
}

void ZELBitmapImageDrawer::paint(graphics::Context& context, graphics::Point origin) const {
    context.saveGState();
    const auto [width, height] = graphics::Context::bitmapPixels(imageSize_, scaleFactor_);
    // For a piece at pixel (40, 20) the background is copied to (-40, -20), so that its pixel (40,
    // 20) lands on the bitmap's first.
    if (overlayImage_ && overlayImage_->orientation() == graphics::ImageOrientation::Up &&
        overlayImage_->pixelWidth() == width && overlayImage_->pixelHeight() == height) {
        // The background has the picture's pixels: copied pixel for pixel (within any clip), not
        // stretched to whole points.
        copyPixels(context, *overlayImage_, -origin.x, -origin.y);
    } else if (overlayImage_) {
        context.drawImageTopDown(graphics::Rect({0, 0}, imageSize_).integral(), *overlayImage_);
    }
    // Comes after the background, which lies in the picture's own space; the transform is for the
    // drawables alone.
    context.concatCTM(overlayCTM_);
    for (const auto& drawable : drawables_)
        if (drawable) drawable->drawInContext(context);
    context.restoreGState();
}

graphics::Rect ZELBitmapImageDrawer::inkRect() const {
    const double s = scaleFactor_;
    cairo_surface_t* recording = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr);
    cairo_t* cr = cairo_create(recording);
    cairo_scale(cr, s, s);
    if (auto context = graphics::Context::wrap(cr, float(s))) {
        context->concatCTM(overlayCTM_);
        for (const auto& drawable : drawables_)
            if (drawable) drawable->drawInContext(*context);
    }
    cairo_destroy(cr);
    double x = 0, y = 0, w = 0, h = 0;
    cairo_recording_surface_ink_extents(recording, &x, &y, &w, &h);
    cairo_surface_destroy(recording);
    const double width = std::ceil(double(imageSize_.width) * s), height = std::ceil(double(imageSize_.height) * s);
    // A negative size: an unbounded painting, which reaches every pixel.
    if (w < 0 || h < 0) return graphics::Rect(0, 0, float(width / s), float(height / s));
    // Rounded outwards to whole pixels and kept within the picture: at scale 2, ink from x 3.4
    // with a width of 5.2 becomes pixels 3 to 9, that is 1.5 to 4.5 points.
    const double left = std::max(0.0, std::floor(x)), top = std::max(0.0, std::floor(y));
    const double right = std::min(width, std::ceil(x + w)), bottom = std::min(height, std::ceil(y + h));
    if (!(w > 0 && h > 0) || right <= left || bottom <= top) return {};
    return graphics::Rect(float(left / s), float(top / s), float((right - left) / s), float((bottom - top) / s));
}

void ZELBitmapImageDrawer::drawOverInk() {
    context_.reset();
    pieceImage_.reset();
    pieceRect_ = {};
    if (overlayImage_ && !sharesPixelsOfOverlay()) {
        draw();
        return;
    }
    // One box around all the ink is measured, so two small marks in opposite corners count as
    // nearly everything. A picture of 200 by 100 points is painted whole once that box exceeds
    // 18000 square points.
    const graphics::Rect ink = inkRect();
    // Ink over nearly all the picture: one whole picture.
    if (ink.width() * ink.height() > imageSize_.width * imageSize_.height * 0.9f) {
        draw();
        return;
    }
    cacheImage_ = overlayImage_;
    if (ink.isEmpty()) return;
    // Over a background, the piece starts as a copy of its pixels: nothing to clear first.
    auto context = overlayImage_ ? graphics::Context::makeBitmapToOverwrite(ink.size, scaleFactor_, true)
                                 : graphics::Context::makeBitmap(ink.size, scaleFactor_, true);
    if (!context) return;
    // The drawables follow this translation, while the pixel copy of the background ignores it and
    // needs the same offset in pixels, hence pixelOrigin().
    context->translateCTM(-ink.origin.x, -ink.origin.y);
    paint(*context, pixelOrigin(ink));
    pieceImage_ = context->shareImage();
    pieceRect_ = ink;
    context_ = std::move(context);
}

graphics::Point ZELBitmapImageDrawer::pixelOrigin(graphics::Rect rect) const {
    return {std::round(rect.origin.x * scaleFactor_), std::round(rect.origin.y * scaleFactor_)};
}

void ZELBitmapImageDrawer::draw() {
    // With no context left, a picture shared with the background cannot be painted into:
    // redrawPixels() has to copy it first.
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
    // A piece is repainted within itself: its pixels are the picture's from its origin on.
    const bool piece = pieceImage_ != nullptr;
    graphics::ImagePtr& picture = piece ? pieceImage_ : cacheImage_;
    if (!picture) return false;
    const graphics::Point origin = piece ? pixelOrigin(pieceRect_) : graphics::Point{0, 0};
    // From the picture's pixels to the piece's own: with a piece at (40, 20), a request at (50,
    // 25) starts at (10, 5). Nothing left after the cut counts as done.
    pixels = pixels.offset(-origin.x, -origin.y)
                 .intersection({0, 0, float(picture->pixelWidth()), float(picture->pixelHeight())});
    if (pixels.isNull() || pixels.isEmpty()) return true;
    if (!inPlace || !context_) {
        auto copy = graphics::Context::makeBitmap(piece ? pieceRect_.size : imageSize_, scaleFactor_, true);
        if (!copy) return false;
        copyPixels(*copy, *picture, 0, 0);
        if (piece) copy->translateCTM(-pieceRect_.origin.x, -pieceRect_.origin.y);
        context_ = std::move(copy);
        // This is a reference to the field, so the new image takes the old one's place; whoever
        // holds the old one keeps its pixels as they were.
        picture = context_->shareImage();
    }
    cairo_t* cr = context_->cairoContext();
    cairo_save(cr);
    // Clip and clearing work in pixels, the drawables in points. The matrix is kept and set again
    // before paint(), since for a piece it carries the translation.
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    cairo_identity_matrix(cr);
    cairo_new_path(cr);
    cairo_rectangle(cr, pixels.minX(), pixels.minY(), pixels.width(), pixels.height());
    cairo_clip(cr);
    // The old ink has to go first: translucent drawables painted over themselves would come out
    // darker.
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_set_matrix(cr, &m);
    paint(*context_, origin);
    cairo_restore(cr);
    cairo_surface_flush(cairo_get_target(cr));
    return true;
}
