#include <gtest/gtest.h>

#include <cmath>

#include "DrawerTestSupport.h"
#include "pageview/drawers/ZELInkDrawer.h"
#include "platform/foundation/Number.h"

using namespace drawertest;
using graphics::Rect;

TEST(InkDrawerTest, SmoothingSamplesAndBounds) {
    EXPECT_EQ(ZELInkDrawer(annot("<< /Subtype /Ink /InkList [[0 0 10 10]] >>")).smoothType(), ZELInkSmoothTypeBezier);
    EXPECT_EQ(ZELInkDrawer(annot("<< /Subtype /Ink /InkList [[0 0 10 10]] /InkWidthList [[1 1]] >>")).smoothType(),
              ZELInkSmoothTypeRealistic);
    EXPECT_EQ(ZELInkDrawer(annot("<< /Subtype /Ink /InkList [[0 0 10 10]] /InkWidthList [] >>")).smoothType(),
              ZELInkSmoothTypeBezier);

    struct Case {
        std::vector<float> stroke;
        std::size_t samples;
    };
    const Case cases[] = {
        {{0, 0, 6, 0}, 0},                   // under three points: none
        {{0, 0, 6, 0, 12, 0}, 5},            // midpoints 6 apart: 4 plus the end
        {{0, 0, 1000, 0, 2000, 0}, 129},     // 1000 apart: clamped to 128
        {{0, 0, 40, 0, 80, 0, 120, 0}, 42},  // 20 per pair of midpoints, twice, each plus its end
    };
    for (const Case& c : cases) EXPECT_EQ(ZELInkDrawer::calculateSmoothedPoints(c.stroke, {1, 1, 1, 1}, 1).size(), c.samples);
    auto samples = ZELInkDrawer::calculateSmoothedPoints({0, 0, 6, 0, 12, 0}, {1, 3, 5}, 1);
    EXPECT_EQ(samples.front().pos, (graphics::Point{3, 0}));  // midpoint of the first two
    EXPECT_EQ(samples.front().width, 2);
    EXPECT_EQ(samples.back().pos, (graphics::Point{9, 0}));
    EXPECT_EQ(samples.back().width, 4);

    ZELInkDrawer d(annot("<< /Subtype /Ink /BS << /W 2 >> /InkList [[10 10 20 30] [0 5 40 50 60 70]] /InkWidthList [[1 1] [1 1 1]] >>"));
    EXPECT_EQ(d.drawBoundingBox(), (Rect{-2.4f, 2.6f, 64.8f, 69.8f}));
    EXPECT_EQ(d.rectForNeedDisplayInRect(), Rect());
    EXPECT_FALSE(d.isNeedDisplayInRect());
    d.setDrawMode(ZELInkDrawModeLastStroke);
    EXPECT_TRUE(d.isNeedDisplayInRect());
    EXPECT_EQ(d.rectForNeedDisplayInRect(), (Rect{-2.4f, 2.6f, 64.8f, 69.8f}));
    d.setDrawMode(ZELInkDrawModeLastPoints);
    EXPECT_EQ(d.rectForNeedDisplayInRect(), (Rect{-2.4f, 2.6f, 64.8f, 69.8f}));
    d.reset();
    EXPECT_EQ(d.drawMode(), ZELInkDrawModeAll);
}

TEST(InkDrawerTest, TranslationMovesStrokesNotWidths) {
    auto a = annot("<< /Subtype /Ink /Rect [0 0 10 10] /InkList [[0 0 10 10]] /InkWidthList [[1 2]] >>");
    ZELInkDrawer d(a);
    d.translateAnnotationByDelta({5, 5});
    EXPECT_EQ(d.InkList()[0], (std::vector<float>{5, 5, 15, 15}));
    auto written = foundation::cast<foundation::Array>(a->objectForKey("InkList"));
    ASSERT_TRUE(written);
    auto stroke = written->objectAtIndexAs<foundation::Array>(0);
    EXPECT_EQ(stroke->objectAtIndexAs<foundation::Number>(2)->floatValue(), 15);
    EXPECT_EQ(d.inkWidthList()[0], (std::vector<float>{1, 2}));
}

TEST(InkDrawerTest, PaintsEachSmoothingAndMode) {
    const char* dict = "<< /Subtype /Ink /C [0 0 1] /BS << /W 4 >> /InkList [[20 100 60 100 100 100 140 100 180 100]] >>";
    for (int type = 0; type <= 4; ++type) {
        auto g = page();
        ZELInkDrawer d(annot(dict));
        d.setSmoothType(type);
        d.drawInContext(*g);
        // Realistic ink without widths reads factors 1 (the stroke has no list).
        graphics::RGBA mid = at(*g, 100, 100);
        EXPECT_LT(mid.red, 0.1f) << type;
        EXPECT_GT(mid.blue, 0.9f) << type;
        EXPECT_TRUE(isWhite(at(*g, 100, 110))) << type;
    }
    // Mode 2 with Bezier smoothing and two points: the first repeated, so only the first half shows.
    auto g = page();
    ZELInkDrawer two(annot("<< /Subtype /Ink /C [0 0 0] /BS << /W 4 >> /InkList [[20 100 180 100]] >>"));
    two.setDrawMode(ZELInkDrawModeLastPoints);
    two.drawInContext(*g);
    EXPECT_FALSE(isWhite(at(*g, 60, 100)));
    EXPECT_TRUE(isWhite(at(*g, 150, 100)));

    // A realistic dot of one point has the diameter of its factor times the width.
    auto dot = page();
    ZELInkDrawer one(annot("<< /Subtype /Ink /C [0 0 0] /BS << /W 10 >> /InkList [[100 100]] /InkWidthList [[2]] >>"));
    one.drawInContext(*dot);
    EXPECT_FALSE(isWhite(at(*dot, 100 + 9, 100)));
    EXPECT_TRUE(isWhite(at(*dot, 100 + 11, 100)));

    // The highlighter multiplies: black under it stays black.
    auto hl = page();
    hl->setFillColor(graphics::Color::black());
    hl->fillRect({90, 90, 20, 20});
    ZELInkDrawer highlighter(annot("<< /Subtype /Ink /InkHighlighter true /C [1 1 0] /BS << /W 20 >> /InkList [[20 100 180 100]] >>"));
    EXPECT_TRUE(highlighter.isMarkupDrawer());
    highlighter.drawInContext(*hl);
    EXPECT_LT(at(*hl, 100, 100).red, 8 / 255.0f);
    EXPECT_NEAR(at(*hl, 50, 100).blue, 0, 8 / 255.0f);
    EXPECT_NEAR(at(*hl, 50, 100).red, 1, 8 / 255.0f);
}

// A stroke turning a corner at its next-to-last point is drawn down to its last point, whether or
// not that point is repeated, by every smoothing of ink of one width.
TEST(InkDrawerTest, AStrokeReachesItsLastPoint) {
    struct Case {
        const char* name;
        const char* inkList;
    };
    const Case strokes[] = {{"once", "[[20 180 120 180 120 20]]"}, {"repeated", "[[20 180 120 180 120 20 120 20]]"}};
    const struct {
        const char* name;
        int type;
    } smoothings[] = {{"line", ZELInkSmoothTypeLine},
                      {"spline", ZELInkSmoothTypeSpline},
                      {"bezier", ZELInkSmoothTypeBezier},
                      {"cosine", ZELInkSmoothTypeCosine}};
    for (const Case& c : strokes)
        for (const auto& s : smoothings) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << s.name);
            auto g = page();
            ZELInkDrawer d(annot(std::string("<< /Subtype /Ink /C [0 0 0] /BS << /W 2 >> /InkList ") + c.inkList + " >>"));
            d.setSmoothType(s.type);
            d.drawInContext(*g);
            EXPECT_FALSE(isWhite(at(*g, 120, 21)));  // by the last point
        }
}
