#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <optional>

#include "DrawerTestSupport.h"
#include "pageview/drawers/ZELLineDrawer.h"
#include "pageview/drawers/ZELLineEnding.h"
#include "pageview/drawers/ZELPolygonAndPolylineDrawer.h"
#include "pageview/drawers/ZELSquareAndCycleDrawer.h"
#include "platform/graphics/Image.h"
#include "support/PDFObjects.h"
#include "support/TestSupport.h"

using namespace drawertest;
using graphics::Path;
using graphics::Point;
using graphics::Rect;

namespace {

int countOf(const Path& path, Path::ElementType type) {
    int n = 0;
    for (const auto& e : path.elements()) n += e.type == type;
    return n;
}

bool near(const graphics::RGBA& c, float r, float g, float b) {
    const float t = 8 / 255.0f;
    return std::fabs(c.red - r) <= t && std::fabs(c.green - g) <= t && std::fabs(c.blue - b) <= t;
}

}  // namespace

TEST(ShapeDrawerTest, CloudGeometry) {
    Path ellipse = ZELSquareAndCycleDrawer::cloudEllipsePath({0, 0, 95, 110});
    EXPECT_EQ(ellipse.elements()[0].points[0], (Point{10, 65}));
    EXPECT_EQ(ellipse.elements()[6].points[1], (Point{90, 60}));  // the sixth curve's end

    struct Case {
        Rect r;
        int arcs;  // quadratic curves on all four sides
    };
    const Case cases[] = {
        {{0, 0, 100, 30}, 7 + 3 + 7 + 3},  // sides 94 and 24 after the inset of 3
        {{0, 0, 12, 12}, 3 * 4},           // short sides still get three arcs
        {{0, 0, 1000, 1000}, 82 * 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(countOf(ZELSquareAndCycleDrawer::cloudRectPath(c.r), Path::ElementType::QuadCurveTo), c.arcs);
    // Every bulge points outwards: the path stays outside the inset rectangle, within 3 of it.
    Rect box = ZELSquareAndCycleDrawer::cloudRectPath({0, 0, 100, 100}).pathBoundingBox();
    EXPECT_LT(box.minX(), 3);
    EXPECT_GT(box.maxX(), 97);
    EXPECT_LT(box.minY(), 3);
    EXPECT_GT(box.maxY(), 97);
}

TEST(ShapeDrawerTest, LineAnglesArrowsAndHitPaths) {
    struct Angle {
        Point p, q;
        float angle;
    };
    const Angle angles[] = {
        {{0, 0}, {0, -10}, float(3 * M_PI / 2)}, {{0, 0}, {0, 10}, float(M_PI / 2)},
        {{10, 0}, {0, 0}, float(M_PI)},          {{0, 0}, {10, 10}, float(M_PI / 4)},
    };
    for (const Angle& a : angles) EXPECT_NEAR(ZELLineAngle(a.p, a.q), a.angle, 1e-6);

    Rect arrow = ZELCreateArrowPath({0, 0}, false, 0, 1)->boundingBox();
    EXPECT_NEAR(arrow.width(), 10, 1e-4);
    EXPECT_NEAR(arrow.height(), 2 * 10 / 1.7, 1e-4);
    EXPECT_NEAR(ZELCreateArrowPath({0, 0}, true, 0, 3)->boundingBox().width(), 14, 1e-4);

    bool closed = false;
    struct Ending {
        const char* name;
        bool path, closed;
    };
    const Ending endings[] = {{"OpenArrow", true, false}, {"ClosedArrow", true, true}, {"ROpenArrow", true, false},
                              {"RClosedArrow", true, true}, {"Square", true, true}, {"Circle", true, true},
                              {"Diamond", true, true},     {"Butt", true, false},   {"Slash", true, false},
                              {"None", false, false},      {"Fancy", false, false}};
    for (const Ending& e : endings) {
        closed = false;
        auto path = ZELCreateLineEndingPath(e.name, {50, 50}, 0, 1, &closed);
        EXPECT_EQ(path != nullptr, e.path) << e.name;
        EXPECT_EQ(closed, e.closed) << e.name;
    }
    // A reversed arrow's arms point away from the line.
    EXPECT_LT(ZELCreateLineEndingPath("ROpenArrow", {50, 50}, 0, 1, nullptr)->boundingBox().minX(), 41);
    EXPECT_GE(ZELCreateLineEndingPath("OpenArrow", {50, 50}, 0, 1, nullptr)->boundingBox().minX(), 50);

    ZELLineDrawer line(annot("<< /Subtype /Line /L [0 0 100 0] /BS << /W 2 >> >>"));
    EXPECT_EQ(line.newHitPathRef()->boundingBox(), (Rect{-31, -31, 162, 62}));
    EXPECT_EQ(line.newDrawBorderPathRef()->boundingBox(), (Rect{-11, -11, 122, 22}));
    EXPECT_EQ(line.commentIndicatorDrawPoint(), (Point{0, 0}));
}

TEST(ShapeDrawerTest, EndingsPointTheRightWayAndFill) {
    // A line from (40, 100) to (160, 100): a closed arrow at the start filled with IC, an open one at the end.
    auto g = page();
    ZELLineDrawer d(annot("<< /Subtype /Line /L [40 100 160 100] /C [1 0 0] /IC [0 0 1] /BS << /W 2 >> "
                          "/LE [/ClosedArrow /OpenArrow] >>"));
    d.drawInContext(*g);
    EXPECT_TRUE(near(at(*g, 47, 101), 0, 0, 1));   // inside the start arrow, beside the line
    EXPECT_TRUE(isWhite(at(*g, 34, 102)));         // nothing behind the tip
    EXPECT_TRUE(isWhite(at(*g, 153, 101)));        // the open arrow is not filled
    EXPECT_TRUE(near(at(*g, 100, 100), 1, 0, 0));  // the stroke colour mid-segment

    // A PDF ending that is not an arrow is drawn as PDF defines it; without IC closed ones take C.
    auto s = page();
    ZELLineDrawer square(annot("<< /Subtype /Line /L [40 100 160 100] /C [0 1 0] /BS << /W 2 >> /LE [/None /Square] >>"));
    square.drawInContext(*s);
    EXPECT_TRUE(near(at(*s, 156, 104), 0, 1, 0));
    EXPECT_TRUE(isWhite(at(*s, 40, 104)));

    // Polylines use the same painter; a polygon's LE is ignored.
    auto p = page();
    ZELPolygonAndPolylineDrawer poly(
        annot("<< /Subtype /PolyLine /Vertices [40 100 100 100 160 100] /C [0 0 0] /LE [/Square /OpenArrow] >>"));
    poly.drawInContext(*p);
    EXPECT_FALSE(isWhite(at(*p, 42, 102)));
    EXPECT_FALSE(isWhite(at(*p, 155, 102)));
}

TEST(ShapeDrawerTest, SquaresCirclesAndPolygonsFillAndStayInside) {
    struct Case {
        const char* dict;
        Point centre;
        float r, g, b;  // at the centre
    };
    const Case cases[] = {
        {"<< /Subtype /Square /Rect [50 50 150 150] /C [1 0 0] /IC [0 0 1] /BS << /W 4 >> >>", {100, 100}, 0, 0, 1},
        {"<< /Subtype /Circle /Rect [50 50 150 150] /C [1 0 0] /IC [0 0.5 0] /BS << /W 4 >> >>", {100, 100}, 0, 0.5f, 0},
        {"<< /Subtype /Square /Rect [50 50 150 150] /C [1 0 0] /BS << /W 4 >> /BE << /S /C >> >>", {100, 100}, 1, 1, 1},
        {"<< /Subtype /Square /Rect [50 50 150 150] /C [1 0 0] /IC [0 0 1] /CA 0.5 >>", {100, 100}, 0.5f, 0.5f, 1},
        {"<< /Subtype /Square /Rect [50 50 150 150] /C [1 0 0 0 0] /IC [1 2] >>", {51, 100}, 1, 1, 1},
    };
    for (const Case& c : cases) {
        auto g = page();
        ZELSquareAndCycleDrawer d(annot(c.dict));
        d.drawInContext(*g);
        EXPECT_TRUE(near(at(*g, c.centre.x, c.centre.y), c.r, c.g, c.b)) << c.dict;
        for (float v = 0.5f; v < 200; v += 1) {
            // Nothing outside Rect plus half the width.
            EXPECT_TRUE(isWhite(at(*g, v, 47.5f)) && isWhite(at(*g, v, 152.5f)) && isWhite(at(*g, 47.5f, v)) &&
                        isWhite(at(*g, 152.5f, v)))
                << c.dict << " at " << v;
        }
    }
    // The stroke colour mid-edge.
    auto g = page();
    ZELSquareAndCycleDrawer square(annot(cases[0].dict));
    square.drawInContext(*g);
    EXPECT_TRUE(near(at(*g, 100, 52), 1, 0, 0));

    // Hit path: the outer outline, plus the inner one without IC.
    ZELSquareAndCycleDrawer unfilled(annot("<< /Subtype /Square /Rect [0 0 100 100] /BS << /W 2 >> >>"));
    EXPECT_EQ(unfilled.newHitPathRef()->boundingBox(), (Rect{-30, -30, 160, 160}));
    EXPECT_EQ(unfilled.newHitPathRef()->elements().size(), 10u);
    ZELSquareAndCycleDrawer filled(annot("<< /Subtype /Square /Rect [0 0 100 100] /IC [1 1 1] >>"));
    EXPECT_EQ(filled.newHitPathRef()->elements().size(), 5u);

    // A polygon being created is open and unfilled; once stored it is closed and filled.
    for (bool isNew : {true, false}) {
        auto p = page();
        auto a = annot("<< /Subtype /Polygon /Vertices [50 50 150 50 100 150] /C [0 0 0] /IC [0 0 1] >>");
        a->setIsNew(isNew);
        ZELPolygonAndPolylineDrawer d(a);
        d.drawInContext(*p);
        EXPECT_EQ(isWhite(at(*p, 100, 80)), isNew);
        EXPECT_EQ(isWhite(at(*p, 75, 100)), isNew);  // the closing side
    }
    ZELPolygonAndPolylineDrawer poly(annot("<< /Subtype /Polygon /Vertices [0 0 100 0 100 100] /BS << /W 2 >> >>"));
    EXPECT_EQ(poly.drawBoundingBox(), (Rect{-2, -2, 104, 104}));
    EXPECT_TRUE(poly.newDrawBorderPathRef()->containsPoint({50, 50.5f}));  // on the closing side
    EXPECT_FALSE(poly.newDrawBorderPathRef()->containsPoint({70, 30}));
}

namespace {

struct InkBox {
    int minX = 1 << 20, minY = 1 << 20, maxX = -1, maxY = -1;
    bool empty() const { return maxX < 0; }
};

// The dark pixels of columns [x0, x1) of a 200 x 100 picture, by a reader of pixels.
template <typename Pixel>
InkBox inkBox(int x0, int x1, Pixel pixel) {
    InkBox box;
    for (int y = 0; y < 100; ++y)
        for (int x = x0; x < x1; ++x)
            if (pixel(x, y).red < 0.5f) {
                box.minX = std::min(box.minX, x), box.maxX = std::max(box.maxX, x);
                box.minY = std::min(box.minY, y), box.maxY = std::max(box.maxY, y);
            }
    return box;
}

// Each PDF line ending at both ends of a line from (40, 50) to (160, 50), by the drawer and by
// pdftocairo (which draws a line annotation without appearance itself; closed endings filled
// white): the dark pixels beside
// each end lie in the same box within 1 px, and most of ours are dark in poppler's too (a
// mirrored slash is not). Arrow heads keep their own size (2 w + 8 long); for them only the
// side of the end point the head lies on is compared.
TEST(ShapeDrawerTest, EveryLineEndingAsPdftocairoDrawsIt) {
    const char* names[] = {"None", "Square", "Circle", "Diamond", "Butt", "Slash",
                           "OpenArrow", "ClosedArrow", "ROpenArrow", "RClosedArrow"};
    const std::string folder = testsupport::makeTempDirectory("endings");
    for (const int width : {1, 3}) {
        for (const char* name : names) {
            SCOPED_TRACE(std::string(name) + " width " + std::to_string(width));
            const std::string dict = "<< /Type /Annot /Subtype /Line /Rect [0 0 200 100] /L [40 50 160 50] /C [0 0 0] "
                                     "/IC [1 1 1] /BS << /W " + std::to_string(width) + " >> /LE [/" + name + " /" + name + "] >>";
            const std::string path = folder + "/line.pdf";
            std::ofstream(path, std::ios::binary) << pdfobjects::assemble(
                {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Annots [4 0 R] >>", dict});
            ASSERT_TRUE(testsupport::run("pdftocairo -png -r 72 -singlefile " + path + " " + folder + "/line"));
            const auto reference = graphics::Image::fromFile(folder + "/line.png");
            ASSERT_TRUE(reference);
            ASSERT_EQ(reference->pixelWidth(), 200);

            auto g = page(200, 100);
            ZELLineDrawer(annot(dict)).drawInContext(*g);
            const auto ours = [&](int x, int y) { return g->pixel(x, y); };
            const auto theirs = [&](int x, int y) { return reference->pixel(x, y); };
            const bool arrow = std::string(name).find("Arrow") != std::string::npos;
            const bool reversed = name[0] == 'R';
            for (const auto& [x0, x1, end] : {std::tuple{0, 70, 40}, std::tuple{130, 200, 160}}) {
                const InkBox a = inkBox(x0, x1, ours), b = inkBox(x0, x1, theirs);
                ASSERT_FALSE(a.empty() || b.empty());
                const int outer = end == 40 ? a.minX : a.maxX, theirOuter = end == 40 ? b.minX : b.maxX;
                if (arrow) {
                    // Beyond the end point only when reversed.
                    const int beyond = end == 40 ? end - outer : outer - end;
                    EXPECT_EQ(beyond > 2, reversed) << outer;
                    EXPECT_EQ((end == 40 ? end - theirOuter : theirOuter - end) > 2, reversed) << theirOuter;
                    continue;
                }
                EXPECT_NEAR(outer, theirOuter, 1) << "end " << end;
                EXPECT_NEAR(a.minY, b.minY, 1) << "end " << end;
                EXPECT_NEAR(a.maxY, b.maxY, 1) << "end " << end;
                // Off the line, our dark pixels are dark in poppler's picture (1 px around).
                int dark = 0, shared = 0;
                for (int y = a.minY; y <= a.maxY; ++y)
                    for (int x = x0; x < x1; ++x) {
                        if (std::abs(y - 50) <= width || ours(x, y).red >= 0.5f) continue;
                        ++dark;
                        bool found = false;
                        for (int dy = -1; dy <= 1 && !found; ++dy)
                            for (int dx = -1; dx <= 1 && !found; ++dx)
                                found = theirs(std::clamp(x + dx, 0, 199), std::clamp(y + dy, 0, 99)).red < 0.5f;
                        shared += found;
                    }
                EXPECT_GE(shared, dark * 9 / 10) << "end " << end;
            }
        }
    }
}

// Without /BS the border width is /Border's third number.
TEST(ShapeDrawerTest, BorderWidthServesWithoutBorderStyle) {
    auto g = page(200, 100);
    ZELLineDrawer(annot("<< /Subtype /Line /L [40 50 160 50] /C [0 0 0] /Border [0 0 4] >>")).drawInContext(*g);
    int dark = 0;
    for (int y = 40; y < 60; ++y) dark += g->pixel(100, y).red < 0.5f;
    EXPECT_EQ(dark, 4);
}

}  // namespace
