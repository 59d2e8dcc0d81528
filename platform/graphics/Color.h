#pragma once
#include <vector>

namespace graphics {

// Red, green, blue and alpha in 0...1, not premultiplied.
struct RGBA {
    float red = 0, green = 0, blue = 0, alpha = 0;

    friend bool operator==(const RGBA&, const RGBA&) = default;
};

enum class ColorSpace { Gray, RGB, CMYK };

// An immutable colour: a colour space, its components and an alpha.
class Color {
public:
    Color() = default;  // clear: grey 0 with alpha 0

    static Color gray(float white, float alpha = 1);
    static Color rgb(float red, float green, float blue, float alpha = 1);
    static Color cmyk(float cyan, float magenta, float yellow, float black, float alpha = 1);
    static Color clear() { return {}; }
    static Color black() { return gray(0); }
    static Color white() { return gray(1); }

    ColorSpace colorSpace() const { return space_; }
    // The colour components without alpha (1, 3 or 4 of them).
    const std::vector<float>& components() const { return components_; }
    // Components followed by alpha, as the platform counts them.
    std::size_t numberOfComponents() const { return components_.size() + 1; }
    float alpha() const { return alpha_; }
    Color withAlpha(float alpha) const;

    // For drawing: every component clamped to 0...1.
    RGBA toRGB() const;

    friend bool operator==(const Color&, const Color&) = default;

private:
    Color(ColorSpace space, std::vector<float> components, float alpha)
        : space_(space), components_(std::move(components)), alpha_(alpha) {}

    ColorSpace space_ = ColorSpace::Gray;
    std::vector<float> components_{0};
    float alpha_ = 0;
};

}  // namespace graphics
