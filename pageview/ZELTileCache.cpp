#include "pageview/ZELTileCache.h"

ZELTileCache::ZELTileCache(std::shared_ptr<ZELTileImage> image, graphics::Rect rect, float zoom)
    : image_(std::move(image)), rect_(rect), zoom_(zoom) {}

bool ZELTileCache::isEqual(const ZELTileCache& other) const {
    return rect_.origin == other.rect_.origin && rect_.size == other.rect_.size && zoom_ == other.zoom_;
}

bool ZELTileCache::isEqualWithRect(graphics::Rect rect, float zoom) const {
    return ZELRectEqualToRectWithTolerance(rect_, rect, 1.0f) && zoom_ == zoom;
}
