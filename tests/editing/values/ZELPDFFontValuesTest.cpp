#include <gtest/gtest.h>

#include "editing/values/ZELPDFFontValues.h"

using graphics::Font;

TEST(ZELPDFFontValuesTest, FontFromDAString) {
    struct Case {
        const char* da;
        Font font;
    };
    const Case cases[] = {
        {"0 g /Helv 10 Tf", {"Helvetica", 10}},                // abbreviation
        {"/Arial,Bold 9 Tf 0 0 1 rg", {"Helvetica-Bold", 9}},  // PDF font name
        {"/Times-Roman 14 Tf", {"TimesNewRomanPSMT", 14}},
        {"/Courier-Bold 8.5 Tf", {"Courier-Bold", 8.5f}},    // a platform name as it stands
        {"/NoSuchFontAnywhere 11 Tf", Font::systemFont(11)},  // unknown: the system font in the size
        {"0 0 1 rg 12 Tf", Font::systemFont(12)},             // no "/"
        {"", Font::systemFont(12)},
        {"/Helv", Font::systemFont(12)},  // no size
        {"/Chalkboard#20SE 17 Tf 1 0 0 rg", {"Chalkboard SE", 17}},  // #xx escapes decoded
        {"/Marker#46elt 9 Tf", {"MarkerFelt", 9}},
        {"/Helvetica#2 9 Tf", Font::systemFont(9)},  // a broken escape stays as written
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.da);
        const Font font = ZELFontFromDAString(c.da);
        EXPECT_EQ(font.fontName(), c.font.fontName());
        EXPECT_FLOAT_EQ(font.pointSize(), c.font.pointSize());
    }
}

TEST(ZELPDFFontValuesTest, InstalledFontsAreUsedByTheirPostScriptName) {
    EXPECT_EQ(ZELFontFromDAString("/DejaVuSans 7 Tf").fontName(), "DejaVuSans");
}
