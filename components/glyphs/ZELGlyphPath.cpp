/*
 * Reads the path texts letter by letter and turns them into path calls on a drawing context. One
 * walker is shared by stroking and filling, which save the graphics state, set their colour, begin
 * an empty path, walk the text, paint, and restore the state. A change of width is passed to a
 * callback, because a stroke has to paint what it has gathered before the new width applies.
 */
#include "components/glyphs/ZELGlyphPath.h"

#include <charconv>
#include <vector>

namespace {

using graphics::Context;

// Walks the text, adding its shapes to the path; `width` is called for each "W".
template <class OnWidth>
void walk(Context& c, std::string_view text, OnWidth&& width) {
    size_t at = 0;
    // Text that is no number gives 0 and leaves the position where it is, so a letter met too
    // early is still read as a command: "L 5 Z" adds a line to (5, 0) and then closes the path.
    auto number = [&]() -> float {
        while (at < text.size() && text[at] == ' ') ++at;
        float value = 0;
        auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), value);
        at = static_cast<size_t>(end - text.data());
        return error == std::errc() ? value : 0;
    };
    while (at < text.size()) {
        const char command = text[at++];
        switch (command) {
            case 'M': {
                // Declarators run from left to right, while call arguments have no fixed order, so
                // the numbers must be read into names before the call.
                const float x = number(), y = number();
                c.moveToPoint(x, y);
                break;
            }
            case 'L': {
                const float x = number(), y = number();
                c.addLineToPoint(x, y);
                break;
            }
            case 'Q': {
                const float cx = number(), cy = number(), x = number(), y = number();
                c.addQuadCurveToPoint(cx, cy, x, y);
                break;
            }
            case 'C': {
                const float x1 = number(), y1 = number(), x2 = number(), y2 = number(), x = number(), y = number();
                c.addCurveToPoint(x1, y1, x2, y2, x, y);
                break;
            }
            case 'Z': c.closePath(); break;
            case 'R': {
                const float x = number(), y = number(), w = number(), h = number();
                c.addRect(graphics::Rect(x, y, w, h));
                break;
            }
            case 'O': {
                const float x = number(), y = number(), r = number();
                // "O 10 10 4" becomes the box at (6, 6), 8 wide and 8 high.
                c.addEllipseInRect(graphics::Rect(x - r, y - r, 2 * r, 2 * r));
                break;
            }
            case 'E': {
                const float x = number(), y = number(), rx = number(), ry = number();
                c.addEllipseInRect(graphics::Rect(x - rx, y - ry, 2 * rx, 2 * ry));
                break;
            }
            case 'W': width(number()); break;
            default: break;  // spaces
        }
    }
}

}  // namespace

namespace ZELGlyphPath {

void stroke(Context& c, std::string_view text, const graphics::Color& color, float width) {
    if (text.empty()) return;
    c.saveGState();
    c.setStrokeColor(color);
    c.setLineCap(graphics::LineCap::Round);
    c.setLineJoin(graphics::LineJoin::Round);
    c.setLineWidth(width);
    c.beginPath();
    // A stroke takes the width in force when it is painted, so the shapes gathered so far are
    // painted first. A "W" at the very start finds an empty path and just sets the width.
    walk(c, text, [&](float next) {
        if (!c.isPathEmpty()) c.strokePath();
        c.setLineWidth(next);
        c.beginPath();
    });
    if (!c.isPathEmpty()) c.strokePath();
    c.restoreGState();
}

void fill(Context& c, std::string_view text, const graphics::Color& color) {
    if (text.empty()) return;
    c.saveGState();
    c.setFillColor(color);
    c.beginPath();
    // A width means nothing to a fill, but the walker still has to consume its number.
    walk(c, text, [](float) {});
    c.fillPath();
    c.restoreGState();
}

}  // namespace ZELGlyphPath
