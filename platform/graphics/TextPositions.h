#pragma once
// Positions inside laid-out text, for carets and pointer selection. Offsets are UTF-8 byte
// offsets into the text; layouts wrap words at `width` (0: one unwrapped line per line).
// Safe from any thread.

#include <cstddef>
#include <string_view>

#include "platform/graphics/Font.h"
#include "platform/graphics/Geometry.h"

namespace graphics {

// A zero-width rectangle one line high where the caret stands before the offset.
Rect caretRectForOffset(std::string_view text, const Font& font, float width, std::size_t offset,
                        TextAlignment alignment = TextAlignment::Left);
// The offset of the character boundary nearest the point.
std::size_t offsetForPoint(std::string_view text, const Font& font, float width, Point point,
                           TextAlignment alignment = TextAlignment::Left);

}  // namespace graphics
