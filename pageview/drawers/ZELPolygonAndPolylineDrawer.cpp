#include "pageview/drawers/ZELPolygonAndPolylineDrawer.h"

#include <cmath>

#include "pageview/drawers/ZELDrawerValues.h"
#include "pageview/drawers/ZELLineEnding.h"
#include "platform/foundation/Number.h"

using namespace drawer_detail;
using graphics::Path;
using graphics::Point;

ZELPolygonAndPolylineDrawer::ZELPolygonAndPolylineDrawer(ZELPDFAnnotationPtr annotation)
    : ZELAnnotationDrawer(annotation) {
    pointArray_ = verticesToPointArray(foundation::cast<foundation::Array>(value("Vertices")));
    if (value("IC")) ic_ = colorOf(value("IC"));
    if (auto le = foundation::cast<foundation::Array>(value("LE"))) {
        hasLE_ = true;
        for (std::size_t i = 0; i < 2 && i < le->count(); ++i) le_[i] = textValue(le->objectAtIndex(i));
    }
}

std::vector<Point> ZELPolygonAndPolylineDrawer::verticesToPointArray(const foundation::ArrayPtr& vertices) {
    return pointsOf(vertices);
}

void ZELPolygonAndPolylineDrawer::drawContent(graphics::Context& g) {
    if (!value("Vertices") || pointArray_.empty()) return;
    g.setStrokeColor(colorOrClear());
    g.beginPath();
    g.addLines(pointArray_);
    if (pointArray_.size() == 1) g.addLineToPoint(pointArray_[0].x, pointArray_[0].y);
    if (isPolygon()) {
        if (annotation() && !annotation()->isNew()) {
            g.closePath();
            g.saveGState();
            g.setFillColor(ic_.value_or(graphics::Color::clear()));
            g.drawPath(graphics::PathDrawingMode::FillStroke);
            g.restoreGState();
        } else {
            g.strokePath();
        }
        return;
    }
    g.strokePath();
    if (hasLE_ && pointArray_.size() >= 2) {
        std::optional<graphics::Color> fill = value("IC") ? ic_ : C();
        const std::size_t n = pointArray_.size();
        ZELDrawLineEnding(le_[0], g, pointArray_[0], ZELLineAngle(pointArray_[0], pointArray_[1]), lineWidth(), fill);
        ZELDrawLineEnding(le_[1], g, pointArray_[n - 1],
                          ZELLineAngle(pointArray_[n - 2], pointArray_[n - 1]) + float(M_PI), lineWidth(), fill);
    }
}

std::shared_ptr<Path> ZELPolygonAndPolylineDrawer::newDrawingPathRef() const {
    auto path = std::make_shared<Path>();
    path->addLines(pointArray_);
    return path;
}

graphics::Rect ZELPolygonAndPolylineDrawer::drawBoundingBox() const {
    if (pointArray_.empty()) return Rect();
    graphics::Rect box = newDrawingPathRef()->boundingBox();
    float w = lineWidth();
    return {box.minX() - w, box.minY() - w, box.width() + 2 * w, box.height() + 2 * w};
}

std::shared_ptr<Path> ZELPolygonAndPolylineDrawer::newDrawBorderPathRef() const {
    Path path;
    path.addLines(pointArray_);
    if (isPolygon()) path.closeSubpath();
    return std::make_shared<Path>(
        path.copyByStrokingPath(lineWidth() + 2, graphics::LineCap::Square, graphics::LineJoin::Miter, 0));
}

void ZELPolygonAndPolylineDrawer::translateAnnotationByDelta(Point delta) {
    ZELAnnotationDrawer::translateAnnotationByDelta(delta);
    auto vertices = foundation::cast<foundation::Array>(value("Vertices"));
    if (!vertices) return;
    std::vector<float> numbers = numbersOf(vertices);
    auto written = foundation::Array::make();
    for (std::size_t i = 0; i < numbers.size(); ++i)
        written->addObject(foundation::Number::numberWithFloat(numbers[i] + (i % 2 == 0 ? delta.x : delta.y)));
    annotation()->setObject(written, "Vertices");
    pointArray_ = verticesToPointArray(written);
}
