#include "PDFEngines/geometry/ZELGeometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/graphics/Screen.h"

using graphics::Point;
using graphics::Rect;
using graphics::Size;

namespace {

float finiteOrZero(double value) { return std::isfinite(value) ? float(value) : 0.0f; }

// The fit zoom with both scaled sides whole. The products are formed before dividing so that
// a side that fits exactly is not floored one point short by rounding.
double fitZoom(Size source, Size target) {
    double sw = source.width, sh = source.height, tw = target.width, th = target.height;
    if (!(sw > 0) || !(sh > 0)) return 0;
    double scaledW, scaledH;
    if (tw * sh <= th * sw) {  // the width limits the zoom
        scaledW = tw;
        scaledH = sh * tw / sw;
    } else {
        scaledW = sw * th / sh;
        scaledH = th;
    }
    return std::min(std::floor(scaledW) / sw, std::floor(scaledH) / sh);
}

}  // namespace

float ZELScaleToFitWidth(Size source, Size target) {
    double w = source.width;
    if (!(w > 0)) return 0;
    // floor(w * (W / w)) / w, with w * (W / w) taken as exactly W.
    return finiteOrZero(std::floor(double(target.width)) / w);
}

float ZELScaleToFitSize(Size source, Size target) { return finiteOrZero(fitZoom(source, target)); }

Rect ZELRectAspectFitInRect(Rect bounds, Size size) {
    float z = finiteOrZero(fitZoom(size, {bounds.width(), bounds.height()}));
    float w = size.width * z;
    float h = size.height * z;
    double x = bounds.minX() + (double(bounds.width()) - w) * 0.5;
    double y = bounds.minY() + (double(bounds.height()) - h) * 0.5;
    return Rect{float(x), float(y), w, h}.integral();
}

Rect ZELRectConstrainedToRect(Rect rect, Rect bounds) {
    float cw = rect.width() > bounds.width() ? bounds.width() : rect.width();
    float ch = rect.height() > bounds.height() ? bounds.height() : rect.height();
    Rect capped{rect.origin, {cw, ch}};
    float x = rect.origin.x;
    if (capped.minX() < bounds.minX()) x = bounds.minX();
    if (capped.maxX() > bounds.maxX()) x = bounds.maxX() - cw;
    float y = rect.origin.y;
    if (capped.minY() < bounds.minY()) y = bounds.minY();
    if (capped.maxY() > bounds.maxY()) y = bounds.maxY() - ch;
    return {x, y, rect.size.width, rect.size.height};
}

Point ZELVectorMultiply(Point a, Point b) { return {a.x * b.x, a.y * b.y}; }

float ZELClamp(float value, float bound1, float bound2) {
    float lo = std::min(bound1, bound2);
    float hi = std::max(bound1, bound2);
    if (lo > value) return lo;
    if (hi > value) return value;
    return hi;
}

float ZELVectorLength(Point v) { return std::sqrt(v.x * v.x + v.y * v.y); }

Point ZELVectorScale(Point v, float factor) { return {v.x * factor, v.y * factor}; }

Point ZELVectorAdd(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }

Point ZELVectorSubtract(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }

float ZELPointDistance(Point a, Point b) { return ZELVectorLength(ZELVectorSubtract(a, b)); }

Point ZELVectorNormalize(Point v) {
    float length = ZELVectorLength(v);
    if (length == 0) return {0, 0};
    float k = 1 / length;
    return {v.x * k, v.y * k};
}

bool ZELPointNearPoint(Point p, Point q, float tolerance) {
    return p.x - tolerance <= q.x && q.x <= p.x + tolerance && p.y - tolerance <= q.y && q.y <= p.y + tolerance;
}

Point ZELVectorPerpendicular(Point v) { return {-v.y, v.x}; }

Point ZELMidPoint(Point a, Point b) { return {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f}; }

bool ZELLineIntersection(Point a, Point b, Point c, Point d, float* t, float* u) {
    if (a == b || c == d) return false;
    Point ab = ZELVectorSubtract(b, a);
    Point cd = ZELVectorSubtract(d, c);
    float denominator = ab.x * cd.y - ab.y * cd.x;
    float tNumerator = (a.y - c.y) * cd.x - (a.x - c.x) * cd.y;
    float uNumerator = ab.x * (a.y - c.y) - ab.y * (a.x - c.x);
    if (t) *t = tNumerator;
    if (u) *u = uNumerator;
    if (denominator == 0) return tNumerator == 0 || uNumerator == 0;
    if (t) *t = tNumerator / denominator;
    if (u) *u = uNumerator / denominator;
    return true;
}

bool ZELSegmentsIntersect(Point a, Point b, Point c, Point d) {
    float t = 0, u = 0;
    if (!ZELLineIntersection(a, b, c, d, &t, &u)) return false;
    Point ab = ZELVectorSubtract(b, a);
    Point cd = ZELVectorSubtract(d, c);
    if (ab.x * cd.y - ab.y * cd.x == 0) {
        // On one line: the segments meet only where their spans along it overlap.
        float lengthSquared = ab.x * ab.x + ab.y * ab.y;
        float tc = ((c.x - a.x) * ab.x + (c.y - a.y) * ab.y) / lengthSquared;
        float td = ((d.x - a.x) * ab.x + (d.y - a.y) * ab.y) / lengthSquared;
        return std::max(std::min(tc, td), 0.0f) <= std::min(std::max(tc, td), 1.0f);
    }
    return t >= 0 && t <= 1 && u >= 0 && u <= 1;
}

bool ZELSegmentHitsPolyline(Point a, Point b, const Point* points, std::size_t count, float tolerance) {
    if (!points || count == 0) return false;
    float half = float(double(tolerance) / 2);
    for (std::size_t i = 0; i < count; ++i) {
        Rect square{points[i].x - half, points[i].y - half, tolerance, tolerance};
        if (square.contains(a) || square.contains(b)) return true;
        if (i > 0 && ZELSegmentsIntersect(a, b, points[i - 1], points[i])) return true;
    }
    return false;
}

bool ZELSegmentHitsPolyline(Point a, Point b, const std::vector<Point>& points, float tolerance) {
    return ZELSegmentHitsPolyline(a, b, points.data(), points.size(), tolerance);
}

graphics::AffineTransform ZELPageTransform(graphics::Rect box, int rotation, float zoom) {
    int r = rotation % 360;
    if (r < 0) r += 360;
    Point shift{-box.minX(), -box.maxY()};
    switch (r) {
        case 90: shift = {-box.minX(), -box.minY()}; break;
        case 180: shift = {-box.maxX(), -box.minY()}; break;
        case 270: shift = {-box.maxX(), -box.maxY()}; break;
        default: break;
    }
    // Quarter turns exactly, so that mapped sizes carry no rounding into pixel counts.
    graphics::AffineTransform turn;
    switch (r) {
        case 0: break;
        case 90: turn = {0, 1, -1, 0, 0, 0}; break;
        case 180: turn = {-1, 0, 0, -1, 0, 0}; break;
        case 270: turn = {0, -1, 1, 0, 0, 0}; break;
        default: turn = graphics::AffineTransform::makeRotation(float(r * std::numbers::pi / 180)); break;
    }
    return graphics::AffineTransform::makeTranslation(shift.x, shift.y)
        .concat(graphics::AffineTransform::makeScale(zoom, -zoom))
        .concat(turn);
}

std::unique_ptr<graphics::Context> ZELCreateFlippedBitmapContext(Size size, float scale, bool /*alphaFirst*/) {
    if (scale == 0) scale = graphics::Screen::scale();
    auto context = graphics::Context::makeBitmap(size, scale, false);
    if (!context) return nullptr;
    // On top of the y-up pixel space: y downward from the top left, in points.
    context->scaleCTM(1, -1);
    context->translateCTM(0, -size.height);
    return context;
}
