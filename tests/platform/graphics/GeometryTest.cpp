/*
 * Checks rectangle arithmetic, affine transforms and the text form of geometry values against
 * results worked out by hand. Rectangles are treated as the area they span, so a negative size
 * describes the same area as its positive counterpart, while the null rectangle is a value of its
 * own that passes through operations. Exact comparison is used where the floats come out exact,
 * and a tolerance where rotation or inversion rounds.
 */
#include "platform/graphics/Geometry.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace graphics;

TEST(RectTest, NegativeSizesAreStandardised) {
    // A negative size extends back from the origin: x spans 10 - 4 = 6 to 10, and y spans 20 - 6 =
    // 14 to 20. Equality compares these spans, not the stored fields.
    Rect r{10, 20, -4, -6};
    EXPECT_FLOAT_EQ(r.minX(), 6);
    EXPECT_FLOAT_EQ(r.maxX(), 10);
    EXPECT_FLOAT_EQ(r.minY(), 14);
    EXPECT_FLOAT_EQ(r.maxY(), 20);
    EXPECT_FLOAT_EQ(r.midX(), 8);
    EXPECT_FLOAT_EQ(r.width(), 4);
    EXPECT_FLOAT_EQ(r.height(), 6);
    EXPECT_EQ(r, (Rect{6, 14, 4, 6}));
    EXPECT_EQ(r.offset(1, 1), (Rect{7, 15, 4, 6}));
    EXPECT_TRUE(r.contains(Point{6, 14}));
}

TEST(RectTest, IntegralContainsTheRectangle) {
    // Edges are rounded outwards, not the size: x runs from 0.5 to 10.7 and becomes 0 to 11, y
    // runs from 1.2 to 4.5 and becomes 1 to 5, a height of 4.
    EXPECT_EQ((Rect{0.5f, 1.2f, 10.2f, 3.3f}).integral(), (Rect{0, 1, 11, 4}));
    EXPECT_EQ((Rect{-0.5f, -0.5f, 1, 1}).integral(), (Rect{-1, -1, 2, 2}));
    EXPECT_EQ((Rect{3, 4, -1.5f, 2}).integral(), (Rect{1, 4, 2, 2}));
    EXPECT_TRUE(Rect::null().integral().isNull());
}

TEST(RectTest, ContainsPointIncludesMinEdgesOnly) {
    Rect r{0, 0, 10, 10};
    struct Case {
        Point p;
        bool inside;
    } cases[] = {{{0, 0}, true}, {{9.99f, 9.99f}, true}, {{10, 5}, false}, {{5, 10}, false}, {{-0.01f, 5}, false}};
    for (const auto& c : cases) EXPECT_EQ(r.contains(c.p), c.inside) << toString(c.p);
    // Without width there is no point inside, not even the corner on the min edges.
    EXPECT_FALSE((Rect{0, 0, 0, 10}).contains(Point{0, 0}));
    EXPECT_FALSE(Rect::null().contains(Point{0, 0}));
}

TEST(RectTest, IntersectionUnionAndInset) {
    Rect a{0, 0, 10, 10};
    EXPECT_EQ(a.intersection({5, 5, 10, 10}), (Rect{5, 5, 5, 5}));
    EXPECT_TRUE(a.intersection({20, 20, 1, 1}).isNull());
    EXPECT_FALSE(a.intersects({10, 0, 5, 5}));  // touching edges only
    EXPECT_TRUE(a.intersects({9, 9, 5, 5}));
    // Unlike a point, an inner rectangle may touch the max edges: 2 + 8 = 10 still fits, 2 + 9 =
    // 11 does not.
    EXPECT_TRUE(a.contains(Rect{2, 2, 8, 8}));
    EXPECT_FALSE(a.contains(Rect{2, 2, 9, 8}));
    EXPECT_EQ(a.unionWith({20, 20, -5, -5}), (Rect{0, 0, 20, 20}));
    EXPECT_EQ(Rect::null().unionWith(a), a);
    EXPECT_EQ(a.inset(2, 3), (Rect{2, 3, 6, 4}));
    // Taking 6 from both sides of a width of 10 leaves less than nothing, which gives null rather
    // than a negative width.
    EXPECT_TRUE(a.inset(6, 0).isNull());
    EXPECT_TRUE(Rect::null().isEmpty());
    EXPECT_EQ(Rect::null(), Rect::null());
    EXPECT_NE(Rect::null(), Rect::zero());
    EXPECT_TRUE(Rect::infinite().isInfinite());
}

TEST(AffineTransformTest, ComposesAndInverts) {
    // Each call is applied before the ones already there: (1, 0) rotates to (0, 1), scales to (0,
    // 3) and moves to (10, 23).
    AffineTransform t = AffineTransform::identity().translate(10, 20).scale(2, 3).rotate(float(M_PI / 2));
    Point p = t.apply(Point{1, 0});
    // Rotation first, then scale, then translation.
    EXPECT_NEAR(p.x, 10, 1e-5);
    EXPECT_NEAR(p.y, 23, 1e-5);
    Point back = t.invert().apply(p);
    EXPECT_NEAR(back.x, 1, 1e-5);
    EXPECT_NEAR(back.y, 0, 1e-5);
    Point round = t.concat(t.invert()).apply(Point{3, 4});
    EXPECT_NEAR(round.x, 3, 1e-4);
    EXPECT_NEAR(round.y, 4, 1e-4);

    AffineTransform singular = AffineTransform::makeScale(0, 1);
    EXPECT_FALSE(singular.isInvertible());
    // A zero determinant has no inverse, so the transform comes back unchanged; callers must ask
    // isInvertible() to tell.
    EXPECT_EQ(singular.invert(), singular);
    EXPECT_TRUE(AffineTransform::identity().isIdentity());
}

TEST(AffineTransformTest, RectangleBecomesItsBoundingBox) {
    AffineTransform flip = AffineTransform::makeTranslation(0, 100).scale(1, -1);
    // y maps to 100 - y, so 0 to 10 becomes 90 to 100 and the box is rebuilt with a positive
    // height.
    EXPECT_EQ(flip.apply(Rect{0, 0, 10, 10}), (Rect{0, 90, 10, 10}));
    Rect rotated = AffineTransform::makeRotation(float(M_PI / 4)).apply(Rect{0, 0, 1, 1});
    EXPECT_NEAR(rotated.width(), std::sqrt(2.0f), 1e-5);
    EXPECT_TRUE(flip.apply(Rect::null()).isNull());
    Size s = AffineTransform::makeScale(2, 3).apply(Size{4, 5});
    EXPECT_EQ(s, (Size{8, 15}));
}

TEST(GeometryStringTest, FormatsAndParses) {
    EXPECT_EQ(toString(Rect{0, 0, 612, 792}), "{{0, 0}, {612, 792}}");
    EXPECT_EQ(toString(Point{0.5f, -3}), "{0.5, -3}");
    EXPECT_EQ(toString(Size{0.1f, 1e20f}), "{0.1, 1e+20}");
    EXPECT_EQ(rectFromString("{{1.5, -2}, {612, 792}}"), (Rect{1.5f, -2, 612, 792}));
    EXPECT_EQ(rectFromString(" { {1,2} ,{3,4} } "), (Rect{1, 2, 3, 4}));
    EXPECT_EQ(pointFromString("{+3, 4e1}"), (Point{3, 40}));
    EXPECT_EQ(sizeFromString("{3, 4}"), (Size{3, 4}));
    // Parsing is all or nothing: the third string has three good numbers and still gives the zero
    // rectangle.
    for (const char* bad : {"", "garbage", "{{1, 2}, {3}}", "{1, 2}", "{{a, b}, {c, d}}"})
        EXPECT_EQ(rectFromString(bad), Rect::zero()) << bad;
    EXPECT_EQ(pointFromString("{1 2}"), Point{});
    // These floats have no short exact decimal form, so exact equality after the round trip shows
    // that toString() writes enough digits.
    Rect r{0.1f, 1.0f / 3, 1e-7f, 123456.7f};
    EXPECT_EQ(rectFromString(toString(r)), r);
}
