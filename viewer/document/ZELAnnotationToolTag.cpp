#include "viewer/document/ZELAnnotationToolTag.h"

#include <iterator>

namespace {
const ZELToolInfo kTools[] = {
    {-4, "hilite_toolbar", "Hi", "MakeHighlightByDragging", "Drag over text or Tap any word to highlight", 0},
    {-3, "underline_toolbar", "U", "MakeUnderlineByDragging", "Drag over text or Tap any word to underline", 1},
    {-2, "strikethrough_toolbar", "S", "MakeStrikeoutByDragging", "Drag over text or Tap any word to cross out", 2},
    {-1, "squiggly_toolbar", "~", "MakeSquigglyByDragging", "Drag over text or Tap any word to squiggle", 3},
    {0, "line_toolbar", "/", "MakeLine", "Drag to make a line", 4},
    {1, "square_toolbar", "[]", "MakeRect", "Drag to make a rectangle", 5},
    {2, "oval_toolbar", "()", "MakeOval", "Drag to make an oval", 6},
    {3, "ink_toolbar", "Pen", "MakeInk", "Drag your finger to draw. Use two fingers to scroll and zoom.", 7},
    {4, "text_toolbar", "T", "MakeFreeText", "Drag a rectangle or Touch anywhere, and start typing.", 8},
    {5, "note_toolbar", "N", "MakeStickyNote", "Tap where you want to make a Note.", 9},
    {6, "record_toolbar", "Rec", "MakeSound", "Tap where you want to place a record", 10},
    {7, "polygon_toolbar", "Pg", "MakePolygon", "Tap to make points, then tap Done to finish the polygon", 11},
    {8, "poliline_toolbar", "Pl", "MakePolyline", "Tap to make points, then tap Done to finish the Polyline", 12},
    {9, "link_toolbar", "Lk", nullptr, "Drag a rectangle to create the link's boundary.", 13},
    {12, "signature_toolbar", "Sig", nullptr, nullptr, -1},
    {13, "eraser-toolbar2", "Er", "InkUseEraserTool", "Draw a line or a path to erase", 14},
    {14, "lasso-toolbar", "La", "InkUseLassoTool", "Draw a path to select.", 15},
    {15, "callout_toolbar", "Co", "MakeFreeText", "Drag a rectangle or Touch anywhere, and start typing.", 16},
    {16, "stamp_toolbar", "St", nullptr, nullptr, -1},
    {17, "image_stamp_toolbar", "Img", nullptr, nullptr, -1},
    {20, "highlighter_toolbar", "HL", "MakeInk", "Drag your finger to highlight. Use two fingers to scroll and zoom.", 17},
};
}  // namespace

const ZELToolInfo* ZELToolInfoForTag(int tag) {
    for (const ZELToolInfo& tool : kTools)
        if (tool.tag == tag) return &tool;
    return nullptr;
}
