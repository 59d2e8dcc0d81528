#include "pageview/drawers/ZELIconRect.h"

#include "editing/values/ZELPDFRectValues.h"

graphics::Rect ZELIconRect(graphics::Context& g, const ZELAnnotationDrawer& drawer, graphics::Size imageSize,
                           float imageScale, int rotation) {
    graphics::Size size = ZELDeviceSizeInPageSpace(g, {imageSize.width * imageScale, imageSize.height * imageScale});
    graphics::Rect bounds = drawer.Rect().standardized();
    if (drawer.renderAnnotationInsideBounds()) size = {bounds.width() - 2, bounds.height() - 2};
    graphics::Rect r{bounds.midX() - size.width / 2, bounds.midY() - size.height / 2, size.width, size.height};
    if (rotation != 0) {
        auto turn = graphics::AffineTransform::makeRotation(ZELDegreesToRadians(float(-rotation)));
        g.concatCTM(turn.invert());
        r = turn.apply(r);
    }
    return r;
}
