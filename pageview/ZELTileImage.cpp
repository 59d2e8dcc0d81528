#include "pageview/ZELTileImage.h"

#include <cmath>
#include <cstdio>

bool ZELRectEqualToRectWithTolerance(graphics::Rect a, graphics::Rect b, float tolerance) {
    const float differences[] = {a.origin.x - b.origin.x, a.origin.y - b.origin.y, a.size.width - b.size.width,
                                 a.size.height - b.size.height};
    for (float d : differences)
        if (!(std::fabs(d) <= tolerance)) return false;  // also false for not-a-number
    return true;
}

ZELTileImage::ZELTileImage(graphics::ImagePtr image, graphics::Rect tileRect, float zoomScale)
    : image_(std::move(image)), tileRect_(tileRect), zoomScale_(zoomScale) {}

std::shared_ptr<ZELTileImage> ZELTileImage::tileImageWithImage(graphics::ImagePtr image, graphics::Rect tileRect,
                                                               float zoomScale) {
    return std::make_shared<ZELTileImage>(std::move(image), tileRect, zoomScale);
}

graphics::Size ZELTileImage::size() const { return image_ ? image_->size() : graphics::Size{}; }

float ZELTileImage::scale() const { return image_ ? image_->scale() : 1.0f; }

bool ZELTileImage::isEqualWithRect(graphics::Rect rect, float zoom) const {
    return ZELRectEqualToRectWithTolerance(tileRect_, rect, 1.0f) && zoomScale_ == zoom;
}

std::string ZELTileImage::description() const {
    char numbers[2][32];
    std::snprintf(numbers[0], sizeof numbers[0], "%.2f", static_cast<double>(scale()));
    std::snprintf(numbers[1], sizeof numbers[1], "%0.2f", static_cast<double>(zoomScale_));
    return std::string("ZELTileImage (size=") + graphics::toString(size()) + ",scale=" + numbers[0] +
           ") (Tile=" + graphics::toString(tileRect_) + ",scale=" + numbers[1];
}
