/*
 * Asks for fonts by line height instead of point size and checks that the size found never exceeds
 * 12 points.
 */
#include <gtest/gtest.h>

#include "app/categories/FontLineHeight.h"

namespace {

TEST(FontLineHeightTest, LineHeightMatchesUpToTwelvePoints) {
    for (const char* name : {"Helvetica", "Times-Roman", "Courier"}) {
        for (float height : {6.f, 9.f, 11.f, 14.f, 40.f, 400.f}) {
            const graphics::Font font = LineHeight::fontName(name, height);
            EXPECT_EQ(font.fontName(), name);
            EXPECT_LE(font.pointSize(), 12.f) << name << " " << height;
            // At the 12 point cap the line may be far lower than asked, as for 400, so heights are
            // compared only below it.
            if (font.pointSize() < 12.f) {
                EXPECT_NEAR(font.lineHeight(), height, 0.25f) << name << " " << height;
            }
        }
    }
    EXPECT_EQ(LineHeight::systemFontWithLineHeight(200).pointSize(), 12.f);
    EXPECT_EQ(LineHeight::systemFontWithLineHeight(8).fontName(), graphics::Font::systemFont(8).fontName());
}

}  // namespace
