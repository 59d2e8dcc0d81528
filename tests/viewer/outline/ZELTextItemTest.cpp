#include <gtest/gtest.h>

#include "platform/graphics/Context.h"
#include "viewer/outline/ZELTextItem.h"

using graphics::Rect;

namespace {

bool near(const graphics::RGBA& c, float r, float g, float b) {
    const float tolerance = 2.0f / 255;
    return std::abs(c.red - r) <= tolerance && std::abs(c.green - g) <= tolerance &&
           std::abs(c.blue - b) <= tolerance && c.alpha == 1;
}

}  // namespace

TEST(ZELTextItemTest, DrawsTheUnionOfGlyphBoxesInTranslucentGreen) {
    auto context = graphics::Context::makeBitmap({20, 20}, 1, /*flipped=*/true);
    ASSERT_NE(context, nullptr);
    context->setFillColor(graphics::Color::white());
    context->fillRect({0, 0, 20, 20});
    context->setFillColor(graphics::Color::rgb(0, 0, 1));

    // Two overlapping glyph boxes, as neighbouring characters of a match often have.
    // The second is given with a negative size, as a box of flipped text may come.
    ZELTextItem hit("the word", {Rect{2, 2, 6, 6}, Rect{11, 2, -6, 6}}, 3);
    hit.drawInContext(*context);

    EXPECT_TRUE(near(context->pixel(3, 4), 0.7f, 1, 0.7f));
    EXPECT_TRUE(near(context->pixel(6, 4), 0.7f, 1, 0.7f)) << "overlap tinted twice or cut out";
    EXPECT_TRUE(near(context->pixel(10, 7), 0.7f, 1, 0.7f));
    EXPECT_TRUE(near(context->pixel(12, 4), 1, 1, 1));
    EXPECT_TRUE(near(context->pixel(4, 9), 1, 1, 1));
    // The caller's state is untouched.
    EXPECT_EQ(context->fillColor(), graphics::Color::rgb(0, 0, 1));
    EXPECT_TRUE(context->isPathEmpty());

    EXPECT_FALSE(hit.isDrawBorder());
    EXPECT_EQ(hit.highlightBoundingBox(), (Rect{2, 2, 9, 6}));
    EXPECT_TRUE(ZELTextItem("", {}).highlightBoundingBox().isNull());
    EXPECT_EQ(ZELTextItem("", {}).page(), 0u);
}
