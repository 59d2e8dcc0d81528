/*
 * Paints a dashed outline for each drawable that asks for a border, with an optional fill beneath
 * it. A drawable that asks for none is painted itself if the layer is told so, and otherwise
 * leaves nothing. The background image of the base layer is not painted here.
 */
#include "pageview/layers/ZELBorderLayer.h"

#include "platform/graphics/Path.h"
#include "platform/ui/Screen.h"

void ZELBorderLayer::drawToContext(graphics::Context& context) {
    for (const auto& drawable : drawables())
        if (drawable) draw(*drawable, context);
    if (drawable_) draw(*drawable_, context);
}

void ZELBorderLayer::draw(ZELDrawable& drawable, graphics::Context& context) const {
    if (drawable.isDrawBorder()) {
        const auto path = drawable.newDrawBorderPathRef();
        if (!path) return;
        context.saveGState();
        context.concatCTM(overlayCTM());
        if (fillBoundingBoxColor_) {
            context.setAlpha(1);
            context.setFillColor(*fillBoundingBoxColor_);
            context.addPath(*path);
            context.fillPath();
        }
        // One screen pixel wide, dashes of five, whatever the layer's own scale.
        const float unit = ui::Screen::mainScreen().scale() / scaleFactor();
        context.setLineWidth(unit);
        context.setLineDash(0, {5 * unit, 5 * unit});
        context.setStrokeColor(graphics::Color::rgb(61 / 255.0f, 128 / 255.0f, 195 / 255.0f, 1));
        context.setAlpha(0.8f);
        context.addPath(*path);
        context.strokePath();
        context.restoreGState();
    } else if (useDrableAsBorder_) {
        context.saveGState();
        context.concatCTM(overlayCTM());
        drawable.drawInContext(context);
        context.restoreGState();
    }
}
