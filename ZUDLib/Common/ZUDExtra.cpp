#include "ZUDLib/Common/ZUDExtra.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/graphics/Screen.h"
#include "platform/ui/Layer.h"
#include "platform/ui/View.h"

namespace ZUDExtra {

namespace {

using graphics::ImageOrientation;

constexpr float kPi = std::numbers::pi_v<float>;

bool isQuarterTurn(ImageOrientation orientation) {
    return orientation == ImageOrientation::Left || orientation == ImageOrientation::Right ||
           orientation == ImageOrientation::LeftMirrored || orientation == ImageOrientation::RightMirrored;
}

// A context whose y grows downward, as drawing into a new image works on screen.
std::unique_ptr<graphics::Context> screenContext(graphics::Size size, float scale) {
    return graphics::Context::makeBitmap(size, scale, true);
}

}  // namespace

graphics::ImagePtr rotate(const graphics::ImagePtr& image, ImageOrientation orientation) {
    if (!image || orientation == ImageOrientation::Up) return image;
    const float w = image->size().width, h = image->size().height;
    const bool quarter = isQuarterTurn(orientation);
    auto context = screenContext(quarter ? graphics::Size{h, w} : graphics::Size{w, h}, image->scale());
    if (!context) return nullptr;
    // Bitmaps are drawn with their first row at the top of a y-up space: flip first.
    if (quarter) {
        context->scaleCTM(-1, 1);
        context->translateCTM(-h, 0);
    } else {
        context->scaleCTM(1, -1);
        context->translateCTM(0, -h);
    }
    switch (orientation) {
        case ImageOrientation::Down:
            context->translateCTM(w, h);
            context->rotateCTM(kPi);
            break;
        case ImageOrientation::Left:
            context->translateCTM(0, w);
            context->rotateCTM(-kPi / 2);
            break;
        case ImageOrientation::Right:
            context->translateCTM(h, 0);
            context->rotateCTM(kPi / 2);
            break;
        case ImageOrientation::UpMirrored:
            context->translateCTM(w, 0);
            context->scaleCTM(-1, 1);
            break;
        case ImageOrientation::DownMirrored:
            context->translateCTM(0, h);
            context->scaleCTM(1, -1);
            break;
        case ImageOrientation::LeftMirrored:
            context->translateCTM(h, w);
            context->scaleCTM(-1, 1);
            context->rotateCTM(-kPi / 2);
            break;
        case ImageOrientation::RightMirrored:
            context->scaleCTM(-1, 1);
            context->rotateCTM(kPi / 2);
            break;
        default:
            return nullptr;  // not one of the eight
    }
    context->drawImage({0, 0, w, h}, *image);
    return graphics::Context::takeImage(std::move(context));
}

graphics::ImagePtr rotateAndScaleFromCameraWithMaxSize(const graphics::ImagePtr& image, float maxSize) {
    if (!image) return nullptr;
    return scaleWithMaxSize(rotate(image, image->orientation()), maxSize);
}

graphics::ImagePtr scaleWithMaxSize(const graphics::ImagePtr& image, float maxSize) {
    return scaleWithMaxSize(image, maxSize, graphics::InterpolationQuality::High);
}

graphics::ImagePtr scaleWithMaxSize(const graphics::ImagePtr& image, float maxSize,
                                    graphics::InterpolationQuality quality) {
    if (!image) return nullptr;
    const graphics::Size size = image->size();
    if (size.width <= maxSize && size.height <= maxSize) return image;
    if (!(maxSize > 0) || !(size.height > 0)) return nullptr;
    const float ratio = size.width / size.height;
    graphics::Size target = ratio > 1 ? graphics::Size{maxSize, maxSize / ratio} : graphics::Size{maxSize * ratio, maxSize};
    // Whole pixels, so that an opaque picture's last row and column stay opaque.
    const float scale = graphics::Screen::scale();
    target = {std::max(1.0f, std::round(target.width * scale)) / scale,
              std::max(1.0f, std::round(target.height * scale)) / scale};
    auto context = screenContext(target, scale);
    if (!context) return nullptr;
    context->setInterpolationQuality(quality);
    context->scaleCTM(target.width / size.width, target.height / size.height);
    context->drawImageTopDown({0, 0, size.width, size.height}, *image);
    return graphics::Context::takeImage(std::move(context));
}

graphics::ImagePtr imageByCroppingToRect(const graphics::ImagePtr& image, const graphics::Rect& rect) {
    if (!image || rect.isNull()) return nullptr;
    const float s = image->scale();
    const graphics::Rect pixels =
        graphics::Rect(rect.minX() * s, rect.minY() * s, rect.width() * s, rect.height() * s)
            .integral()
            .intersection({0, 0, float(image->pixelWidth()), float(image->pixelHeight())});
    if (pixels.isEmpty()) return nullptr;
    // The whole image, or a part of it: the same pixels, shared rather than copied (images never
    // change).
    if (pixels.minX() == 0 && pixels.minY() == 0 && pixels.width() == float(image->pixelWidth()) &&
        pixels.height() == float(image->pixelHeight()))
        return image;
    return image->region(int(pixels.minX()), int(pixels.minY()), int(pixels.width()), int(pixels.height()));
}

graphics::ImagePtr imageTransparentByCroppingToRect(const graphics::ImagePtr& image, const graphics::Rect& rect) {
    if (!image || rect.isNull()) return nullptr;
    const graphics::Rect r = rect.standardized();
    auto context = screenContext(r.size, 1);
    if (!context) return nullptr;
    context->clipToRect({0, 0, r.width() + 1, r.height() + 1});
    const graphics::Size size = image->size();
    context->drawImageTopDown({-r.minX(), -r.minY(), size.width, size.height}, *image);
    return graphics::Context::takeImage(std::move(context));
}

graphics::ImagePtr rotateImage(const graphics::ImagePtr& image, float degrees) {
    if (!image || !std::isfinite(degrees)) return nullptr;
    const graphics::Size size = image->size();
    const float radians = float(double(degrees) * std::numbers::pi / 180);
    graphics::Size turned =
        graphics::AffineTransform::makeRotation(radians).apply(graphics::Rect{0, 0, size.width, size.height}).size;
    // Quarter turns leave float noise (cos 90 degrees is not 0) that would add a pixel.
    turned = {std::round(turned.width * 1000) / 1000, std::round(turned.height * 1000) / 1000};
    auto context = screenContext(turned, 1);
    if (!context) return nullptr;
    context->translateCTM(turned.width / 2, turned.height / 2);
    context->rotateCTM(radians);
    context->drawImageTopDown({-size.width / 2, -size.height / 2, size.width, size.height}, *image);
    return graphics::Context::takeImage(std::move(context));
}

graphics::ImagePtr imageWithImage(const graphics::ImagePtr& image, graphics::Size scaledToSize) {
    if (!image) return nullptr;
    auto reencoded = graphics::Image::fromJPEGData(image->jpegData(0.1f));
    if (!reencoded) return nullptr;
    auto context = screenContext(scaledToSize, 1);
    if (!context) return nullptr;
    context->drawImageTopDown({0, 0, scaledToSize.width, scaledToSize.height}, *reencoded);
    return graphics::Context::takeImage(std::move(context));
}

graphics::ImagePtr imageWithView(ui::View& view) {
    view.layoutIfNeeded();
    const graphics::Rect bounds = view.bounds();
    auto context = screenContext(bounds.size, graphics::Screen::scale());
    if (!context) return nullptr;
    if (view.isOpaque()) {
        context->setFillColor(graphics::Color::black());
        context->fillRect({{0, 0}, bounds.size});
    }
    context->translateCTM(-bounds.minX(), -bounds.minY());
    view.layer().renderInContext(*context);
    return graphics::Context::takeImage(std::move(context));
}

graphics::ImagePtr imageWithColor(const graphics::Color& color) {
    auto context = screenContext({1, 1}, graphics::Screen::scale());
    if (!context) return nullptr;
    context->setFillColor(color);
    context->fillRect({0, 0, 1, 1});
    return graphics::Context::takeImage(std::move(context));
}

}  // namespace ZUDExtra
