#pragma once
// One cached tile of a page cache: the rendered image with the rectangle and zoom it shows.
// Made on the document queue's worker; read on any thread once stored.

#include <memory>

#include "PDFEngines/geometry/ZELTileImage.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"

class ZELTileCache {
public:
    ZELTileCache(std::shared_ptr<ZELTileImage> image, graphics::Rect rect, float zoom);

    const std::shared_ptr<ZELTileImage>& image() const { return image_; }
    // A post-processed picture a caller may keep with the record; nothing sets it by itself.
    const graphics::ImagePtr& processedImage() const { return processedImage_; }
    void setProcessedImage(graphics::ImagePtr image) { processedImage_ = std::move(image); }
    graphics::Rect rect() const { return rect_; }
    float zoom() const { return zoom_; }

    // Exactly the same rectangle and zoom.
    bool isEqual(const ZELTileCache& other) const;
    // Rectangle within one point per component, zoom exactly.
    bool isEqualWithRect(graphics::Rect rect, float zoom) const;

private:
    std::shared_ptr<ZELTileImage> image_;
    graphics::ImagePtr processedImage_;
    graphics::Rect rect_;
    float zoom_;
};
