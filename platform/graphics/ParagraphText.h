#pragma once
// Plain text kept laid out paragraph by paragraph (a paragraph ends at a line feed), so that an
// edit lays out again only the paragraphs it touched; an unwrapped left-aligned line of plain
// Latin text is kept in segments of a few words, and an edit lays out again only the segments it
// touched. Lines wrap words at `width` (0: one unwrapped line per paragraph), as
// Context::drawString and the text positions lay them out.
// Offsets are UTF-8 byte offsets into the text. One thread per value.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/graphics/Font.h"
#include "platform/graphics/Geometry.h"

namespace graphics {

class Context;

class ParagraphText {
public:
    ParagraphText();
    ~ParagraphText();
    ParagraphText(const ParagraphText&) = delete;
    ParagraphText& operator=(const ParagraphText&) = delete;

    // Takes new text and settings, keeping the layouts of the paragraphs that did not change.
    // Answers the band of y (top, bottom) whose drawing may differ from before; empty (top ==
    // bottom) when nothing changed.
    std::pair<float, float> update(std::string_view text, const Font& font, float width, TextAlignment alignment);

    const std::string& text() const { return text_; }
    const Font& font() const { return font_; }
    // The logical size: the widest line and the height of every line.
    Size size() const;
    // A zero-width rectangle one line high where the caret stands before the offset.
    Rect caretRect(std::size_t offset) const;
    // The offset of the character boundary nearest the point.
    std::size_t offsetForPoint(Point point) const;
    // Draws the paragraphs that meet `clip` (layout coordinates) with their top left at `origin`,
    // in the context's fill colour (the context's global alpha is not applied).
    void draw(Context& context, Point origin, Rect clip) const;

private:
    struct Paragraph;
    // The paragraph holding `offset` and its first byte.
    std::size_t paragraphAt(std::size_t offset, std::size_t& start) const;
    float top(std::size_t index) const;

    std::string text_;
    bool hasFont_ = false;
    float width_ = -1;
    TextAlignment alignment_ = TextAlignment::Left;
    Font font_ = Font::systemFont(12);
    std::vector<std::unique_ptr<Paragraph>> paragraphs_;
    std::vector<std::unique_ptr<Paragraph>> made_;  // update's
    std::vector<std::string_view> pieces_;          // update's
};

}  // namespace graphics
