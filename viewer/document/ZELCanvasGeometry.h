#pragma once
// Where the document screen's pages sit on its canvas: page frames, the content size, the
// offset that shows a page and the page under an offset, for the three page-turning types.
// Pure functions of the layout; frames are in the page holder's coordinates at zoom 1 (y down).

#include <vector>

#include "platform/graphics/Geometry.h"

namespace canvasgeometry {

// Page-turning types.
constexpr int kVerticalPaging = 1;
constexpr int kContinuous = 2;  // any other value pages horizontally

struct Layout {
    int type = kContinuous;
    int width = 0;   // canvas width, truncated
    int height = 0;  // canvas height, truncated
    int horizontalGap = 0;
    int verticalGap = 0;
    // Continuous only: each page as (0, Y, 1000, H), see frameTable; empty: none.
    std::vector<graphics::Rect> table;
    float zoom = 1;  // the canvas's zoom scale (continuous)
};

// The gaps between pages of a type: (horizontal, vertical).
graphics::Size gapsForType(int type);
// A page-turning setting as a type: 0 stands for continuous.
int typeFromSetting(int setting);
// Each page at a width of 1000, stacked: H = h * 1000 / w (a zero width counts as 1).
std::vector<graphics::Rect> frameTable(const std::vector<graphics::Size>& mediaBoxSizes);

graphics::Rect pageFrame(const Layout& layout, int page);
// `canvasSize`: the canvas's own size, which the paging types never fall short of.
graphics::Size contentSize(const Layout& layout, int pageCount, graphics::Size canvasSize);
graphics::Point offsetOfPage(const Layout& layout, int page);
// The page under the offset. `current` is the page shown before (-1: none yet); it stays when
// the offset lies in no page's band. The result is always within 0 ... pageCount - 1.
int pageAtOffset(const Layout& layout, graphics::Point offset, int current, int pageCount);
// A page position brought into 0 ... pageCount - 1.
int clampPage(int page, int pageCount);

}  // namespace canvasgeometry
