#pragma once
#include <cstddef>
// Rich text out of an HTML body: styled runs in paragraphs, laid out with pango in a frame and
// drawn with their images (never their links).
//
// Read: p, div, span, b, i, u, font (face, color, size), br, img and the body; text-align,
// font, font-family, font-size (lengths and size keywords), font-weight, font-style, color,
// text-decoration, vertical-align and padding in style attributes. Other elements show their
// text; head, script, style and title show nothing. Unstyled text is Helvetica 12 black; px and
// pt both are page units. Images come only from data: URLs; nothing else is opened or fetched.
//
// Parsing is bounded: libxml2's HTML parser in recover mode streams the input (no tree, no
// network, no DTD, no external entity), styles nest at most kMaxDepth deep (deeper elements show
// their text in the style reached there) and each image is decoded only when its header says
// it is at most 32,767 pixels a side and 64 megapixels.
//
// Values; safe to use from any thread, one at a time per value.
#include <string>
#include <string_view>
#include <vector>

#include "platform/graphics/Color.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"

namespace graphics {
class Context;
}

namespace htmltext {

constexpr int kMaxDepth = 256;
// Paragraphs longer than this are laid out in pieces, so no one layout grows without bound.
// Plain text that other drawers lay out is cut at the same length.
constexpr std::size_t kMaxParagraphBytes = 16 * 1024;

struct Style {
    std::string fontFamily = "Helvetica";
    float fontSize = 12;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool lineThrough = false;
    graphics::RGBA color{0, 0, 0, 1};
    // Baseline shift in page units, up.
    float rise = 0;

    friend bool operator==(const Style&, const Style&) = default;
};

// Text of one style, or one image (text U+FFFC).
struct Run {
    std::string text;
    Style style;
    graphics::ImagePtr image;
    graphics::Size imageSize;
    // The picture's data URL, as written in the HTML.
    std::string source;
};

// The text of a block up to a line break or the block's end.
struct Paragraph {
    std::vector<Run> runs;
    graphics::TextAlignment alignment = graphics::TextAlignment::Left;
    // Insets of the enclosing blocks' padding.
    float indentLeft = 0;
    float indentRight = 0;
    // Vertical space before it (padding of blocks opened and closed since the last paragraph).
    float spaceBefore = 0;
    // The font of the empty line a <br> alone makes.
    Style lineStyle;
    // Inside a p or div element (not the body alone).
    bool inBlock = false;
    // Ended by a <br> inside its block, not by the block's end.
    bool endsWithLineBreak = false;

    std::string text() const;
};

class AttributedText {
public:
    AttributedText() = default;
    // Reads UTF-8 HTML; everything malformed is read as a browser recovers it. Unstyled text
    // takes `base`. Empty input gives no paragraphs.
    static AttributedText fromHTML(std::string_view html, const Style& base = Style{});

    const std::vector<Paragraph>& paragraphs() const { return paragraphs_; }
    // Space after the last paragraph (padding of blocks closed after it).
    float trailingSpace() const { return trailingSpace_; }
    // The text, paragraphs separated by line feeds.
    std::string string() const;

    // The size the text takes when wrapped to `width` (0 or less: unwrapped), rounded up to
    // whole units.
    graphics::Size sizeForWidth(float width) const;

    // Draws into `frame` of a space whose y grows downward (flip a PDF page space first), from
    // its top: the lines that fit in its height, always the first one. Text takes its own
    // colours at `alpha` (the opacity the context was given); pictures take the context's.
    void drawInRect(graphics::Context& context, const graphics::Rect& frame, float alpha = 1) const;

private:
    std::vector<Paragraph> paragraphs_;
    float trailingSpace_ = 0;
};

}  // namespace htmltext
