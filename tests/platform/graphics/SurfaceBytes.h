#pragma once
// The bytes of a test's bitmap, for comparing two drawings.
#include <cairo.h>

#include <string>

// The pixel rows of an image surface, flushed, with its stride's padding.
inline std::string surfaceBytes(cairo_surface_t* surface) {
    cairo_surface_flush(surface);
    return {reinterpret_cast<const char*>(cairo_image_surface_get_data(surface)),
            size_t(cairo_image_surface_get_stride(surface)) * size_t(cairo_image_surface_get_height(surface))};
}
