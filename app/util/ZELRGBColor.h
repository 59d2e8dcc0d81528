#pragma once

// A colour as 8-bit red, green and blue (0...255), the same as fractions (0...1), and alpha.
struct ZELRGBColor {
    int red = 0;
    int green = 0;
    int blue = 0;
    float redFraction = 0;
    float greenFraction = 0;
    float blueFraction = 0;
    float alpha = 0;

    friend bool operator==(const ZELRGBColor&, const ZELRGBColor&) = default;
};
