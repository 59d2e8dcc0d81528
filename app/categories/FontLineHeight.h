#pragma once
// Fonts sized so that their line height is a given height. Callable from any thread.
#include <string>

#include "platform/graphics/Font.h"

namespace LineHeight {

// The system font whose line height is lineHeight, but never above 12 points.
graphics::Font systemFontWithLineHeight(float lineHeight);

// The named font whose line height is lineHeight, but never above 12 points.
graphics::Font fontNameWithLineHeight(const std::string& fontName, float lineHeight);

}  // namespace LineHeight
