// Laying out and drawing rich text with pango, one layout per paragraph.
#include <algorithm>
#include <cmath>

#include "components/htmltext/HTMLText.h"
#include "platform/graphics/Context.h"
#include "platform/graphics/TextLayout.h"

namespace htmltext {

namespace {

// Pango counts in fractions of a unit: page values are multiplied by this on the way in and
// divided by it on the way out.
constexpr double kScale = PANGO_SCALE;

// The caller frees the result. A font that is bold or italic by itself stays so even when the
// style asks for neither.
PangoFontDescription* fontDescription(const Style& style) {
    graphics::Font font(style.fontFamily, style.fontSize);
    PangoFontDescription* d = pango_font_description_new();
    pango_font_description_set_family(d, font.familyName().c_str());
    pango_font_description_set_weight(d, style.bold || font.isBold() ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(d, style.italic || font.isItalic() ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    // An absolute size is not scaled by the resolution, so font sizes share the units of the
    // page's widths and heights.
    pango_font_description_set_absolute_size(d, double(style.fontSize) * kScale);
    return d;
}

// Clamped first, as a value out of range would wrap round in 16 bits. A half gives 32768.
guint16 channel(float v) { return guint16(std::lround(std::clamp(v, 0.0f, 1.0f) * 65535)); }

// The range is in bytes of the paragraph's text, the end not included. The list owns the attribute
// from here on.
void add(PangoAttrList* list, PangoAttribute* a, std::size_t start, std::size_t end) {
    a->start_index = guint(start);
    a->end_index = guint(end);
    pango_attr_list_insert(list, a);
}

// A paragraph's layout; images are shapes whose data is the run's index.
PangoLayout* makeLayout(PangoContext* context, const Paragraph& p, float width) {
    // The caller releases the layout with g_object_unref.
    PangoLayout* layout = pango_layout_new(context);
    std::string text = p.text();
    pango_layout_set_text(layout, text.c_str(), int(text.size()));
    // The line style gives a height to a paragraph that has no runs, such as an empty line.
    PangoFontDescription* base = fontDescription(p.lineStyle);
    pango_layout_set_font_description(layout, base);
    pango_font_description_free(base);
    PangoAttrList* attrs = pango_attr_list_new();
    std::size_t at = 0;
    for (std::size_t i = 0; i < p.runs.size(); ++i) {
        const Run& run = p.runs[i];
        const std::size_t end = at + run.text.size();
        const Style& s = run.style;
        if (run.image) {
            // The top lies above the baseline by the whole height, so the picture stands on the
            // baseline and the line makes room for it.
            PangoRectangle logical{0, -int(std::lround(run.imageSize.height * kScale)),
                                   int(std::lround(run.imageSize.width * kScale)),
                                   int(std::lround(run.imageSize.height * kScale))};
            // The index is stored plus one, so that 0 can mean "no image". It is a number and not
            // a pointer, hence no copy or free function.
            add(attrs, pango_attr_shape_new_with_data(&logical, &logical, reinterpret_cast<gpointer>(i + 1), nullptr, nullptr),
                at, end);
        } else {
            // The attribute copies the description, so it can be freed at once.
            PangoFontDescription* d = fontDescription(s);
            add(attrs, pango_attr_font_desc_new(d), at, end);
            pango_font_description_free(d);
            add(attrs, pango_attr_foreground_new(channel(s.color.red), channel(s.color.green), channel(s.color.blue)), at,
                end);
            // Pango takes an alpha of 0 as not set, which would draw the text opaque, so a fully
            // transparent colour is given 1.
            if (s.color.alpha < 1) add(attrs, pango_attr_foreground_alpha_new(std::max<guint16>(1, channel(s.color.alpha))), at, end);
            if (s.underline) add(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE), at, end);
            if (s.lineThrough) add(attrs, pango_attr_strikethrough_new(TRUE), at, end);
        }
        if (s.rise != 0) add(attrs, pango_attr_rise_new(int(std::lround(s.rise * kScale))), at, end);
        // Advances for images as well, whose placeholder text takes up bytes in the layout.
        at = end;
    }
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
    // Without a width the lines are not wrapped and the paragraph keeps its natural width. With
    // one, a word too long for a line is broken inside.
    if (width > 0) {
        pango_layout_set_width(layout, int(std::lround(double(width) * kScale)));
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    }
    switch (p.alignment) {
    case graphics::TextAlignment::Left: pango_layout_set_alignment(layout, PANGO_ALIGN_LEFT); break;
    case graphics::TextAlignment::Center: pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER); break;
    case graphics::TextAlignment::Right: pango_layout_set_alignment(layout, PANGO_ALIGN_RIGHT); break;
    }
    return layout;
}

float textWidth(const Paragraph& p, float width) {
    // Kept at 1 or more, because 0 would mean "do not wrap": a width of 100 with indents of 60 and
    // 60 gives 1, not -20.
    return width > 0 ? std::max(1.0f, width - p.indentLeft - p.indentRight) : 0;
}

// The run index of an image run, 0 for text.
std::size_t imageIndex(PangoLayoutRun* run) {
    // Pango reports the end of a line as a null run.
    if (!run) return 0;
    for (GSList* l = run->item->analysis.extra_attrs; l; l = l->next) {
        auto* a = static_cast<PangoAttribute*>(l->data);
        if (a->klass->type == PANGO_ATTR_SHAPE) return reinterpret_cast<std::size_t>(reinterpret_cast<PangoAttrShape*>(a)->data);
    }
    return 0;
}

}  // namespace

// Measures with the same layouts and widths as drawInRect, so that the height fits what is drawn.
// A width of 0 or less measures the unwrapped text. Sizes are rounded up, so the last line is not
// cut by a fraction.
graphics::Size AttributedText::sizeForWidth(float width) const {
    if (paragraphs_.empty()) return {};
    PangoContext* context = graphics::detail::measuringContext();
    float height = 0, widest = 0;
    for (const Paragraph& p : paragraphs_) {
        PangoLayout* layout = makeLayout(context, p, textWidth(p, width));
        graphics::Size size = graphics::detail::layoutSize(layout);
        g_object_unref(layout);
        height += p.spaceBefore + size.height;
        // The indents count towards the width: text 100 wide between indents of 10 and 5 needs
        // 115.
        widest = std::max(widest, p.indentLeft + size.width + p.indentRight);
    }
    height += trailingSpace_;
    if (width > 0) widest = std::min(widest, width);
    return {std::ceil(widest), std::ceil(height)};
}

// Draws the paragraphs from the top down, line by line, and stops at the first line that would
// pass the bottom of the rectangle. Pictures are noted on the way and drawn at the end, once the
// cairo state and path are back as they were.
void AttributedText::drawInRect(graphics::Context& g, const graphics::Rect& rect, float alpha) const {
    if (paragraphs_.empty() || rect.isNull() || !std::isfinite(rect.size.width) || !std::isfinite(rect.size.height) ||
        !std::isfinite(rect.origin.x) || !std::isfinite(rect.origin.y))
        return;
    const graphics::Rect frame = rect.standardized();
    struct Placed {
        graphics::Rect rect;
        graphics::ImagePtr image;
    };
    std::vector<Placed> images;
    const graphics::AffineTransform m = g.ctm();
    // A transform that flattens the page has no inverse, which cairo treats as an error. Written
    // as a negation so that a NaN also returns.
    if (!(std::fabs(m.a * m.d - m.b * m.c) > 1e-12f)) return;
    cairo_t* cr = g.cairoContext();
    // The caller's path is kept; the text is drawn through a group that takes the opacity.
    cairo_path_t* path = cairo_copy_path(cr);
    cairo_save(cr);
    cairo_new_path(cr);
    const bool faded = alpha < 1;
    // The text is painted into one group and faded as a whole, so overlapping glyphs do not show
    // through each other.
    if (faded) cairo_push_group(cr);
    {
        PangoContext* context = graphics::detail::drawingContext(cr);
        float y = frame.minY();
        bool drawn = false, full = false;
        for (const Paragraph& p : paragraphs_) {
            y += p.spaceBefore;
            PangoLayout* layout = makeLayout(context, p, textWidth(p, frame.size.width));
            const float left = frame.minX() + p.indentLeft;
            PangoLayoutIter* iter = pango_layout_get_iter(layout);
            do {
                PangoRectangle line;
                pango_layout_iter_get_line_extents(iter, nullptr, &line);
                // The line's position is relative to the paragraph's top. The very first line is
                // drawn even when it is too tall, and the 0.01 forgives rounding: a line ending at
                // 100.005 still fits a bottom of 100.
                if (drawn && y + float((line.y + line.height) / kScale) > frame.maxY() + 0.01f) {
                    full = true;
                    break;
                }
                drawn = true;
                const double baseline = y + pango_layout_iter_get_baseline(iter) / kScale;
                cairo_move_to(cr, left + line.x / kScale, baseline);
                pango_cairo_show_layout_line(cr, pango_layout_iter_get_line_readonly(iter));
                // The images of the line, placed on its baseline.
                PangoLayoutIter* runs = pango_layout_iter_copy(iter);
                PangoLayoutLine* current = pango_layout_iter_get_line_readonly(iter);
                do {
                    PangoLayoutRun* run = pango_layout_iter_get_run_readonly(runs);
                    // The run iterator passes into the next line by itself; its pictures belong to
                    // the next round.
                    if (pango_layout_iter_get_line_readonly(runs) != current) break;
                    // In a do-while loop this goes to the condition, so the iterator still
                    // advances.
                    if (!run) continue;
                    if (std::size_t index = imageIndex(run)) {
                        // Undoes the one added in makeLayout.
                        const Run& r = p.runs[index - 1];
                        PangoRectangle extents;
                        pango_layout_iter_get_run_extents(runs, nullptr, &extents);
                        // The top of the picture is the baseline less its height and rise: a
                        // baseline of 50, a height of 20 and a rise of 4 give 26.
                        images.push_back({{float(left + extents.x / kScale),
                                           float(baseline - r.imageSize.height - r.style.rise), r.imageSize.width,
                                           r.imageSize.height},
                                          r.image});
                    }
                } while (pango_layout_iter_next_run(runs));
                pango_layout_iter_free(runs);
            } while (pango_layout_iter_next_line(iter));
            pango_layout_iter_free(iter);
            const float height = graphics::detail::layoutSize(layout).height;
            g_object_unref(layout);
            // Tested after the iterator and the layout are released, so that stopping early leaks
            // neither.
            if (full) break;
            y += height;
        }
        g_object_unref(context);
    }
    if (faded) {
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, std::clamp(double(alpha), 0.0, 1.0));
    }
    cairo_restore(cr);
    // The path is not part of the state cairo saves, so it is put back by hand. This comes after
    // the restore because the copy is in user coordinates and needs the transform it was taken
    // under.
    cairo_new_path(cr);
    if (path->status == CAIRO_STATUS_SUCCESS) cairo_append_path(cr, path);
    cairo_path_destroy(path);
    for (const Placed& placed : images) g.drawImageTopDown(placed.rect, *placed.image);
}

}  // namespace htmltext
