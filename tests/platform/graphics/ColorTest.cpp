/*
 * Compares colours converted to RGBA with hand-worked channel values, checks which colours count
 * as equal, and changes the static screen settings and puts them back.
 */
#include "platform/graphics/Color.h"
#include "platform/graphics/Screen.h"

#include <gtest/gtest.h>

using namespace graphics;

TEST(ColorTest, ConvertsEachSpaceToRGB) {
    struct Case {
        Color color;
        RGBA rgb;
    } cases[] = {
        {Color::gray(0.5f), {0.5f, 0.5f, 0.5f, 1}},
        {Color::rgb(1, 0, 0.25f, 0.5f), {1, 0, 0.25f, 0.5f}},
        {Color::cmyk(0, 1, 1, 0), {1, 0, 0, 1}},
        {Color::cmyk(0, 0, 0, 1), {0, 0, 0, 1}},
        {Color::rgb(2, -1, 0.5f, 3), {1, 0, 0.5f, 1}},  // clamped
        {Color::clear(), {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        RGBA got = c.color.toRGB();
        EXPECT_FLOAT_EQ(got.red, c.rgb.red);
        EXPECT_FLOAT_EQ(got.green, c.rgb.green);
        EXPECT_FLOAT_EQ(got.blue, c.rgb.blue);
        EXPECT_FLOAT_EQ(got.alpha, c.rgb.alpha);
    }
}

TEST(ColorTest, EqualityNeedsTheSameSpace) {
    EXPECT_EQ(Color::rgb(1, 0, 0), Color::rgb(1, 0, 0));
    EXPECT_NE(Color::gray(0), Color::rgb(0, 0, 0));
    EXPECT_NE(Color::gray(0), Color::gray(0, 0.5f));
    EXPECT_EQ(Color::gray(0, 0.5f), Color::black().withAlpha(0.5f));
    // Alpha counts as a component: four inks plus alpha make 5.
    EXPECT_EQ(Color::cmyk(0, 0, 0, 0).numberOfComponents(), 5u);
}

TEST(ScreenTest, DefaultsCanBeChangedAndReset) {
    EXPECT_EQ(Screen::size(), (Size{768, 1024}));
    EXPECT_EQ(Screen::scale(), 2);
    // These settings are static and outlive the test, so without the reset() below a size of 320
    // by 480 at scale 1 would carry over to later tests in the same process.
    Screen::setSize({320, 480});
    Screen::setScale(1);
    EXPECT_EQ(Screen::bounds(), (Rect{0, 0, 320, 480}));
    Screen::reset();
    EXPECT_EQ(Screen::scale(), 2);
}
