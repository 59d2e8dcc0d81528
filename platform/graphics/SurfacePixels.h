#pragma once
// Pixel access shared by Image and Context; not for use outside platform/graphics.
#include <cairo.h>

#include <cstdint>

#include "platform/graphics/Color.h"

namespace graphics::detail {

// The pixel of an ARGB32 image surface, not premultiplied; transparent black outside it.
RGBA readPixel(cairo_surface_t* surface, int x, int y);

// The ARGB32 image surface `cr` draws into (its group's), at device scale 1 with a whole-pixel
// device offset (given back); null for any other target.
cairo_surface_t* bitmapTarget(cairo_t* cr, double& offsetX, double& offsetY);

// The premultiplied ARGB32 pixel cairo composites for a solid colour (channels as cairo clamps
// them), converted by cairo itself; the last few colours are kept per thread.
uint32_t solidPixel(double red, double green, double blue, double alpha);

// A new transparent ARGB32 image surface. Large pixel buffers are reused: a few freed ones are
// kept, so that tile-sized bitmaps made one after another do not each fault in fresh pages.
// `fresh`: a large one is mapped anew and given back when freed, never kept or reused, so that
// making and dropping one nobody drew into touches none of its memory. Without `cleared`, a
// reused buffer keeps whatever it held: for a caller that paints every pixel; such bitmaps
// below the large size reuse kept buffers of their own too (from 128 KB, up to 4 MB kept).
// A buffer made ready by prepareImageSurface for a bitmap of about that size is taken first.
cairo_surface_t* newImageSurface(int width, int height, bool fresh = false, bool cleared = true);

// Workers make zero buffers ready for image surfaces of that size (written once, so their
// pages are in place) until `count` are ready or being made; a few are kept at most.
void prepareImageSurface(int width, int height, int count);

// A new ARGB32 surface holding a copy of `surface`'s pixels.
cairo_surface_t* copySurface(cairo_surface_t* surface);

// Adds the surface's pixel bytes to liveBitmapBytes() until cairo frees it; a surface already
// counted is left as it is.
void countBitmap(cairo_surface_t* surface);

}  // namespace graphics::detail
