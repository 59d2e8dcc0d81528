#include "platform/graphics/ParagraphText.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/Context.h"
#include "platform/graphics/TextLayout.h"

namespace graphics {

struct ParagraphText::Paragraph {
    Paragraph(std::string_view text, const Font& font, float width, TextAlignment alignment)
        : text(text),
          layout(detail::makeLayout(detail::measuringContext(), text, font, width, LineBreakMode::WordWrap, alignment)) {
        measure();
    }
    // New text on the kept layout (same font, width and alignment).
    void setText(std::string_view now) {
        text = std::string(now);
        detail::setLayoutText(layout, now);
        measure();
    }
    void measure() {
        PangoRectangle logical;
        pango_layout_get_extents(layout, nullptr, &logical);
        width = logical.width;
        height = logical.height;
    }
    ~Paragraph() { g_object_unref(layout); }
    Paragraph(const Paragraph&) = delete;
    Paragraph& operator=(const Paragraph&) = delete;

    std::string text;
    PangoLayout* layout;
    int width = 0;   // pango units
    int height = 0;  // pango units
};

namespace {

constexpr float kUnit = 1.f / PANGO_SCALE;

std::vector<std::string_view> paragraphsOf(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t from = 0;
    while (true) {
        const std::size_t end = text.find('\n', from);
        if (end == std::string_view::npos) {
            out.push_back(text.substr(from));
            return out;
        }
        out.push_back(text.substr(from, end - from));
        from = end + 1;
    }
}

// The y (pango units) from which the lines of `layout` may differ once the byte at `index`
// changed: the line before the one holding it, which a word may move back onto.
int firstChangedLineY(PangoLayout* layout, int index) {
    int line = 0, x = 0;
    pango_layout_index_to_line_x(layout, index, 0, &line, &x);
    line = std::max(0, line - 1);
    PangoLayoutIter* iter = pango_layout_get_iter(layout);
    for (int i = 0; i < line && pango_layout_iter_next_line(iter); ++i) {
    }
    PangoRectangle extents;
    pango_layout_iter_get_line_extents(iter, nullptr, &extents);
    pango_layout_iter_free(iter);
    return extents.y;
}

// Shows the glyphs of `line` whose advances, widened by `margin` for ink that overhangs them,
// meet [left, right] in user space; the line's origin is at (x, baseline). A long line edited
// at one place is redrawn there without passing every glyph through cairo.
void showLineWithin(cairo_t* cr, PangoLayoutLine* line, double x, double baseline, double left, double right,
                    double margin) {
    int at = 0;  // pango units from the line's origin
    for (GSList* item = line->runs; item; item = item->next) {
        const auto* run = static_cast<PangoGlyphItem*>(item->data);
        const PangoGlyphString* glyphs = run->glyphs;
        int first = -1, last = -1, firstAt = 0;
        for (int i = 0; i < glyphs->num_glyphs; ++i) {
            const int width = glyphs->glyphs[i].geometry.width;
            const double from = x + double(at) / PANGO_SCALE, to = x + double(at + width) / PANGO_SCALE;
            if (to + margin >= left && from - margin <= right) {
                if (first < 0) {
                    first = i;
                    firstAt = at;
                }
                last = i;
            }
            at += width;
        }
        if (first < 0) continue;
        PangoGlyphString part = *glyphs;
        part.num_glyphs = last - first + 1;
        part.glyphs += first;
        part.log_clusters += first;
        cairo_move_to(cr, x + double(firstAt) / PANGO_SCALE, baseline);
        pango_cairo_show_glyph_string(cr, run->item->analysis.font, &part);
    }
}

}  // namespace

ParagraphText::ParagraphText() = default;
ParagraphText::~ParagraphText() = default;

float ParagraphText::top(std::size_t index) const {
    long units = 0;
    for (std::size_t i = 0; i < index && i < paragraphs_.size(); ++i) units += paragraphs_[i]->height;
    return float(units) * kUnit;
}

std::pair<float, float> ParagraphText::update(std::string_view text, const Font& font, float width,
                                              TextAlignment alignment) {
    const float oldHeight = paragraphs_.empty() ? 0 : size().height;
    if (!hasFont_ || !(font == font_) || width != width_ || alignment != alignment_) {
        paragraphs_.clear();
        hasFont_ = true;
        font_ = font;
        width_ = width;
        alignment_ = alignment;
    } else if (text == text_ && !paragraphs_.empty()) {
        return {0, 0};
    }
    text_ = std::string(text);
    const auto pieces = paragraphsOf(text_);
    // The paragraphs kept at the start and at the end.
    std::size_t head = 0, tail = 0;
    while (head < pieces.size() && head < paragraphs_.size() && paragraphs_[head]->text == pieces[head]) ++head;
    while (tail < pieces.size() - head && tail < paragraphs_.size() - head &&
           paragraphs_[paragraphs_.size() - 1 - tail]->text == pieces[pieces.size() - 1 - tail])
        ++tail;
    long before = 0, oldMiddle = 0, newMiddle = 0;
    for (std::size_t i = 0; i < head; ++i) before += paragraphs_[i]->height;
    for (std::size_t i = head; i < paragraphs_.size() - tail; ++i) oldMiddle += paragraphs_[i]->height;
    // Within the first paragraph that changed, the lines before the change stay as they were.
    long firstLine = 0;
    const bool edited = head < paragraphs_.size() - tail && head < pieces.size() - tail;
    std::size_t differ = 0;
    int oldFirstLine = 0;
    if (edited) {
        const std::string& was = paragraphs_[head]->text;
        const std::string_view now = pieces[head];
        while (differ < was.size() && differ < now.size() && was[differ] == now[differ]) ++differ;
        oldFirstLine = firstChangedLineY(paragraphs_[head]->layout, int(differ));
    }
    std::vector<std::unique_ptr<Paragraph>> made;
    made.reserve(pieces.size());
    for (std::size_t i = 0; i < head; ++i) made.push_back(std::move(paragraphs_[i]));
    for (std::size_t i = head; i < pieces.size() - tail; ++i) {
        // A changed paragraph takes over an old one's layout (typing changes one in place).
        if (i < paragraphs_.size() - tail) {
            made.push_back(std::move(paragraphs_[i]));
            made.back()->setText(pieces[i]);
        } else {
            made.push_back(std::make_unique<Paragraph>(pieces[i], font_, width_, alignment_));
        }
        newMiddle += made.back()->height;
    }
    if (edited) firstLine = std::min(oldFirstLine, firstChangedLineY(made[head]->layout, int(differ)));
    for (std::size_t i = paragraphs_.size() - tail; i < paragraphs_.size(); ++i) made.push_back(std::move(paragraphs_[i]));
    paragraphs_ = std::move(made);
    const float from = float(before + firstLine) * kUnit;
    if (oldMiddle == newMiddle) return {from, float(before + newMiddle) * kUnit};
    return {from, std::max(oldHeight, size().height)};
}

Size ParagraphText::size() const {
    int width = 0;
    long height = 0;
    for (const auto& p : paragraphs_) {
        width = std::max(width, p->width);
        height += p->height;
    }
    return {float(width) * kUnit, float(height) * kUnit};
}

std::size_t ParagraphText::paragraphAt(std::size_t offset, std::size_t& start) const {
    start = 0;
    for (std::size_t i = 0; i + 1 < paragraphs_.size(); ++i) {
        const std::size_t end = start + paragraphs_[i]->text.size();
        if (offset <= end) return i;
        start = end + 1;
    }
    return paragraphs_.empty() ? 0 : paragraphs_.size() - 1;
}

Rect ParagraphText::caretRect(std::size_t offset) const {
    if (paragraphs_.empty()) return {0, 0, 0, font_.lineHeight()};
    std::size_t start = 0;
    const std::size_t index = paragraphAt(std::min(offset, text_.size()), start);
    const Paragraph& p = *paragraphs_[index];
    const std::size_t within = std::min(offset - std::min(offset, start), p.text.size());
    PangoRectangle strong, weak;
    pango_layout_get_cursor_pos(p.layout, int(within), &strong, &weak);
    const float height = strong.height > 0 ? float(strong.height) * kUnit : font_.lineHeight();
    return {float(strong.x) * kUnit, top(index) + float(strong.y) * kUnit, 0, height};
}

std::size_t ParagraphText::offsetForPoint(Point point) const {
    if (text_.empty() || paragraphs_.empty()) return 0;
    // The paragraph at the point's height; above the first or below the last, that one.
    std::size_t index = 0, start = 0;
    float y = point.y;
    for (; index + 1 < paragraphs_.size(); ++index) {
        const float h = float(paragraphs_[index]->height) * kUnit;
        if (y < h) break;
        y -= h;
        start += paragraphs_[index]->text.size() + 1;
    }
    const Paragraph& p = *paragraphs_[index];
    int at = 0, trailing = 0;
    pango_layout_xy_to_index(p.layout, int(std::lround(point.x * PANGO_SCALE)), int(std::lround(y * PANGO_SCALE)), &at,
                             &trailing);
    const char* base = pango_layout_get_text(p.layout);
    const char* end = base + at;
    // Past the character's middle: the boundary after it (trailing counts characters).
    while (trailing-- > 0 && *end) end = g_utf8_next_char(end);
    return std::min(start + std::min(std::size_t(end - base), p.text.size()), text_.size());
}

void ParagraphText::draw(Context& context, Point origin, Rect clip) const {
    cairo_t* cr = context.cairoContext();
    if (!cr) return;
    // The caller's path is kept.
    cairo_path_t* path = cairo_copy_path(cr);
    cairo_save(cr);
    cairo_new_path(cr);
    const RGBA colour = context.fillColor().toRGB();
    cairo_set_source_rgba(cr, colour.red, colour.green, colour.blue, colour.alpha);
    // Pixels only: other surfaces keep whole lines, with their text.
    const bool pixels = cairo_surface_get_type(cairo_get_target(cr)) == CAIRO_SURFACE_TYPE_IMAGE;
    double left = 0, top = 0, right = 0, bottom = 0;
    cairo_clip_extents(cr, &left, &top, &right, &bottom);
    const double margin = font_.lineHeight();
    {
        float y = origin.y;
        for (const auto& p : paragraphs_) {
            const float height = float(p->height) * kUnit;
            if (y > origin.y + clip.maxY()) break;
            if (y + height >= origin.y + clip.minY()) {
                // Only the lines that meet the clip, each at its baseline.
                PangoLayoutIter* iter = pango_layout_get_iter(p->layout);
                do {
                    PangoRectangle line;
                    pango_layout_iter_get_line_extents(iter, nullptr, &line);
                    const float lineTop = y + float(line.y) * kUnit;
                    if (lineTop > origin.y + clip.maxY()) break;
                    if (lineTop + float(line.height) * kUnit < origin.y + clip.minY()) continue;
                    const double x = origin.x + double(line.x) / PANGO_SCALE;
                    const double baseline = y + double(pango_layout_iter_get_baseline(iter)) / PANGO_SCALE;
                    PangoLayoutLine* shown = pango_layout_iter_get_line_readonly(iter);
                    if (pixels && (x < left - margin || x + double(line.width) / PANGO_SCALE > right + margin)) {
                        showLineWithin(cr, shown, x, baseline, left, right, margin);
                    } else {
                        cairo_move_to(cr, x, baseline);
                        pango_cairo_show_layout_line(cr, shown);
                    }
                } while (pango_layout_iter_next_line(iter));
                pango_layout_iter_free(iter);
            }
            y += height;
        }
    }
    cairo_restore(cr);
    cairo_new_path(cr);
    if (path->status == CAIRO_STATUS_SUCCESS) cairo_append_path(cr, path);
    cairo_path_destroy(path);
}

}  // namespace graphics
