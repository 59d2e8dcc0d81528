/*
 * Maps between byte offsets and points by building a short-lived word-wrapped layout per call on
 * the thread's measuring context. Both directions must use the same text, font, width and
 * alignment to agree.
 */
#include "platform/graphics/TextPositions.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/TextLayout.h"

namespace graphics {

Rect caretRectForOffset(std::string_view text, const Font& font, float width, std::size_t offset,
                        TextAlignment alignment) {
    // An offset past the end puts the caret after the last character.
    offset = std::min(offset, text.size());
    PangoLayout* layout = detail::makeLayout(detail::measuringContext(), text, font, width, LineBreakMode::WordWrap,
                                             alignment);
    PangoRectangle strong, weak;
    pango_layout_get_cursor_pos(layout, static_cast<int>(offset), &strong, &weak);
    g_object_unref(layout);
    const float k = 1.f / PANGO_SCALE;
    // Falls back to the font's line height so the caret never has zero height from Pango.
    float height = strong.height > 0 ? static_cast<float>(strong.height) * k : font.lineHeight();
    return {static_cast<float>(strong.x) * k, static_cast<float>(strong.y) * k, 0, height};
}

std::size_t offsetForPoint(std::string_view text, const Font& font, float width, Point point, TextAlignment alignment) {
    if (text.empty()) return 0;
    PangoLayout* layout = detail::makeLayout(detail::measuringContext(), text, font, width, LineBreakMode::WordWrap,
                                             alignment);
    int index = 0, trailing = 0;
    pango_layout_xy_to_index(layout, static_cast<int>(std::lround(point.x * PANGO_SCALE)),
                             static_cast<int>(std::lround(point.y * PANGO_SCALE)), &index, &trailing);
    const char* base = pango_layout_get_text(layout);
    const char* at = base + index;
    // Past the character's middle: the boundary after it (trailing counts characters).
    while (trailing-- > 0 && *at) at = g_utf8_next_char(at);
    // In "aé", a point on the right half of "é" gives index 1 and trailing 1, so the offset is 3.
    // It is worked out before the unref, as `base` belongs to the layout.
    std::size_t offset = static_cast<std::size_t>(at - base);
    g_object_unref(layout);
    // Replaced invalid bytes can make the layout's text longer than the caller's.
    return std::min(offset, text.size());
}

}  // namespace graphics
