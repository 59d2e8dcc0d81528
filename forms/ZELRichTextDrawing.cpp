/*
 * Lays out a rich text value as HTML and draws it clipped to a box, with the given font and colour
 * as the base style.
 */
#include "forms/ZELRichTextDrawing.h"

#include "app/util/Util.h"
#include "components/htmltext/HTMLText.h"
#include "platform/graphics/Context.h"

void ZELDrawRichText(graphics::Context& context, std::string_view html, const graphics::Rect& box,
                     const graphics::Font& font, const graphics::Color& color) {
    htmltext::Style base;
    base.fontFamily = font.fontName();
    // A point size of zero or less leaves the layout's default size in place.
    if (font.pointSize() > 0) base.fontSize = font.pointSize();
    base.color = color.toRGB();
    // Markup that cannot be flattened is replaced by an empty body.
    const auto text = htmltext::AttributedText::fromHTML(Util::flattenHTML(html).value_or("<body></body>"), base);
    if (text.paragraphs().empty()) return;
    context.saveGState();
    context.clipToRect(box);
    text.drawInRect(context, box);
    context.restoreGState();
}
