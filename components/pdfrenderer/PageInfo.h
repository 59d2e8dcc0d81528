#pragma once
#include "platform/graphics/Geometry.h"

namespace pdfrenderer {

// What the renderer knows of one page of its document.
struct PageInfo {
    // The page's visible box (its crop box) in PDF user space.
    graphics::Rect pageRect;
    // The page as displayed after its own rotation: origin zero, width and height
    // swapped for 90 and 270 degrees.
    graphics::Rect rotatedPageRect;
    // The page's own rotation: 0, 90, 180 or 270.
    int rotation = 0;
    // Maps the displayed page's space (origin at its bottom left, y up) to user space.
    // Text frames on pages rotated by 90 or 270 degrees come in that space.
    graphics::AffineTransform pageRotationTransform;
};

}  // namespace pdfrenderer
