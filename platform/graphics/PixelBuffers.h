#pragma once
// Bitmap surfaces on the pixel buffers Image.h's newBitmapSurface reuses, for drawings that paint
// every pixel themselves. A reused buffer may have room beyond the bitmap; liveBitmapBytes and
// keptBitmapBufferBytes count the bytes of it ever written, not the untouched room.
#include <cairo.h>

namespace graphics {

// As newBitmapSurface, but a reused buffer is not cleared: its pixels are left as they were, for
// a caller that paints every pixel before anyone reads one. Any thread.
cairo_surface_t* newUnclearedBitmapSurface(int width, int height);

}  // namespace graphics
