#include "platform/graphics/GlyphMasks.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/graphics/SurfacePixels.h"

namespace graphics::detail {

namespace {

// Each byte of `x` times `a` / 255, two channels at a time, rounded as pixman rounds.
inline uint32_t mul8x4(uint32_t x, uint32_t a) {
    uint32_t rb = (x & 0xff00ff) * a + 0x800080;
    rb = ((rb + ((rb >> 8) & 0xff00ff)) >> 8) & 0xff00ff;
    uint32_t ag = ((x >> 8) & 0xff00ff) * a + 0x800080;
    ag = (ag + ((ag >> 8) & 0xff00ff)) & 0xff00ff00;
    return ag | rb;
}

// Two channels (in bits 0-8 and 16-24) added, each held at 255.
inline uint32_t addSaturated(uint32_t x, uint32_t y) {
    const uint32_t t = x + y;
    return (t | (0x1000100 - ((t >> 8) & 0xff00ff))) & 0xff00ff;
}

// pixman's OVER of the premultiplied `source` at coverage `m` (> 0) over `d`.
inline uint32_t over(uint32_t source, uint32_t m, uint32_t d) {
    if (m == 255 && source >> 24 == 255) return source;
    const uint32_t s = m == 255 ? source : mul8x4(source, m);
    const uint32_t under = mul8x4(d, 255 - (s >> 24));
    return addSaturated(under & 0xff00ff, s & 0xff00ff) |
           addSaturated((under >> 8) & 0xff00ff, (s >> 8) & 0xff00ff) << 8;
}

typedef uint8_t Bytes16 __attribute__((vector_size(16)));
typedef uint16_t Words16 __attribute__((vector_size(32)));

// The pixel's channels, four times over.
void widen(uint32_t pixel, Words16& wide) {
    for (int i = 0; i < 16; ++i) wide[i] = uint16_t((pixel >> (8 * (i % 4))) & 0xff);
}

// One row of `source` at coverages `m` over `row`: four pixels at a time by the same arithmetic.
void overRow(uint32_t* row, const uint8_t* m, int count, uint32_t source, const Words16& wide) {
    int x = 0;
    for (; x + 4 <= count; x += 4) {
        uint32_t four;
        std::memcpy(&four, m + x, 4);
        if (four == 0) continue;
        const Words16 cover = {m[x],     m[x],     m[x],     m[x],     m[x + 1], m[x + 1], m[x + 1], m[x + 1],
                               m[x + 2], m[x + 2], m[x + 2], m[x + 2], m[x + 3], m[x + 3], m[x + 3], m[x + 3]};
        Words16 s = wide * cover + 0x80;
        s = (s + (s >> 8)) >> 8;
        const Words16 keep =
            255 - __builtin_shufflevector(s, s, 3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15);
        Bytes16 pixels;
        std::memcpy(&pixels, row + x, 16);
        Words16 d = __builtin_convertvector(pixels, Words16) * keep + 0x80;
        d = ((d + (d >> 8)) >> 8) + s;
        d = d > 255 ? 255 : d;
        pixels = __builtin_convertvector(d, Bytes16);
        std::memcpy(row + x, &pixels, 16);
    }
    for (; x < count; ++x)
        if (m[x]) row[x] = over(source, m[x], row[x]);
}

// A glyph's coverage: its ink box in pixels from the pixel its origin rounds to.
struct Mask {
    int x = 0, y = 0, width = 0, height = 0;
    std::vector<uint8_t> coverage;
    bool usable = false;
    bool seen = false;  // shown once by cairo: a glyph shown only once costs no mask
};

struct Unref {
    void operator()(PangoFont* f) const { g_object_unref(f); }
};

// The masks of one font at one scale.
struct FontMasks {
    std::unique_ptr<PangoFont, Unref> font;
    cairo_scaled_font_t* scaled = nullptr;  // the font's, which it keeps as long as it lives
    double scaleX = 0, scaleY = 0;
    bool usable = false;
    std::unordered_map<PangoGlyph, Mask> glyphs;
};

constexpr std::size_t kFonts = 16, kGlyphsPerFont = 512;
constexpr int kPad = 3;

// The pixels of `glyph` drawn by cairo at (`originX`, `originY`) on a `width` x `height` surface
// in `colour` over `under` (premultiplied, filled by cairo).
std::vector<uint32_t> drawnByCairo(cairo_scaled_font_t* font, double scaleX, double scaleY, unsigned long glyph,
                                   int width, int height, int originX, int originY, const double colour[4],
                                   const double under[4]) {
    std::vector<uint32_t> pixels(std::size_t(width) * std::size_t(height));
    cairo_surface_t* surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels.data()),
                                                                   CAIRO_FORMAT_ARGB32, width, height, width * 4);
    cairo_t* cr = cairo_create(surface);
    if (under[3] > 0) {
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_rgba(cr, under[0], under[1], under[2], under[3]);
        cairo_paint(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    }
    cairo_matrix_t m;
    cairo_matrix_init(&m, scaleX, 0, 0, scaleY, originX, originY);
    cairo_set_matrix(cr, &m);
    cairo_set_scaled_font(cr, font);
    cairo_set_source_rgba(cr, colour[0], colour[1], colour[2], colour[3]);
    const cairo_glyph_t one{glyph, 0, 0};
    cairo_show_glyphs(cr, &one, 1);
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
    return pixels;
}

// The glyph's mask, from cairo's own drawing of it: white over nothing gives the coverage in
// every channel. Unusable when it is not one coverage for all channels (subpixel or colour
// glyphs) or when another colour over other pixels does not come out as our loop makes it.
Mask maskOf(cairo_scaled_font_t* font, double scaleX, double scaleY, PangoGlyph glyph) {
    Mask mask;
    cairo_surface_t* probe = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* measure = cairo_create(probe);
    cairo_matrix_t m;
    cairo_matrix_init(&m, scaleX, 0, 0, scaleY, 0, 0);
    cairo_set_matrix(measure, &m);
    cairo_set_scaled_font(measure, font);
    const cairo_glyph_t one{glyph, 0, 0};
    cairo_text_extents_t ink;
    cairo_glyph_extents(measure, &one, 1, &ink);
    const bool measured = cairo_status(measure) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(measure);
    cairo_surface_destroy(probe);
    if (!measured) return mask;
    if (ink.width <= 0 || ink.height <= 0) {
        mask.usable = true;
        return mask;
    }
    const double left = std::floor(ink.x_bearing * scaleX) - kPad, top = std::floor(ink.y_bearing * scaleY) - kPad;
    const double right = std::ceil((ink.x_bearing + ink.width) * scaleX) + kPad;
    const double bottom = std::ceil((ink.y_bearing + ink.height) * scaleY) + kPad;
    if (!(right - left <= 1024 && bottom - top <= 1024)) return mask;
    const int width = int(right - left), height = int(bottom - top), originX = int(-left), originY = int(-top);
    const double white[4] = {1, 1, 1, 1}, nothing[4] = {0, 0, 0, 0};
    const std::vector<uint32_t> alone =
        drawnByCairo(font, scaleX, scaleY, glyph, width, height, originX, originY, white, nothing);
    int x0 = width, y0 = height, x1 = 0, y1 = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t p = alone[std::size_t(y) * std::size_t(width) + std::size_t(x)];
            if (p == 0) continue;
            if (p != (p >> 24) * 0x01010101u) return mask;
            x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x + 1), y1 = std::max(y1, y + 1);
        }
    if (x0 >= x1) {
        mask.usable = true;
        return mask;
    }
    // Ink up to the edge may have been cut off.
    if (x0 == 0 || y0 == 0 || x1 == width || y1 == height) return mask;
    mask.x = x0 - originX, mask.y = y0 - originY, mask.width = x1 - x0, mask.height = y1 - y0;
    mask.coverage.resize(std::size_t(mask.width) * std::size_t(mask.height));
    for (int y = 0; y < mask.height; ++y)
        for (int x = 0; x < mask.width; ++x)
            mask.coverage[std::size_t(y) * std::size_t(mask.width) + std::size_t(x)] =
                uint8_t(alone[std::size_t(y0 + y) * std::size_t(width) + std::size_t(x0 + x)] >> 24);
    const double colour[4] = {0.85, 0.3, 0.55, 0.8}, under[4] = {0.2, 0.6, 0.35, 0.55};
    const std::vector<uint32_t> tinted =
        drawnByCairo(font, scaleX, scaleY, glyph, width, height, originX, originY, colour, under);
    const uint32_t source = solidPixel(colour[0], colour[1], colour[2], colour[3]);
    std::vector<uint32_t> ours(alone.size(), solidPixel(under[0], under[1], under[2], under[3]));
    Words16 wide;
    widen(source, wide);
    for (int y = 0; y < mask.height; ++y)
        overRow(ours.data() + std::size_t(y0 + y) * std::size_t(width) + std::size_t(x0),
                mask.coverage.data() + std::size_t(y) * std::size_t(mask.width), mask.width, source, wide);
    if (ours != tinted) return mask;
    mask.usable = true;
    return mask;
}

// The masks kept for the font at the scale; null when its glyphs are not drawn by us (not a
// cairo font, or a font matrix that is not a plain scale).
FontMasks* masksFor(PangoFont* font, double scaleX, double scaleY) {
    thread_local std::vector<std::unique_ptr<FontMasks>> known;
    for (auto& k : known)
        if (k->font.get() == font && k->scaleX == scaleX && k->scaleY == scaleY) return k->usable ? k.get() : nullptr;
    if (known.size() >= kFonts) known.clear();
    auto made = std::make_unique<FontMasks>();
    made->font.reset(static_cast<PangoFont*>(g_object_ref(font)));
    made->scaleX = scaleX, made->scaleY = scaleY;
    if (PANGO_IS_CAIRO_FONT(font)) made->scaled = pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(font));
    if (made->scaled && cairo_scaled_font_status(made->scaled) == CAIRO_STATUS_SUCCESS) {
        cairo_matrix_t fm;
        cairo_scaled_font_get_font_matrix(made->scaled, &fm);
        made->usable = fm.xy == 0 && fm.yx == 0 && fm.x0 == 0 && fm.y0 == 0;
    }
    known.push_back(std::move(made));
    return known.back()->usable ? known.back().get() : nullptr;
}

struct Placed {
    const Mask* mask;
    int x, y;  // the ink box's top left
};

// Whether some pixel has coverage from both.
bool shareInk(const Placed& a, const Placed& b) {
    const int x0 = std::max(a.x, b.x), x1 = std::min(a.x + a.mask->width, b.x + b.mask->width);
    const int y0 = std::max(a.y, b.y), y1 = std::min(a.y + a.mask->height, b.y + b.mask->height);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (a.mask->coverage[std::size_t(y - a.y) * std::size_t(a.mask->width) + std::size_t(x - a.x)] &&
                b.mask->coverage[std::size_t(y - b.y) * std::size_t(b.mask->width) + std::size_t(x - b.x)])
                return true;
    return false;
}

}  // namespace

bool showGlyphString(cairo_t* cr, PangoFont* font, const PangoGlyphString* glyphs, double x, double y) {
    // Later versions place glyphs at fractions of a pixel.
    if (cairo_version() >= CAIRO_VERSION_ENCODE(1, 17, 0)) return false;
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS || cairo_get_operator(cr) != CAIRO_OPERATOR_OVER) return false;
    double red = 0, green = 0, blue = 0, alpha = 0;
    if (cairo_pattern_get_rgba(cairo_get_source(cr), &red, &green, &blue, &alpha) != CAIRO_STATUS_SUCCESS) return false;
    double offsetX = 0, offsetY = 0;
    cairo_surface_t* target = bitmapTarget(cr, offsetX, offsetY);
    if (!target || offsetX != 0 || offsetY != 0) return false;
    cairo_matrix_t ctm;
    cairo_get_matrix(cr, &ctm);
    if (ctm.xy != 0 || ctm.yx != 0 || !(ctm.xx > 0) || !(ctm.yy > 0)) return false;
    FontMasks* masks = masksFor(font, ctm.xx, ctm.yy);
    if (!masks) return false;
    if (masks->glyphs.size() >= kGlyphsPerFont) masks->glyphs.clear();
    const int width = cairo_image_surface_get_width(target), height = cairo_image_surface_get_height(target);

    // Where pango puts each glyph: from the current point as cairo keeps it, in device space
    // as cairo's glyph code maps it (the font matrix has no offset, the device no transform),
    // rounded to the nearest pixel.
    cairo_move_to(cr, x, y);
    double baseX = 0, baseY = 0;
    cairo_get_current_point(cr, &baseX, &baseY);
    thread_local std::vector<Placed> placed;
    placed.clear();
    int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
    int at = 0;
    bool unseen = false;
    for (int i = 0; i < glyphs->num_glyphs; ++i) {
        const PangoGlyphInfo& g = glyphs->glyphs[i];
        const int from = at;
        at += g.geometry.width;
        if (g.glyph == PANGO_GLYPH_EMPTY || g.glyph == (0x20 | PANGO_GLYPH_UNKNOWN_FLAG)) continue;
        if (g.glyph & PANGO_GLYPH_UNKNOWN_FLAG) return false;
        auto found = masks->glyphs.find(g.glyph);
        if (found == masks->glyphs.end()) {
            masks->glyphs[g.glyph].seen = true;
            unseen = true;
            continue;
        }
        if (found->second.seen) found->second = maskOf(masks->scaled, ctm.xx, ctm.yy, g.glyph);
        const Mask& mask = found->second;
        if (!mask.usable) return false;
        if (mask.width == 0) continue;
        double dx = baseX + double(from + g.geometry.x_offset) / PANGO_SCALE;
        double dy = g.geometry.y_offset == 0 ? baseY : baseY + double(g.geometry.y_offset) / PANGO_SCALE;
        cairo_user_to_device(cr, &dx, &dy);
        // Glyphs placed off the surface may be dropped by cairo.
        if (!(dx >= 0 && dx <= width && dy >= 0 && dy <= height)) return false;
        const int gx = int(std::floor(dx + 0.5)) + mask.x, gy = int(std::floor(dy + 0.5)) + mask.y;
        if (gx >= width || gy >= height || gx + mask.width <= 0 || gy + mask.height <= 0) continue;
        placed.push_back({&mask, gx, gy});
        left = std::min(left, gx), top = std::min(top, gy);
        right = std::max(right, gx + mask.width), bottom = std::max(bottom, gy + mask.height);
    }
    if (unseen) return false;
    if (placed.empty()) return true;
    // A pixel inked by two glyphs is left to cairo, which may add their coverage up first.
    for (std::size_t j = 1; j < placed.size(); ++j)
        for (std::size_t i = 0; i < j; ++i)
            if (shareInk(placed[i], placed[j])) return false;
    left = std::max(left, 0), top = std::max(top, 0), right = std::min(right, width), bottom = std::min(bottom, height);

    // The clip where the ink falls: whole pixels, or the compositing would differ.
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_new_path(cr);
    cairo_rectangle(cr, left, top, right - left, bottom - top);
    cairo_clip(cr);
    cairo_rectangle_list_t* clip = cairo_copy_clip_rectangle_list(cr);
    cairo_restore(cr);
    cairo_move_to(cr, baseX, baseY);
    bool region = clip->status == CAIRO_STATUS_SUCCESS;
    for (int i = 0; region && i < clip->num_rectangles; ++i) {
        const cairo_rectangle_t& r = clip->rectangles[i];
        region = r.x == std::floor(r.x) && r.y == std::floor(r.y) && r.width == std::floor(r.width) &&
                 r.height == std::floor(r.height);
    }
    if (!region) {
        cairo_rectangle_list_destroy(clip);
        return false;
    }

    const uint32_t source = solidPixel(red, green, blue, alpha);
    Words16 wide;
    widen(source, wide);
    cairo_surface_flush(target);
    unsigned char* data = cairo_image_surface_get_data(target);
    const std::size_t stride = std::size_t(cairo_image_surface_get_stride(target));
    for (int i = 0; i < clip->num_rectangles; ++i) {
        const cairo_rectangle_t& r = clip->rectangles[i];
        const int cx0 = int(r.x), cy0 = int(r.y), cx1 = int(r.x + r.width), cy1 = int(r.y + r.height);
        for (const Placed& p : placed) {
            const int x0 = std::max(cx0, p.x), x1 = std::min(cx1, p.x + p.mask->width);
            const int y0 = std::max(cy0, p.y), y1 = std::min(cy1, p.y + p.mask->height);
            if (x1 <= x0) continue;
            for (int py = y0; py < y1; ++py)
                overRow(reinterpret_cast<uint32_t*>(data + std::size_t(py) * stride) + x0,
                        p.mask->coverage.data() + std::size_t(py - p.y) * std::size_t(p.mask->width) + (x0 - p.x),
                        x1 - x0, source, wide);
        }
    }
    cairo_rectangle_list_destroy(clip);
    cairo_surface_mark_dirty_rectangle(target, left, top, right - left, bottom - top);
    return true;
}

}  // namespace graphics::detail
