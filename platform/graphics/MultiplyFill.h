#pragma once
// Multiply fills composited by a loop of our own; not for use outside platform/graphics.
#include <cairo.h>

namespace graphics::detail {

// Fills the current path of `cr` (fill rule, antialiasing and tolerance as set there) with the
// opaque colour under the multiply blend mode, giving exactly the pixels cairo's own fill gives,
// about four times faster: cairo rasterises the coverage into a mask, and the blend is done here
// rather than by pixman's generic combiner. Only for an ARGB32 image target at device scale 1
// whose clip, if any, is whole-pixel rectangles; false, drawing nothing, otherwise. The current
// path is kept either way.
bool multiplyFill(cairo_t* cr, double red, double green, double blue);

}  // namespace graphics::detail
