#pragma once
// What a page cache needs of its page: the media box, the page-to-view mapping at a zoom and
// rendering a region without annotations. The document's page class answers these.

#include <memory>

#include "platform/graphics/Geometry.h"

class ZELTileImage;

class ZELTileSourcePage {
public:
    virtual ~ZELTileSourcePage() = default;

    virtual graphics::Rect pageMediabox() const = 0;
    // A page-space rectangle in view points at the zoom.
    virtual graphics::Rect convertFromPageRect(graphics::Rect rect, float zoom) const = 0;
    // A new picture of the page-space region at the zoom, without annotations; null on failure.
    // Called on the document queue's worker.
    virtual std::shared_ptr<ZELTileImage> newTileImage(graphics::Rect rect, float zoom) = 0;
};
