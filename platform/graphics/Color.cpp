/*
 * Builds colours in their own space, keeping components as given, and converts them to RGB for
 * drawing, where out-of-range values are clamped.
 */
#include "platform/graphics/Color.h"

#include <algorithm>

namespace graphics {

namespace {
float unit(float v) { return std::clamp(v, 0.0f, 1.0f); }
}  // namespace

Color Color::gray(float white, float alpha) { return {ColorSpace::Gray, {white}, alpha}; }

Color Color::rgb(float red, float green, float blue, float alpha) {
    return {ColorSpace::RGB, {red, green, blue}, alpha};
}

Color Color::cmyk(float cyan, float magenta, float yellow, float black, float alpha) {
    return {ColorSpace::CMYK, {cyan, magenta, yellow, black}, alpha};
}

Color Color::withAlpha(float alpha) const { return {space_, components_, alpha}; }

RGBA Color::toRGB() const {
    const auto& c = components_;
    switch (space_) {
    case ColorSpace::Gray:
        return {unit(c[0]), unit(c[0]), unit(c[0]), unit(alpha_)};
    case ColorSpace::RGB:
        return {unit(c[0]), unit(c[1]), unit(c[2]), unit(alpha_)};
    case ColorSpace::CMYK: {
        // Black scales down what each ink leaves: cyan 0.5 with black 0.2 gives red (1 - 0.5) *
        // 0.8 = 0.4.
        float k = 1 - unit(c[3]);
        return {(1 - unit(c[0])) * k, (1 - unit(c[1])) * k, (1 - unit(c[2])) * k, unit(alpha_)};
    }
    }
    // Reached only by a value outside the enumeration: transparent black.
    return {};
}

}  // namespace graphics
