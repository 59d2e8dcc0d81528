#pragma once
// A rendered page picture together with the region (tile rectangle) and zoom it was rendered
// for, so that the page view can tell whether an older picture still fits.
// Made on the document queue's worker and handed to the main thread; the tile rectangle may
// be replaced on the main thread afterwards, the zoom never changes.
// Header-only, over the graphics layer alone, so that the engines, the page view and the
// thumbnails share it.

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"

// YES when each of the four differences a.x - b.x, a.y - b.y, a.width - b.width and
// a.height - b.height is at most `tolerance` in absolute value; a not-a-number difference fails.
inline bool ZELRectEqualToRectWithTolerance(graphics::Rect a, graphics::Rect b, float tolerance) {
    const float differences[] = {a.origin.x - b.origin.x, a.origin.y - b.origin.y, a.size.width - b.size.width,
                                 a.size.height - b.size.height};
    for (float d : differences)
        if (!(std::fabs(d) <= tolerance)) return false;  // also false for not-a-number
    return true;
}

class ZELTileImage {
public:
    // The image's bitmap and scale, carrying the tile rectangle and zoom.
    ZELTileImage(graphics::ImagePtr image, graphics::Rect tileRect, float zoomScale)
        : image_(std::move(image)), tileRect_(tileRect), zoomScale_(zoomScale) {}
    static std::shared_ptr<ZELTileImage> tileImageWithImage(graphics::ImagePtr image, graphics::Rect tileRect,
                                                            float zoomScale) {
        return std::make_shared<ZELTileImage>(std::move(image), tileRect, zoomScale);
    }

    // The bitmap (shared, immutable); null when made from no image.
    const graphics::ImagePtr& image() const { return image_; }
    graphics::Size size() const { return image_ ? image_->size() : graphics::Size{}; }
    float scale() const { return image_ ? image_->scale() : 1.0f; }

    graphics::Rect tileRect() const { return tileRect_; }
    void setTileRect(graphics::Rect rect) { tileRect_ = rect; }
    float zoomScale() const { return zoomScale_; }

    // The tile rectangle matches within one point per component and the zoom matches exactly.
    bool isEqualWithRect(graphics::Rect rect, float zoom) const {
        return ZELRectEqualToRectWithTolerance(tileRect_, rect, 1.0f) && zoomScale_ == zoom;
    }

    // "ZELTileImage (size=<size>,scale=<scale>) (Tile=<rect>,scale=<zoom>" (no closing parenthesis).
    std::string description() const {
        char numbers[2][32];
        std::snprintf(numbers[0], sizeof numbers[0], "%.2f", static_cast<double>(scale()));
        std::snprintf(numbers[1], sizeof numbers[1], "%0.2f", static_cast<double>(zoomScale_));
        return std::string("ZELTileImage (size=") + graphics::toString(size()) + ",scale=" + numbers[0] +
               ") (Tile=" + graphics::toString(tileRect_) + ",scale=" + numbers[1];
    }

private:
    graphics::ImagePtr image_;
    graphics::Rect tileRect_;
    const float zoomScale_;
};
