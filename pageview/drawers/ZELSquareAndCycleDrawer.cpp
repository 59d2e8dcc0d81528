#include "pageview/drawers/ZELSquareAndCycleDrawer.h"

#include "pageview/drawers/ZELDrawerValues.h"
#include "pageview/drawers/ZELLineEnding.h"

using namespace drawer_detail;
using graphics::Path;

ZELSquareAndCycleDrawer::ZELSquareAndCycleDrawer(ZELPDFAnnotationPtr annotation) : ZELAnnotationDrawer(annotation) {
    if (value("IC")) ic_ = colorOf(value("IC"));
    be_ = foundation::cast<foundation::Dictionary>(value("BE"));
    rd_ = rectOf(value("RD"));
}

bool ZELSquareAndCycleDrawer::isCloudy() const { return be_ && textValue(be_->objectForKey("S")) == "C"; }

Path ZELSquareAndCycleDrawer::cloudEllipsePath(const graphics::Rect& r) {
    const float u = r.width() / 95, v = r.height() / 110;
    auto x = [&](float a) { return r.minX() + a * u; };
    auto y = [&](float b) { return r.midY() + b * v; };
    static const float curves[11][4] = {
        {-6, 0, 8, -15},   {-2, -43, 20, -37}, {25, -60, 41, -45}, {57, -60, 65, -40}, {90, -45, 83, -22},
        {103, -13, 90, 5}, {102, 25, 85, 30},  {83, 55, 68, 45},   {55, 65, 45, 45},   {28, 63, 25, 33},
        {2, 42, 10, 10},
    };
    Path path;
    path.moveToPoint(x(10), y(10));
    for (const auto& c : curves) path.addQuadCurveToPoint(x(c[0]), y(c[1]), x(c[2]), y(c[3]));
    path.closeSubpath();
    return path;
}

Path ZELSquareAndCycleDrawer::cloudRectPath(const graphics::Rect& rect) {
    return ZELCloudRectPath({rect.minX() + 3, rect.minY() + 3, rect.width() - 6, rect.height() - 6});
}

void ZELSquareAndCycleDrawer::drawContent(graphics::Context& g) {
    g.setStrokeColor(colorOrClear());
    // No interior colour of a usable count: nothing is filled.
    g.setFillColor(ic_.value_or(graphics::Color::clear()));
    graphics::Rect r = Rect().inset(lineWidth() / 2, lineWidth() / 2);
    if (r.isEmpty()) return;
    r = r.standardized();
    const bool circle = annotType() == ZELPDFAnnotationTypeCircle;
    Path path;
    if (circle && isCloudy())
        path = cloudEllipsePath(r);
    else if (circle)
        path.addEllipseInRect(r);
    // A cloudy square needs room for its inset of 3 on each side.
    else if (isCloudy() && r.width() >= 6 && r.height() >= 6)
        path = cloudRectPath(r);
    else
        path.addRect(r);
    g.beginPath();
    g.addPath(path);
    g.fillPath();
    g.addPath(path);
    g.strokePath();
}

std::shared_ptr<Path> ZELSquareAndCycleDrawer::newHitPathRef() const {
    float w = BS() ? widthOf(BS()->objectForKey("W"), 0) : 0;
    auto path = std::make_shared<Path>();
    graphics::Rect r = Rect().standardized();
    graphics::Rect outer{r.minX() - 30, r.minY() - 30, r.width() + 60, r.height() + 60};
    graphics::Rect inner{r.minX() + w + 30, r.minY() + w + 30, r.width() - 2 * (w + 30), r.height() - 2 * (w + 30)};
    if (inner.size.width <= 0 || inner.size.height <= 0) inner.size = {1, 1};
    const bool circle = annotType() == ZELPDFAnnotationTypeCircle;
    auto add = [&](const graphics::Rect& rect) {
        if (circle)
            path->addEllipseInRect(rect);
        else
            path->addRect(rect);
    };
    add(outer);
    auto icArray = foundation::cast<foundation::Array>(value("IC"));
    if (!icArray || icArray->empty()) add(inner);
    return path;
}
