/*
 * Converts rectangles and quads between the graphics types and PDF arrays, and computes bounding
 * boxes, unions and rotated extents. A PDF rectangle holds two corners while Rect holds an origin
 * and a size, so reading subtracts the first corner from the second. Empty input gives the zero
 * rectangle or an empty result, and ZELSwapArrayItems alone changes an argument.
 */
#include "editing/values/ZELPDFRectValues.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "editing/values/NumberReading.h"
#include "platform/foundation/Number.h"

using foundation::Number;
using graphics::Point;
using graphics::Rect;

namespace {

void addFloat(foundation::Array& array, float value) { array.addObject(Number::numberWithFloat(value)); }

}  // namespace

foundation::ArrayPtr ZELPDFArrayFromRect(const Rect& rect) {
    auto array = foundation::Array::make();
    for (float v : {rect.minX(), rect.minY(), rect.maxX(), rect.maxY()}) addFloat(*array, v);
    return array;
}

Rect ZELRectFromPDFArray(const foundation::ArrayPtr& array) {
    if (!array || array->count() != 4) return Rect::zero();
    using values_detail::floatAt;
    const float x1 = floatAt(*array, 0), y1 = floatAt(*array, 1);
    return {x1, y1, floatAt(*array, 2) - x1, floatAt(*array, 3) - y1};
}

// The corners may come in either order: (10, 20) and (5, 40) give the origin (5, 20) and a size of
// 5 by 20.
Rect ZELRectFromTwoPoints(Point a, Point b) {
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::fabs(a.x - b.x), std::fabs(a.y - b.y)};
}

Rect ZELBoundingRectOfPoints(std::span<const Point> points) {
    if (points.empty()) return Rect::zero();
    // Starting from the first point and not from zero keeps the origin out of the box when the
    // points lie away from it.
    float minX = points[0].x, maxX = points[0].x, minY = points[0].y, maxY = points[0].y;
    for (const Point& p : points.subspan(1)) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    return {minX, minY, maxX - minX, maxY - minY};
}

Rect ZELBoundingRectOfPointValues(const std::vector<Point>& points) { return ZELBoundingRectOfPoints(points); }

Rect ZELUnionOfRects(std::span<const Rect> rects) {
    if (rects.empty()) return Rect::zero();
    // Starts from the first rectangle for the same reason: a zero rectangle could pull the origin
    // into the union.
    Rect result = rects[0];
    for (const Rect& r : rects.subspan(1)) result = result.unionWith(r);
    return result;
}

Rect ZELRectRotatedAboutCenter(const Rect& rect, int degrees) {
    if (degrees == 0) return rect;
    const double radians = degrees * std::numbers::pi / 180.0;
    // Absolute values make the extent the same for either direction of turn. A rectangle of 100 by
    // 50 turned by 90 has c near 0 and s = 1, which gives 50 by 100 about the same centre.
    const double c = std::fabs(std::cos(radians)), s = std::fabs(std::sin(radians));
    const double w = rect.width(), h = rect.height();
    const double width = w * c + h * s, height = w * s + h * c;
    return {float(rect.midX() - width / 2), float(rect.midY() - height / 2), float(width), float(height)};
}

float ZELDegreesToRadians(float degrees) { return float(double(degrees) * std::numbers::pi / 180.0); }

void ZELSwapArrayItems(foundation::Array& array, std::size_t i, std::size_t j) {
    // An index past the end leaves the array as it was.
    if (i >= array.count() || j >= array.count() || i == j) return;
    // Holds the first item while its slot is overwritten, until it goes into the other slot.
    foundation::ObjectPtr first = array.objectAtIndex(i);
    array.replaceObjectAtIndex(i, array.objectAtIndex(j));
    array.replaceObjectAtIndex(j, std::move(first));
}

foundation::ArrayPtr ZELQuadPointsFromRects(std::span<const Rect> rects) {
    auto array = foundation::Array::make();
    for (const Rect& r : rects) {
        // Upper corners come first, left before right, with y growing upwards: a 10 by 5 rectangle
        // at the origin gives 0 5 10 5 0 0 10 0.
        for (float v : {r.minX(), r.maxY(), r.maxX(), r.maxY(), r.minX(), r.minY(), r.maxX(), r.minY()})
            addFloat(*array, v);
    }
    return array;
}

std::vector<Rect> ZELRectValuesFromQuadPoints(const foundation::ArrayPtr& quadPoints) {
    std::vector<Rect> rects;
    if (!quadPoints) return rects;
    for (std::size_t group = 0; group < quadPoints->count(); group += 8) {
        Point corners[4];
        for (std::size_t k = 0; k < 4; ++k) {
            corners[k] = {values_detail::floatAt(*quadPoints, group + 2 * k),
                          values_detail::floatAt(*quadPoints, group + 2 * k + 1)};
        }
        // Taking the bounding box makes the order of the four corners irrelevant; a slanted quad
        // comes back as the upright box around it.
        rects.push_back(ZELBoundingRectOfPoints(corners));
    }
    return rects;
}
