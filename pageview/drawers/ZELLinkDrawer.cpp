#include "pageview/drawers/ZELLinkDrawer.h"

#include "app/settings/SettingsReaders.h"
#include "editing/values/ZELPDFRectValues.h"
#include "pageview/drawers/ZELDrawerValues.h"

using namespace drawer_detail;

ZELLinkDrawer::ZELLinkDrawer(ZELPDFAnnotationPtr annotation) : ZELAnnotationDrawer(annotation) {
    std::vector<float> n = numbersOf(foundation::cast<foundation::Array>(value("QuadPoints")));
    for (std::size_t i = 0; i + 8 <= n.size(); i += 8) {
        graphics::Point quad[4];
        bool usable = true;
        for (std::size_t k = 0; k < 4; ++k) {
            quad[k] = {n[i + 2 * k], n[i + 2 * k + 1]};
            usable = usable && isUsableCoordinate(quad[k].x) && isUsableCoordinate(quad[k].y);
        }
        if (usable) areas_.push_back(ZELBoundingRectOfPoints(quad));
    }
    auto border = foundation::cast<foundation::Array>(value("Border"));
    if (border && border->count() > 2) {
        float w = widthOf(border->objectAtIndex(2), 0);
        borderWidth_ = int(w);
    }
    hilightLinks_ = settings::highlightLinks();
}

void ZELLinkDrawer::drawContent(graphics::Context& g) {
    if (!hilightLinks_ && borderWidth_ == 0) return;
    g.saveGState();
    g.setFillColor(graphics::Color::rgb(68 / 255.0f, 68 / 255.0f, 68 / 255.0f));
    g.setStrokeColor(colorOrClear());
    g.setAlpha(0.1f);
    g.setLineWidth(float(borderWidth_));
    if (!areas_.empty()) {
        g.setBlendMode(graphics::BlendMode::Multiply);
        for (const graphics::Rect& b : areas_) {
            g.setAlpha(0.1f);
            g.fillRect(b);
            g.setAlpha(1);
            if (borderWidth_ > 0) g.strokeRect(b);
        }
    } else {
        g.fillRect(Rect());
        g.setAlpha(1);
        if (borderWidth_ > 0) g.strokeRect(Rect());
    }
    g.restoreGState();
}
