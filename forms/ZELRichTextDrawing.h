#pragma once
// Rich text values drawn into a widget's box. Until the HTML text layout component is in the
// build, the XHTML body is drawn as its plain text: paragraphs and line breaks kept, styles
// dropped, nothing fetched.

#include <string>
#include <string_view>

#include "platform/graphics/Color.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/Geometry.h"

namespace graphics {
class Context;
}

// The text of an XHTML fragment: tags removed, block ends and <br> as line feeds, the five
// XML entities and numeric character references decoded.
std::string ZELPlainTextFromXHTML(std::string_view html);

// Draws the rich text value (an XHTML body) into `box` of a y-down space, clipped to it.
void ZELDrawRichText(graphics::Context& context, std::string_view html, const graphics::Rect& box,
                     const graphics::Font& font, const graphics::Color& color);
