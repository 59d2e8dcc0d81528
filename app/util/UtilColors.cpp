/*
 * Converts colours between hex text, graphics::Color and ZELRGBColor. Hex text is read two
 * characters per component. On the way back a colour is first broken into fractions and 8-bit
 * values, and the hex form is printed from those, so both results round alike.
 */
#include "app/util/Util.h"

#include <cstdio>

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The hex number at the start of the two characters at `at`; 0 when none is there.
int hexPair(std::string_view hex, std::size_t at) {
    int value = 0;
    for (std::size_t i = at; i < at + 2 && i < hex.size(); ++i) {
        const int digit = hexDigit(hex[i]);
        // Digits read before a bad character still count, as a number of their own: "F" or "Fz"
        // gives 15, not 240.
        if (digit < 0) break;
        value = value * 16 + digit;
    }
    return value;
}

// fraction * 255 cut toward zero, kept within 0...255 (components read from files may lie
// outside 0...1, and an out-of-range conversion to int is undefined).
int eightBit(float fraction) {
    const float scaled = fraction * 255.0f;
    // The negated test also catches NaN, for which the comparison is false, before it can reach
    // the cast.
    if (!(scaled > 0)) return 0;
    return scaled >= 255.0f ? 255 : static_cast<int>(scaled);
}

}  // namespace

graphics::Color Util::colorFromHexValue(std::string_view hex) {
    return graphics::Color::rgb(hexPair(hex, 0) / 255.0f, hexPair(hex, 2) / 255.0f, hexPair(hex, 4) / 255.0f);
}

graphics::Color Util::colorFromHexValue(const std::string* hex) {
    return hex ? colorFromHexValue(std::string_view(*hex)) : graphics::Color::clear();
}

std::string Util::hexValueFromColor(const std::optional<graphics::Color>& color) {
    const ZELRGBColor rgb = rgbColorFromColor(color);
    char text[8];
    // The masks hold each value to two digits, so six digits and the terminator fit in the eight
    // bytes.
    std::snprintf(text, sizeof text, "%02X%02X%02X", rgb.red & 0xFF, rgb.green & 0xFF, rgb.blue & 0xFF);
    return text;
}

ZELRGBColor Util::rgbColorFromColor(const std::optional<graphics::Color>& color) {
    const graphics::Color c = color.value_or(graphics::Color::clear());
    const auto& parts = c.components();
    ZELRGBColor out;
    switch (c.colorSpace()) {
        case graphics::ColorSpace::Gray:
            out.redFraction = out.greenFraction = out.blueFraction = parts[0];
            break;
        case graphics::ColorSpace::RGB:
            out.redFraction = parts[0];
            out.greenFraction = parts[1];
            out.blueFraction = parts[2];
            break;
        default:
            // Colours in other spaces come out as all zeros, alpha included, and so print as
            // 000000.
            return out;
    }
    out.alpha = c.alpha();
    out.red = eightBit(out.redFraction);
    out.green = eightBit(out.greenFraction);
    out.blue = eightBit(out.blueFraction);
    return out;
}
