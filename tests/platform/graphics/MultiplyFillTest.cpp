/*
 * Fills paths with the multiply operator through multiplyFill and through cairo, and requires
 * identical bytes. filled() renders one case on a new bitmap, falling back to cairo when
 * multiplyFill returns false, and the first test runs each case both directly and inside a group.
 * The second test checks that an unsuitable operator or target is declined with the path left in
 * place. The last makes the same comparison through Context, for an opaque and a translucent
 * colour.
 */
#include "platform/graphics/MultiplyFill.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "platform/graphics/Context.h"

#include "SurfaceBytes.h"

namespace {

constexpr int kWidth = 72, kHeight = 56;

// Opaque paper with translucent and clear stripes over it (or no paper): destination alphas of
// 0, partial and 255 side by side.
void paintBackground(cairo_t* cr, bool paper) {
    cairo_save(cr);
    if (paper) {
        cairo_set_source_rgb(cr, 1, 0.97, 0.9);
        cairo_paint(cr);
    }
    for (int x = 0; x < kWidth; x += 6) {
        cairo_rectangle(cr, x, 0, 3, kHeight);
        // x is a multiple of 6, so x % 18 is 0, 6 or 12 and the alphas cycle through 0.25, 0.5 and
        // 0.75. Without paper these stay in the bitmap as partial alphas.
        cairo_set_source_rgba(cr, 0.1 + x / 200.0, 0.5, 0.8, 0.25 + (x % 18) / 24.0);
        cairo_fill(cr);
    }
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_rectangle(cr, 0, 40, kWidth, 4);
    cairo_fill(cr);
    cairo_restore(cr);
}

void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    // Without a new sub-path, cairo_arc would join the first corner to whatever point the path
    // ended at. The arcs' own joining lines make three of the sides, and closing the path makes
    // the top one.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

struct Case {
    const char* name;
    bool paper;
    std::function<void(cairo_t*)> setUp;  // transform, clip, antialiasing, fill rule
    std::function<void(cairo_t*)> path;
    double red, green, blue;
    bool ours;  // whether our blend applies
};

// The pixels of the case filled by cairo itself, or through multiplyFill (which must then say
// whether it drew); inside a group when asked.
std::string filled(const Case& c, bool ours, bool inGroup, bool& drew) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    paintBackground(cr, c.paper);
    if (inGroup) {
        cairo_rectangle(cr, 5, 3, 60, 50);
        cairo_clip(cr);
        cairo_push_group(cr);
        // A group starts out transparent, so the background is painted again to give the multiply
        // something to blend with.
        paintBackground(cr, c.paper);
    }
    // The transform must be in place before the path is added, since cairo transforms points as
    // they arrive. A clip set here narrows the group's clip further.
    c.setUp(cr);
    c.path(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_MULTIPLY);
    // Callers reuse one variable for several calls, so an earlier result must not carry over.
    drew = false;
    if (ours) drew = graphics::detail::multiplyFill(cr, c.red, c.green, c.blue);
    if (!drew) {
        // The path is kept for cairo when ours did not draw.
        cairo_set_source_rgb(cr, c.red, c.green, c.blue);
        cairo_fill(cr);
    }
    // No path is left in cr, whichever way the fill was done.
    cairo_new_path(cr);
    cairo_surface_destroy(surface);
    return finishedBytes(cr);
}

}  // namespace

TEST(MultiplyFillTest, GivesCairosOwnPixelsOrLeavesTheFillToIt) {
    const auto none = [](cairo_t*) {};
    const auto highlight = [](cairo_t* cr) { roundedRect(cr, 4.3, 6.6, 61.2, 14.4, 2.4); };
    // Both shapes run in the same direction and overlap from (20.25, 10.75) to (42.5, 32.5). The
    // winding rule fills that area, while even-odd leaves it as a hole.
    const auto overlapping = [](cairo_t* cr) {
        roundedRect(cr, 2.5, 2.5, 40, 30, 6);
        cairo_rectangle(cr, 20.25, 10.75, 45, 40);
    };
    const Case cases[] = {
        {"highlight on paper", true, none, highlight, 1, 1, 0, true},
        {"highlight on clear and translucent pixels", false, none, highlight, 1, 0.8, 0.1, true},
        {"whole-pixel rectangle", true, none, [](cairo_t* cr) { cairo_rectangle(cr, 8, 4, 50, 30); }, 0.3, 0.6, 0.9,
         true},
        {"overlapping, winding", true, none, overlapping, 0.9, 0.2, 0.4, true},
        {"overlapping, even-odd", false, [](cairo_t* cr) { cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD); },
         overlapping, 0.9, 0.2, 0.4, true},
        {"scaled and turned", true,
         [](cairo_t* cr) {
             // Points are scaled first, then turned, then moved, the reverse of the order of these
             // calls.
             cairo_translate(cr, 30, -4);
             cairo_rotate(cr, 0.5);
             cairo_scale(cr, 1.3, 0.9);
         },
         highlight, 0.5, 1, 0.5, true},
        {"without antialiasing", false, [](cairo_t* cr) { cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE); }, overlapping,
         1, 0.5, 0, true},
        {"clipped to whole pixels", true,
         [](cairo_t* cr) {
             cairo_rectangle(cr, 10, 0, 30, 20);
             cairo_rectangle(cr, 44, 8, 20, 40);
             cairo_clip(cr);
         },
         overlapping, 0.2, 0.9, 0.9, true},
        {"reaching past the bitmap", true, none, [](cairo_t* cr) { roundedRect(cr, -20.5, -9.5, 130, 40, 8); }, 1, 1,
         0, true},
        {"outside the bitmap", true, none, [](cairo_t* cr) { cairo_rectangle(cr, 100, 10, 20, 20); }, 1, 1, 0, true},
        // Clips that are not whole pixels leave the fill to cairo.
        {"clipped between pixels", true,
         [](cairo_t* cr) {
             // The right edge is at 40.75 and the bottom at 20.7, so three sides of the clip cover
             // pixels only in part.
             cairo_rectangle(cr, 10.5, 0, 30.25, 20.7);
             cairo_clip(cr);
         },
         overlapping, 1, 1, 0, false},
        {"clipped to an ellipse", true,
         [](cairo_t* cr) {
             cairo_arc(cr, 36, 28, 20, 0, 2 * M_PI);
             cairo_clip(cr);
         },
         overlapping, 1, 1, 0, false},
    };
    for (const Case& c : cases)
        for (const bool inGroup : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (inGroup ? ", in a group" : ""));
            bool drew = false;
            const std::string want = filled(c, false, inGroup, drew);
            const std::string got = filled(c, true, inGroup, drew);
            // A true result means the fill was dealt with, not that pixels changed: the rectangle
            // starting at x 100 lies wholly outside the 72-pixel bitmap and still expects it.
            EXPECT_EQ(drew, c.ours);
            size_t differing = 0;
            for (size_t i = 0; i < want.size(); ++i) differing += want[i] != got[i];
            EXPECT_EQ(differing, 0u);
        }
}

// Each check spoils one condition: the operator, the pixel format, the kind of surface or the
// device scale.
TEST(MultiplyFillTest, LeavesOtherOperatorsAndTargetsToCairo) {
    const auto tryFill = [](cairo_surface_t* surface, cairo_operator_t op) {
        cairo_t* cr = cairo_create(surface);
        cairo_set_operator(cr, op);
        cairo_rectangle(cr, 1, 1, 10, 10);
        const bool drew = graphics::detail::multiplyFill(cr, 1, 1, 0);
        // The path is still there.
        const bool kept = cairo_has_current_point(cr);
        cairo_destroy(cr);
        // True if it drew or lost the path, so one EXPECT_FALSE covers both demands.
        return drew || !kept;
    };
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 16, 16);
    EXPECT_FALSE(tryFill(image, CAIRO_OPERATOR_OVER));
    cairo_surface_t* opaque = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 16, 16);
    EXPECT_FALSE(tryFill(opaque, CAIRO_OPERATOR_MULTIPLY));
    cairo_surface_t* recording = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr);
    EXPECT_FALSE(tryFill(recording, CAIRO_OPERATOR_MULTIPLY));
    // This comes last because `image` also serves the operator check above, where its scale must
    // still be 1.
    cairo_surface_set_device_scale(image, 2, 2);
    EXPECT_FALSE(tryFill(image, CAIRO_OPERATOR_MULTIPLY));
    for (auto* surface : {image, opaque, recording}) cairo_surface_destroy(surface);
}

// Through the drawing context: an opaque colour goes to our blend, a translucent one to cairo,
// both with cairo's pixels.
TEST(MultiplyFillTest, ContextFillsMultiplyAsCairoDoes) {
    using namespace graphics;
    Path path;
    path.addRoundedRect({4.3f, 6.6f, 61.2f, 14.4f}, 2.4f);
    for (const float alpha : {1.0f, 0.6f}) {
        SCOPED_TRACE(alpha);
        auto ours = Context::makeBitmap({kWidth, kHeight}, 1, true);
        auto cairos = Context::makeBitmap({kWidth, kHeight}, 1, true);
        ASSERT_TRUE(ours && cairos);
        // Both bitmaps get the same background, blend mode and path, so only the way of filling
        // differs.
        for (auto* context : {ours.get(), cairos.get()}) {
            paintBackground(context->cairoContext(), true);
            context->setBlendMode(BlendMode::Multiply);
            context->addPath(path);
        }
        ours->setAlpha(alpha);
        ours->setFillColor(Color::rgb(1, 0.85f, 0.2f));
        ours->fillPath();
        cairo_t* cr = cairos->cairoContext();
        // Alpha goes into the source colour here, where the other bitmap uses setAlpha. The
        // components are widened from float because 0.85f and 0.85 are slightly different numbers,
        // and the two fills must start from the same colour.
        cairo_set_source_rgba(cr, 1, double(0.85f), double(0.2f), alpha);
        // This bare fill relies on the path and the multiply operator set through the Context
        // above.
        cairo_fill(cr);
        const size_t bytes = size_t(ours->bytesPerRow()) * size_t(ours->pixelHeight());
        EXPECT_EQ(std::memcmp(ours->data(), cairos->data(), bytes), 0);
    }
}
