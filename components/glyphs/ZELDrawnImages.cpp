/*
 * Turns a picture name into a bitmap, using a table of path strings that are filled and stroked on
 * a 24-unit grid. A lookup strips a "-selected" ending, finds the row for what remains, recolours
 * a copy of that row if the ending was there, and renders it into a new bitmap of the row's size.
 * Names without a usable row go on, unshortened, to the picture code, whose answer is returned as
 * it is. The list of names follows the same table and the same ink rule, so lookup and list have
 * to change together.
 */
#include "components/glyphs/ZELDrawnImages.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>

#include "components/glyphs/ZELDrawnPictures.h"
#include "components/glyphs/ZELGlyphPath.h"
#include "platform/graphics/Context.h"

namespace {

using graphics::Color;
using graphics::Context;
using graphics::Rect;

// No row of the table uses Blue: ZELDrawImage puts it in place of White for a "-selected" name.
// White also decides which rows have such a variant, so changing a row's ink adds or removes a
// name.
enum class Ink { Dark, White, Blue };

// Dark leaves the switch for the grey at the end, which also gives the function a result for a
// value outside the enum.
Color inkColor(Ink ink) {
    switch (ink) {
        case Ink::White: return Color::white();
        case Ink::Blue: return Color::rgb(0.35f, 0.68f, 1);
        case Ink::Dark: break;
    }
    return Color::gray(0.27f);
}

// These must stay above kGlyphs: objects at namespace scope in one source file are initialized
// from top to bottom, and the rows copy these colours while the table is built.
const Color kYellow = Color::rgb(1, 0.84f, 0.2f);
const Color kPaleYellow = Color::rgb(1, 0.93f, 0.55f);
const Color kRed = Color::rgb(0.88f, 0.2f, 0.2f);
const Color kBlue = Color::rgb(0.2f, 0.5f, 0.95f);
const Color kGreen = Color::rgb(0.15f, 0.65f, 0.3f);

// A line glyph: `strokes` and `fills` in the ink, over an accent in its own colour, on a
// 24-unit grid fitted into w x h points.
struct Glyph {
    const char* name;
    float w, h;
    Ink ink;
    const char* strokes;
    // The defaults from here on let a plain row stop after its strokes. A row that needs a later
    // field must fill in the earlier ones, which is why the tinted rows carry an empty `fills`.
    const char* fills = "";
    Color accent = Color::clear();
    const char* accentStrokes = "";
    const char* accentFills = "";
};

// The three markup glyphs share the letter; the tool glyphs read at 30 points in a 34-point button.
#define LETTER "M7 17 L12 5 L17 17 M8.8 13 L15.2 13"
// The shapes are macros so that the compiler can join them to a neighbouring literal, as in LENS "
// M7 10 L13 10". The space that opens the second literal keeps its M apart from the last number of
// the first.
#define PEN "M15.5 3.5 L20.5 8.5 L9 20 L3.5 20.5 L4 15 Z M13.5 5.5 L18.5 10.5"
#define UNDO "M9 5 L4 10 L9 15 M4 10 L14 10 Q20 10 20 15 Q20 20 14 20 L11 20"
// UNDO mirrored about x = 12, where x becomes 24 - x: the arrow's tip at 4 moves to 20 and its
// tail from 11 to 13. A change to one needs the same change in the other.
#define REDO "M15 5 L20 10 L15 15 M20 10 L10 10 Q4 10 4 15 Q4 20 10 20 L13 20"
#define SCRIBBLE "M3 20.5 L21 20.5 M3.5 13.5 L7 17 M7 13.5 L3.5 17 M9 16 Q11 5 13 11 Q14.5 17 16 9 Q17 6 20.5 14"
// The note_toolbar row uses this twice, as the accent fill and, with two text lines added, as the
// strokes, so the paper and its outline share their edges.
#define NOTE "M4 4 L20 4 L20 14 L14 20 L4 20 Z M20 14 L14 14 L14 20"
#define OUTLINE "M4 6 L6 6 M9 6 L20 6 M7 12 L9 12 M12 12 L20 12 M7 18 L9 18 M12 18 L20 18"
#define BUBBLE "M3.5 4 L20.5 4 L20.5 16 L11 16 L6 20.5 L7 16 L3.5 16 Z M7.5 8.5 L16.5 8.5 M7.5 12 L13.5 12"
#define PAGES "R 4 3 7 8 R 13 3 7 8 R 4 13 7 8 R 13 13 7 8"
#define LENS "O 10 10 6 M14.5 14.5 L20 20"
#define RIBBON "M7 3.5 L17 3.5 L17 20.5 L12 16 L7 20.5 Z"
#define WIDTHS "W 1 M4 5.5 L20 5.5 W 2 M4 11.5 L20 11.5 W 3.5 M4 18 L20 18"
#define PAGE_EDIT "M4 3 L13 3 L17 7 L17 21 L4 21 Z M13 3 L13 7 L17 7 M21 10 L22.5 11.5 L15 19 L12.5 19.5 L13 17 Z"

// The first row with a matching name wins, so names must be unique, and a name here hides the same
// name in ZELDrawPicture. A White row answers to two names, such as "left-search" and
// "left-search-selected".
const Glyph kGlyphs[] = {
    // The right tool bar, the annotation list and the recent tools.
    {"hilite_toolbar", 30, 30, Ink::Dark, LETTER, "", kYellow, "", "R 3.5 9 17 11"},
    {"underline_toolbar", 30, 30, Ink::Dark, LETTER, "", kBlue, "W 2.2 M4 20.5 L20 20.5"},
    {"strikethrough_toolbar", 30, 30, Ink::Dark, LETTER, "", kRed, "W 2.2 M4 11.5 L20 11.5"},
    {"squiggly_toolbar", 30, 30, Ink::Dark, LETTER, "", kGreen,
     "W 1.8 M3.5 20.5 Q5.25 18 7 20.5 Q8.75 23 10.5 20.5 Q12.25 18 14 20.5 Q15.75 23 17.5 20.5 Q19.25 18 21 20.5"},
    {"note_toolbar", 30, 30, Ink::Dark, NOTE " M7.5 9 L16.5 9 M7.5 12.5 L12 12.5", "", kPaleYellow, "", NOTE},
    {"line_toolbar", 30, 30, Ink::Dark, "M5 19 L19 5"},
    {"square_toolbar", 30, 30, Ink::Dark, "R 4 5.5 16 13"},
    {"oval_toolbar", 30, 30, Ink::Dark, "E 12 12 8.5 6.5"},
    {"poliline_toolbar", 30, 30, Ink::Dark, "M3 18 L9 7 L15 15 L21 5"},
    {"polygon_toolbar", 30, 30, Ink::Dark, "M12 3.5 L20.5 9.5 L17 20 L7 20 L3.5 9.5 Z"},
    {"ink_toolbar", 30, 30, Ink::Dark, PEN},
    {"highlighter_toolbar", 30, 30, Ink::Dark, "M15 3 L21 9 L12.5 17.5 L6.5 11.5 Z M6.5 11.5 L5 16 L8 19 L12.5 17.5",
     "", kYellow, "", "R 2.5 20 12 3"},
    {"eraser-toolbar2", 30, 30, Ink::Dark, "M13 4 L21 12 L13 20 L8 20 L3 15 Z M8 9 L16 17 M13 20 L21 20"},
    {"lasso-toolbar", 30, 30, Ink::Dark, "E 13 9.5 8 5.5 M8.5 14 Q6.5 17 9 18.5 Q11 20 8.5 22"},
    {"text_toolbar", 30, 30, Ink::Dark, "R 3.5 3.5 17 17 W 2.2 M8 8 L16 8 M12 8 L12 17"},
    {"callout_toolbar", 30, 30, Ink::Dark, BUBBLE},
    {"stamp_toolbar", 30, 30, Ink::Dark,
     "M9.5 3.5 L14.5 3.5 L14.5 6 Q14.5 8.5 13.5 9.5 L13.5 12.5 L20 12.5 L20 17 L4 17 L4 12.5 L10.5 12.5 L10.5 9.5 "
     "Q9.5 8.5 9.5 6 Z M4 20.5 L20 20.5"},
    {"record_toolbar", 30, 30, Ink::Dark,
     "M9 6 Q9 3 12 3 Q15 3 15 6 L15 11 Q15 14 12 14 Q9 14 9 11 Z M6 10.5 Q6 17.5 12 17.5 Q18 17.5 18 10.5 "
     "M12 17.5 L12 21 M8.5 21 L15.5 21"},
    {"link_toolbar", 30, 30, Ink::Dark,
     "M12.5 7.5 L15 5 Q17 3 19 5 Q21 7 19 9 L15 13 Q13 15 11 13 M11.5 16.5 L9 19 Q7 21 5 19 Q3 17 5 15 L9 11 "
     "Q11 9 13 11"},
    {"signature_toolbar", 30, 30, Ink::Dark, SCRIBBLE},
    {"image_stamp_toolbar", 30, 30, Ink::Dark, "R 3 5 18 14 M3 17 L9 11 L13 15 L16 12 L21 17 O 16 9 1.6"},
    {"undo_toolbar", 30, 30, Ink::Dark, UNDO},
    {"redo_toolbar", 30, 30, Ink::Dark, REDO},
    {"paste_toolbar", 30, 30, Ink::Dark,
     "M7 5 L4.5 5 L4.5 21 L19.5 21 L19.5 5 L17 5 M8.5 3 L15.5 3 L15.5 7 L8.5 7 Z M8 12 L16 12 M8 16 L14 16"},
    {"add-signature", 30, 30, Ink::Dark, SCRIBBLE},
    {"add-customer-sign", 30, 30, Ink::Dark,
     "M3 20.5 L21 20.5 M3 16 Q5 7 7 12 Q8.5 17 10 10 Q11 7 13 14 O 18 6 2.5 M14 14 Q14 10 18 10 Q22 10 22 14"},
    {"add-ink", 30, 30, Ink::Dark, PEN},
    // The property toolbar.
    {"lines", 28, 28, Ink::Dark, WIDTHS},
    {"annot-unrealistic", 22, 22, Ink::Dark, "M3 16 Q8 4 12 12 Q16 20 21 8"},
    {"annot-realistic", 22, 22, Ink::Dark, "", "M2.5 17 Q7 3 12 10.5 Q16 17 21.5 6.5 Q18 19.5 11.6 14 Q7.5 9 2.5 17 Z"},
    {"audio_play", 28, 28, Ink::Dark, "", "M8 5 L19 12 L8 19 Z"},
    {"audio_stop", 28, 28, Ink::Dark, "", "R 6.5 6.5 11 11"},
    {"page_edit", 28, 28, Ink::Dark, PAGE_EDIT},
    {"annotationDelete", 28, 28, Ink::Dark,
     "M4 6 L20 6 M9 6 L9 3.5 L15 3.5 L15 6 M6 6 L7 21 L17 21 L18 6 M10 10 L10 17 M14 10 L14 17"},
    {"annot-comment", 28, 28, Ink::Dark,
     "M3 3.5 L16 3.5 L16 13 L9 13 L5 16.5 L6 13 L3 13 Z M19 7.5 L21 7.5 L21 17 L19 17 L19.5 20.5 L15.5 17 L10.5 17 "
     "L10.5 15.5"},
    {"undo", 28, 28, Ink::Dark, UNDO},
    {"redo", 28, 28, Ink::Dark, REDO},
    // The zoom-in writing bar.
    {"arrow_left_button", 28, 28, Ink::Dark, "M14.5 5 L7.5 12 L14.5 19 M7.5 12 L20 12"},
    {"arrow_right_button", 28, 28, Ink::Dark, "M9.5 5 L16.5 12 L9.5 19 M16.5 12 L4 12"},
    {"arrow_down_button", 28, 28, Ink::Dark, "M19 4 L19 12 Q19 16 15 16 L5 16 M9 12 L5 16 L9 20"},
    {"undo-emboss", 28, 28, Ink::Dark, UNDO},
    {"redo-emboss", 28, 28, Ink::Dark, REDO},
    {"ink_zoom", 28, 28, Ink::Dark, LENS " M7 10 L13 10 M10 7 L10 13"},
    {"ink_zoomout", 28, 28, Ink::Dark, LENS " M7 10 L13 10"},
    {"cursor_drag_hand", 28, 28, Ink::Dark,
     "M7.5 20.5 L5 14 Q4.3 12 5.8 11.5 Q7.2 11 8 13 L9 15 L9 5 Q9 3.5 10.3 3.5 Q11.6 3.5 11.6 5 L11.6 11 L11.6 3.8 "
     "Q11.6 2.5 12.9 2.5 Q14.2 2.5 14.2 3.8 L14.2 11 L14.2 5 Q14.2 3.7 15.5 3.7 Q16.8 3.7 16.8 5 L16.8 11.5 L16.8 7 "
     "Q16.8 5.8 18 5.8 Q19.2 5.8 19.2 7 L19.2 15 Q19.2 20.5 14 20.5 Z"},
    {"drag_handle", 28, 28, Ink::Dark, "M5 8 L19 8 M5 12 L19 12 M5 16 L19 16"},
    // The left tool bar's panels, white on its dark bar ("<name>-selected": blue, when chosen).
    {"left-thumbnails", 28, 28, Ink::White, PAGES},
    {"left-outline", 28, 28, Ink::White, OUTLINE},
    {"left-annots", 28, 28, Ink::White, BUBBLE},
    {"left-search", 28, 28, Ink::White, LENS},
    // The page indicator's buttons and the tab strip's Library button, on dark grounds.
    {"bookmark", 20, 20, Ink::White, RIBBON},
    {"document-arrowleft", 20, 20, Ink::White, "M14.5 5 L7.5 12 L14.5 19"},
    {"document-arrowright", 20, 20, Ink::White, "M9.5 5 L16.5 12 L9.5 19"},
    {"arrow_w", 26, 26, Ink::White, "M13.5 5 L6.5 12 L13.5 19 M6.5 12 L20 12"},
    // The outline and bookmarks panel and the bookmark editor.
    {"bookmark-up", 26, 26, Ink::Dark, "M8 9 L12 5 L16 9 M12 5 L12 15 Q12 19 16 19 L20 19"},
    {"bookmark-outline", 22, 22, Ink::Dark, OUTLINE},
    {"bookmark-icon", 22, 22, Ink::Dark, RIBBON},
    // Segment pictures, on white or light segments: the free-text alignment, the ink modes.
    {"text_align_left", 22, 22, Ink::Dark, "M4 6 L20 6 M4 10 L14 10 M4 14 L20 14 M4 18 L14 18"},
    {"text_align_center", 22, 22, Ink::Dark, "M4 6 L20 6 M7 10 L17 10 M4 14 L20 14 M7 18 L17 18"},
    {"text_align_right", 22, 22, Ink::Dark, "M4 6 L20 6 M10 10 L20 10 M4 14 L20 14 M10 18 L20 18"},
    // The signature pad's bar.
    {"annotLineThicknessTemplate", 28, 28, Ink::White, WIDTHS},
};

void drawGlyph(Context& c, const Glyph& g) {
    // The shorter side sets the scale, so a glyph keeps its proportions: at 28 x 28 points a unit
    // is about 1.17 points, and grid point (12, 12) lands on (14, 14).
    const float unit = std::min(g.w, g.h) / 24;
    // Centres the grid along the longer side; for a square glyph both offsets are 0. It comes
    // before the scaling because the offsets are in points, not grid units.
    c.translateCTM((g.w - 24 * unit) / 2, (g.h - 24 * unit) / 2);
    c.scaleCTM(unit, unit);
    const Color ink = inkColor(g.ink);
    // The accent goes down first so that the ink stays readable over it; in the other order the
    // highlight's yellow block would cover the foot of the letter.
    ZELGlyphPath::fill(c, g.accentFills, g.accent);
    ZELGlyphPath::stroke(c, g.accentStrokes, g.accent, 1.7f);
    ZELGlyphPath::fill(c, g.fills, ink);
    ZELGlyphPath::stroke(c, g.strokes, ink, 1.7f);
}

// Runs `draw` before returning and keeps no copy of it, so a caller may capture locals by
// reference. If there is no bitmap, `draw` is not called and the result is null.
graphics::ImagePtr make(float w, float h, float scale, const std::function<void(Context&)>& draw) {
    auto context = Context::makeBitmap({w, h}, scale, true);
    if (!context) return nullptr;
    draw(*context);
    return Context::takeImage(std::move(context));
}

}  // namespace

namespace {
const std::string kSelected = "-selected";
// The size must be strictly greater, so the bare word "-selected" does not count and the base name
// cannot end up empty. The test also keeps the subtraction from wrapping below zero.
bool chosen(const std::string& name) {
    return name.size() > kSelected.size() && name.compare(name.size() - kSelected.size(), kSelected.size(), kSelected) == 0;
}
}  // namespace

graphics::ImagePtr ZELDrawImage(const std::string& name, float scale) {
    const std::string base = chosen(name) ? name.substr(0, name.size() - kSelected.size()) : name;
    // The row is taken by value because its ink may be changed below; the table itself is const
    // and shared by later calls.
    for (Glyph g : kGlyphs) {
        // A shortened name matches White rows only. "undo-selected" becomes "undo", whose row is
        // Dark, so it is passed over and the call ends in ZELDrawPicture, which has no such name
        // and returns null.
        if (base != g.name || (base != name && g.ink != Ink::White)) continue;
        if (base != name) g.ink = Ink::Blue;
        return make(g.w, g.h, scale, [&](Context& c) { drawGlyph(c, g); });
    }
    // Gets the full name, not `base`; otherwise "plus-selected" would come back as the ordinary
    // plus.
    return ZELDrawPicture(name, scale);
}

std::vector<std::string> ZELDrawnImageNames() {
    std::vector<std::string> names = ZELDrawnPictureNames();
    for (const Glyph& g : kGlyphs) {
        names.push_back(g.name);
        // The same White rule as in ZELDrawImage, so that a "-selected" name is listed exactly
        // when the lookup would draw it from this table.
        if (g.ink == Ink::White) names.push_back(g.name + kSelected);
    }
    return names;
}
