#include "platform/graphics/MultiplyFill.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/graphics/SurfacePixels.h"

namespace graphics::detail {

namespace {

// x * a / 255, rounded as pixman rounds.
inline uint32_t mul8(uint32_t x, uint32_t a) {
    const uint32_t t = x * a + 0x80;
    return (t + (t >> 8)) >> 8;
}

inline uint32_t saturated(uint32_t v) { return v > 255 ? 255 : v; }

// pixman's multiply of the premultiplied source `s` (the colour at coverage `m`) over `d`.
inline uint32_t multiplied(uint32_t d, const uint32_t colour[4], uint32_t m) {
    uint32_t out = 0;
    const uint32_t sa = m, da = d >> 24;
    for (int shift = 0; shift < 32; shift += 8) {
        const uint32_t dc = (d >> shift) & 0xff, sc = shift == 24 ? sa : mul8(colour[shift / 8], m);
        const uint32_t under = saturated(mul8(sc, 255 - da) + mul8(dc, 255 - sa));
        out |= saturated(mul8(dc, sc) + under) << shift;
    }
    return out;
}

typedef uint8_t Bytes16 __attribute__((vector_size(16)));
typedef uint16_t Words16 __attribute__((vector_size(32)));

// One row: `mask` coverage over `row` pixels.
void blendRow(uint32_t* row, const uint8_t* mask, int width, const uint32_t colour[4], const Words16& factors) {
    int x = 0;
    while (x < width) {
        const uint32_t m = mask[x];
        if (m == 0) {
            ++x;
            continue;
        }
        if (m == 255) {
            // Whole coverage over opaque pixels, the bulk of a fill: each colour channel
            // multiplied by the colour's, four pixels at a time.
            while (x + 4 <= width && (mask[x] & mask[x + 1] & mask[x + 2] & mask[x + 3]) == 255 &&
                   (row[x] & row[x + 1] & row[x + 2] & row[x + 3]) >> 24 == 255) {
                Bytes16 pixels;
                std::memcpy(&pixels, row + x, 16);
                Words16 wide = __builtin_convertvector(pixels, Words16) * factors + 0x80;
                wide = (wide + (wide >> 8)) >> 8;
                pixels = __builtin_convertvector(wide, Bytes16);
                std::memcpy(row + x, &pixels, 16);
                x += 4;
            }
            if (x >= width || mask[x] != 255) continue;
            if (row[x] >> 24 == 255) {
                const uint32_t d = row[x];
                row[x] = (d & 0xff000000u) | mul8((d >> 16) & 0xff, colour[2]) << 16 |
                         mul8((d >> 8) & 0xff, colour[1]) << 8 | mul8(d & 0xff, colour[0]);
                ++x;
                continue;
            }
        }
        row[x] = multiplied(row[x], colour, m);
        ++x;
    }
}

}  // namespace

bool multiplyFill(cairo_t* cr, double red, double green, double blue) {
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS || cairo_get_operator(cr) != CAIRO_OPERATOR_MULTIPLY) return false;
    double offsetX = 0, offsetY = 0;
    cairo_surface_t* target = bitmapTarget(cr, offsetX, offsetY);
    if (!target) return false;
    const int width = cairo_image_surface_get_width(target), height = cairo_image_surface_get_height(target);

    // In device space the path's coordinates are cairo's own, so it goes to the mask unchanged.
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_path_t* path = cairo_copy_path(cr);
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    cairo_fill_extents(cr, &x1, &y1, &x2, &y2);
    // The pixels the fill can reach, within the surface.
    const int left = int(std::max(std::floor(x1), -offsetX)), top = int(std::max(std::floor(y1), -offsetY));
    const int right = int(std::min(std::ceil(x2), width - offsetX));
    const int bottom = int(std::min(std::ceil(y2), height - offsetY));
    const auto putBack = [&] {
        cairo_new_path(cr);
        cairo_append_path(cr, path);
        cairo_restore(cr);
        cairo_path_destroy(path);
    };
    if (path->status != CAIRO_STATUS_SUCCESS || right <= left || bottom <= top) {
        const bool nothing = path->status == CAIRO_STATUS_SUCCESS;
        putBack();
        return nothing;
    }
    // The clip within those pixels: whole-pixel rectangles (a region) or the mask would differ.
    cairo_new_path(cr);
    cairo_rectangle(cr, left, top, right - left, bottom - top);
    cairo_clip(cr);
    cairo_rectangle_list_t* clip = cairo_copy_clip_rectangle_list(cr);
    bool region = clip->status == CAIRO_STATUS_SUCCESS;
    for (int i = 0; region && i < clip->num_rectangles; ++i) {
        const cairo_rectangle_t& r = clip->rectangles[i];
        region = r.x == std::floor(r.x) && r.y == std::floor(r.y) && r.width == std::floor(r.width) &&
                 r.height == std::floor(r.height);
    }
    const cairo_fill_rule_t rule = cairo_get_fill_rule(cr);
    const cairo_antialias_t antialias = cairo_get_antialias(cr);
    const double tolerance = cairo_get_tolerance(cr);
    if (!region) {
        cairo_rectangle_list_destroy(clip);
        putBack();
        return false;
    }

    // The coverage, rasterised by cairo as it would for the fill itself.
    const int w = right - left, h = bottom - top, stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, w);
    thread_local std::vector<uint8_t> coverage;
    coverage.assign(size_t(stride) * size_t(h), 0);
    cairo_surface_t* mask = cairo_image_surface_create_for_data(coverage.data(), CAIRO_FORMAT_A8, w, h, stride);
    cairo_surface_set_device_offset(mask, -left, -top);
    cairo_t* mc = cairo_create(mask);
    for (int i = 0; i < clip->num_rectangles; ++i) {
        const cairo_rectangle_t& r = clip->rectangles[i];
        cairo_rectangle(mc, r.x, r.y, r.width, r.height);
    }
    cairo_clip(mc);
    cairo_append_path(mc, path);
    cairo_set_fill_rule(mc, rule);
    cairo_set_antialias(mc, antialias);
    cairo_set_tolerance(mc, tolerance);
    cairo_fill(mc);
    cairo_destroy(mc);
    cairo_surface_finish(mask);
    cairo_surface_destroy(mask);
    cairo_rectangle_list_destroy(clip);
    putBack();

    const uint32_t source = solidPixel(red, green, blue, 1);
    // Blue, green, red and alpha: the bytes of a native-endian ARGB word.
    const uint32_t colour[4] = {source & 0xff, (source >> 8) & 0xff, (source >> 16) & 0xff, 255};
    Words16 factors;
    for (int i = 0; i < 16; ++i) factors[i] = uint16_t(colour[i % 4]);
    cairo_surface_flush(target);
    unsigned char* data = cairo_image_surface_get_data(target);
    const int rowBytes = cairo_image_surface_get_stride(target);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + size_t(top + int(offsetY) + y) * size_t(rowBytes)) +
                    (left + int(offsetX));
        blendRow(row, coverage.data() + size_t(y) * size_t(stride), w, colour, factors);
    }
    cairo_surface_mark_dirty_rectangle(target, left, top, w, h);
    // A large mask is not kept for the thread's next fill.
    if (coverage.capacity() > (size_t(4) << 20)) std::vector<uint8_t>().swap(coverage);
    return true;
}

}  // namespace graphics::detail
