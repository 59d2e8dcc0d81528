#include "viewer/outline/ZELTextItem.h"

#include "platform/graphics/Color.h"
#include "platform/graphics/Context.h"

graphics::Rect ZELTextItem::highlightBoundingBox() const {
    graphics::Rect box = graphics::Rect::null();
    for (const graphics::Rect& rect : highlightPath_) box = box.unionWith(rect);
    return box;
}

void ZELTextItem::drawInContext(graphics::Context& context) {
    context.saveGState();
    context.setFillColor(graphics::Color::rgb(0, 1, 0, 0.3f));
    context.beginPath();
    for (const graphics::Rect& rect : highlightPath_) context.addRect(rect.standardized());
    // One non-zero fill of same-winding rectangles: overlaps are tinted once, never cut out.
    context.fillPath();
    context.restoreGState();
}
