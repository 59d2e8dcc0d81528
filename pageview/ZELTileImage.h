#pragma once
// A rendered page picture together with the region (tile rectangle) and zoom it was rendered
// for, so that the page view can tell whether an older picture still fits.
// Made on the document queue's worker and handed to the main thread; the tile rectangle may
// be replaced on the main thread afterwards, the zoom never changes.

#include <memory>
#include <string>

#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"

// YES when each of the four differences a.x - b.x, a.y - b.y, a.width - b.width and
// a.height - b.height is at most `tolerance` in absolute value; a not-a-number difference fails.
bool ZELRectEqualToRectWithTolerance(graphics::Rect a, graphics::Rect b, float tolerance);

class ZELTileImage {
public:
    // The image's bitmap and scale, carrying the tile rectangle and zoom.
    ZELTileImage(graphics::ImagePtr image, graphics::Rect tileRect, float zoomScale);
    static std::shared_ptr<ZELTileImage> tileImageWithImage(graphics::ImagePtr image, graphics::Rect tileRect,
                                                            float zoomScale);

    // The bitmap (shared, immutable); null when made from no image.
    const graphics::ImagePtr& image() const { return image_; }
    graphics::Size size() const;
    float scale() const;

    graphics::Rect tileRect() const { return tileRect_; }
    void setTileRect(graphics::Rect rect) { tileRect_ = rect; }
    float zoomScale() const { return zoomScale_; }

    // The tile rectangle matches within one point per component and the zoom matches exactly.
    bool isEqualWithRect(graphics::Rect rect, float zoom) const;

    std::string description() const;

private:
    graphics::ImagePtr image_;
    graphics::Rect tileRect_;
    const float zoomScale_;
};
