#include "platform/graphics/ParagraphText.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <unordered_map>

#include "platform/graphics/Context.h"
#include "platform/graphics/GlyphMasks.h"
#include "platform/graphics/TextLayout.h"

namespace graphics {

namespace {

constexpr float kUnit = 1.f / PANGO_SCALE;
// An unwrapped line of plain text is laid out in segments of at least this many bytes, so that
// an edit lays out again only the segment it falls in.
constexpr std::size_t kSegmentBytes = 16;

// Characters of plain left-to-right Latin text: one script, no right-to-left or joining controls,
// no tabs or combining marks. A line of these shapes the same whole or split between words.
bool plainLatin(gunichar c) {
    return (c >= 0x20 && c < 0x7F) || (c >= 0xA0 && c <= 0x24F && c != 0xAD) || (c >= 0x1E00 && c <= 0x1EFF) ||
           (c >= 0x2010 && c <= 0x2027) || (c >= 0x2030 && c <= 0x205E) || (c >= 0x20A0 && c <= 0x20BF);
}

bool asciiLetter(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

bool latinLetter(gunichar c) {
    return c < 0x80 ? asciiLetter(static_cast<unsigned char>(c)) : g_unichar_get_script(c) == G_UNICODE_SCRIPT_LATIN;
}

bool plainLatinText(std::string_view text) {
    // ASCII, as typed most often, without glib.
    bool letter = false;
    std::size_t ascii = 0;
    for (; ascii < text.size() && static_cast<unsigned char>(text[ascii]) < 0x80; ++ascii) {
        const auto c = static_cast<unsigned char>(text[ascii]);
        if (c < 0x20 || c == 0x7F) return false;
        letter = letter || asciiLetter(c);
    }
    if (ascii == text.size()) return letter;
    if (!g_utf8_validate(text.data(), gssize(text.size()), nullptr)) return false;
    for (const char* at = text.data(); at < text.data() + text.size(); at = g_utf8_next_char(at)) {
        const gunichar c = g_utf8_get_char(at);
        if (!plainLatin(c)) return false;
        letter = letter || latinLetter(c);
    }
    return letter;
}

using Glyphs = std::vector<std::array<int, 4>>;

void appendGlyphs(PangoLayout* layout, Glyphs& out) {
    PangoLayoutLine* line = pango_layout_get_line_readonly(layout, 0);
    for (GSList* item = line ? line->runs : nullptr; item; item = item->next) {
        const PangoGlyphString* glyphs = static_cast<PangoGlyphItem*>(item->data)->glyphs;
        for (int i = 0; i < glyphs->num_glyphs; ++i) {
            const PangoGlyphInfo& g = glyphs->glyphs[i];
            out.push_back({int(g.glyph), g.geometry.width, g.geometry.x_offset, g.geometry.y_offset});
        }
    }
}

// Whether a line may be split before `c` where a space precedes it: " c" shaped whole gives the
// glyphs of " " and of "c" shaped apart (the font neither kerns nor joins the two). Kept per font
// on the thread.
bool splitsBefore(gunichar c, const Font& font) {
    thread_local std::unordered_map<std::string, std::unordered_map<gunichar, bool>> known;
    const std::string key = detail::fontKey(font);
    if (known.size() > 64 && !known.count(key)) known.clear();
    auto& answers = known[key];
    if (const auto found = answers.find(c); found != answers.end()) return found->second;
    char pair[8] = {' '};
    const int length = 1 + g_unichar_to_utf8(c, pair + 1);
    PangoLayout* layout = detail::makeLayout(detail::measuringContext(), {pair, std::size_t(length)}, font, 0,
                                             LineBreakMode::WordWrap, TextAlignment::Left);
    Glyphs whole, apart;
    appendGlyphs(layout, whole);
    for (const std::string_view part : {std::string_view(pair, 1), std::string_view(pair + 1, std::size_t(length - 1))}) {
        detail::setLayoutText(layout, part);
        appendGlyphs(layout, apart);
    }
    g_object_unref(layout);
    return answers[c] = whole == apart;
}

// The end of the segment of `text` that starts at `from`: the first place at least kSegmentBytes
// on where a Latin letter follows a space and the line may be split, or the text's end.
std::size_t segmentEnd(std::string_view text, std::size_t from, const Font& font) {
    // The first segment takes every character up to its first letter: the others start with one.
    bool letter = from > 0;
    for (std::size_t i = from; i < text.size();) {
        const gunichar c = static_cast<unsigned char>(text[i]) < 0x80 ? gunichar(text[i]) : g_utf8_get_char(text.data() + i);
        if (letter && i >= from + kSegmentBytes && text[i - 1] == ' ' && latinLetter(c) && splitsBefore(c, font)) return i;
        letter = letter || latinLetter(c);
        i = std::size_t(g_utf8_next_char(text.data() + i) - text.data());
    }
    return text.size();
}

// The byte offset within `text` of pango's hit (a byte index and the characters past it).
std::size_t offsetOfHit(const char* text, std::size_t size, int index, int trailing) {
    const char* end = text + std::min(std::size_t(std::max(0, index)), size);
    while (trailing-- > 0 && end < text + size) end = g_utf8_next_char(end);
    return std::min(std::size_t(end - text), size);
}

// The first font of the font's set: the one pango gives every character it holds. Kept per
// font on the thread.
PangoFont* firstFontOf(const Font& font) {
    struct Unref {
        void operator()(PangoFont* f) const { g_object_unref(f); }
    };
    thread_local std::unordered_map<std::string, std::unique_ptr<PangoFont, Unref>> known;
    std::string key = detail::fontKey(font);
    if (const auto found = known.find(key); found != known.end()) return found->second.get();
    if (known.size() >= 64) known.clear();
    PangoFont* first = nullptr;
    PangoFontset* set = pango_context_load_fontset(detail::measuringContext(), detail::fontDescription(font),
                                                   pango_context_get_language(detail::measuringContext()));
    if (set) {
        pango_fontset_foreach(
            set,
            [](PangoFontset*, PangoFont* f, gpointer out) {
                *static_cast<PangoFont**>(out) = f;
                return gboolean(TRUE);
            },
            &first);
        if (first) g_object_ref(first);
        g_object_unref(set);
    }
    return known.emplace(std::move(key), first).first->second.get();
}

// Whether every run of the layout's first line is in `first`.
bool inFont(PangoLayout* layout, PangoFont* first) {
    PangoLayoutLine* line = pango_layout_get_line_readonly(layout, 0);
    for (GSList* item = line ? line->runs : nullptr; item; item = item->next)
        if (static_cast<PangoGlyphItem*>(item->data)->item->analysis.font != first) return false;
    return first != nullptr;
}

// How pango shapes plain Latin text in a font: the font it gives such text (the first of the
// font's set, holding every character) and the rest of its analysis, taken from a line pango
// laid out. A segment of characters that font holds is shaped with it directly, as the line's
// layout would shape it, without laying out a line. Kept per font on the thread.
class LatinShaping {
public:
    explicit LatinShaping(const PangoAnalysis& analysis) : analysis_(analysis) {
        g_object_ref(analysis_.font);
        analysis_.extra_attrs = nullptr;
        analysis_.flags &= PANGO_ANALYSIS_FLAG_CENTERED_BASELINE;
        for (gunichar c = 0x20; c < 0x7F; ++c) ascii_[c] = pango_font_has_char(analysis_.font, c);
    }
    ~LatinShaping() {
        for (PangoGlyphString* glyphs : letters_)
            if (glyphs) pango_glyph_string_free(glyphs);
        g_object_unref(analysis_.font);
    }
    LatinShaping(const LatinShaping&) = delete;
    LatinShaping& operator=(const LatinShaping&) = delete;

    const PangoAnalysis& analysis() const { return analysis_; }
    // Every glyph of the font pango gives the same logical top and height, the font's (the
    // characters it holds have glyphs): a segment's logical extents are those and its advances.
    int ascent() const { return ascent_; }
    int height() const { return height_; }

    // Whether the layout of `text` would be one run in this font: Latin characters below the
    // extended blocks' end (no marks, symbols or other scripts) that the font holds.
    bool holds(std::string_view text) const {
        for (const char* at = text.data(); at < text.data() + text.size(); at = g_utf8_next_char(at)) {
            const auto byte = static_cast<unsigned char>(*at);
            if (byte < 0x80) {
                if (!ascii_[byte]) return false;
                continue;
            }
            const gunichar c = g_utf8_get_char(at);
            if (c < 0xA0 || c >= 0x250 || c == 0xAD || !pango_font_has_char(analysis_.font, c)) return false;
        }
        return true;
    }

    // Whether `text` is a lone ASCII character, whose glyphs are kept.
    static bool lone(std::string_view text) { return text.size() == 1 && static_cast<unsigned char>(text[0]) < 0x80; }

    // The glyphs of a lone ASCII character (a field's first key), shaped once and kept with
    // this shaping.
    const PangoGlyphString* letter(char c) const {
        PangoGlyphString*& kept = letters_[static_cast<unsigned char>(c)];
        if (!kept) kept = shapeItem(std::string_view(&c, 1));
        return kept;
    }

    // The glyphs of `text` (caller frees), as pango_layout shapes a line's one item.
    PangoGlyphString* shape(std::string_view text) const {
        return lone(text) ? pango_glyph_string_copy(const_cast<PangoGlyphString*>(letter(text[0]))) : shapeItem(text);
    }

    PangoGlyphString* shapeItem(std::string_view text) const {
        PangoItem item{};
        item.offset = 0;
        item.length = int(text.size());
        item.num_chars = int(g_utf8_strlen(text.data(), gssize(text.size())));
        item.analysis = analysis_;
        PangoGlyphString* glyphs = pango_glyph_string_new();
        const bool round = pango_context_get_round_glyph_positions(detail::measuringContext());
        pango_shape_item(&item, text.data(), int(text.size()), nullptr, glyphs,
                         round ? PANGO_SHAPE_ROUND_POSITIONS : PANGO_SHAPE_NONE);
        return glyphs;
    }

    // The shaping of `font`, once a layout of plain Latin text in it has been seen; null before.
    static std::shared_ptr<const LatinShaping> of(const Font& font) {
        Known& fonts = known();
        if (!fonts.last || !(fonts.last->first == font)) fonts.last.emplace(font, fonts.get(detail::fontKey(font)));
        return fonts.last->second;
    }

    // Learns the font's shaping from `layout` of `text` (a segment laid out by pango): kept when
    // the line is one run in the first font of the font's set and shaping the text directly gives
    // the layout's glyphs.
    static void learn(const Font& font, PangoLayout* layout, std::string_view text) {
        auto& fonts = known();
        std::string key = detail::fontKey(font);
        if (fonts.has(key)) return;
        PangoLayoutLine* line = pango_layout_get_line_readonly(layout, 0);
        if (!line || !line->runs || line->runs->next || pango_layout_get_line_count(layout) != 1) return;
        const auto* run = static_cast<PangoGlyphItem*>(line->runs->data);
        if (run->item->offset != 0 || run->item->length != int(text.size())) return;
        std::shared_ptr<LatinShaping> made;
        if (inFont(layout, firstFontOf(font))) {
            made = std::make_shared<LatinShaping>(run->item->analysis);
            PangoGlyphString* glyphs = made->holds(text) ? made->shape(text) : nullptr;
            if (!glyphs || !sameGlyphs(glyphs, run->glyphs)) {
                made.reset();
            } else {
                PangoRectangle logical;
                pango_glyph_string_extents(glyphs, made->analysis_.font, nullptr, &logical);
                made->ascent_ = -logical.y;
                made->height_ = logical.height;
            }
            if (glyphs) pango_glyph_string_free(glyphs);
        }
        fonts.put(std::move(key), std::move(made));
    }

private:
    static bool sameGlyphs(const PangoGlyphString* a, const PangoGlyphString* b) {
        if (a->num_glyphs != b->num_glyphs) return false;
        for (int i = 0; i < a->num_glyphs; ++i) {
            const PangoGlyphInfo &x = a->glyphs[i], &y = b->glyphs[i];
            if (x.glyph != y.glyph || x.geometry.width != y.geometry.width || x.geometry.x_offset != y.geometry.x_offset ||
                x.geometry.y_offset != y.geometry.y_offset || x.attr.is_cluster_start != y.attr.is_cluster_start ||
                a->log_clusters[i] != b->log_clusters[i])
                return false;
        }
        return true;
    }

    // Fonts seen: their shaping, or null where it may not be taken.
    struct Known {
        // Shared with the segments shaped by them.
        std::unordered_map<std::string, std::shared_ptr<const LatinShaping>> fonts;
        bool has(const std::string& key) const { return fonts.count(key) != 0; }
        std::shared_ptr<const LatinShaping> get(const std::string& key) const {
            const auto found = fonts.find(key);
            return found == fonts.end() ? nullptr : found->second;
        }
        // The font asked for last and its answer.
        std::optional<std::pair<Font, std::shared_ptr<const LatinShaping>>> last;
        void put(std::string key, std::shared_ptr<const LatinShaping> shaping) {
            last.reset();
            if (fonts.size() >= 64) fonts.clear();
            fonts.emplace(std::move(key), std::move(shaping));
        }
    };
    static Known& known() {
        thread_local Known fonts;
        return fonts;
    }

    PangoAnalysis analysis_;
    int ascent_ = 0, height_ = 0;  // pango units
    bool ascii_[0x80] = {};
    mutable std::array<PangoGlyphString*, 0x80> letters_{};  // lone characters' glyphs, once shaped
};

}  // namespace

// A paragraph laid out as one pango layout, or, for an unwrapped line of plain Latin text, as
// segments laid out apart and placed side by side: their glyphs are the whole line's.
struct ParagraphText::Paragraph {
    // A segment's glyphs: its layout, or, in a font whose Latin shaping is known, the glyphs
    // shaped directly and that shaping (a lone letter's glyphs are the shaping's, not copied).
    struct Segment {
        std::size_t start = 0, size = 0;  // bytes of the paragraph's text
        PangoLayout* layout = nullptr;
        PangoGlyphString* glyphs = nullptr;
        std::shared_ptr<const LatinShaping> shaping;
        bool ownsGlyphs = false;
        int x = 0;  // pango units from the line's start
        int width = 0, ascent = 0, descent = 0;
    };

    static void release(const Segment& s) {
        if (s.layout) g_object_unref(s.layout);
        if (s.glyphs && s.ownsGlyphs) pango_glyph_string_free(s.glyphs);
    }

    // Lays out `piece` (its text starting at `start`).
    static Segment makeSegment(std::size_t start, std::string_view piece, const Font& font) {
        Segment made;
        made.start = start;
        made.size = piece.size();
        std::shared_ptr<const LatinShaping> shaping = LatinShaping::of(font);
        if (shaping && shaping->holds(piece)) {
            made.ownsGlyphs = !LatinShaping::lone(piece);
            made.glyphs = made.ownsGlyphs ? shaping->shapeItem(piece) : const_cast<PangoGlyphString*>(shaping->letter(piece[0]));
            for (int i = 0; i < made.glyphs->num_glyphs; ++i) made.width += made.glyphs->glyphs[i].geometry.width;
            made.ascent = shaping->ascent();
            made.descent = shaping->height() - made.ascent;
            made.shaping = std::move(shaping);
            return made;
        }
        made.layout = detail::makeLayout(detail::measuringContext(), piece, font, 0, LineBreakMode::WordWrap,
                                         TextAlignment::Left);
        if (!shaping && plainLatinText(piece)) LatinShaping::learn(font, made.layout, piece);
        PangoRectangle logical;
        pango_layout_get_extents(made.layout, nullptr, &logical);
        made.ascent = pango_layout_get_baseline(made.layout);
        made.width = logical.width;
        made.descent = logical.height - made.ascent;
        return made;
    }

    Paragraph(std::string_view text, const Font& font, float width, TextAlignment alignment) {
        setText(text, font, width, alignment);
    }
    ~Paragraph() {
        if (layout) g_object_unref(layout);
        if (spare) g_object_unref(spare);
        for (const Segment& s : segments) release(s);
    }
    Paragraph(const Paragraph&) = delete;
    Paragraph& operator=(const Paragraph&) = delete;

    // New text in the same font, width and alignment, keeping what it can of the layout.
    void setText(std::string_view now, const Font& font, float wrap, TextAlignment alignment) {
        const bool segmented = !mixed && wrap <= 0 && alignment == TextAlignment::Left && plainLatinText(now);
        if (segmented) {
            // An empty line's layout (a field's before its first key) is kept for when the
            // line is empty again.
            if (layout && text.empty() && !spare) spare = std::exchange(layout, nullptr);
            if (layout) g_object_unref(std::exchange(layout, nullptr));
            resegment(now, font);
            // Segments match the whole line only in one font: a line with characters from
            // others is laid out whole from then on.
            PangoFont* first = nullptr;
            for (const Segment& s : segments) {
                if (!s.layout) continue;
                if (!first) first = firstFontOf(font);
                if (!inFont(s.layout, first)) mixed = true;
            }
        }
        if (!segmented || mixed) {
            for (const Segment& s : segments) release(s);
            segments.clear();
            if (!layout) layout = std::exchange(spare, nullptr);
            if (layout) detail::setLayoutText(layout, now);
            else layout = detail::makeLayout(detail::measuringContext(), now, font, wrap, LineBreakMode::WordWrap, alignment);
        }
        text.assign(now);
        measure();
    }

    // Keeps the segments before the change and, once the new segments meet the old ones again
    // after it, those too; lays out the ones between.
    void resegment(std::string_view now, const Font& font) {
        const std::string_view was = segments.empty() ? std::string_view() : std::string_view(text);
        std::size_t same = 0;
        while (same < was.size() && same < now.size() && was[same] == now[same]) ++same;
        std::size_t sameEnd = 0;  // bytes alike at the ends, after the alike start
        while (sameEnd < was.size() - same && sameEnd < now.size() - same &&
               was[was.size() - 1 - sameEnd] == now[now.size() - 1 - sameEnd])
            ++sameEnd;
        const std::size_t changedEnd = now.size() - sameEnd;  // in `now`
        std::vector<Segment>& old = previous;
        old.clear();
        old.swap(segments);
        // A segment's end decides where the next one starts: it stays only while the text up to
        // and including the character at its end is unchanged.
        std::size_t kept = 0, resumed = old.size();
        while (kept < old.size() && old[kept].start + old[kept].size < same) segments.push_back(old[kept++]);
        std::size_t at = segments.empty() ? 0 : segments.back().start + segments.back().size;
        while (at < now.size()) {
            // Past the change, where an old segment starts at the same place in the text, it
            // and all after it are the old ones, moved.
            if (at > changedEnd) {
                const std::size_t wasAt = at + was.size() - now.size();
                const auto found = std::lower_bound(old.begin() + std::ptrdiff_t(kept), old.end(), wasAt,
                                                    [](const Segment& s, std::size_t start) { return s.start < start; });
                if (found != old.end() && found->start == wasAt) {
                    resumed = std::size_t(found - old.begin());
                    for (auto s = found; s != old.end(); ++s) {
                        segments.push_back(*s);
                        segments.back().start = s->start + now.size() - was.size();
                    }
                    break;
                }
            }
            segments.push_back(makeSegment(at, now.substr(at, segmentEnd(now, at, font) - at), font));
            at += segments.back().size;
        }
        for (std::size_t i = kept; i < resumed; ++i) release(old[i]);
        old.clear();
    }

    void measure() {
        if (layout) {
            PangoRectangle logical;
            pango_layout_get_extents(layout, nullptr, &logical);
            width = logical.width;
            height = logical.height;
            lines = pango_layout_get_line_count(layout);
            return;
        }
        int x = 0, descent = 0;
        ascent = 0;
        for (Segment& s : segments) {
            s.x = x;
            x += s.width;
            ascent = std::max(ascent, s.ascent);
            descent = std::max(descent, s.descent);
        }
        width = x;
        height = ascent + descent;
    }

    // The segment holding the byte at `index`; the last one for the text's end.
    const Segment& segmentAt(std::size_t index) const {
        auto found = std::upper_bound(segments.begin(), segments.end(), index,
                                      [](std::size_t at, const Segment& s) { return at < s.start; });
        return *(found == segments.begin() ? found : found - 1);
    }

    // The strong caret before the byte at `index`, as pango_layout_get_cursor_pos places it.
    PangoRectangle cursor(std::size_t index) const {
        PangoRectangle strong, weak;
        if (layout) {
            pango_layout_get_cursor_pos(layout, int(index), &strong, &weak);
            return strong;
        }
        const Segment& s = segmentAt(index);
        if (s.layout) {
            pango_layout_get_cursor_pos(s.layout, int(index - s.start), &strong, &weak);
            return {s.x + strong.x, 0, 0, height};
        }
        // Left to right: the trailing edge of the character before, as the layout places it; at
        // the line's end, past every advance.
        int x = 0;
        if (index >= s.start + s.size) {
            x = s.width;
        } else if (index > s.start) {
            const char* piece = text.data() + s.start;
            const int before = int(g_utf8_prev_char(text.data() + index) - piece);
            pango_glyph_string_index_to_x(s.glyphs, const_cast<char*>(piece), int(s.size),
                                          const_cast<PangoAnalysis*>(&s.shaping->analysis()), before, TRUE, &x);
        }
        return {s.x + x, 0, 0, height};
    }

    // The byte offset nearest the point (pango units from the paragraph's top left).
    std::size_t offsetAt(int x, int y, const Font& font) const {
        int index = 0, trailing = 0;
        if (layout) {
            pango_layout_xy_to_index(layout, x, y, &index, &trailing);
            const char* laidOut = pango_layout_get_text(layout);
            return std::min(offsetOfHit(laidOut, std::strlen(laidOut), index, trailing), text.size());
        }
        auto s = std::find_if(segments.begin(), segments.end(), [&](const Segment& s) { return x < s.x + s.width; });
        if (s == segments.end()) --s;
        // A point is found rarely (a tap): a shaped segment is laid out for it.
        PangoLayout* hit = s->layout ? s->layout
                                     : detail::makeLayout(detail::measuringContext(), std::string_view(text).substr(s->start, s->size),
                                                          font, 0, LineBreakMode::WordWrap, TextAlignment::Left);
        pango_layout_xy_to_index(hit, x - s->x, std::min(y, height - 1), &index, &trailing);
        if (hit != s->layout) g_object_unref(hit);
        return s->start + offsetOfHit(text.data() + s->start, s->size, index, trailing);
    }

    // The y (pango units) from which the lines may differ once the byte at `index` changed: the
    // line before the one holding it, which a word may move back onto.
    int changedFrom(std::size_t index) const {
        // The first line is at the top.
        if (!layout || lines < 3) return 0;
        int line = 0, x = 0;
        pango_layout_index_to_line_x(layout, int(index), 0, &line, &x);
        line = std::max(0, line - 1);
        PangoLayoutIter* iter = pango_layout_get_iter(layout);
        for (int i = 0; i < line && pango_layout_iter_next_line(iter); ++i) {
        }
        PangoRectangle extents;
        pango_layout_iter_get_line_extents(iter, nullptr, &extents);
        pango_layout_iter_free(iter);
        return extents.y;
    }

    std::string text;
    PangoLayout* layout = nullptr;
    PangoLayout* spare = nullptr;  // laid out whole before, set aside
    std::vector<Segment> segments;
    std::vector<Segment> previous;  // resegment's, kept for its capacity
    bool mixed = false;  // laid out whole: its line took characters from other fonts
    int width = 0;   // pango units
    int height = 0;  // pango units
    int ascent = 0;  // of the segments' line
    int lines = 1;   // of the layout
};

namespace {

void paragraphsOf(std::string_view text, std::vector<std::string_view>& out) {
    out.clear();
    std::size_t from = 0;
    while (true) {
        const std::size_t end = text.find('\n', from);
        if (end == std::string_view::npos) {
            out.push_back(text.substr(from));
            return;
        }
        out.push_back(text.substr(from, end - from));
        from = end + 1;
    }
}

// Shows the glyphs whose advances, widened by `margin` for ink that overhangs them, meet
// [left, right] in user space; the line's origin is at (x, baseline) and `at` is the glyphs'
// start from it in pango units, moved past them. A long line edited at one place is redrawn
// there without passing every glyph through cairo.
void showGlyphsWithin(cairo_t* cr, PangoFont* font, const PangoGlyphString* glyphs, int& at, double x,
                      double baseline, double left, double right, double margin) {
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
    if (first < 0) return;
    PangoGlyphString part = *glyphs;
    part.num_glyphs = last - first + 1;
    part.glyphs += first;
    part.log_clusters += first;
    if (detail::showGlyphString(cr, font, &part, x + double(firstAt) / PANGO_SCALE, baseline)) return;
    cairo_move_to(cr, x + double(firstAt) / PANGO_SCALE, baseline);
    pango_cairo_show_glyph_string(cr, font, &part);
}

// The same for the runs of `line`.
void showLineWithin(cairo_t* cr, PangoLayoutLine* line, double x, double baseline, double left, double right,
                    double margin) {
    int at = 0;
    for (GSList* item = line->runs; item; item = item->next) {
        const auto* run = static_cast<PangoGlyphItem*>(item->data);
        showGlyphsWithin(cr, run->item->analysis.font, run->glyphs, at, x, baseline, left, right, margin);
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
    text_.assign(text);
    // Vectors kept from one update to the next: typing allocates none.
    std::vector<std::string_view>& pieces = pieces_;
    paragraphsOf(text_, pieces);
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
        oldFirstLine = paragraphs_[head]->changedFrom(differ);
    }
    std::vector<std::unique_ptr<Paragraph>>& made = made_;
    made.clear();
    made.reserve(pieces.size());
    for (std::size_t i = 0; i < head; ++i) made.push_back(std::move(paragraphs_[i]));
    for (std::size_t i = head; i < pieces.size() - tail; ++i) {
        // A changed paragraph takes over an old one's layout (typing changes one in place).
        if (i < paragraphs_.size() - tail) {
            made.push_back(std::move(paragraphs_[i]));
            made.back()->setText(pieces[i], font_, width_, alignment_);
        } else {
            made.push_back(std::make_unique<Paragraph>(pieces[i], font_, width_, alignment_));
        }
        newMiddle += made.back()->height;
    }
    if (edited) firstLine = std::min(oldFirstLine, made[head]->changedFrom(differ));
    for (std::size_t i = paragraphs_.size() - tail; i < paragraphs_.size(); ++i) made.push_back(std::move(paragraphs_[i]));
    paragraphs_.swap(made);
    made.clear();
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
    const PangoRectangle strong = p.cursor(within);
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
    const std::size_t within = p.offsetAt(int(std::lround(point.x * PANGO_SCALE)), int(std::lround(y * PANGO_SCALE)), font_);
    return std::min(start + within, text_.size());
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
    const double minY = origin.y + clip.minY(), maxY = origin.y + clip.maxY();
    // Only the lines that meet the clip, each at its baseline.
    auto showLines = [&](PangoLayout* layout, float y) {
        PangoLayoutIter* iter = pango_layout_get_iter(layout);
        do {
            PangoRectangle line;
            pango_layout_iter_get_line_extents(iter, nullptr, &line);
            const float lineTop = y + float(line.y) * kUnit;
            if (lineTop > maxY) break;
            if (lineTop + float(line.height) * kUnit < minY) continue;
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
    };
    float y = origin.y;
    for (const auto& p : paragraphs_) {
        const float height = float(p->height) * kUnit;
        if (y > maxY) break;
        if (y + height < minY) {
        } else if (p->layout) {
            showLines(p->layout, y);
        } else if (!pixels) {
            PangoLayout* whole = detail::makeLayout(detail::measuringContext(), p->text, font_, 0,
                                                    LineBreakMode::WordWrap, TextAlignment::Left);
            showLines(whole, y);
            g_object_unref(whole);
        } else {
            // The segments side by side on the line's baseline, those the clip meets.
            const double baseline = y + double(p->ascent) / PANGO_SCALE;
            for (const auto& s : p->segments) {
                const double x = origin.x + double(s.x) / PANGO_SCALE;
                if (x - margin > right) break;
                if (x + double(s.width) / PANGO_SCALE + margin < left) continue;
                if (s.layout) {
                    showLineWithin(cr, pango_layout_get_line_readonly(s.layout, 0), x, baseline, left, right, margin);
                } else {
                    int at = 0;
                    showGlyphsWithin(cr, s.shaping->analysis().font, s.glyphs, at, x, baseline, left, right, margin);
                }
            }
        }
        y += height;
    }
    cairo_restore(cr);
    cairo_new_path(cr);
    if (path->status == CAIRO_STATUS_SUCCESS) cairo_append_path(cr, path);
    cairo_path_destroy(path);
}

}  // namespace graphics
