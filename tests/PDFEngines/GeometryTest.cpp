/*
 * Pins the results of the geometry helpers against fixed numbers: zoom factors, placing one
 * rectangle in another, vector and segment arithmetic, and a bitmap context with its origin at the
 * top left. The tests call free functions with literal values and depend on no order among
 * themselves; the one piece of shared state is the screen scale, which the last test sets and
 * resets. Quotients are compared with EXPECT_FLOAT_EQ, which allows a few units of rounding, and
 * results that floats hold exactly with EXPECT_EQ. Degenerate input is part of the contract: zero
 * sizes, a zero vector, NaN and segments of no length have defined answers.
 */
#include "PDFEngines/geometry/ZELGeometry.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/graphics/Screen.h"

using graphics::Point;
using graphics::Rect;
using graphics::Size;

TEST(GeometryTest, FitZoomsGiveWholePoints) {
    EXPECT_FLOAT_EQ(ZELScaleToFitWidth({612, 792}, {768, 1}), 768.0f / 612);
    // The target is cut to whole points before dividing, so 767.5 counts as 767.
    EXPECT_FLOAT_EQ(ZELScaleToFitWidth({612, 792}, {767.5f, 1}), 767.0f / 612);
    // The width allows 100 / 300, which makes the height 66.67; cut to 66, it gives 66 / 200 =
    // 0.33.
    EXPECT_FLOAT_EQ(ZELScaleToFitSize({300, 200}, {100, 100}), 0.33f);
    // Exact fits must not lose a point to rounding (291 * (300 / 291) is 299.99997 in floats).
    struct Fit {
        float source, target;
    } fits[] = {{291, 300}, {582, 300}, {612, 768}, {841.89f, 768}};
    for (const auto& f : fits) {
        EXPECT_FLOAT_EQ(ZELScaleToFitWidth({f.source, 1}, {f.target, 1}), f.target / f.source) << f.source;
        EXPECT_FLOAT_EQ(ZELScaleToFitSize({f.source, f.source}, {f.target, f.target}), f.target / f.source);
    }
    // The width ratio 768 / 612 is the smaller one and makes the page 993.88 high, which is cut to
    // 993.
    EXPECT_FLOAT_EQ(ZELScaleToFitSize({612, 792}, {768, 1024}), 993.0f / 792);  // the height decides
    // Empty sources give 0, never NaN or infinity.
    EXPECT_EQ(ZELScaleToFitWidth({0, 10}, {768, 1024}), 0);
    EXPECT_EQ(ZELScaleToFitSize({0, 0}, {768, 1024}), 0);
    // One zero side is enough to give 0.
    EXPECT_EQ(ZELScaleToFitSize({100, 0}, {768, 1024}), 0);
    // An empty size has no aspect ratio; the result is an empty rectangle at the centre.
    EXPECT_EQ(ZELRectAspectFitInRect({0, 0, 80, 80}, {0, 0}), (Rect{40, 40, 0, 0}));
}

TEST(GeometryTest, RectanglesFitAndConstrain) {
    EXPECT_EQ(ZELRectAspectFitInRect({0, 0, 80, 80}, {100, 50}), (Rect{0, 20, 80, 40}));
    // Smaller content is enlarged too: 30 grows to the height of 50, and x is 10 + (100 - 50) / 2
    // = 35.
    EXPECT_EQ(ZELRectAspectFitInRect({10, 10, 100, 50}, {30, 30}), (Rect{35, 10, 50, 50}));
    struct Case {
        Rect in, out;
    } cases[] = {
        {{90, 10, 20, 20}, {80, 10, 20, 20}},
        {{-5, -5, 20, 20}, {0, 0, 20, 20}},
        {{10, 10, 200, 50}, {0, 10, 200, 50}},  // wider than the bounds: keeps its width
        {{10, 95, 20, 20}, {10, 80, 20, 20}},
        {{40, 40, 20, 20}, {40, 40, 20, 20}},
    };
    // Rectangles are moved, not resized: a right edge at 110 moves x from 90 to 80.
    for (const auto& c : cases)
        EXPECT_EQ(ZELRectConstrainedToRect(c.in, {0, 0, 100, 100}), c.out) << graphics::toString(c.in);
}

TEST(GeometryTest, VectorsAndPoints) {
    // The two bounds may come in either order.
    EXPECT_EQ(ZELClamp(5, 10, 0), 5);
    EXPECT_EQ(ZELClamp(-1, 10, 0), 0);
    EXPECT_EQ(ZELClamp(11, 0, 10), 10);
    Point n = ZELVectorNormalize({3, 4});
    EXPECT_FLOAT_EQ(n.x, 0.6f);
    EXPECT_FLOAT_EQ(n.y, 0.8f);
    EXPECT_EQ(ZELVectorNormalize({0, 0}), (Point{0, 0}));
    EXPECT_FLOAT_EQ(ZELPointDistance({1, 1}, {4, 5}), 5);
    EXPECT_EQ(ZELVectorPerpendicular({1, 2}), (Point{-2, 1}));
    EXPECT_EQ(ZELMidPoint({0, 0}, {3, 5}), (Point{1.5f, 2.5f}));
    EXPECT_EQ(ZELVectorMultiply({2, 3}, {4, 5}), (Point{8, 15}));
    // Nearness is measured on each axis, not as a distance: this point is about 2.83 away and
    // still counts.
    EXPECT_TRUE(ZELPointNearPoint({0, 0}, {2, -2}, 2));  // edges included
    EXPECT_FALSE(ZELPointNearPoint({0, 0}, {2.01f, 0}, 2));
    // NaN is near nothing; a check written as "not farther than" would let it through, as
    // comparisons with NaN are false.
    EXPECT_FALSE(ZELPointNearPoint({0, 0}, {NAN, 0}, 2));
}

TEST(GeometryTest, SegmentIntersections) {
    struct Case {
        Point a, b, c, d;
        bool crosses;
    } cases[] = {
        {{0, 0}, {2, 2}, {0, 2}, {2, 0}, true},
        {{0, 0}, {1, 0}, {1, 0}, {1, 5}, true},    // touching at an end
        {{0, 0}, {1, 0}, {0, 1}, {1, 1}, false},   // parallel, apart
        {{0, 0}, {1, 0}, {2, 0}, {3, 0}, false},   // same line, no overlap
        {{0, 0}, {1, 0}, {3, 0}, {0.5f, 0}, true}, // same line, overlapping
        {{0, 0}, {1, 0}, {1, 0}, {2, 0}, true},    // same line, sharing an end
        {{0, 0}, {0, 2}, {0, 5}, {0, 3}, false},
        {{0, 0}, {1, 1}, {0, 2}, {3, -1}, true},
        {{0, 0}, {1, 1}, {3, 0}, {5, -2}, false},  // lines cross outside the segments
        {{1, 1}, {1, 1}, {0, 0}, {2, 2}, false},   // a point is no segment
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZELSegmentsIntersect(c.a, c.b, c.c, c.d), c.crosses)
            << graphics::toString(c.a) << graphics::toString(c.b) << graphics::toString(c.c) << graphics::toString(c.d);

    // Values no call here would produce, to show that a failed call leaves the output alone.
    float t = -7, u = -7;
    EXPECT_FALSE(ZELLineIntersection({1, 1}, {1, 1}, {0, 0}, {1, 0}, &t, &u));
    EXPECT_EQ(t, -7);
    EXPECT_TRUE(ZELLineIntersection({0, 0}, {4, 0}, {1, -1}, {1, 1}, &t, &u));
    // t runs along the first line (1 of 4) and u along the second (halfway from y -1 to 1).
    EXPECT_FLOAT_EQ(t, 0.25f);
    EXPECT_FLOAT_EQ(u, 0.5f);
    // Unlike ZELSegmentsIntersect, which gives false for these same four points, this treats the
    // inputs as endless lines.
    EXPECT_TRUE(ZELLineIntersection({0, 0}, {1, 0}, {2, 0}, {3, 0}, &t, &u));  // the lines coincide
}

TEST(GeometryTest, SegmentHitsPolyline) {
    std::vector<Point> one{{10, 10}};
    // A single point is hit as a square of side 8 around it, here from 6 up to but not including
    // 14.
    EXPECT_TRUE(ZELSegmentHitsPolyline({12, 12}, {50, 50}, one, 8));
    EXPECT_TRUE(ZELSegmentHitsPolyline({50, 50}, {6, 6}, one, 8));     // min edge of the square
    EXPECT_FALSE(ZELSegmentHitsPolyline({14, 14}, {50, 50}, one, 8));  // max edge is outside
    EXPECT_FALSE(ZELSegmentHitsPolyline({12, 12}, {50, 50}, nullptr, 0, 8));
    std::vector<Point> line{{0, 0}, {100, 0}, {100, 100}};
    EXPECT_TRUE(ZELSegmentHitsPolyline({50, -20}, {50, 20}, line, 8));
    EXPECT_FALSE(ZELSegmentHitsPolyline({50, 20}, {60, 30}, line, 8));
    // A stroke on the extension of an eraser segment is not hit.
    EXPECT_FALSE(ZELSegmentHitsPolyline({200, 0}, {300, 0}, std::vector<Point>{{0, 0}, {100, 0}}, 8));
}

TEST(GeometryTest, FlippedBitmapContextDrawsFromTheTopLeft) {
    auto context = ZELCreateFlippedBitmapContext({100, 50}, 2, true);
    ASSERT_TRUE(context);
    EXPECT_EQ(context->pixelWidth(), 200);
    EXPECT_EQ(context->pixelHeight(), 100);
    context->setFillColor(graphics::Color::rgb(1, 0, 0));
    context->fillRect({0, 0, 10, 10});
    EXPECT_EQ(context->pixel(0, 0), (graphics::RGBA{1, 0, 0, 1}));
    EXPECT_EQ(context->pixel(19, 19), (graphics::RGBA{1, 0, 0, 1}));
    EXPECT_EQ(context->pixel(20, 20), graphics::RGBA{});
    // The bottom left stays clear; with an unflipped origin the square would land here.
    EXPECT_EQ(context->pixel(0, 99), graphics::RGBA{});

    // Fractional sizes round the pixels up; a scale of 0 is the screen's.
    graphics::Screen::setScale(3);
    auto screenScale = ZELCreateFlippedBitmapContext({10.1f, 10}, 0, false);
    // Reset before the assertion, which can leave the test early and would carry the scale of 3
    // into later tests.
    graphics::Screen::reset();
    ASSERT_TRUE(screenScale);
    // 10.1 * 3 = 30.3, rounded up to 31.
    EXPECT_EQ(screenScale->pixelWidth(), 31);
    EXPECT_EQ(screenScale->scale(), 3);
    EXPECT_EQ(ZELCreateFlippedBitmapContext({0, 10}, 1, false), nullptr);
}
