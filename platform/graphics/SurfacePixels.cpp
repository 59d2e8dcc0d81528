#include "platform/graphics/SurfacePixels.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>

#include "platform/graphics/Image.h"

namespace graphics {

namespace {

std::atomic<std::int64_t> liveBytes{0};
const cairo_user_data_key_t countedKey{};

}  // namespace

std::int64_t liveBitmapBytes() { return liveBytes.load(); }

}  // namespace graphics

namespace graphics::detail {

void countBitmap(cairo_surface_t* surface) {
    if (!surface || cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_surface_get_user_data(surface, &countedKey))
        return;
    const std::intptr_t bytes =
        std::intptr_t(cairo_image_surface_get_stride(surface)) * cairo_image_surface_get_height(surface);
    if (cairo_surface_set_user_data(surface, &countedKey, reinterpret_cast<void*>(bytes), [](void* data) {
            liveBytes -= reinterpret_cast<std::intptr_t>(data);
        }) == CAIRO_STATUS_SUCCESS)
        liveBytes += bytes;
}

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
