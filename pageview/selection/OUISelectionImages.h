#pragma once
// The pictures of the handles and loupes, drawn here once and kept (main thread):
// "OUITextSelectionOverlay.png" (the round loupe's frame), "OUIRectangularOverlayFrame.png"
// (the rectangular loupe's frame, drawn at the size it is stretched to, caps 15 and 22),
// "OUIRectangularOverlayArrow.png" (its arrow) and "OUITextSelectionHandle.png" (a knob).

#include "platform/graphics/Image.h"

namespace OUISelectionImages {

graphics::ImagePtr textSelectionOverlay();
// The frame at `size`; its own height is rectangularOverlayFrameHeight.
graphics::ImagePtr rectangularOverlayFrame(graphics::Size size);
constexpr float rectangularOverlayFrameHeight = 58;
graphics::ImagePtr rectangularOverlayArrow();
graphics::ImagePtr textSelectionHandle();

}  // namespace OUISelectionImages
