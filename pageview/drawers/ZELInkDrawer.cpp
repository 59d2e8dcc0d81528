#include "pageview/drawers/ZELInkDrawer.h"

#include <algorithm>
#include <cmath>

#include "PDFEngines/geometry/ZELGeometry.h"
#include "pageview/drawers/ZELDrawerValues.h"
#include "platform/foundation/Dictionary.h"
#include "platform/foundation/Number.h"

using namespace drawer_detail;
using graphics::Point;

namespace {

float factorOf(float value) {
    if (!std::isfinite(value) || value < 0) return 1;
    return std::min(value, kMaxWidth);
}

float cappedWidth(float width) { return std::isfinite(width) ? std::min(width, kMaxWidth) : 1; }

}  // namespace

ZELInkDrawer::ZELInkDrawer(ZELPDFAnnotationPtr annotation) : ZELAnnotationDrawer(annotation) {
    auto strokes = foundation::cast<foundation::Array>(value("InkList"));
    auto widths = foundation::cast<foundation::Array>(value("InkWidthList"));
    hasWidthLists_ = widths && !widths->empty();
    std::size_t strokeCount = strokes ? strokes->count() : 0;
    for (std::size_t i = 0; i < strokeCount; ++i) {
        std::vector<float> numbers = numbersOf(strokes->objectAtIndexAs<foundation::Array>(i));
        bool hasList = widths && i < widths->count();
        std::vector<float> factors = hasList ? numbersOf(widths->objectAtIndexAs<foundation::Array>(i)) : std::vector<float>{};
        Stroke stroke;
        std::vector<float> kept;
        for (std::size_t j = 0; j + 1 < numbers.size(); j += 2) {
            if (!isUsableCoordinate(numbers[j]) || !isUsableCoordinate(numbers[j + 1])) continue;
            stroke.push_back(numbers[j]);
            stroke.push_back(numbers[j + 1]);
            if (j / 2 < factors.size()) kept.push_back(factorOf(factors[j / 2]));
        }
        inkList_.push_back(std::move(stroke));
        if (hasList) inkWidthList_.push_back(std::move(kept));
    }
    // Width lists past the last stroke pair with nothing.
    smoothType_ = hasWidthLists_ ? ZELInkSmoothTypeRealistic : ZELInkSmoothTypeBezier;
}

void ZELInkDrawer::setInkList(const foundation::ArrayPtr& inkList) {
    inkList_.clear();
    if (!inkList) return;
    for (const auto& item : *inkList) {
        std::vector<float> numbers = numbersOf(foundation::cast<foundation::Array>(item));
        Stroke stroke;
        for (std::size_t j = 0; j + 1 < numbers.size(); j += 2) {
            if (!isUsableCoordinate(numbers[j]) || !isUsableCoordinate(numbers[j + 1])) continue;
            stroke.push_back(numbers[j]);
            stroke.push_back(numbers[j + 1]);
        }
        inkList_.push_back(std::move(stroke));
    }
}

bool ZELInkDrawer::isHighlighter() const { return annotation() && annotation()->isInkHighlighterAnnotation(); }

bool ZELInkDrawer::isMarkupDrawer() const { return isHighlighter() || ZELAnnotationDrawer::isMarkupDrawer(); }

bool ZELInkDrawer::drawsFileAppearance() const {
    return drawMode_ == ZELInkDrawModeAll && annotation() && showsFileAppearance(*annotation());
}

std::vector<float> ZELInkDrawer::widthsForStroke(std::size_t i) const {
    if (i < inkWidthList_.size()) return inkWidthList_[i];
    std::size_t points = i < inkList_.size() ? inkList_[i].size() / 2 : 0;
    return std::vector<float>(points, 1.0f);
}

std::vector<Point> ZELInkDrawer::verticesToPointArray(const Stroke& stroke) {
    std::vector<Point> points;
    points.reserve(stroke.size() / 2);
    for (std::size_t i = 0; i + 1 < stroke.size(); i += 2) points.push_back({stroke[i], stroke[i + 1]});
    return points;
}

void ZELInkDrawer::drawContent(graphics::Context& g) {
    g.saveGState();
    g.setStrokeColor(colorOrClear());
    g.setFillColor(colorOrClear());
    g.setLineDash(0, {});
    const bool realistic = smoothType_ == ZELInkSmoothTypeRealistic;
    if (drawMode_ == ZELInkDrawModeLastStroke) {
        if (!inkList_.empty() && !inkList_.back().empty()) {
            const Stroke& last = inkList_.back();
            g.saveGState();
            if (last.size() <= 4) {
                g.setLineCap(graphics::LineCap::Round);
                g.setLineJoin(graphics::LineJoin::Round);
            }
            if (realistic)
                drawRealisticInk(last, widthsForStroke(inkList_.size() - 1), g);
            else
                drawInk(last, smoothType_, g);
            g.restoreGState();
        }
    } else if (drawMode_ == ZELInkDrawModeLastPoints) {
        if (!inkList_.empty() && !inkList_.back().empty()) {
            const Stroke& last = inkList_.back();
            std::vector<float> widths = widthsForStroke(inkList_.size() - 1);
            if (last.size() >= 6) {
                Stroke tail(last.end() - 6, last.end());
                if (realistic) {
                    std::vector<float> lastWidths =
                        widths.size() < 3 ? widths : std::vector<float>(widths.end() - 3, widths.end());
                    drawRealisticInk(tail, lastWidths, g);
                } else {
                    drawInk(tail, smoothType_, g);
                }
            } else if (realistic) {
                drawRealisticInk(last, widths, g);
            } else {
                Stroke padded = last;
                while (padded.size() < 6) padded.insert(padded.begin(), {last[0], last[1]});
                drawInk(padded, smoothType_, g);
            }
        }
    } else {
        const bool highlighter = isHighlighter();
        for (std::size_t i = 0; i < inkList_.size(); ++i) {
            const Stroke& stroke = inkList_[i];
            if (stroke.empty()) continue;
            g.saveGState();
            if (highlighter) g.setBlendMode(graphics::BlendMode::Multiply);
            if (stroke.size() <= 4) {
                g.setLineCap(graphics::LineCap::Round);
                g.setLineJoin(graphics::LineJoin::Round);
            }
            if (realistic)
                drawRealisticInk(stroke, widthsForStroke(i), g);
            else
                drawInk(stroke, smoothType_, g);
            g.restoreGState();
        }
    }
    g.restoreGState();
}

void ZELInkDrawer::drawInk(const Stroke& stroke, int withSmoothType, graphics::Context& g) const {
    switch (withSmoothType) {
    case ZELInkSmoothTypeSpline: drawSpline(stroke, g); break;
    case ZELInkSmoothTypeBezier: drawBezier_v2(stroke, g); break;
    case ZELInkSmoothTypeCosine: drawCosineInterp(stroke, g); break;
    default: drawLine(stroke, g); break;
    }
}

void ZELInkDrawer::strokePathOf(const std::vector<Point>& points, graphics::Context& g) const {
    if (points.empty()) return;
    g.beginPath();
    g.moveToPoint(points[0].x, points[0].y);
    if (points.size() == 1) g.addLineToPoint(points[0].x, points[0].y);
    for (std::size_t i = 1; i < points.size(); ++i) g.addLineToPoint(points[i].x, points[i].y);
    g.strokePath();
}

void ZELInkDrawer::drawLine(const Stroke& stroke, graphics::Context& g) const {
    strokePathOf(verticesToPointArray(stroke), g);
}

void ZELInkDrawer::drawSpline(const Stroke& stroke, graphics::Context& g) const {
    std::vector<Point> p = verticesToPointArray(stroke);
    const std::size_t n = p.size();
    if (n <= 2) return strokePathOf(p, g);
    auto tangent = [&](std::size_t k) {
        if (k == 0) return ZELVectorScale(ZELVectorSubtract(p[1], p[0]), 0.5f);
        if (k == n - 1) return ZELVectorScale(ZELVectorSubtract(p[n - 1], p[n - 2]), 0.5f);
        return ZELVectorScale(ZELVectorSubtract(p[k + 1], p[k - 1]), 0.5f);
    };
    std::vector<Point> samples;
    samples.reserve(8 * (n - 1));
    for (std::size_t k = 0; k + 1 < n; ++k) {
        Point m0 = tangent(k), m1 = tangent(k + 1);
        for (int i = 0; i < 8; ++i) {
            float t = i / 8.0f, u = 1 - t;
            float h00 = u * u * (1 + 2 * t), h10 = t * u * u, h01 = t * t * (3 - 2 * t), h11 = t * t * (t - 1);
            samples.push_back({h00 * p[k].x + h10 * m0.x + h01 * p[k + 1].x + h11 * m1.x,
                               h00 * p[k].y + h10 * m0.y + h01 * p[k + 1].y + h11 * m1.y});
        }
    }
    samples.push_back(p[n - 1]);
    std::size_t start = 0;
    if (drawMode_ == ZELInkDrawModeLastPoints) start = n * 8 >= 17 ? n * 8 - 17 : 0;
    strokePathOf(std::vector<Point>(samples.begin() + std::min(start, samples.size() - 1), samples.end()), g);
}

namespace {

// Adds the path to the context with its curves as line segments that stay within a quarter of a
// device pixel of them (Wang's bound): the short curves of sampled pen strokes become one or two
// segments, which cairo strokes and fills much faster than curves.
void addFlattenedPath(graphics::Context& g, const graphics::Path& path) {
    using Type = graphics::Path::ElementType;
    constexpr float kTolerance = 0.25f;
    const graphics::AffineTransform ctm = g.ctm();
    float scale = std::max(std::hypot(ctm.a, ctm.b), std::hypot(ctm.c, ctm.d));
    if (!std::isfinite(scale)) scale = 1;
    auto segments = [&](float bound) {
        const float n = std::ceil(std::sqrt(bound * scale / kTolerance));
        return std::isfinite(n) ? std::clamp(int(n), 1, 64) : 1;
    };
    Point current{}, start{};
    for (const graphics::Path::Element& e : path.elements()) {
        switch (e.type) {
        case Type::MoveTo:
            current = start = e.points[0];
            g.moveToPoint(current.x, current.y);
            break;
        case Type::LineTo:
            current = e.points[0];
            g.addLineToPoint(current.x, current.y);
            break;
        case Type::QuadCurveTo: {
            const Point c = e.points[0], end = e.points[1];
            const int n = segments(std::hypot(current.x - 2 * c.x + end.x, current.y - 2 * c.y + end.y) / 4);
            for (int i = 1; i <= n; ++i) {
                const float t = float(i) / n, u = 1 - t;
                g.addLineToPoint(u * u * current.x + 2 * t * u * c.x + t * t * end.x,
                                 u * u * current.y + 2 * t * u * c.y + t * t * end.y);
            }
            current = end;
            break;
        }
        case Type::CurveTo: {
            const Point a = e.points[0], b = e.points[1], end = e.points[2];
            const float m = std::max(std::hypot(current.x - 2 * a.x + b.x, current.y - 2 * a.y + b.y),
                                     std::hypot(a.x - 2 * b.x + end.x, a.y - 2 * b.y + end.y));
            const int n = segments(0.75f * m);
            for (int i = 1; i <= n; ++i) {
                const float t = float(i) / n, u = 1 - t;
                const float k0 = u * u * u, k1 = 3 * u * u * t, k2 = 3 * u * t * t, k3 = t * t * t;
                g.addLineToPoint(k0 * current.x + k1 * a.x + k2 * b.x + k3 * end.x,
                                 k0 * current.y + k1 * a.y + k2 * b.y + k3 * end.y);
            }
            current = end;
            break;
        }
        case Type::Close:
            g.closePath();
            current = start;
            break;
        }
    }
}

}  // namespace

std::shared_ptr<graphics::Path> ZELInkDrawer::createDrawBezierPathRefWithPoints(const Stroke& stroke) const {
    auto path = std::make_shared<graphics::Path>();
    std::vector<Point> p = verticesToPointArray(stroke);
    const std::size_t n = p.size();
    if (n == 0) return path;
    if (n <= 2) {
        path->moveToPoint(p[0].x, p[0].y);
        path->addLineToPoint(p[n - 1].x, p[n - 1].y);
        return path;
    }
    Point m01 = ZELMidPoint(p[0], p[1]);
    if (drawMode_ != ZELInkDrawModeLastPoints) {
        path->moveToPoint(p[0].x, p[0].y);
        path->addQuadCurveToPoint(p[0].x, p[0].y, m01.x, m01.y);
    }
    path->moveToPoint(m01.x, m01.y);
    for (std::size_t k = 1; k + 1 < n; ++k) {
        Point m = ZELMidPoint(p[k], p[k + 1]);
        path->addQuadCurveToPoint(p[k].x, p[k].y, m.x, m.y);
    }
    // The curves end halfway along the last segment; the whole stroke goes on to its last point.
    // Drawn live, the newest points' piece stops there: the next piece goes on from it.
    if (drawMode_ != ZELInkDrawModeLastPoints) path->addLineToPoint(p[n - 1].x, p[n - 1].y);
    return path;
}

void ZELInkDrawer::drawBezier_v2(const Stroke& stroke, graphics::Context& g) const {
    g.setLineCap(graphics::LineCap::Round);
    g.setLineJoin(graphics::LineJoin::Round);
    g.setMiterLimit(0);
    g.setLineWidth(lineWidth());
    g.beginPath();
    addFlattenedPath(g, *createDrawBezierPathRefWithPoints(stroke));
    g.strokePath();
}

void ZELInkDrawer::drawCosineInterp(const Stroke& stroke, graphics::Context& g) const {
    std::vector<Point> p = verticesToPointArray(stroke);
    if (p.size() < 2) return strokePathOf(p, g);
    std::vector<Point> expanded;
    expanded.reserve(p.size() * 4);
    for (std::size_t k = 0; k + 1 < p.size(); ++k) {
        expanded.push_back(p[k]);
        for (float mu : {0.25f, 0.5f, 0.75f}) {
            float e = (1 - std::cos(mu * 3.1459f)) / 2;
            expanded.push_back({e * p[k + 1].x + (1 - e) * p[k].x, e * p[k + 1].y + (1 - e) * p[k].y});
        }
    }
    expanded.push_back(p.back());
    strokePathOf(expanded, g);
}

std::vector<LinePoint> ZELInkDrawer::calculateSmoothedPoints(const Stroke& stroke, const std::vector<float>& widths,
                                                             float) {
    std::vector<LinePoint> result;
    if (stroke.size() < 6) return result;
    std::vector<Point> p = verticesToPointArray(stroke);
    auto widthAt = [&](std::size_t i) { return i < widths.size() ? widths[i] : 0.0f; };
    result.reserve(100);
    LinePoint l{p[0], widthAt(0)}, m{p[1], widthAt(1)};
    for (std::size_t k = 2; k < p.size(); ++k) {
        LinePoint c{p[k], widthAt(k)};
        Point a = ZELMidPoint(m.pos, l.pos), b = ZELMidPoint(c.pos, m.pos);
        int n = std::clamp(int(std::floor(ZELPointDistance(a, b) * 0.5f)), 4, 128);
        for (int i = 0; i < n; ++i) {
            float t = float(i) / n, u = 1 - t;
            Point pos{u * u * a.x + 2 * t * u * m.pos.x + t * t * b.x, u * u * a.y + 2 * t * u * m.pos.y + t * t * b.y};
            float w = u * u * (m.width + l.width) / 2 + 2 * t * u * m.width + t * t * (c.width + m.width) / 2;
            result.push_back({pos, w});
        }
        result.push_back({b, (c.width + m.width) / 2});
        l = m;
        m = c;
    }
    return result;
}

void ZELInkDrawer::drawRealisticInk(const Stroke& stroke, const std::vector<float>& widths,
                                    graphics::Context& g) const {
    g.setLineCap(graphics::LineCap::Round);
    g.setLineJoin(graphics::LineJoin::Round);
    g.setMiterLimit(0);
    std::vector<Point> p = verticesToPointArray(stroke);
    auto widthAt = [&](std::size_t i) { return i < widths.size() ? widths[i] : 0.0f; };
    const float lw = lineWidth();
    if (p.empty()) return;
    if (p.size() <= 2) {
        g.setLineWidth(cappedWidth((p.size() == 1 ? widthAt(0) : (widthAt(0) + widthAt(1)) / 2) * lw));
        strokePathOf(p, g);
        return;
    }
    graphics::AffineTransform ctm = g.ctm();
    std::vector<LinePoint> samples =
        calculateSmoothedPoints(stroke, widths, std::sqrt(ctm.a * ctm.a + ctm.c * ctm.c));
    if (samples.empty()) return;
    // Every capsule goes into one path, wound alike, filled once.
    graphics::Path path;
    LinePoint last = samples[0];
    for (std::size_t i = 1; i < samples.size(); ++i) {
        const LinePoint& c = samples[i];
        if (i >= 2 && ZELPointNearPoint(last.pos, c.pos, lw)) continue;
        Point u = ZELVectorNormalize(ZELVectorSubtract(c.pos, last.pos));
        Point n = ZELVectorPerpendicular(u);
        float hp = cappedWidth(lw * last.width) / 2, hc = cappedWidth(lw * c.width) / 2;
        auto at = [](Point base, Point v1, float k1, Point v2, float k2) {
            return Point{base.x + v1.x * k1 + v2.x * k2, base.y + v1.y * k1 + v2.y * k2};
        };
        Point s0 = at(last.pos, n, hp, u, 0);
        path.moveToPoint(s0.x, s0.y);
        Point c1 = at(last.pos, n, hp, u, -hp), e1 = at(last.pos, n, 0, u, -hp);
        path.addArcToPoint(c1.x, c1.y, e1.x, e1.y, hp);
        Point c2 = at(last.pos, n, -hp, u, -hp), e2 = at(last.pos, n, -hp, u, 0);
        path.addArcToPoint(c2.x, c2.y, e2.x, e2.y, hp);
        Point l1 = at(c.pos, n, -hc, u, 0);
        path.addLineToPoint(l1.x, l1.y);
        Point c3 = at(c.pos, n, -hc, u, hc), e3 = at(c.pos, n, 0, u, hc);
        path.addArcToPoint(c3.x, c3.y, e3.x, e3.y, hc);
        Point c4 = at(c.pos, n, hc, u, hc), e4 = at(c.pos, n, hc, u, 0);
        path.addArcToPoint(c4.x, c4.y, e4.x, e4.y, hc);
        path.addLineToPoint(s0.x, s0.y);
        path.closeSubpath();
        last = c;
    }
    g.beginPath();
    addFlattenedPath(g, path);
    g.fillPath();
}

std::shared_ptr<graphics::Path> ZELInkDrawer::newDrawingPathRef() const {
    auto path = std::make_shared<graphics::Path>();
    for (const Stroke& stroke : inkList_) path->addLines(verticesToPointArray(stroke));
    return path;
}

graphics::Rect ZELInkDrawer::boundsOf(const std::vector<Point>& points) const {
    if (points.empty()) return {};
    float x1 = points[0].x, y1 = points[0].y, x2 = x1, y2 = y1;
    for (Point p : points) x1 = std::min(x1, p.x), y1 = std::min(y1, p.y), x2 = std::max(x2, p.x), y2 = std::max(y2, p.y);
    float grow = smoothType_ == ZELInkSmoothTypeRealistic ? 1.2f * lineWidth() : lineWidth();
    return {x1 - grow, y1 - grow, x2 - x1 + 2 * grow, y2 - y1 + 2 * grow};
}

graphics::Rect ZELInkDrawer::drawBoundingBox() const {
    std::vector<Point> all;
    for (const Stroke& stroke : inkList_) {
        auto points = verticesToPointArray(stroke);
        all.insert(all.end(), points.begin(), points.end());
    }
    return boundsOf(all);
}

graphics::Rect ZELInkDrawer::rectForNeedDisplayInRect() const {
    if (inkList_.empty()) return {};
    const Stroke& last = inkList_.back();
    if (drawMode_ == ZELInkDrawModeLastStroke) return boundsOf(verticesToPointArray(last));
    if (drawMode_ == ZELInkDrawModeLastPoints)
        return boundsOf(verticesToPointArray(last.size() >= 6 ? Stroke(last.end() - 6, last.end()) : last));
    return {};
}

void ZELInkDrawer::translateAnnotationByDelta(Point delta) {
    ZELAnnotationDrawer::translateAnnotationByDelta(delta);
    auto written = foundation::Array::make();
    for (Stroke& stroke : inkList_) {
        auto numbers = foundation::Array::make();
        for (std::size_t i = 0; i < stroke.size(); ++i) {
            stroke[i] += (i % 2 == 0) ? delta.x : delta.y;
            numbers->addObject(foundation::Number::numberWithFloat(stroke[i]));
        }
        written->addObject(numbers);
    }
    if (annotation()) annotation()->setObject(written, "InkList");
}
