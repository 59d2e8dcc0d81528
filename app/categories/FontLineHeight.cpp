#include "app/categories/FontLineHeight.h"

#include <algorithm>

namespace LineHeight {

namespace {

constexpr float kMaximumPointSize = 12;

// Point size and line height are proportional, so scaling the point size by
// lineHeight / (line height at that size) gives the wanted line height.
graphics::Font sizedForLineHeight(const graphics::Font& font) {
    const float wanted = font.pointSize();
    const float actual = font.lineHeight();
    const float size = actual > 0 ? wanted * wanted / actual : wanted;
    return font.withSize(std::min(size, kMaximumPointSize));
}

}  // namespace

graphics::Font systemFontWithLineHeight(float lineHeight) {
    return sizedForLineHeight(graphics::Font::systemFont(lineHeight));
}

graphics::Font fontName(const std::string& name, float withLineHeight) {
    return sizedForLineHeight(graphics::Font(name, withLineHeight));
}

}  // namespace LineHeight
