#pragma once
// One search hit: a snippet of page text around the match, where the match lies in it, and
// the matched glyphs' rectangles in page space, which page views draw as a highlight.
// A plain value: built by the document's search, then read. Not thread-safe.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pageview/drawable/ZELDrawable.h"
#include "platform/graphics/Geometry.h"

namespace graphics {
class Context;
}

class ZELTextItem : public ZELDrawable {
public:
    // A range of the snippet, in UTF-16 units as the platform counts text.
    struct Range {
        std::size_t location = 0;
        std::size_t length = 0;
        bool operator==(const Range&) const = default;
    };
    // The rectangles of the matched glyphs, in page space; drawn as their union.
    using HighlightPath = std::vector<graphics::Rect>;

    ZELTextItem(std::string text, HighlightPath highlightPath, uint32_t page = 0)
        : text_(std::move(text)), highlightPath_(std::move(highlightPath)), page_(page) {}

    const std::string& text() const { return text_; }
    const HighlightPath& highlightPath() const { return highlightPath_; }
    // The bounding box of the highlight; the null rectangle when it has no rectangle.
    graphics::Rect highlightBoundingBox() const;
    // The 0-based page position of the match.
    uint32_t page() const { return page_; }
    void setPage(uint32_t page) { page_ = page; }
    // The id of the page the match was found on, which keeps it when pages move.
    const std::string& pageID() const { return pageID_; }
    void setPageID(std::string pageID) { pageID_ = std::move(pageID); }
    const Range& searchTermRange() const { return searchTermRange_; }
    void setSearchTermRange(Range range) { searchTermRange_ = range; }

    // Fills the highlight in translucent green into a context set up in page space; the
    // context's state is left as it was.
    void drawInContext(graphics::Context& context) override;
    bool isDrawBorder() const override { return false; }

private:
    std::string text_;
    HighlightPath highlightPath_;
    uint32_t page_ = 0;
    std::string pageID_;
    Range searchTermRange_;
};
