#pragma once
// Where the focus box goes on the arrow moves and on auto-advance. Pure geometry in the focus
// box view's coordinates: the page covers (0, 0, page width, page height). No UI.

#include "platform/graphics/Geometry.h"

namespace focusnav {

enum class Move {
    None,          // nothing to do
    SetBox,        // the box becomes `box`; the page does not scroll
    SetBoxScroll,  // the box becomes `box` and is scrolled into view
    LineDown,      // go on with the next line
    LineUp,        // go back to the previous line
    NextPage,
    PreviousPage,
};

struct Step {
    Move move = Move::None;
    graphics::Rect box;
};

struct Line {
    graphics::Rect box;     // the current focus box
    graphics::Size page;    // the page at the fit zoom
    bool rtl = false;       // right-to-left writing
};

// Back along the line. `inkOffset` is (leftmost ink − box origin) in box points, or a negative
// value without ink; the box's right edge then lands on the ink, else it moves a full width.
Step back(const Line& line, float inkOffset);
// Forward: the box's left edge lands 5 page points (`inkStep` already in box points) left of
// the rightmost ink, else it moves 0.9 of its width.
Step forward(const Line& line, float inkStep);
Step lineDown(const Line& line);
Step lineUp(const Line& line);
// Auto-advance after writing into the margin; `written` is the last written point.
Step autoAdvance(const Line& line, graphics::Point written);

}  // namespace focusnav
