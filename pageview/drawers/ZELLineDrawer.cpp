#include "pageview/drawers/ZELLineDrawer.h"

#include <cmath>

#include "PDFEngines/geometry/ZELGeometry.h"
#include "pageview/drawers/ZELDrawerValues.h"
#include "pageview/drawers/ZELLineEnding.h"
#include "platform/foundation/Number.h"

using namespace drawer_detail;
using graphics::Path;
using graphics::Point;

ZELLineDrawer::ZELLineDrawer(ZELPDFAnnotationPtr annotation) : ZELAnnotationDrawer(annotation) {
    auto l = foundation::cast<foundation::Array>(value("L"));
    if (l && l->count() >= 4) {
        std::vector<float> n = numbersOf(l);
        bool usable = true;
        for (int i = 0; i < 4; ++i) usable = usable && isUsableCoordinate(n[i]);
        if (usable) l_ = std::make_pair(Point{n[0], n[1]}, Point{n[2], n[3]});
    }
    if (auto le = foundation::cast<foundation::Array>(value("LE")))
        for (std::size_t i = 0; i < 2 && i < le->count(); ++i) le_[i] = textValue(le->objectAtIndex(i));
    if (value("IC")) ic_ = colorOf(value("IC"));
}

Point ZELLineDrawer::commentIndicatorDrawPoint() const {
    return l_ ? l_->first : ZELAnnotationDrawer::commentIndicatorDrawPoint();
}

Path ZELLineDrawer::pathWithEndings() const {
    Path path;
    if (!l_) return path;
    auto [p1, p2] = *l_;
    path.moveToPoint(p1.x, p1.y);
    path.addLineToPoint(p2.x, p2.y);
    float a = ZELLineAngle(p1, p2);
    if (auto start = ZELCreateLineEndingPath(le_[0], p1, a, lineWidth(), nullptr)) path.addPath(*start);
    if (auto end = ZELCreateLineEndingPath(le_[1], p2, a + float(M_PI), lineWidth(), nullptr)) path.addPath(*end);
    return path;
}

void ZELLineDrawer::drawContent(graphics::Context& g) {
    if (!l_) return;
    g.setStrokeColor(colorOrClear());
    auto [p1, p2] = *l_;
    g.beginPath();
    g.moveToPoint(p1.x, p1.y);
    g.addLineToPoint(p2.x, p2.y);
    g.strokePath();
    // Closed endings are filled with the interior colour, else with C.
    std::optional<graphics::Color> fill = value("IC") ? ic_ : C();
    float a = ZELLineAngle(p1, p2);
    ZELDrawLineEnding(le_[0], g, p1, a, lineWidth(), fill);
    ZELDrawLineEnding(le_[1], g, p2, a + float(M_PI), lineWidth(), fill);
}

graphics::Rect ZELLineDrawer::drawBoundingBox() const {
    if (!l_) return Rect();
    graphics::Rect box = pathWithEndings().boundingBox();
    float w = lineWidth();
    return {box.minX() - w, box.minY() - w, box.width() + 2 * w, box.height() + 2 * w};
}

std::shared_ptr<Path> ZELLineDrawer::bandPath(float h, bool withSegment) const {
    auto path = std::make_shared<Path>();
    if (!l_) return path;
    auto [p1, p2] = *l_;
    float length = ZELPointDistance(p1, p2);
    Path band;
    band.addRect({-h, -h, length + 2 * h, 2 * h});
    auto place = graphics::AffineTransform::makeRotation(ZELLineAngle(p1, p2))
                     .concat(graphics::AffineTransform::makeTranslation(p1.x, p1.y));
    path->addPath(band, &place);
    if (withSegment) {
        path->moveToPoint(p1.x, p1.y);
        path->addLineToPoint(p2.x, p2.y);
    }
    return path;
}

std::shared_ptr<Path> ZELLineDrawer::newDrawBorderPathRef() const {
    if (!l_) return ZELAnnotationDrawer::newDrawBorderPathRef();
    return bandPath(lineWidth() / 2 + 10, true);
}

std::shared_ptr<Path> ZELLineDrawer::newHitPathRef() const {
    if (!l_) return ZELAnnotationDrawer::newHitPathRef();
    return bandPath(lineWidth() / 2 + 30, false);
}

void ZELLineDrawer::translateAnnotationByDelta(Point delta) {
    ZELAnnotationDrawer::translateAnnotationByDelta(delta);
    if (!l_) return;
    l_->first = {l_->first.x + delta.x, l_->first.y + delta.y};
    l_->second = {l_->second.x + delta.x, l_->second.y + delta.y};
    auto written = foundation::Array::make();
    for (float v : {l_->first.x, l_->first.y, l_->second.x, l_->second.y})
        written->addObject(foundation::Number::numberWithFloat(v));
    if (annotation()) annotation()->setObject(written, "L");
}
