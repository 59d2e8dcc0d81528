/*
 * Records a path as a list of move, line, curve and close elements, then answers questions about
 * it by turning the curves into polylines. The add methods reduce arcs, rectangles and ellipses to
 * moveToPoint, addLineToPoint, addCurveToPoint and closeSubpath, which keep the current point and
 * the subpath start in step with the list. Bounds, hit tests and stroking read the list back
 * through flattenSubpaths, which follows the same current point and start again. Stroking builds a
 * second Path from overlapping pieces with one winding direction, meant for a non-zero fill.
 */
#include "platform/graphics/Path.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/Context.h"

namespace graphics {

namespace {

bool finite(float v) { return std::isfinite(v); }
bool finite(float a, float b) { return std::isfinite(a) && std::isfinite(b); }

Point sub(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
Point add(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
Point mul(Point a, float k) { return {a.x * k, a.y * k}; }
// Positive when b lies counter-clockwise of a in a y-up space: (1,0) and (0,1) give 1. The
// products are taken in double so that nearly parallel float vectors still give a usable sign.
double cross(Point a, Point b) { return double(a.x) * b.y - double(a.y) * b.x; }
double dot(Point a, Point b) { return double(a.x) * b.x + double(a.y) * b.y; }
double length(Point a) { return std::hypot(double(a.x), double(a.y)); }
// Coincident points have no direction, so a zero vector comes back instead of a division by zero;
// addArcToPoint tests for it.
Point unit(Point a) {
    double l = length(a);
    return l > 0 ? Point{float(a.x / l), float(a.y / l)} : Point{};
}
// A quarter turn counter-clockwise in a y-up space: (1,0) becomes (0,1). The stroker's choice of
// outer side depends on this direction.
Point perp(Point a) { return {-a.y, a.x}; }

// Shoelace sum; the modulo supplies the edge from the last point back to the first.
double signedArea(const std::vector<Point>& poly) {
    double area = 0;
    for (std::size_t i = 0; i < poly.size(); ++i) area += cross(poly[i], poly[(i + 1) % poly.size()]);
    return area / 2;
}

// Adds a closed polygon wound counter-clockwise (positive area in a y-up space).
void addPolygon(Path& path, std::vector<Point> poly) {
    if (poly.size() < 3) return;
    // Stroke pieces overlap, and under a non-zero fill two opposite windings would add up to 0 and
    // leave a hole where they meet. addRect and addEllipseInRect already run in the positive
    // direction.
    if (signedArea(poly) < 0) std::reverse(poly.begin(), poly.end());
    path.addLines(poly);
    path.closeSubpath();
}

void addCircle(Path& path, Point c, float r) {
    if (r > 0) path.addEllipseInRect({c.x - r, c.y - r, 2 * r, 2 * r});
}

// Appends points at even steps of t and leaves out p0, which the caller's polyline already ends
// with. The last step has t = 1 and so lands on p3.
void flattenCubic(std::vector<Point>& out, Point p0, Point p1, Point p2, Point p3, float tolerance) {
    double hull = length(sub(p1, p0)) + length(sub(p2, p1)) + length(sub(p3, p2));
    // The step count grows with the square root of the control polygon's length over the
    // tolerance: length 100 at tolerance 0.1 gives sqrt(1000) = 31.6, so 32 steps. The floor on
    // the tolerance prevents a division by zero, and the clamp gives at least one step and bounds
    // the cost of huge curves.
    int n = int(std::ceil(std::sqrt(hull / std::max(tolerance, 0.001f))));
    n = std::clamp(n, 1, 256);
    for (int i = 1; i <= n; ++i) {
        double t = double(i) / n, u = 1 - t;
        double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
        out.push_back({float(a * p0.x + b * p1.x + c * p2.x + d * p3.x), float(a * p0.y + b * p1.y + c * p2.y + d * p3.y)});
    }
}

struct Subpath {
    std::vector<Point> points;
    bool closed = false;
};

// Subpaths as polylines; a closed one ends with its first point again. Drawing after a close
// without a move continues a new subpath from the start point.
std::vector<Subpath> flattenSubpaths(const std::vector<Path::Element>& elements, float tolerance) {
    using Type = Path::ElementType;
    std::vector<Subpath> out;
    Point current{}, start{};
    bool open = false;
    // Opens a subpath at the start point when none is open. After a Close, current and start are
    // equal, so a line that follows without a move continues from the right place.
    auto begin = [&] {
        if (!open) {
            out.push_back({{start}, false});
            open = true;
        }
    };
    for (const Path::Element& e : elements) {
        switch (e.type) {
        case Type::MoveTo:
            current = start = e.points[0];
            open = false;
            // A move opens its subpath at once, so a lone move yields a polyline of one point,
            // which the stroker can turn into a dot.
            begin();
            break;
        case Type::LineTo:
            begin();
            out.back().points.push_back(e.points[0]);
            current = e.points[0];
            break;
        case Type::QuadCurveTo: {
            begin();
            Point q = e.points[0], end = e.points[1];
            // Raises the quadratic to the identical cubic, with each control two thirds of the way
            // from an end to q. From (0,0) through q (3,6) to (6,0), the controls are (2,4) and
            // (4,4).
            Point c1 = add(current, mul(sub(q, current), 2.0f / 3)), c2 = add(end, mul(sub(q, end), 2.0f / 3));
            flattenCubic(out.back().points, current, c1, c2, end, tolerance);
            current = end;
            break;
        }
        case Type::CurveTo:
            begin();
            flattenCubic(out.back().points, current, e.points[0], e.points[1], e.points[2], tolerance);
            current = e.points[2];
            break;
        case Type::Close:
            if (open) {
                out.back().points.push_back(start);
                out.back().closed = true;
            }
            current = start;
            open = false;
            break;
        }
    }
    return out;
}

}  // namespace

void Path::ensureStart(float x, float y) {
    if (!current_) moveToPoint(x, y);
}

void Path::moveToPoint(float x, float y) {
    if (!finite(x, y)) return;
    Element e;
    e.type = ElementType::MoveTo;
    e.points[0] = {x, y};
    // Consecutive moves keep only the last, as a renderer would.
    if (!elements_.empty() && elements_.back().type == ElementType::MoveTo)
        elements_.back() = e;
    else
        elements_.push_back(e);
    // Both points move together, because closeSubpath returns the current point to subpathStart_.
    current_ = subpathStart_ = Point{x, y};
}

void Path::addLineToPoint(float x, float y) {
    if (!finite(x, y)) return;
    if (!current_) return moveToPoint(x, y);
    Element e;
    e.type = ElementType::LineTo;
    e.points[0] = {x, y};
    elements_.push_back(e);
    current_ = Point{x, y};
}

void Path::addQuadCurveToPoint(float cpx, float cpy, float x, float y) {
    if (!finite(cpx, cpy) || !finite(x, y)) return;
    // Without a current point the curve starts at its own first control point, so an element list
    // begins with a MoveTo.
    ensureStart(cpx, cpy);
    Element e;
    e.type = ElementType::QuadCurveTo;
    e.points[0] = {cpx, cpy};
    e.points[1] = {x, y};
    elements_.push_back(e);
    current_ = Point{x, y};
}

void Path::addCurveToPoint(float cp1x, float cp1y, float cp2x, float cp2y, float x, float y) {
    if (!finite(cp1x, cp1y) || !finite(cp2x, cp2y) || !finite(x, y)) return;
    ensureStart(cp1x, cp1y);
    Element e;
    e.type = ElementType::CurveTo;
    e.points[0] = {cp1x, cp1y};
    e.points[1] = {cp2x, cp2y};
    e.points[2] = {x, y};
    elements_.push_back(e);
    current_ = Point{x, y};
}

void Path::addArcToPoint(float x1, float y1, float x2, float y2, float radius) {
    if (!finite(x1, y1) || !finite(x2, y2)) return;
    if (!current_) return moveToPoint(x1, y1);
    Point p0 = *current_, p1{x1, y1}, p2{x2, y2};
    // Unit vectors from the corner back along the incoming line and out along the outgoing one.
    Point u1 = unit(sub(p0, p1)), u2 = unit(sub(p2, p1));
    double c = cross(u1, u2);
    // Written as a negation so that a NaN radius also takes the plain line. The cross product is
    // near zero for collinear points, where the tangent distance would be zero or unbounded.
    if (!(radius > 0) || !finite(radius) || (u1.x == 0 && u1.y == 0) || (u2.x == 0 && u2.y == 0) ||
        std::fabs(c) < 1e-9) {
        addLineToPoint(x1, y1);
        return;
    }
    double theta = std::acos(std::clamp(dot(u1, u2), -1.0, 1.0));  // angle at the corner
    // Distance from the corner to both tangent points. From (0,0) with corner (10,0), next point
    // (10,10) and radius 2, theta is 90 degrees, dist is 2, and the arc runs from (8,0) to (10,2).
    // It is not limited to the lengths of the lines, which is why addRoundedRect caps its radius
    // first.
    double dist = radius / std::tan(theta / 2);
    Point t1 = add(p1, mul(u1, float(dist)));
    Point t2 = add(p1, mul(u2, float(dist)));
    double sweep = M_PI - theta;
    // Control distance for one cubic across the whole sweep, measured from the tangent points
    // towards the corner; in the example above k is about 1.10, so c1 is about (9.10, 0).
    float k = float(4.0 / 3.0 * std::tan(sweep / 4) * radius);
    addLineToPoint(t1.x, t1.y);
    Point c1 = sub(t1, mul(u1, k)), c2 = sub(t2, mul(u2, k));
    addCurveToPoint(c1.x, c1.y, c2.x, c2.y, t2.x, t2.y);
}

void Path::addArc(float x, float y, float radius, float startAngle, float endAngle, bool clockwise) {
    if (!finite(x, y) || !finite(radius) || !finite(startAngle) || !finite(endAngle) || radius < 0) return;
    double sweep = double(endAngle) - startAngle;
    if (clockwise) {
        // An end on the wrong side of the start is brought round by whole turns until the sweep
        // has the requested sign: from 0 to pi/2 clockwise becomes pi/2 - 2 pi = -3 pi/2. Sweeps
        // beyond a full turn are then cut to one turn.
        if (sweep > 0) sweep = std::fmod(sweep, 2 * M_PI) - 2 * M_PI;
        sweep = std::max(sweep, -2 * M_PI);
    } else {
        if (sweep < 0) sweep = std::fmod(sweep, 2 * M_PI) + 2 * M_PI;
        sweep = std::min(sweep, 2 * M_PI);
    }
    Point start{float(x + radius * std::cos(startAngle)), float(y + radius * std::sin(startAngle))};
    if (current_)
        addLineToPoint(start.x, start.y);
    else
        moveToPoint(start.x, start.y);
    // One cubic per quarter turn at most, so a sweep of 3 pi/2 takes three. The small subtraction
    // stops a ratio within 1e-9 above a whole number from adding a piece, and the minimum of one
    // keeps the division below valid for a zero sweep.
    int pieces = std::max(1, int(std::ceil(std::fabs(sweep) / (M_PI / 2) - 1e-9)));
    double step = sweep / pieces, a = startAngle;
    // Carries the sign of step, so the control points lie along the direction of travel for
    // clockwise arcs too.
    double k = 4.0 / 3.0 * std::tan(step / 4) * radius;
    for (int i = 0; i < pieces; ++i, a += step) {
        double b = a + step;
        Point p0{float(x + radius * std::cos(a)), float(y + radius * std::sin(a))};
        Point p3{float(x + radius * std::cos(b)), float(y + radius * std::sin(b))};
        Point c1{float(p0.x - k * std::sin(a)), float(p0.y + k * std::cos(a))};
        Point c2{float(p3.x + k * std::sin(b)), float(p3.y - k * std::cos(b))};
        addCurveToPoint(c1.x, c1.y, c2.x, c2.y, p3.x, p3.y);
    }
}

void Path::addRect(const Rect& rect) {
    if (rect.isNull()) return;
    Rect r = rect.standardized();
    if (!finite(r.origin.x, r.origin.y) || !finite(r.size.width, r.size.height)) return;
    // Runs in the direction of positive signed area, which copyByStrokingPath needs from its
    // square dots.
    moveToPoint(r.minX(), r.minY());
    addLineToPoint(r.maxX(), r.minY());
    addLineToPoint(r.maxX(), r.maxY());
    addLineToPoint(r.minX(), r.maxY());
    closeSubpath();
}

void Path::addEllipseInRect(const Rect& rect) {
    if (rect.isNull()) return;
    Rect r = rect.standardized();
    if (!finite(r.origin.x, r.origin.y) || !finite(r.size.width, r.size.height)) return;
    // Four quarter curves from the right-hand extreme through increasing angles, the same winding
    // as addRect; addCircle passes this on to round joins and caps.
    float cx = r.midX(), cy = r.midY(), rx = r.width() / 2, ry = r.height() / 2;
    const float k = 0.5522847498f;
    moveToPoint(cx + rx, cy);
    addCurveToPoint(cx + rx, cy + k * ry, cx + k * rx, cy + ry, cx, cy + ry);
    addCurveToPoint(cx - k * rx, cy + ry, cx - rx, cy + k * ry, cx - rx, cy);
    addCurveToPoint(cx - rx, cy - k * ry, cx - k * rx, cy - ry, cx, cy - ry);
    addCurveToPoint(cx + k * rx, cy - ry, cx + rx, cy - k * ry, cx + rx, cy);
    closeSubpath();
}

void Path::addRoundedRect(const Rect& rect, float radius) {
    if (rect.isNull()) return;
    Rect r = rect.standardized();
    // A 100 by 20 rectangle with radius 15 gets 10, so neighbouring corners meet without
    // overlapping. A negative radius becomes 0 and falls through to addRect.
    float rad = std::min({std::max(0.0f, radius), r.width() / 2, r.height() / 2});
    if (!(rad > 0)) return addRect(r);
    // Starts past the first corner, so each tangent arc has a straight edge leading into it and
    // the last one ends back at this point.
    moveToPoint(r.minX() + rad, r.minY());
    addArcToPoint(r.maxX(), r.minY(), r.maxX(), r.maxY(), rad);
    addArcToPoint(r.maxX(), r.maxY(), r.minX(), r.maxY(), rad);
    addArcToPoint(r.minX(), r.maxY(), r.minX(), r.minY(), rad);
    addArcToPoint(r.minX(), r.minY(), r.maxX(), r.minY(), rad);
    closeSubpath();
}

void Path::addLines(const std::vector<Point>& points) {
    if (points.empty()) return;
    moveToPoint(points[0].x, points[0].y);
    for (std::size_t i = 1; i < points.size(); ++i) addLineToPoint(points[i].x, points[i].y);
}

// Replays the elements through the public methods, so the current point and subpath start follow
// the mapped points, and an element that the transform makes non-finite is dropped. Control points
// can be mapped directly because an affine map of a Bezier curve is the curve of the mapped
// points.
void Path::addPath(const Path& path, const AffineTransform* transform) {
    auto map = [&](Point p) { return transform ? transform->apply(p) : p; };
    for (const Element& e : path.elements_) {
        Point a = map(e.points[0]), b = map(e.points[1]), c = map(e.points[2]);
        switch (e.type) {
        case ElementType::MoveTo: moveToPoint(a.x, a.y); break;
        case ElementType::LineTo: addLineToPoint(a.x, a.y); break;
        case ElementType::QuadCurveTo: addQuadCurveToPoint(a.x, a.y, b.x, b.y); break;
        case ElementType::CurveTo: addCurveToPoint(a.x, a.y, b.x, b.y, c.x, c.y); break;
        case ElementType::Close: closeSubpath(); break;
        }
    }
}

void Path::closeSubpath() {
    // A second close in a row is ignored. The current point goes back to the subpath start and
    // stays set, so a later line adds no MoveTo and flattenSubpaths opens the new subpath itself.
    if (!current_ || elements_.empty() || elements_.back().type == ElementType::Close) return;
    Element e;
    e.type = ElementType::Close;
    elements_.push_back(e);
    current_ = subpathStart_;
}

std::optional<Point> Path::currentPoint() const { return current_; }

Rect Path::boundingBox() const {
    if (elements_.empty()) return Rect::null();
    float x1 = INFINITY, y1 = INFINITY, x2 = -INFINITY, y2 = -INFINITY;
    auto take = [&](Point p) {
        x1 = std::min(x1, p.x), y1 = std::min(y1, p.y), x2 = std::max(x2, p.x), y2 = std::max(y2, p.y);
    };
    for (const Element& e : elements_) {
        // Counts the slots the element type uses; the others hold no point of the path and would
        // stretch the box.
        int n = e.type == ElementType::CurveTo ? 3 : e.type == ElementType::QuadCurveTo ? 2 : e.type == ElementType::Close ? 0 : 1;
        for (int i = 0; i < n; ++i) take(e.points[i]);
    }
    return {x1, y1, x2 - x1, y2 - y1};
}

Rect Path::pathBoundingBox() const {
    if (elements_.empty()) return Rect::null();
    float x1 = INFINITY, y1 = INFINITY, x2 = -INFINITY, y2 = -INFINITY;
    // Control points can lie well outside the curve, so the box is taken from points on it, at a
    // finer tolerance than drawing or hit tests use to keep the sampled extremes close to the real
    // ones.
    for (const auto& poly : flattened(0.01f))
        for (Point p : poly)
            x1 = std::min(x1, p.x), y1 = std::min(y1, p.y), x2 = std::max(x2, p.x), y2 = std::max(y2, p.y);
    if (x1 > x2) return Rect::null();
    return {x1, y1, x2 - x1, y2 - y1};
}

std::vector<std::vector<Point>> Path::flattened(float tolerance) const {
    std::vector<std::vector<Point>> out;
    for (auto& subpath : flattenSubpaths(elements_, tolerance)) out.push_back(std::move(subpath.points));
    return out;
}

// Counts edges crossing the horizontal line through p to its right, +1 going up in y and -1 going
// down. For (5,5) in a square from (0,0) to (10,10), the edge at x = 10 counts and the one at x =
// 0 does not, giving 1.
bool Path::containsPoint(Point p, bool evenOdd) const {
    if (!finite(p.x, p.y)) return false;
    int winding = 0;
    for (const auto& poly : flattened(0.05f)) {
        for (std::size_t i = 0; i < poly.size(); ++i) {
            Point a = poly[i], b = poly[(i + 1) % poly.size()];
            // One end is compared with <= and the other with >, so a vertex level with p is
            // counted once where two edges pass through it, and horizontal edges count nothing.
            if (a.y <= p.y) {
                if (b.y > p.y && cross(sub(b, a), sub(p, a)) > 0) ++winding;
            } else if (b.y <= p.y && cross(sub(b, a), sub(p, a)) < 0) {
                --winding;
            }
        }
    }
    return evenOdd ? (winding % 2) != 0 : winding != 0;
}

Path Path::transformed(const AffineTransform& transform) const {
    Path out;
    out.addPath(*this, &transform);
    return out;
}

Path Path::copyByStrokingPath(float lineWidth, LineCap cap, LineJoin join, float miterLimit) const {
    Path out;
    if (!(lineWidth > 0) || !finite(lineWidth)) return out;
    const float h = lineWidth / 2;
    for (const Subpath& subpath : flattenSubpaths(elements_, 0.1f)) {
        bool closed = subpath.closed;
        std::vector<Point> pts;
        // Repeated points would make segments without a direction. A closed subpath also loses its
        // repeated first point, since the modulo indexing below supplies the closing edge.
        for (Point p : subpath.points)
            if (pts.empty() || pts.back() != p) pts.push_back(p);
        if (closed && pts.size() > 1 && pts.front() == pts.back()) pts.pop_back();
        // A subpath with no length draws a dot when open with round or square caps, and nothing
        // when closed or with the remaining cap style.
        if (pts.size() == 1) {
            if (closed) continue;
            if (cap == LineCap::Round) addCircle(out, pts[0], h);
            if (cap == LineCap::Square) out.addRect({pts[0].x - h, pts[0].y - h, lineWidth, lineWidth});
            continue;
        }
        if (pts.empty()) continue;
        std::size_t n = pts.size();
        std::size_t segments = closed ? n : n - 1;
        for (std::size_t i = 0; i < segments; ++i) {
            Point a = pts[i], b = pts[(i + 1) % n];
            Point d = unit(sub(b, a)), nn = mul(perp(d), h);
            Point a0 = a, b0 = b;
            if (!closed && cap == LineCap::Square) {
                // A square cap lengthens the first and last rectangles by half the line width;
                // round caps are added as circles after the joins.
                if (i == 0) a0 = sub(a, mul(d, h));
                if (i + 1 == segments) b0 = add(b, mul(d, h));
            }
            addPolygon(out, {add(a0, nn), sub(a0, nn), sub(b0, nn), add(b0, nn)});
        }
        // Joins at the inner vertices, and at every vertex of a closed subpath.
        for (std::size_t i = closed ? 0 : 1; i < (closed ? n : n - 1); ++i) {
            Point prev = pts[(i + n - 1) % n], v = pts[i], next = pts[(i + 1) % n];
            Point d1 = unit(sub(v, prev)), d2 = unit(sub(next, v));
            double turn = cross(d1, d2);
            if (join == LineJoin::Round) {
                addCircle(out, v, h);
                continue;
            }
            // The turn is the sine of the angle between the directions; near zero, the wedge would
            // have no area.
            if (std::fabs(turn) < 1e-9) continue;
            // The outer side is the right-hand one for a left turn.
            float side = turn > 0 ? -1.0f : 1.0f;
            // The outer corners of the two rectangles. Going right then up in a y-up space, turn
            // is 1 and side is -1, so o1 is h below v and o2 is h to its right. The triangle with
            // v fills the gap and is the bevel.
            Point o1 = add(v, mul(perp(d1), side * h)), o2 = add(v, mul(perp(d2), side * h));
            std::vector<Point> wedge{v, o1, o2};
            if (join == LineJoin::Miter) {
                double cosTheta = std::clamp(dot(d1, d2), -1.0, 1.0);
                double halfAngle = std::acos(cosTheta) / 2;  // half the turn
                // Miter length over line width. A right-angle turn has a half angle of 45 degrees
                // and a ratio of 1.414, so the tip lies 1.414 h from v along the bisector. A limit
                // below 1.414 leaves the bevel.
                double miterRatio = 1 / std::cos(halfAngle);
                if (miterRatio <= miterLimit && std::isfinite(miterRatio)) {
                    Point bis = unit(add(mul(perp(d1), side), mul(perp(d2), side)));
                    wedge = {v, o1, add(v, mul(bis, float(h * miterRatio))), o2};
                }
            }
            addPolygon(out, wedge);
        }
        if (!closed && cap == LineCap::Round) {
            addCircle(out, pts.front(), h);
            addCircle(out, pts.back(), h);
        }
    }
    return out;
}

}  // namespace graphics
