#pragma once
// Rich text values drawn into a widget's box through the HTML text layout.

#include <string_view>

#include "platform/graphics/Color.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/Geometry.h"

namespace graphics {
class Context;
}

// Draws the rich text value (an XHTML body) into `box` of a y-down space, clipped to it; text
// without styles of its own takes the widget's font and colour.
void ZELDrawRichText(graphics::Context& context, std::string_view html, const graphics::Rect& box,
                     const graphics::Font& font, const graphics::Color& color);
