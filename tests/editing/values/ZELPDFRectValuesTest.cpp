/*
 * Pins the conversions between PDF number arrays and rectangles, along with bounding boxes,
 * unions, rotation and an in-place swap. A PDF rectangle array holds two corners, while Rect holds
 * an origin and a size, so reading subtracts and can leave a negative size. Writing puts the
 * smaller corner first. Empty or malformed input gives a zero rectangle or an empty list.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "PDFEngines/model/ZELIndirectObject.h"
#include "PDFEngines/model/ZELNameObject.h"
#include "editing/values/ZELPDFRectValues.h"
#include "platform/foundation/Values.h"

using namespace foundation;
using graphics::Point;
using graphics::Rect;

namespace {

ArrayPtr numbers(std::initializer_list<float> values) {
    auto array = Array::make();
    for (float v : values) array->addObject(real(v));
    return array;
}

std::vector<float> floatsOf(const ArrayPtr& array) {
    std::vector<float> out;
    for (const auto& item : *array) {
        auto number = cast<Number>(item);
        EXPECT_TRUE(number && number->isFloat()) << item->description();
        out.push_back(number ? number->floatValue() : -999);
    }
    return out;
}

// Rect's operator== compares standardised forms; these compare the fields as stored.
void expectRect(const Rect& r, float x, float y, float w, float h) {
    EXPECT_FLOAT_EQ(r.origin.x, x);
    EXPECT_FLOAT_EQ(r.origin.y, y);
    EXPECT_FLOAT_EQ(r.size.width, w);
    EXPECT_FLOAT_EQ(r.size.height, h);
}

}  // namespace

TEST(ZELPDFRectValuesTest, RectArraysKeepReversedCornersAndWriteNormalised) {
    Rect reversed = ZELRectFromPDFArray(numbers({10, 20, 5, 8}));
    // The size is the second corner minus the first: 5 - 10 = -5 and 8 - 20 = -12.
    expectRect(reversed, 10, 20, -5, -12);
    EXPECT_EQ(floatsOf(ZELPDFArrayFromRect(reversed)), (std::vector<float>{5, 8, 10, 20}));

    // Integers and references to numbers read like reals.
    auto mixed = Array::make({integer(1), ZELIndirectObject::make(4, 0, real(2.5f)), integer(11), real(12.5f)});
    expectRect(ZELRectFromPDFArray(mixed), 1, 2.5f, 10, 10);
}

TEST(ZELPDFRectValuesTest, MalformedRectArraysGiveZeroOrZeroItems) {
    for (const ArrayPtr& array : {ArrayPtr(), Array::make(), numbers({1, 2, 3}), numbers({1, 2, 3, 4, 5})}) {
        expectRect(ZELRectFromPDFArray(array), 0, 0, 0, 0);
    }
    // An item that is no number reads as 0 rather than failing the whole rectangle.
    auto withName = Array::make({std::make_shared<ZELNameObject>("X"), integer(2), integer(6), str("junk")});
    // The name and the string count as 0, so the corners are (0, 2) and (6, 0), and the height is
    // 0 - 2 = -2.
    expectRect(ZELRectFromPDFArray(withName), 0, 2, 6, -2);
}

TEST(ZELPDFRectValuesTest, QuadPointsRoundTrip) {
    const Rect rects[] = {{1, 2, 3, 4}, {13, 12, -3, -2}};
    auto quads = ZELQuadPointsFromRects(rects);
    // Each rectangle gives eight numbers in the order top left, top right, bottom left, bottom
    // right, with y pointing up. The second one has a negative size and spans x 10 to 13 and y 10
    // to 12.
    EXPECT_EQ(floatsOf(quads), (std::vector<float>{1, 6, 4, 6, 1, 2, 4, 2, 10, 12, 13, 12, 10, 10, 13, 10}));

    auto back = ZELRectValuesFromQuadPoints(quads);
    ASSERT_EQ(back.size(), 2u);
    expectRect(back[0], 1, 2, 3, 4);
    // Quads keep only the corners, so the negative size comes back normalised.
    expectRect(back[1], 10, 10, 3, 2);

    EXPECT_TRUE(ZELRectValuesFromQuadPoints(nullptr).empty());
    EXPECT_TRUE(ZELQuadPointsFromRects({})->empty());
}

TEST(ZELPDFRectValuesTest, TrailingIncompleteQuadGroupReadsMissingNumbersAsZero) {
    auto rects = ZELRectValuesFromQuadPoints(numbers({1, 6, 4, 6, 1, 2, 4, 2, 5, 7, 9}));
    ASSERT_EQ(rects.size(), 2u);
    expectRect(rects[0], 1, 2, 3, 4);
    // The last group has 5, 7, 9 and five zeros, which makes the points (5, 7), (9, 0), (0, 0) and
    // (0, 0); their bounds are 9 wide and 7 high.
    expectRect(rects[1], 0, 0, 9, 7);
}

TEST(ZELPDFRectValuesTest, BoundingRectsAndUnions) {
    const Point points[] = {{3, 4}, {-1, 10}, {2, -2}};
    // x runs from -1 to 3 and y from -2 to 10, each extreme coming from a different point than its
    // opposite.
    expectRect(ZELBoundingRectOfPoints(points), -1, -2, 4, 12);
    expectRect(ZELBoundingRectOfPointValues({points[0]}), 3, 4, 0, 0);
    expectRect(ZELBoundingRectOfPoints({}), 0, 0, 0, 0);
    expectRect(ZELBoundingRectOfPointValues({}), 0, 0, 0, 0);
    expectRect(ZELRectFromTwoPoints({5, 1}, {2, 7}), 2, 1, 3, 6);

    const Rect rects[] = {{0, 0, 2, 2}, {5, 5, 1, 1}};
    expectRect(ZELUnionOfRects(rects), 0, 0, 6, 6);
    expectRect(ZELUnionOfRects({}), 0, 0, 0, 0);
}

TEST(ZELPDFRectValuesTest, RotationKeepsTheCentre) {
    Rect r(0, 0, 10, 20);
    // The centre (5, 10) stays while width and height trade places, so the origin moves to about
    // (-5, 5). The tolerance absorbs float rounding in the trigonometry.
    Rect turned = ZELRectRotatedAboutCenter(r, 90);
    EXPECT_NEAR(turned.size.width, 20, 1e-4);
    EXPECT_NEAR(turned.size.height, 10, 1e-4);
    EXPECT_NEAR(turned.midX(), 5, 1e-4);
    EXPECT_NEAR(turned.midY(), 10, 1e-4);

    Rect diagonal = ZELRectRotatedAboutCenter({0, 0, 2, 2}, 45);
    // The result is the upright box around the turned corners, so its side is the square's
    // diagonal, about 2.83.
    EXPECT_NEAR(diagonal.size.width, 2 * std::sqrt(2.0f), 1e-4);
    EXPECT_NEAR(diagonal.midX(), 1, 1e-4);

    // Zero degrees answers the rectangle unchanged, negative size included.
    expectRect(ZELRectRotatedAboutCenter({4, 4, -2, -3}, 0), 4, 4, -2, -3);
    EXPECT_FLOAT_EQ(ZELDegreesToRadians(180), 3.14159265f);
}

TEST(ZELPDFRectValuesTest, SwapIgnoresIndexesOutOfRange) {
    auto array = Array::make({integer(1), integer(2), integer(3)});
    ZELSwapArrayItems(*array, 0, 2);
    // Index 3 equals the count and is out of range, so only the first swap takes effect.
    ZELSwapArrayItems(*array, 1, 3);
    EXPECT_EQ(array->description(), Array::make({integer(3), integer(2), integer(1)})->description());
}
