/*
 * Turns text and a Font into Pango layouts that give the same sizes whether measured or drawn.
 * Each thread lazily builds one font map and measuring context, and drawing contexts come from
 * that same map with the same settings. makeLayout joins the pieces: a context from the caller, a
 * cached font description, cleaned text, then width and alignment. Pango counts in units of
 * 1/PANGO_SCALE, so sizes are multiplied on the way in and divided on the way out.
 */
#include "platform/graphics/TextLayout.h"

#include "platform/graphics/FontConfiguration.h"

#include <cmath>
#include <memory>
#include <string>
#include <unordered_map>

namespace graphics::detail {

namespace {

void configure(PangoContext* context) {
    cairo_font_options_t* options = cairo_font_options_create();
    // Unhinted metrics keep measured sizes independent of the drawing scale.
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
    // Pango scales point sizes by resolution / 72, so at 72 a 12 point font comes out 12 units
    // high.
    pango_cairo_context_set_resolution(context, 72);
}

struct ThreadFonts {
    // The comma runs the wait first, so no font map is created until it returns. As a member
    // initializer it also precedes the constructor body, which needs the map.
    PangoFontMap* map = (waitForFontConfiguration(), pango_cairo_font_map_new());
    PangoContext* context = nullptr;

    ThreadFonts() {
        context = pango_font_map_create_context(map);
        configure(context);
    }
    ~ThreadFonts() {
        g_object_unref(context);
        g_object_unref(map);
    }
};

ThreadFonts& threadFonts() {
    thread_local ThreadFonts fonts;
    return fonts;
}

}  // namespace

PangoFontMap* fontMap() { return threadFonts().map; }

PangoContext* measuringContext() { return threadFonts().context; }

PangoContext* drawingContext(cairo_t* cr) {
    PangoContext* context = pango_font_map_create_context(fontMap());
    configure(context);
    // Takes over the transformation and surface options of `cr`; the matrix is then reset below.
    pango_cairo_update_context(cr, context);
    // Laid out in user units as when measuring: some fonts (colour emoji) have line heights
    // that follow the device scale, which would leave text taller than its measured size.
    pango_context_set_matrix(context, nullptr);
    return context;
}

std::string fontKey(const Font& font) {
    const float size = font.pointSize();
    std::string key = font.fontName();
    // The size always takes the last sizeof(float) bytes, so name and size cannot run together.
    // These bytes may include zeros, so the key must not be treated as a C string.
    key.append(reinterpret_cast<const char*>(&size), sizeof size);
    return key;
}

const PangoFontDescription* fontDescription(const Font& font) {
    struct Free {
        void operator()(PangoFontDescription* d) const { pango_font_description_free(d); }
    };
    thread_local std::unordered_map<std::string, std::unique_ptr<PangoFontDescription, Free>> known;
    std::string key = fontKey(font);
    if (auto found = known.find(key); found != known.end()) return found->second.get();
    // Emptying the full cache frees every description handed out before on this thread, which is
    // why a returned pointer must not be held across calls.
    if (known.size() >= 256) known.clear();
    PangoFontDescription* description = pango_font_description_from_string(font.pangoDescription().c_str());
    // Replaces any size given in the description string: 12 points become 12 * 1024 = 12288 Pango
    // units, unaffected by resolution.
    pango_font_description_set_absolute_size(description, double(font.pointSize()) * PANGO_SCALE);
    return known.emplace(std::move(key), description).first->second.get();
}

PangoLayout* makeLayout(PangoContext* context, std::string_view text, const Font& font, float width,
                        LineBreakMode mode, TextAlignment alignment) {
    PangoLayout* layout = pango_layout_new(context);
    pango_layout_set_font_description(layout, fontDescription(font));
    setLayoutText(layout, text);
    if (width > 0) {
        pango_layout_set_width(layout, int(std::lround(double(width) * PANGO_SCALE)));
        switch (mode) {
        case LineBreakMode::WordWrap:
            // Breaks between words, and inside a word only when it is wider than the line.
            pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
            break;
        case LineBreakMode::CharacterWrap:
            pango_layout_set_wrap(layout, PANGO_WRAP_CHAR);
            break;
        case LineBreakMode::Clip:
            // Takes back the width set above, so long lines run on unwrapped and unshortened.
            pango_layout_set_width(layout, -1);
            break;
        case LineBreakMode::TruncateHead:
            pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_START);
            break;
        case LineBreakMode::TruncateTail:
            pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
            break;
        case LineBreakMode::TruncateMiddle:
            pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_MIDDLE);
            break;
        }
    }
    switch (alignment) {
    case TextAlignment::Left:
        pango_layout_set_alignment(layout, PANGO_ALIGN_LEFT);
        break;
    case TextAlignment::Center:
        pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
        break;
    case TextAlignment::Right:
        pango_layout_set_alignment(layout, PANGO_ALIGN_RIGHT);
        break;
    }
    return layout;
}

void setLayoutText(PangoLayout* layout, std::string_view text) {
    // Pango needs valid UTF-8; invalid bytes would be dropped with a warning, so replace them.
    if (g_utf8_validate(text.data(), gssize(text.size()), nullptr)) {
        pango_layout_set_text(layout, text.data(), int(text.size()));
    } else {
        char* valid = g_utf8_make_valid(text.data(), gssize(text.size()));
        // The repaired copy is NUL-terminated, hence -1 for its length; Pango copies it, so it can
        // be freed at once.
        pango_layout_set_text(layout, valid, -1);
        g_free(valid);
    }
}

Size layoutSize(PangoLayout* layout) {
    PangoRectangle logical;
    // Asks for the logical rectangle, which includes line height and trailing spaces, rather than
    // the inked one.
    pango_layout_get_extents(layout, nullptr, &logical);
    return {float(double(logical.width) / PANGO_SCALE), float(double(logical.height) / PANGO_SCALE)};
}

}  // namespace graphics::detail
