#pragma once
// Rectangles, points and quad points to and from the arrays of annotation dictionaries
// (PDF page space, y upwards). Stateless; safe from any thread. Arrays written here hold
// 32-bit float numbers; arrays read here may hold any numbers or references to them, and a
// non-number item reads as 0.
#include <cstddef>
#include <span>
#include <vector>

#include "platform/foundation/Array.h"
#include "platform/graphics/Geometry.h"

// [minX minY maxX maxY] of the rectangle (negative sizes are normalised).
foundation::ArrayPtr ZELPDFArrayFromRect(const graphics::Rect& rect);
// [a b c d] gives (a, b, c - a, d - b), left as it is (reversed corners give a negative size).
// A missing array or one with any other count than 4 gives the zero rectangle.
graphics::Rect ZELRectFromPDFArray(const foundation::ArrayPtr& array);

graphics::Rect ZELRectFromTwoPoints(graphics::Point a, graphics::Point b);
// The bounding rectangle of the points; none gives the zero rectangle.
graphics::Rect ZELBoundingRectOfPoints(std::span<const graphics::Point> points);
graphics::Rect ZELBoundingRectOfPointValues(const std::vector<graphics::Point>& points);
// The union of the rectangles; none gives the zero rectangle.
graphics::Rect ZELUnionOfRects(std::span<const graphics::Rect> rects);
// 0 degrees gives the rectangle itself; otherwise the bounding rectangle of the rectangle
// turned by the angle about its centre.
graphics::Rect ZELRectRotatedAboutCenter(const graphics::Rect& rect, int degrees);
// degrees * pi / 180, computed in double precision.
float ZELDegreesToRadians(float degrees);
// Exchanges the items at i and j; nothing when either index is out of range.
void ZELSwapArrayItems(foundation::Array& array, std::size_t i, std::size_t j);

// Eight numbers per rectangle: minX maxY, maxX maxY, minX minY, maxX minY.
foundation::ArrayPtr ZELQuadPointsFromRects(std::span<const graphics::Rect> rects);
// The bounding rectangle of each group of eight numbers, in order; a trailing incomplete
// group reads its missing numbers as 0. A missing array gives none.
std::vector<graphics::Rect> ZELRectValuesFromQuadPoints(const foundation::ArrayPtr& quadPoints);
