#include "pageview/drawers/ZELTextMarkUpDrawer.h"

#include <cmath>

#include "editing/values/ZELPDFRectValues.h"
#include "pageview/drawers/ZELDrawerValues.h"

using namespace drawer_detail;
using graphics::Path;
using graphics::Point;

ZELTextMarkUpDrawer::ZELTextMarkUpDrawer(ZELPDFAnnotationPtr annotation) : ZELAnnotationDrawer(annotation) {
    std::vector<float> n = numbersOf(foundation::cast<foundation::Array>(value("QuadPoints")));
    for (std::size_t i = 0; i + 8 <= n.size(); i += 8) {
        bool usable = true;
        for (std::size_t k = 0; k < 8; ++k) usable = usable && isUsableCoordinate(n[i + k]);
        if (!usable) continue;
        quads_.push_back({Point{n[i], n[i + 1]}, Point{n[i + 2], n[i + 3]}, Point{n[i + 4], n[i + 5]},
                          Point{n[i + 6], n[i + 7]}});
    }
}

Path ZELTextMarkUpDrawer::markupPath(ZELPDFAnnotationType type, const Quad& quad, int r) {
    Path path;
    graphics::Rect b = ZELBoundingRectOfPoints(quad);
    switch (type) {
    case ZELPDFAnnotationTypeHighlight:
        path.addRoundedRect({b.minX() - 0.5f, b.minY(), b.width() + 1, b.height()}, b.height() / 6);
        break;
    case ZELPDFAnnotationTypeUnderline: {
        Point from, to;
        switch (r) {
        case 0: from = {b.minX(), b.minY()}, to = {b.maxX(), b.minY()}; break;
        case 90: from = {b.maxX(), b.minY()}, to = {b.maxX(), b.maxY()}; break;
        case 180: from = {b.minX(), b.maxY()}, to = {b.maxX(), b.maxY()}; break;
        case 270: from = {b.minX(), b.minY()}, to = {b.minX(), b.maxY()}; break;
        default: from = quad[2], to = quad[3]; break;
        }
        path.moveToPoint(from.x, from.y);
        path.addLineToPoint(to.x, to.y);
        break;
    }
    case ZELPDFAnnotationTypeSquiggly:
        if (r == 0 || r == 180) {
            float y0 = r == 0 ? b.minY() : b.maxY(), x = b.minX(), xe = b.maxX();
            path.moveToPoint(x, y0);
            int n = int((xe - x) * 0.125f);
            for (int i = 0; i < n; ++i, x += 8) {
                path.addQuadCurveToPoint(x + 2, y0 - 2, x + 4, y0);
                path.addQuadCurveToPoint(x + 6, y0 + 2, x + 8, y0);
            }
            path.addQuadCurveToPoint(x + (xe - x) / 2, y0 - 2, xe, y0);
        } else {
            float x0 = r == 90 ? b.maxX() : b.minX(), y = b.minY(), ye = b.maxY();
            path.moveToPoint(x0, y);
            int n = int((ye - y) * 0.125f);
            for (int i = 0; i < n; ++i, y += 8) {
                path.addQuadCurveToPoint(x0 - 2, y + 2, x0, y + 4);
                path.addQuadCurveToPoint(x0 + 2, y + 6, x0, y + 8);
            }
            path.addQuadCurveToPoint(x0 - 2, y + (ye - y) / 2, x0, ye);
        }
        break;
    case ZELPDFAnnotationTypeStrikeOut:
        if (r == 0 || r == 180) {
            path.moveToPoint(b.minX(), b.midY());
            path.addLineToPoint(b.maxX(), b.midY());
        } else if (r == 90 || r == 270) {
            path.moveToPoint(b.midX(), b.minY());
            path.addLineToPoint(b.midX(), b.maxY());
        }
        break;
    default: break;
    }
    return path;
}

void ZELTextMarkUpDrawer::drawContent(graphics::Context& g) {
    g.saveGState();
    g.setStrokeColor(colorOrClear());
    g.setLineWidth(1);
    const int r = rotation() % 360;
    const ZELPDFAnnotationType type = annotType();
    if (type == ZELPDFAnnotationTypeHighlight) {
        g.setFillColor(colorOrClear());
        g.setBlendMode(graphics::BlendMode::Multiply);
    }
    for (const Quad& quad : quads_) {
        g.beginPath();
        g.addPath(markupPath(type, quad, r));
        if (type == ZELPDFAnnotationTypeHighlight)
            g.fillPath();
        else
            g.strokePath();
    }
    g.restoreGState();
}

// The squiggle swings 2 units off its edge, lines are 1 wide and a highlight reaches half a unit
// past its ends: 3 units hold every part.
constexpr float kPaintedMargin = 3;

graphics::Rect ZELTextMarkUpDrawer::drawBoundingBox() const {
    graphics::Rect box = graphics::Rect::null();
    for (const Quad& quad : quads_) box = box.unionWith(ZELBoundingRectOfPoints(quad).inset(-kPaintedMargin, -kPaintedMargin));
    return box.isNull() ? graphics::Rect{} : box;
}

bool ZELTextMarkUpDrawer::paintedParts(std::vector<graphics::Rect>& parts, std::string& key) const {
    // A dash pattern or a comment mark depends on more than one quadrilateral.
    if (isDrawCommentIndicator() || (BS() && textValue(BS()->objectForKey("S")) == "D")) return false;
    parts.clear();
    for (const Quad& quad : quads_) parts.push_back(ZELBoundingRectOfPoints(quad).inset(-kPaintedMargin, -kPaintedMargin));
    const graphics::RGBA c = colorOrClear().toRGB();
    const float style[] = {float(annotType()), float(rotation() % 360), c.red, c.green, c.blue, c.alpha, CA(), lineWidth()};
    key.assign(reinterpret_cast<const char*>(style), sizeof style);
    return true;
}

std::shared_ptr<Path> ZELTextMarkUpDrawer::newDrawingPathRef() const {
    auto path = std::make_shared<Path>();
    for (const Quad& q : quads_) {
        path->moveToPoint(q[0].x, q[0].y);
        path->addLineToPoint(q[2].x, q[2].y);
        path->addLineToPoint(q[3].x, q[3].y);
        path->addLineToPoint(q[1].x, q[1].y);
        path->closeSubpath();
    }
    return path;
}
