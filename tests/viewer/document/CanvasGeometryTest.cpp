// Page frames, content sizes and the page under an offset for the three page-turning types.
#include <gtest/gtest.h>

#include <cmath>

#include "viewer/document/ZELCanvasGeometry.h"

namespace {

using graphics::Point;
using graphics::Rect;
using graphics::Size;
namespace cg = canvasgeometry;

// The gaps follow from the type, so a case cannot pair a type with the wrong ones. Pages matter to
// the continuous type alone, where they become the frame table; PageFrames leaves them out to
// reach the fallback formula.
cg::Layout layoutOf(int type, int width, int height, std::vector<Size> pages = {}) {
    cg::Layout l;
    l.type = type;
    l.width = width;
    l.height = height;
    const Size gaps = cg::gapsForType(type);
    l.horizontalGap = static_cast<int>(gaps.width);
    l.verticalGap = static_cast<int>(gaps.height);
    if (type == cg::kContinuous) l.table = cg::frameTable(pages);
    return l;
}

TEST(CanvasGeometry, GapsAndSettings) {
    EXPECT_EQ(cg::typeFromSetting(0), cg::kContinuous);
    EXPECT_EQ(cg::typeFromSetting(1), cg::kVerticalPaging);
    // A setting of 3 passes through unchanged, unlike 0, which is mapped to the continuous type.
    EXPECT_EQ(cg::typeFromSetting(3), 3);
    EXPECT_EQ(cg::gapsForType(1), (Size{0, 2}));
    EXPECT_EQ(cg::gapsForType(2), (Size{0, 2}));
    EXPECT_EQ(cg::gapsForType(3), (Size{2, 0}));
}

// A table height is the page's height times 1000 over its width, and a frame starts where the one
// above ends. A width of 0 counts as 1, so {0, 5} gives 5 * 1000 / 1 = 5000 instead of a division
// by zero, and {200, 100} gives 500.
TEST(CanvasGeometry, FrameTableStacksPagesAtWidth1000AndCountsZeroWidthAsOne) {
    const auto table = cg::frameTable({{612, 792}, {0, 5}, {200, 100}});
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table[0], Rect(0, 0, 1000, 792 * 1000.0f / 612));
    EXPECT_EQ(table[1], Rect(0, table[0].size.height, 1000, 5000));
    EXPECT_EQ(table[2], Rect(0, table[0].size.height + 5000, 1000, 500));
}

TEST(CanvasGeometry, PageFrames) {
    const std::vector<Size> pages(4, Size{612, 792});
    const cg::Layout cont = layoutOf(cg::kContinuous, 768, 1004, pages);
    // s takes table units to the 768-point canvas and h is a page's height in the table, about
    // 1294.12. Scaled, that is 993.88, rounded up to 994. Page 3 starts at ceil(3 * 993.88 + 8) =
    // 2990: four gaps of 2 lie above it, and the sum is rounded, not its parts.
    const float s = 768 / 1000.0f, h = 792 * 1000.0f / 612;
    struct Case {
        cg::Layout layout;
        int page;
        Rect expected;
    } cases[] = {
        // Vertical paging on a canvas 1004 high: page n at n * 1004, 1002 high.
        {layoutOf(cg::kVerticalPaging, 768, 1004), 0, Rect(0, 0, 768, 1002)},
        {layoutOf(cg::kVerticalPaging, 768, 1004), 3, Rect(0, 3012, 768, 1002)},
        // Horizontal paging: side by side, 2 points apart.
        {layoutOf(3, 770, 1004), 2, Rect(1540, 0, 768, 1004)},
        // Continuous: the first page 2 points down, each 2 points below the one above.
        {cont, 0, Rect(0, 2, 768, std::ceil(h * s))},
        {cont, 3, Rect(0, std::ceil(3 * h * s + 2 * 4), 768, std::ceil(h * s))},
        // Continuous without a table falls back to the horizontal formula.
        {layoutOf(cg::kContinuous, 768, 1004), 1, Rect(768, 0, 768, 1002)},
    };
    for (const Case& c : cases) EXPECT_EQ(cg::pageFrame(c.layout, c.page), c.expected) << c.page;
}

TEST(CanvasGeometry, ContentSizeAndPageOffsets) {
    const std::vector<Size> pages(30, Size{612, 792});
    cg::Layout cont = layoutOf(cg::kContinuous, 768, 1004, pages);
    const Rect last = cg::pageFrame(cont, 29);
    EXPECT_EQ(cg::contentSize(cont, 30, {768, 1004}), (Size{768, last.origin.y + last.size.height + 2}));
    // The height passed in decides, not the layout's: 30 pages at 1010 give 30300 although the
    // layout is 1004 high.
    EXPECT_EQ(cg::contentSize(layoutOf(1, 768, 1004), 30, {768, 1010}), (Size{768, 30 * 1010}));
    EXPECT_EQ(cg::contentSize(layoutOf(3, 770, 1004), 30, {770, 1004}), (Size{30 * 770, 1004}));

    EXPECT_EQ(cg::offsetOfPage(layoutOf(1, 768, 1004), 9), (Point{0, 9 * 1004}));
    EXPECT_EQ(cg::offsetOfPage(layoutOf(3, 770, 1004), 9), (Point{9 * 770, 0}));
    cont.zoom = 2;
    // The gap above the page is taken off before the zoom is applied: page 9 starts at 8965, so
    // its offset at zoom 2 is (8965 - 2) * 2 = 17926.
    EXPECT_EQ(cg::offsetOfPage(cont, 9), (Point{0, (cg::pageFrame(cont, 9).origin.y - 2) * 2}));
}

TEST(CanvasGeometry, PageAtOffset) {
    const std::vector<Size> pages(30, Size{612, 792});
    cg::Layout cont = layoutOf(cg::kContinuous, 768, 1004, pages);
    const Rect p10 = cg::pageFrame(cont, 10);
    struct Case {
        const char* name;
        cg::Layout layout;
        Point offset;
        // The continuous search falls back to this page when the offset lies on none, so -300
        // leaves 5. Vertical paging rounds to the nearest page instead: 4517 / 1004 is 4.499 and
        // stays on 4, 4519 / 1004 is 4.501 and gives 5.
        int current;
        int expected;
    } cases[] = {
        {"vertical, just under half a page", layoutOf(1, 768, 1004), {0, 1004 * 4 + 501}, 4, 4},
        {"vertical, past half a page", layoutOf(1, 768, 1004), {0, 1004 * 4 + 503}, 4, 5},
        {"horizontal", layoutOf(3, 770, 1004), {770 * 7, 0}, 0, 7},
        {"vertical bounce past the end stays on the last page", layoutOf(1, 768, 1004), {0, 1004 * 40}, 29, 29},
        {"continuous, scrolled forward", cont, {0, p10.origin.y}, 3, 10},
        // Scrolled back above the current page: the search finds pages above it too.
        {"continuous, scrolled back", cont, {0, p10.origin.y + 5}, 20, 10},
        {"continuous, no page yet", cont, {0, p10.origin.y}, -1, 10},
        {"continuous, the gap above a page belongs to it", cont, {0, p10.origin.y - 2}, 3, 10},
        {"continuous, offset above the first page", cont, {0, -300}, 5, 5},
    };
    for (const Case& c : cases) EXPECT_EQ(cg::pageAtOffset(c.layout, c.offset, c.current, 30), c.expected) << c.name;

    // At zoom 4 the offset is four times as far down for the same page.
    cont.zoom = 4;
    // Page 10 starts at 9961, so the offset is 9959 * 4 = 39836, which must be divided by the zoom
    // before the search.
    EXPECT_EQ(cg::pageAtOffset(cont, {0, (p10.origin.y - 2) * 4}, 0, 30), 10);
    EXPECT_EQ(cg::pageAtOffset(cont, {0, 0}, 0, 0), 0);
}

TEST(CanvasGeometry, ClampPage) {
    EXPECT_EQ(cg::clampPage(-5, 30), 0);
    EXPECT_EQ(cg::clampPage(30, 30), 29);
    EXPECT_EQ(cg::clampPage(12, 30), 12);
    // Without pages the upper bound would be -1; the result is still 0.
    EXPECT_EQ(cg::clampPage(3, 0), 0);
}

}  // namespace
