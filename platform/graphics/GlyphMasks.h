#pragma once
// Glyphs composited from coverage masks of our own; not for use outside platform/graphics.
#include <pango/pangocairo.h>

namespace graphics::detail {

// Shows `glyphs` of `font` from (x, y) in user space as cairo_move_to(cr, x, y) and
// pango_cairo_show_glyph_string would, giving exactly their pixels, from each glyph's coverage
// kept per font and scale on the thread (drawn once by cairo itself, from the glyph's second
// showing): one glyph then costs a short loop rather than pango's renderer and cairo's glyph
// machinery. Only for OVER with a solid source on an ARGB32 image target at device scale 1
// without offset, a transform of scale and translation, a clip that is whole pixels where the
// glyphs' ink falls, and glyphs that ink no pixel in common; false, drawing nothing, otherwise.
// The current point is left at (x, y).
bool showGlyphString(cairo_t* cr, PangoFont* font, const PangoGlyphString* glyphs, double x, double y);

}  // namespace graphics::detail
