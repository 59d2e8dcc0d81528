#pragma once
#include <vector>

#include "pageview/drawers/ZELAnnotationDrawer.h"

// Paints a Link annotation as translucent boxes over its areas when links are highlighted or it
// has a visible border. Without one whole group of QuadPoints it is boxed over "Rect".
class ZELLinkDrawer : public ZELAnnotationDrawer {
public:
    explicit ZELLinkDrawer(ZELPDFAnnotationPtr annotation);
    void drawContent(graphics::Context& context) override;

    // The bounding rectangle of each whole, usable group of four points.
    const std::vector<graphics::Rect>& areas() const { return areas_; }
    int borderWidth() const { return borderWidth_; }
    bool hilightLinks() const { return hilightLinks_; }
    void setHilightLinks(bool hilight) { hilightLinks_ = hilight; }

    const char* className() const override { return "ZELLinkDrawer"; }

private:
    std::vector<graphics::Rect> areas_;
    int borderWidth_ = 0;
    bool hilightLinks_ = true;
};
