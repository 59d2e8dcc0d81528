#include "platform/graphics/Path.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/graphics/Context.h"

using namespace graphics;

namespace {

bool allFinite(const Path& path) {
    for (const auto& e : path.elements())
        for (const Point& p : e.points)
            if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
    return true;
}

}  // namespace

TEST(PathTest, TangentArcCornersAndDegenerateCases) {
    // A quarter corner of radius 10 at (100, 0) coming from the origin, going up.
    Path corner;
    corner.moveToPoint(0, 0);
    corner.addArcToPoint(100, 0, 100, 100, 10);
    ASSERT_EQ(corner.elements().size(), 3u);
    EXPECT_EQ(corner.elements()[1].points[0], (Point{90, 0}));
    Point end = *corner.currentPoint();
    EXPECT_NEAR(end.x, 100, 1e-4);
    EXPECT_NEAR(end.y, 10, 1e-4);
    // Every point of the arc lies 10 from the centre (90, 10).
    for (const auto& poly : corner.flattened(0.01f))
        for (std::size_t i = 2; i < poly.size(); ++i) EXPECT_NEAR(std::hypot(poly[i].x - 90, poly[i].y - 10), 10, 0.05);

    struct Case {
        const char* name;
        Point start, corner, to;
        float radius;
    };
    const Case degenerate[] = {
        {"collinear", {0, 0}, {10, 0}, {20, 0}, 5},
        {"back on itself", {0, 0}, {10, 0}, {0, 0}, 5},
        {"corner at start", {10, 0}, {10, 0}, {10, 10}, 5},
        {"corner at end", {0, 0}, {10, 0}, {10, 0}, 5},
        {"zero radius", {0, 0}, {10, 0}, {10, 10}, 0},
        {"NaN radius", {0, 0}, {10, 0}, {10, 10}, NAN},
    };
    for (const Case& c : degenerate) {
        Path p;
        p.moveToPoint(c.start.x, c.start.y);
        p.addArcToPoint(c.corner.x, c.corner.y, c.to.x, c.to.y, c.radius);
        EXPECT_TRUE(allFinite(p)) << c.name;
        ASSERT_TRUE(p.currentPoint()) << c.name;
        EXPECT_EQ(*p.currentPoint(), c.corner) << c.name << ": a line to the corner";
    }
    // Non-finite points are ignored.
    Path bad;
    bad.moveToPoint(NAN, 0);
    bad.addLineToPoint(INFINITY, 1);
    EXPECT_TRUE(bad.isEmpty());
}

TEST(PathTest, ContainsPointWithWindingRules) {
    Path rings;
    rings.addRect({0, 0, 100, 100});
    rings.addRect({25, 25, 50, 50});  // same winding: no hole under non-zero
    EXPECT_TRUE(rings.containsPoint({50, 50}));
    EXPECT_FALSE(rings.containsPoint({50, 50}, true));
    EXPECT_TRUE(rings.containsPoint({10, 10}, true));
    EXPECT_FALSE(rings.containsPoint({150, 50}));

    Path ellipse;
    ellipse.addEllipseInRect({0, 0, 100, 50});
    EXPECT_TRUE(ellipse.containsPoint({50, 25}));
    EXPECT_FALSE(ellipse.containsPoint({3, 3}));  // inside the box, outside the ellipse

    Path open;  // an open triangle is filled as if closed
    open.addLines({{0, 0}, {100, 0}, {0, 100}});
    EXPECT_TRUE(open.containsPoint({10, 10}));
    EXPECT_FALSE(open.containsPoint({80, 80}));
}

TEST(PathTest, StrokeOutlineCoversTheStroke) {
    Path polyline;
    polyline.addLines({{0, 0}, {100, 0}, {100, 100}});
    Path outline = polyline.copyByStrokingPath(10, LineCap::Butt, LineJoin::Miter, 10);
    struct Probe {
        Point p;
        bool inside;
    };
    const Probe probes[] = {
        {{50, 4}, true},   {{50, -4}, true},  {{50, 6}, false},     {{-1, 0}, false},  // butt cap
        {{104, 50}, true}, {{96, 50}, true},  {{107, 50}, false},
        {{104, -4}, true},                                                           // miter corner
        {{100, 104}, false},
        {{50, 50}, false},
    };
    for (const Probe& probe : probes)
        EXPECT_EQ(outline.containsPoint(probe.p), probe.inside) << probe.p.x << "," << probe.p.y;

    // Miter limit 0 bevels: the outer corner's tip is cut.
    Path beveled = polyline.copyByStrokingPath(10, LineCap::Square, LineJoin::Miter, 0);
    EXPECT_FALSE(beveled.containsPoint({104.5f, -4.5f}));
    EXPECT_TRUE(beveled.containsPoint({-4, 0}));  // square cap
    Path round = polyline.copyByStrokingPath(10, LineCap::Round, LineJoin::Round, 0);
    EXPECT_TRUE(round.containsPoint({-4, 0}));
    EXPECT_FALSE(round.containsPoint({-4, 4}));

    // A closed rectangle's outline has a hole where the fill would be.
    Path box;
    box.addRect({0, 0, 50, 50});
    Path ring = box.copyByStrokingPath(4, LineCap::Butt, LineJoin::Miter, 10);
    EXPECT_TRUE(ring.containsPoint({0, 25}));
    EXPECT_TRUE(ring.containsPoint({-1.9f, -1.9f}));
    EXPECT_FALSE(ring.containsPoint({25, 25}));
    EXPECT_TRUE(Path().copyByStrokingPath(4, LineCap::Butt, LineJoin::Miter, 10).isEmpty());
}

TEST(PathTest, ContextDrawsPathValuesShadowsGradientsAndMasks) {
    auto g = Context::makeBitmap({100, 100});
    ASSERT_TRUE(g);
    Path square;
    square.addRect({10, 10, 20, 20});
    g->setFillColor(Color::rgb(1, 0, 0));
    g->addPath(square);
    EXPECT_EQ(g->copyPath().boundingBox(), (Rect{10, 10, 20, 20}));
    g->fillPath();
    EXPECT_EQ(g->pixel(20, 80), (RGBA{1, 0, 0, 1}));  // y up: (20, 20) is row 80

    // A shadow offset 5 device pixels right and down, without blur.
    auto s = Context::makeBitmap({100, 100});
    s->saveGState();
    s->setShadow({5, 5}, 0, Color::rgb(0, 0, 1));
    s->fillRect({10, 10, 20, 20});
    s->restoreGState();
    EXPECT_EQ(s->pixel(20, 80), (RGBA{0, 0, 0, 1}));
    EXPECT_EQ(s->pixel(33, 93), (RGBA{0, 0, 1, 1}));  // shadow only
    EXPECT_EQ(s->pixel(33, 70), (RGBA{}));
    s->saveGState();
    s->setShadow({5, 5}, 6, Color::rgb(0, 0, 1));
    s->restoreGState();
    s->fillRect({60, 60, 10, 10});
    EXPECT_EQ(s->pixel(72, 42).alpha, 0);  // the shadow ended with the state

    // A gradient from black at x 0 to white at x 100, not extended beyond x 50 to 100.
    auto gr = Context::makeBitmap({100, 10});
    gr->drawLinearGradient({Color::black(), Color::white()}, {0, 1}, {0, 0}, {50, 0});
    EXPECT_NEAR(gr->pixel(25, 5).red, 0.5, 0.03);
    EXPECT_EQ(gr->pixel(75, 5).alpha, 0);

    // An image mask: a 2x1 image whose left pixel is opaque and right transparent.
    auto maskSource = Context::makeBitmap({2, 1});
    maskSource->fillRect({0, 0, 1, 1});
    auto mask = maskSource->makeImage();
    auto m = Context::makeBitmap({100, 50});
    m->saveGState();
    m->clipToMask({0, 0, 100, 50}, *mask);
    m->setFillColor(Color::rgb(0, 1, 0));
    m->fillRect({0, 0, 100, 50});
    m->restoreGState();
    EXPECT_GT(m->pixel(25, 25).alpha, 0.95);  // pixel centres
    EXPECT_EQ(m->pixel(25, 25).green, 1);
    EXPECT_EQ(m->pixel(75, 25).alpha, 0);
    m->fillRect({80, 0, 20, 50});
    EXPECT_EQ(m->pixel(90, 25), (RGBA{0, 0, 0, 1}));  // clip gone with the state
}
