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

// The bytes `cr` drew, its open group (if any) painted over its surface, once `cr` is destroyed.
inline std::string finishedBytes(cairo_t* cr) {
    cairo_surface_t* surface = cairo_surface_reference(cairo_get_target(cr));
    if (cairo_get_group_target(cr) != surface) {
        cairo_pop_group_to_source(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        cairo_paint(cr);
    }
    cairo_destroy(cr);
    std::string bytes = surfaceBytes(surface);
    cairo_surface_destroy(surface);
    return bytes;
}
