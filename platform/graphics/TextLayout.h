#pragma once
// Pango helpers shared by Font and Context, and by the layers that lay out text with pango
// themselves (rich text), so that every layout measures alike.
#include <pango/pangocairo.h>

#include <string>
#include <string_view>

#include "platform/graphics/Font.h"

typedef struct _cairo cairo_t;

namespace graphics::detail {

// This thread's font map, with resolution and metrics set so that 1 pango point = 1 user unit.
PangoFontMap* fontMap();
// A context for measuring without a surface; owned by the thread.
PangoContext* measuringContext();
// A new context for drawing into `cr`; the caller unrefs it.
PangoContext* drawingContext(cairo_t* cr);

// A key for what is kept per font: the name decides the description; the size's bytes are
// appended without formatting them.
std::string fontKey(const Font& font);

// The font's description with its absolute size, kept per thread (owned by the thread; valid
// until the thread's next call).
const PangoFontDescription* fontDescription(const Font& font);

// A new layout (caller unrefs). A `width` of 0 or less lays out without wrapping.
PangoLayout* makeLayout(PangoContext* context, std::string_view text, const Font& font, float width,
                        LineBreakMode mode, TextAlignment alignment);

// Gives the layout new text (invalid UTF-8 bytes replaced), keeping its settings.
void setLayoutText(PangoLayout* layout, std::string_view text);

// Logical size of the layout in points.
Size layoutSize(PangoLayout* layout);

}  // namespace graphics::detail
