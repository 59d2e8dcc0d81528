#pragma once
#include <cstddef>
#include <memory>
#include <vector>

#include "platform/graphics/Context.h"
#include "platform/graphics/Geometry.h"

// Stateless helpers on points, vectors, sizes and rectangles shared by the page views, editors,
// ink drawing, erasers and tile renderers. Safe to call from any thread. Vectors are points.

// Zoom that fits the source width into the target width as a whole number of points.
// An empty source gives 0.
float ZELScaleToFitWidth(graphics::Size source, graphics::Size target);
// Zoom that fits the source into the target with both scaled sides whole numbers of points.
// An empty source gives 0.
float ZELScaleToFitSize(graphics::Size source, graphics::Size target);
// `size` scaled to fit `bounds`, centred in it, made integral.
graphics::Rect ZELRectAspectFitInRect(graphics::Rect bounds, graphics::Size size);
// `rect` moved (not resized) to lie inside `bounds`; a larger rectangle goes to the bounds' minimum corner.
graphics::Rect ZELRectConstrainedToRect(graphics::Rect rect, graphics::Rect bounds);

graphics::Point ZELVectorMultiply(graphics::Point a, graphics::Point b);
// `value` limited to the range between the two bounds, given in either order.
float ZELClamp(float value, float bound1, float bound2);
float ZELVectorLength(graphics::Point v);
graphics::Point ZELVectorScale(graphics::Point v, float factor);
graphics::Point ZELVectorAdd(graphics::Point a, graphics::Point b);
graphics::Point ZELVectorSubtract(graphics::Point a, graphics::Point b);
float ZELPointDistance(graphics::Point a, graphics::Point b);
// Unit vector; the zero vector stays zero.
graphics::Point ZELVectorNormalize(graphics::Point v);
// True when q lies in the square of half-side `tolerance` around p, edges included.
bool ZELPointNearPoint(graphics::Point p, graphics::Point q, float tolerance);
// A quarter turn: (x, y) -> (-y, x).
graphics::Point ZELVectorPerpendicular(graphics::Point v);
graphics::Point ZELMidPoint(graphics::Point a, graphics::Point b);

// Segments a-b and c-d cross or touch. Collinear segments count only when they overlap.
bool ZELSegmentsIntersect(graphics::Point a, graphics::Point b, graphics::Point c, graphics::Point d);
// Lines through a-b and c-d. On a crossing, writes t and u with a + t(b - a) = c + u(d - c).
// Parallel lines answer true only when they coincide, with t and u left at the numerators.
// Degenerate lines (a == b or c == d) answer false and write nothing. t and u may be null.
bool ZELLineIntersection(graphics::Point a, graphics::Point b, graphics::Point c, graphics::Point d, float* t,
                         float* u);
// Segment a-b touches the polyline: an end lies in a vertex's square of side `tolerance`,
// or the segment crosses one of the polyline's segments.
bool ZELSegmentHitsPolyline(graphics::Point a, graphics::Point b, const graphics::Point* points, std::size_t count,
                            float tolerance);
bool ZELSegmentHitsPolyline(graphics::Point a, graphics::Point b, const std::vector<graphics::Point>& points,
                            float tolerance);

// Page space (y up) to the view space of a page shown turned by `rotation` degrees at `zoom`:
// origin at the displayed page's top left corner, y down. The rotation is taken modulo 360
// into 0...359; anything but 90, 180 and 270 counts as 0.
graphics::AffineTransform ZELPageTransform(graphics::Rect box, int rotation, float zoom);

// A bitmap context of ceil(size * scale) pixels whose user space is in points with the origin at
// the top left and y downward. A scale of 0 means the main screen's. Pixels are always cairo's
// premultiplied native-endian ARGB words; `alphaFirst` is accepted for callers' sake only.
// Null when the size is empty or too large.
std::unique_ptr<graphics::Context> ZELCreateFlippedBitmapContext(graphics::Size size, float scale, bool alphaFirst);
