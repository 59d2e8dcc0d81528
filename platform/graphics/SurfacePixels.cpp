#include "platform/graphics/SurfacePixels.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace graphics::detail {

RGBA readPixel(cairo_surface_t* surface, int x, int y) {
    int width = cairo_image_surface_get_width(surface);
    int height = cairo_image_surface_get_height(surface);
    if (x < 0 || y < 0 || x >= width || y >= height) return {};
    cairo_surface_flush(surface);
    const unsigned char* row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
    std::uint32_t argb;
    std::memcpy(&argb, row + 4 * x, 4);
    float a = float(argb >> 24) / 255;
    if (a == 0) return {};
    auto channel = [&](int shift) { return std::min(1.0f, float((argb >> shift) & 0xFF) / 255 / a); };
    return {channel(16), channel(8), channel(0), a};
}

cairo_surface_t* copySurface(cairo_surface_t* surface) {
    int width = cairo_image_surface_get_width(surface);
    int height = cairo_image_surface_get_height(surface);
    cairo_surface_t* copy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(copy);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    return copy;
}

}  // namespace graphics::detail
