#pragma once
#include <array>
#include <vector>

#include "pageview/drawers/ZELAnnotationDrawer.h"

// Paints Highlight, Underline, Squiggly and StrikeOut annotations from their quadrilaterals;
// the markup layer's drawer. A trailing group of fewer than 8 numbers, and a group with an
// unusable coordinate, are left out.
class ZELTextMarkUpDrawer : public ZELAnnotationDrawer {
public:
    using Quad = std::array<graphics::Point, 4>;

    explicit ZELTextMarkUpDrawer(ZELPDFAnnotationPtr annotation);

    bool isMarkupDrawer() const override { return true; }
    void drawContent(graphics::Context& context) override;
    std::shared_ptr<graphics::Path> newDrawingPathRef() const override;
    // Every quadrilateral with what is painted around it; empty without one.
    graphics::Rect drawBoundingBox() const override;
    std::shared_ptr<graphics::Path> newDrawBorderPathRef() const override { return newDrawingPathRef(); }
    std::shared_ptr<graphics::Path> newHitPathRef() const override { return newDrawingPathRef(); }
    // Each quadrilateral's box, wide enough for its highlight, line or squiggle.
    bool paintedParts(std::vector<graphics::Rect>& parts, std::string& key) const override;

    const std::vector<Quad>& quads() const { return quads_; }
    // The path one quadrilateral paints, for the type and "Rotate" (modulo 360, sign kept).
    static graphics::Path markupPath(ZELPDFAnnotationType type, const Quad& quad, int rotation);

    const char* className() const override { return "ZELTextMarkUpDrawer"; }

private:
    std::vector<Quad> quads_;
};
