#include "pageview/drawers/ZELIconRect.h"

#include <cmath>

#include "editing/values/ZELPDFRectValues.h"
#include "pageview/drawers/ZELDrawerValues.h"

namespace {

constexpr int kNoZoom = 1 << 3;
constexpr int kNoRotate = 1 << 4;

// Turns the context about `anchor` so that page space there is upright on the device again:
// what the context's transform turns by a multiple of 90 degrees is turned back.
void undoQuarterTurns(graphics::Context& g, graphics::Point anchor) {
    const graphics::AffineTransform ctm = g.ctm();
    // The page's "up" on the device, y down: unturned it is (0, -1).
    const float upX = ctm.c, upY = ctm.d;
    if (!std::isfinite(upX) || !std::isfinite(upY) || (upX == 0 && upY == 0)) return;
    const int quarter = int(std::lround(std::atan2(upX, -upY) / (M_PI / 2))) & 3;
    if (quarter == 0) return;
    // The page shows turned clockwise by quarter * 90 degrees; turning page space anticlockwise
    // (y up) by as much first brings its "up" back to the device's.
    g.translateCTM(anchor.x, anchor.y);
    g.concatCTM(graphics::AffineTransform::makeRotation(float(quarter * M_PI / 2)));
    g.translateCTM(-anchor.x, -anchor.y);
}

}  // namespace

graphics::Rect ZELIconRect(graphics::Context& g, const ZELAnnotationDrawer& drawer, graphics::Size imageSize,
                           float imageScale, int rotation) {
    graphics::Size size = ZELDeviceSizeInPageSpace(g, {imageSize.width * imageScale, imageSize.height * imageScale});
    graphics::Rect bounds = drawer.Rect().standardized();
    if (drawer.renderAnnotationInsideBounds()) size = {bounds.width() - 2, bounds.height() - 2};
    graphics::Rect r{bounds.midX() - size.width / 2, bounds.midY() - size.height / 2, size.width, size.height};
    // NoZoom and NoRotate keep the upper-left corner of Rect where it is: the icon hangs from
    // it, and with NoRotate stays upright whatever the page's turn.
    const int flags = drawer.annotation() ? drawer_detail::intOf(drawer.annotation()->objectForKey("F"), 0) : 0;
    if (!drawer.renderAnnotationInsideBounds() && (flags & (kNoZoom | kNoRotate))) {
        const graphics::Point anchor{bounds.minX(), bounds.maxY()};
        if (flags & kNoRotate) undoQuarterTurns(g, anchor);
        r = {anchor.x, anchor.y - size.height, size.width, size.height};
        return r;
    }
    if (rotation != 0) {
        auto turn = graphics::AffineTransform::makeRotation(ZELDegreesToRadians(float(-rotation)));
        g.concatCTM(turn.invert());
        r = turn.apply(r);
    }
    return r;
}
