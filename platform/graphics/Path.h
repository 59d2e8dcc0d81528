#pragma once
#include <memory>
#include <optional>
#include <vector>

#include "platform/graphics/Geometry.h"

namespace graphics {

enum class LineCap;
enum class LineJoin;

// A path value: subpaths of lines, quadratic and cubic curves, each point in the user space of
// the time it was added. Built once and then read; a small value type, safe to copy between
// threads. Points that are not finite are ignored, so nothing that reaches cairo is NaN.
class Path {
public:
    enum class ElementType { MoveTo, LineTo, QuadCurveTo, CurveTo, Close };
    struct Element {
        ElementType type = ElementType::MoveTo;
        Point points[3];  // MoveTo/LineTo: 1, QuadCurveTo: 2 (control, end), CurveTo: 3
    };

    Path() = default;

    void moveToPoint(float x, float y);
    // Lines and curves without a current point start a subpath at their end (or first control).
    void addLineToPoint(float x, float y);
    void addQuadCurveToPoint(float cpx, float cpy, float x, float y);
    void addCurveToPoint(float cp1x, float cp1y, float cp2x, float cp2y, float x, float y);
    // The tangent arc: an arc of `radius` tangent to the line from the current point to
    // (x1, y1) and to the line from (x1, y1) to (x2, y2), preceded by a line to its start. A
    // degenerate corner (collinear points, zero radius, no current point) adds a line to (x1, y1).
    void addArcToPoint(float x1, float y1, float x2, float y2, float radius);
    // An arc about a centre; `clockwise` in the sense of a y-up space. Joined to the current
    // point by a line, or starting a subpath.
    void addArc(float x, float y, float radius, float startAngle, float endAngle, bool clockwise);
    void addRect(const Rect& rect);
    void addEllipseInRect(const Rect& rect);
    // A rectangle whose corners are tangent arcs of the radius (limited to half the shorter side).
    void addRoundedRect(const Rect& rect, float radius);
    void addLines(const std::vector<Point>& points);
    void addPath(const Path& path, const AffineTransform* transform = nullptr);
    void closeSubpath();

    bool isEmpty() const { return elements_.empty(); }
    const std::vector<Element>& elements() const { return elements_; }
    std::optional<Point> currentPoint() const;
    // Every point including control points; the null rectangle when empty.
    Rect boundingBox() const;
    // The smallest rectangle holding the curves themselves; the null rectangle when empty.
    Rect pathBoundingBox() const;
    // Every subpath as a polyline, curves flattened to within `tolerance`; a closed subpath
    // ends with its first point again.
    std::vector<std::vector<Point>> flattened(float tolerance = 0.1f) const;
    // Whether the point is inside the filled path (subpaths implicitly closed).
    bool containsPoint(Point p, bool evenOdd = false) const;

    Path transformed(const AffineTransform& transform) const;
    // The outline of the stroke: a rectangle per segment (of the flattened path), a wedge per
    // join, and the caps, each wound the same way so the non-zero fill of the result is the
    // stroke's area. Miter joins longer than the limit (and limit 0) are beveled.
    Path copyByStrokingPath(float lineWidth, LineCap cap, LineJoin join, float miterLimit) const;

private:
    void ensureStart(float x, float y);

    std::vector<Element> elements_;
    std::optional<Point> current_;
    std::optional<Point> subpathStart_;
};

using PathPtr = std::shared_ptr<Path>;

}  // namespace graphics
