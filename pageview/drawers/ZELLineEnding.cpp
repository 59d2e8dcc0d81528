#include "pageview/drawers/ZELLineEnding.h"

#include <algorithm>
#include <cmath>

using graphics::AffineTransform;
using graphics::Path;
using graphics::Point;

float ZELLineAngle(Point p, Point q) {
    if (q.x == p.x) return q.y < p.y ? float(3 * M_PI / 2) : float(M_PI / 2);
    float angle = std::atan((q.y - p.y) / (q.x - p.x));
    return q.x < p.x ? angle + float(M_PI) : angle;
}

namespace {

AffineTransform placement(Point at, float angle) {
    return AffineTransform::makeRotation(angle).concat(AffineTransform::makeTranslation(at.x, at.y));
}

std::shared_ptr<Path> placed(const Path& local, Point at, float angle) {
    return std::make_shared<Path>(local.transformed(placement(at, angle)));
}

}  // namespace

std::shared_ptr<Path> ZELCreateArrowPath(Point tip, bool closed, float angle, float width) {
    const float a = 2 * width + 8;
    Path local;
    local.moveToPoint(a, a / 1.7f);
    local.addLineToPoint(0, 0);
    local.addLineToPoint(a, -a / 1.7f);
    if (closed) local.closeSubpath();
    return placed(local, tip, angle);
}

std::shared_ptr<Path> ZELCreateLineEndingPath(std::string_view name, Point point, float angle, float width,
                                              bool* closed) {
    auto setClosed = [&](bool value) {
        if (closed) *closed = value;
    };
    if (!std::isfinite(angle) || !std::isfinite(width)) return nullptr;
    if (name == "OpenArrow") return ZELCreateArrowPath(point, false, angle, width);
    if (name == "ClosedArrow") {
        setClosed(true);
        return ZELCreateArrowPath(point, true, angle, width);
    }
    if (name == "ROpenArrow") return ZELCreateArrowPath(point, false, angle + float(M_PI), width);
    if (name == "RClosedArrow") {
        setClosed(true);
        return ZELCreateArrowPath(point, true, angle + float(M_PI), width);
    }
    const float s = std::clamp(6 * width, 6.0f, 60.0f);
    const float h = s / 2;
    Path local;
    // Closed shapes sit on the line with their outer edge at the end point, as poppler draws
    // them; butt and slash cross the line at the end point.
    if (name == "Square") {
        local.addRect({0, -h, s, s});
        setClosed(true);
    } else if (name == "Circle") {
        local.addEllipseInRect({0, -h, s, s});
        setClosed(true);
    } else if (name == "Diamond") {
        local.addLines({{s, 0}, {h, h}, {0, 0}, {h, -h}});
        local.closeSubpath();
        setClosed(true);
    } else if (name == "Butt") {
        local.moveToPoint(0, -h);
        local.addLineToPoint(0, h);
    } else if (name == "Slash") {
        // Across the line, turned 30 degrees clockwise from its normal (y up, the line along +x).
        const float c = std::cos(float(M_PI / 6)) * h, d = std::sin(float(M_PI / 6)) * h;
        local.moveToPoint(-d, -c);
        local.addLineToPoint(d, c);
    } else {
        return nullptr;
    }
    return placed(local, point, angle);
}

void ZELDrawLineEnding(std::string_view name, graphics::Context& g, Point point, float angle, float width,
                       const std::optional<graphics::Color>& fill) {
    bool closed = false;
    auto path = ZELCreateLineEndingPath(name, point, angle, width, &closed);
    if (!path) return;
    g.beginPath();
    g.addPath(*path);
    if (closed && fill) {
        g.saveGState();
        g.setFillColor(*fill);
        g.drawPath(graphics::PathDrawingMode::FillStroke);
        g.restoreGState();
    } else {
        g.strokePath();
    }
}

void ZELAppendCloudSide(Path& path, Point f, Point t, std::string_view side) {
    const bool horizontal = f.y == t.y;
    const float length = horizontal ? t.x - f.x : t.y - f.y;
    if (!std::isfinite(length)) return;
    const int arcs = std::max(3, int(std::min(std::fabs(length) / 12, 100000.0f)));
    const float d = length / arcs;
    float step, bulge;
    if (horizontal) {
        if (side == "under") {
            path.moveToPoint(f.x, f.y);
            step = d, bulge = -d / 2;
        } else {
            step = -std::fabs(d), bulge = std::fabs(d) / 2;
        }
        float x = f.x;
        for (int i = 0; i < arcs; ++i, x += step) path.addQuadCurveToPoint(x + step / 2, f.y + bulge, x + step, f.y);
    } else {
        if (side == "left")
            step = -std::fabs(d), bulge = -std::fabs(d) / 2;
        else
            step = d, bulge = d / 2;
        float y = f.y;
        for (int i = 0; i < arcs; ++i, y += step) path.addQuadCurveToPoint(f.x + bulge, y + step / 2, f.x, y + step);
    }
}

Path ZELCloudRectPath(const graphics::Rect& r) {
    Path path;
    ZELAppendCloudSide(path, {r.minX(), r.minY()}, {r.maxX(), r.minY()}, "under");
    ZELAppendCloudSide(path, {r.maxX(), r.minY()}, {r.maxX(), r.maxY()}, "right");
    ZELAppendCloudSide(path, {r.maxX(), r.maxY()}, {r.minX(), r.maxY()}, "above");
    ZELAppendCloudSide(path, {r.minX(), r.maxY()}, {r.minX(), r.minY()}, "left");
    path.closeSubpath();
    return path;
}
