/*
 * Draws the same text by pango and cairo alone and again by offering each run to showGlyphString,
 * then requires identical bytes. drawn() renders one case on a new bitmap: striped background
 * first, then the case's transform, clip or group, then its colour and its runs. The test takes a
 * table of cases through several x positions. Counters record who drew each run, so a case can
 * also demand that the masks were used or declined.
 */
#include "platform/graphics/GlyphMasks.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <functional>
#include <string>

#include "platform/graphics/Font.h"
#include "platform/graphics/TextLayout.h"

#include "SurfaceBytes.h"

namespace {

constexpr int kWidth = 240, kHeight = 64;

// Opaque paper with translucent and clear stripes over it: destination alphas of 0, partial and
// 255 under the glyphs.
void paintBackground(cairo_t* cr) {
    cairo_save(cr);
    cairo_set_source_rgb(cr, 1, 0.97, 0.9);
    cairo_paint(cr);
    for (int x = 0; x < kWidth; x += 7) {
        cairo_rectangle(cr, x, 0, 3, kHeight);
        // x is a multiple of 7, so x % 21 is 0, 7 or 14 and the stripe alphas cycle through 0.25,
        // 0.5 and 0.75.
        cairo_set_source_rgba(cr, 0.1 + x / 400.0, 0.5, 0.8, 0.25 + (x % 21) / 28.0);
        cairo_fill(cr);
    }
    // Rows 30 to 32 become fully transparent. At scale 2 the baseline of 20.3 lands at 40.6, so
    // this band runs through the letters. The restore below brings back the normal operator for
    // the text.
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_rectangle(cr, 0, 30, kWidth, 3);
    cairo_fill(cr);
    cairo_restore(cr);
}

// Ours demands that showGlyphString drew every run, Cairos that it drew none; Either checks the
// pixels alone.
enum class Expect { Ours, Cairos, Either };

struct Case {
    const char* name;
    const char* text;
    graphics::Font font;
    std::function<void(cairo_t*)> setUp;  // transform, clip, group
    double red, green, blue, alpha;
    Expect expect;
};

// The pixels of the case's text drawn run by run at `x` on the baseline, by pango and cairo or
// by showGlyphString where it says it drew (how many runs it drew is counted).
std::string drawn(const Case& c, double x, bool ours, int& oursDrew, int& runs) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    paintBackground(cr);
    c.setUp(cr);
    cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha);
    PangoLayout* layout = graphics::detail::makeLayout(graphics::detail::measuringContext(), c.text, c.font, 0,
                                                       graphics::LineBreakMode::WordWrap, graphics::TextAlignment::Left);
    // The line and its runs belong to the layout, so the layout is released only after the loop.
    PangoLayoutLine* line = pango_layout_get_line_readonly(layout, 0);
    int at = 0;
    for (GSList* item = line->runs; item; item = item->next) {
        const auto* run = static_cast<PangoGlyphItem*>(item->data);
        // `at` adds up whole Pango units and is divided only here, so no rounding builds up from
        // run to run.
        const double from = x + double(at) / PANGO_SCALE, baseline = 20.3;
        ++runs;
        // A refused run is drawn by cairo below, so the picture is complete whoever draws it.
        if (ours && graphics::detail::showGlyphString(cr, run->item->analysis.font, run->glyphs, from, baseline)) {
            ++oursDrew;
        } else {
            cairo_move_to(cr, from, baseline);
            pango_cairo_show_glyph_string(cr, run->item->analysis.font, run->glyphs);
        }
        at += pango_glyph_string_get_width(run->glyphs);
    }
    g_object_unref(layout);
    // cr holds its own reference to the surface, so the pixels are still there for finishedBytes.
    cairo_surface_destroy(surface);
    return finishedBytes(cr);
}

}  // namespace

// Every glyph string drawn from our masks gives cairo's own pixels, at every fraction of a pixel,
// scale, colour and clip; what the masks cannot give exactly is left to cairo.
TEST(GlyphMasksTest, GivesCairosOwnPixelsOrLeavesTheGlyphsToIt) {
    using graphics::Font;
    const auto none = [](cairo_t*) {};
    // `s` is captured by value because the returned function outlives this call.
    const auto scale = [](double s) { return [s](cairo_t* cr) { cairo_scale(cr, s, s); }; };
    const Case cases[] = {
        {"black at scale 2", "Typing into a field", Font::systemFont(12), scale(2), 0, 0, 0, 1, Expect::Ours},
        {"translucent colour at scale 1", "Lorem ipsum dolor", Font::systemFont(14), none, 0.2, 0.5, 0.9, 0.6,
         Expect::Ours},
        {"bold at scale 1.5, moved", "Wave quietly", Font::boldSystemFont(11),
         [](cairo_t* cr) {
             cairo_translate(cr, 3.37, 1.61);
             cairo_scale(cr, 1.5, 1.5);
         },
         0.7, 0.1, 0.3, 1, Expect::Ours},
        {"clipped to whole pixels through the ink", "Typing into a field", Font::systemFont(12),
         [](cairo_t* cr) {
             // The clip is set before the scale, so these numbers are bitmap pixels while the text
             // is drawn twice as large.
             cairo_rectangle(cr, 30, 8, 61, 17);
             cairo_rectangle(cr, 120, 0, 40, 40);
             cairo_clip(cr);
             cairo_scale(cr, 2, 2);
         },
         0, 0, 0, 1, Expect::Ours},
        {"clipped between pixels away from the ink", "Typing", Font::systemFont(12),
         [](cairo_t* cr) {
             // The edges fall at 0.3, 0.6, 200.55 and 51.3, cutting pixels but staying clear of
             // the letters, which start near x 2 above a baseline of 20.3.
             cairo_rectangle(cr, 0.3, 0.6, 200.25, 50.7);
             cairo_clip(cr);
         },
         0, 0, 0, 1, Expect::Ours},
        {"clipped between pixels through the ink", "Typing", Font::systemFont(12),
         [](cairo_t* cr) {
             // The edge at 16.5 half covers pixel row 16, a little above the baseline and so
             // inside the letters.
             cairo_rectangle(cr, 0, 0, 200, 16.5);
             cairo_clip(cr);
         },
         0, 0, 0, 1, Expect::Cairos},
        {"without antialiasing of paths", "Lorem ipsum", Font::systemFont(14),
         [](cairo_t* cr) { cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE); }, 0.3, 0.3, 0.3, 1, Expect::Ours},
        {"oblique and kerned", "AVAVA fjord Tyffi", Font::italicSystemFont(13), none, 0, 0, 0, 1, Expect::Either},
        {"turned", "Typing", Font::systemFont(12), [](cairo_t* cr) { cairo_rotate(cr, 0.1); }, 0, 0, 0, 1,
         Expect::Cairos},
        {"in a group", "Typing", Font::systemFont(12),
         [](cairo_t* cr) {
             cairo_rectangle(cr, 5, 3, 150, 50);
             cairo_clip(cr);
             cairo_push_group(cr);
         },
         0, 0, 0, 1, Expect::Cairos},
    };
    for (const Case& c : cases)
        for (const double x : {2.0, 2.125, 2.25, 2.5, 2.75, 3.0 - 1.0 / 1024, 5.0 / 3}) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(x));
            int drew = 0, runs = 0, unused = 0, unusedRuns = 0;
            const std::string want = drawn(c, x, false, unused, unusedRuns);
            // A glyph's mask is made from its second showing.
            drawn(c, x, true, unused, unusedRuns);
            // Only this pass fills `drew` and `runs`; the earlier passes count into variables that
            // are ignored.
            const std::string got = drawn(c, x, true, drew, runs);
            if (c.expect == Expect::Ours) {
                EXPECT_EQ(drew, runs);
            } else if (c.expect == Expect::Cairos) {
                EXPECT_EQ(drew, 0);
            }
            // Counting unequal bytes keeps a failure report to one number instead of two dumps of
            // binary data.
            size_t differing = 0;
            for (size_t i = 0; i < want.size(); ++i) differing += want[i] != got[i];
            EXPECT_EQ(differing, 0u);
        }
}
