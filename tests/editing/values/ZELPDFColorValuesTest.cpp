/*
 * Pins how PDF colour arrays and default appearance strings become colours, and how a colour
 * becomes an array again. The two string readers get similar inputs because they differ.
 * ZELColorFromDAString takes the first rg, passes over g and k, and falls back to black.
 * ZELFillColorFromDAString takes the last of g, rg or k and answers nullopt when the operands do
 * not fit.
 */
#include <gtest/gtest.h>

#include "editing/values/ZELPDFColorValues.h"
#include "platform/foundation/Values.h"

using namespace foundation;
using graphics::Color;

namespace {

ArrayPtr numbers(std::initializer_list<float> values) {
    auto array = Array::make();
    for (float v : values) array->addObject(real(v));
    return array;
}

}  // namespace

TEST(ZELPDFColorValuesTest, ColorArraysByComponentCount) {
    struct Case {
        ArrayPtr array;
        std::optional<Color> color;
    };
    // The count picks the colour space: 1 grey, 3 RGB, 4 CMYK. Null and empty both mean clear,
    // while a count such as 2 or 5 gives nullopt, so callers can tell "no colour" from a malformed
    // array.
    const Case cases[] = {
        {nullptr, Color::clear()},
        {Array::make(), Color::clear()},
        {numbers({0.5f}), Color::gray(0.5f)},
        {numbers({1, 0, 0}), Color::rgb(1, 0, 0)},
        {Array::make({integer(0), integer(0), integer(0), integer(1)}), Color::cmyk(0, 0, 0, 1)},
        {numbers({1, 2}), std::nullopt},
        {numbers({1, 2, 3, 4, 5}), std::nullopt},
        {Array::make({str("x"), real(1), real(0)}), Color::rgb(0, 1, 0)},  // a non-number reads as 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.array ? c.array->description() : "nil");
        EXPECT_EQ(ZELUIColorFromPDFColorArray(c.array), c.color);
    }
}

TEST(ZELPDFColorValuesTest, ColorToArrayDropsAlpha) {
    auto toFloats = [](const ArrayPtr& array) {
        std::vector<float> out;
        for (const auto& item : *array) out.push_back(cast<Number>(item)->floatValue());
        return out;
    };
    EXPECT_EQ(toFloats(ZELPDFColorArrayFromCGColor(Color::rgb(1, 0, 0))), (std::vector<float>{1, 0, 0}));
    EXPECT_EQ(toFloats(ZELPDFColorArrayFromCGColor(Color::gray(0.25f, 0.5f))), (std::vector<float>{0.25f}));
    EXPECT_EQ(toFloats(ZELPDFColorArrayFromCGColor(Color::cmyk(0.1f, 0.2f, 0.3f, 0.4f))),
              (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f}));
    // No colour is written as an empty array, not null; read back, that gives clear rather than
    // nullopt.
    EXPECT_TRUE(ZELPDFColorArrayFromCGColor(std::nullopt)->empty());

    // What is written reads back as the same colour.
    const Color blue = Color::rgb(0, 0.5f, 1);
    EXPECT_EQ(ZELUIColorFromPDFColorArray(ZELPDFColorArrayFromCGColor(blue)), blue);
}

TEST(ZELPDFColorValuesTest, ColorFromDAString) {
    struct Case {
        const char* da;
        Color color;
    };
    // In the double space row the three tokens before rg are "1", "" and "0"; the empty one reads
    // as 0, giving red.
    const Case cases[] = {
        {"0 0 1 rg /Helv 12 Tf", Color::rgb(0, 0, 1)},
        {"/Helv 12 Tf 0 0 1 rg", Color::rgb(0, 0, 1)},
        {"/Helv 12 Tf .5 0.25 1 rg 0 0 0 rg", Color::rgb(0.5f, 0.25f, 1)},  // the first rg counts
        {"0.5 g /Helv 12 Tf", Color::black()},                             // grey is not read
        {"0 0 0 1 k", Color::black()},
        {"", Color::black()},
        {"1 rg", Color::black()},  // too few operands
        {"rg", Color::black()},
        {"x y 1 rg", Color::rgb(0, 0, 1)},  // non-numbers read as 0
        {"1  0 rg", Color::rgb(1, 0, 0)},   // a double space is an empty token
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.da);
        EXPECT_EQ(ZELColorFromDAString(c.da), c.color);
    }
}

TEST(ZELPDFColorValuesTest, FillColorFromDAString) {
    // A newline separates operators as a space does. "x 0 0 rg" is refused here, though the other
    // reader would take x as 0.
    const std::pair<const char*, std::optional<Color>> cases[] = {
        {"/Helv 12 Tf 0.5 g", Color::gray(0.5f)},
        {"0 1 0 0 k /Helv 0 Tf", Color::cmyk(0, 1, 0, 0)},
        {"1 0 0 rg\n0 0 1 rg", Color::rgb(0, 0, 1)},  // the last operator counts
        {"0 g 1 0 0 rg", Color::rgb(1, 0, 0)},
        {"2 g", Color::gray(1)},                        // clamped
        {"/F1 1 rg", std::nullopt},                     // too few numbers
        {"x 0 0 rg", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [da, color] : cases) {
        SCOPED_TRACE(da);
        EXPECT_EQ(ZELFillColorFromDAString(da), color);
    }
}
