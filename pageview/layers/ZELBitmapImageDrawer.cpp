#include "pageview/layers/ZELBitmapImageDrawer.h"

#include <algorithm>
#include <cmath>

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

void ZELBitmapImageDrawer::draw() {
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
    if (overlayImage_) context->drawImageTopDown(graphics::Rect({0, 0}, imageSize_).integral(), *overlayImage_);
    context->concatCTM(overlayCTM_);
    for (const auto& drawable : drawables_)
        if (drawable) drawable->drawInContext(*context);
    cacheImage_ = graphics::Context::takeImage(std::move(context));
}
