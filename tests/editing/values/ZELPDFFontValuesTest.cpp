/*
 * Checks how the font name and size in a default appearance string become a font, and that the
 * installed aliases lead each menu name to its preferred face. The table compares names and sizes
 * only. The later tests depend on the fonts of the machine, and the last one asks fontconfig
 * itself.
 */
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "editing/values/ZELPDFFontValues.h"

using graphics::Font;

TEST(ZELPDFFontValuesTest, FontFromDAString) {
    struct Case {
        const char* da;
        Font font;
    };
    // An unknown name keeps its size, while a string lacking the name or the size gives the system
    // font at 12. In escapes, #20 is a space and #46 is F, so Marker#46elt becomes MarkerFelt;
    // "#2" has one hex digit, stays literal and so names no known font.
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

namespace {

// The families fontconfig answers for a family name, as pango asks.
std::vector<std::string> matchedFamilies(const std::string& family) {
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    // Fontconfig needs both substitutions before FcFontMatch: this one applies the rules of the
    // current configuration, aliases included, and the next fills in what is still unset.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    std::vector<std::string> out;
    FcChar8* name = nullptr;
    // A face can carry several family names, so the index runs until none is left. The strings
    // belong to the match, hence the copies before it is destroyed.
    for (int i = 0; match && FcPatternGetString(match, FC_FAMILY, i, &name) == FcResultMatch; ++i)
        out.emplace_back(reinterpret_cast<const char*>(name));
    if (match) FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    return out;
}

}  // namespace

TEST(ZELPDFFontValuesTest, EveryMenuNameDrawsWithItsClosestInstalledFace) {
    // Has to run before the matching below, which would otherwise see the configuration without
    // these aliases.
    ZELInstallPDFFontFaceAliases();
    for (const auto& [name, faces] : ZELPDFFontFaceAliases()) {
        const auto families = matchedFamilies(Font(name, 12).familyName());
        ASSERT_FALSE(families.empty()) << name;
        EXPECT_NE(std::find(families.begin(), families.end(), faces.front()), families.end())
            << name << " draws with " << families.front();
    }
}
