#pragma once
// The drawings' little path language, in the user space of the context: "M x y", "L x y",
// "Q cx cy x y", "C x1 y1 x2 y2 x y", "Z" (close), "R x y w h" (rectangle), "O cx cy r"
// (circle), "E cx cy rx ry" (ellipse) and, when stroking, "W w" (the width of what follows).
#include <string_view>

#include "platform/graphics/Context.h"

namespace ZELGlyphPath {

// Round caps and joins. Nothing for an empty text.
void stroke(graphics::Context& c, std::string_view text, const graphics::Color& color, float width);
void fill(graphics::Context& c, std::string_view text, const graphics::Color& color);

}  // namespace ZELGlyphPath
