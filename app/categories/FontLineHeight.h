#pragma once
// Fonts sized so that their line height is a given height. Callable from any thread.
#include <string>

#include "platform/graphics/Font.h"

namespace LineHeight {

// The system font whose line height is lineHeight, but never above 12 points.
graphics::Font systemFontWithLineHeight(float lineHeight);

// The named font whose line height is withLineHeight, but never above 12 points.
graphics::Font fontName(const std::string& name, float withLineHeight);

}  // namespace LineHeight
