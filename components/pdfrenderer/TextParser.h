#pragma once
#include <string>
#include <utility>
#include <vector>

#include "platform/graphics/Geometry.h"

namespace pdfrenderer {

// The glyphs of one page in reading order, lines joined by zero-width "\n" glyphs
// and words by " " glyphs that span the gap between them. Immutable, so it may be
// shared between threads.
//
// Frames are in PDF user space on pages rotated by 0 or 180 degrees, and in the
// displayed page's space on pages rotated by 90 or 270 degrees
// (PageInfo::pageRotationTransform maps them to user space).
class TextParser {
public:
    struct Glyph {
        graphics::Rect frame;
        std::string content;  // one Unicode character in UTF-8
    };

    explicit TextParser(std::vector<Glyph> glyphs) : glyphs_(std::move(glyphs)) {}

    const std::vector<Glyph>& glyphs() const { return glyphs_; }

private:
    std::vector<Glyph> glyphs_;
};

}  // namespace pdfrenderer
