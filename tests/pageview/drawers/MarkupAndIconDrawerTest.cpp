/*
 * Checks how text markup, sound, sticky note and link annotations are painted. Markup geometry is
 * tested first as bare paths, without a page; the remaining tests build an annotation from a
 * dictionary string, paint it with drawInContext on a fresh page and read the result back. They
 * probe single points in page coordinates, or take the bounding box of all ink in device pixels.
 * Page y grows upward while pixel rows count down from the top, so checks that compare the two
 * flip y against the page height.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "DrawerTestSupport.h"
#include "pageview/drawers/ZELLinkDrawer.h"
#include "pageview/drawers/ZELSoundDrawer.h"
#include "pageview/drawers/ZELStickyNoteDrawer.h"
#include "pageview/drawers/ZELTextMarkUpDrawer.h"

using namespace drawertest;
using graphics::Path;
using graphics::Point;
using graphics::Rect;

namespace {

// Counts the curve elements of a path by adding each comparison as 0 or 1; for a squiggly line
// this is the number of its waves.
int quads(const Path& path) {
    int n = 0;
    for (const auto& e : path.elements()) n += e.type == Path::ElementType::QuadCurveTo;
    return n;
}

// Device pixels painted (not white), as a rectangle of pixel columns and rows.
Rect paintedPixels(const graphics::Context& g) {
    // The box starts inside out, so the first painted pixel sets all four limits at once. The
    // start value only has to exceed the pixel size of the pages used here.
    int x1 = 1 << 20, y1 = 1 << 20, x2 = -1, y2 = -1;
    for (int y = 0; y < g.pixelHeight(); ++y)
        for (int x = 0; x < g.pixelWidth(); ++x)
            if (!isWhite(g.pixel(x, y))) x1 = std::min(x1, x), y1 = std::min(y1, y), x2 = std::max(x2, x), y2 = std::max(y2, y);
    // x2 is still -1 when no pixel was painted, and callers see that as an empty Rect.
    if (x2 < 0) return Rect();
    // Both limits are painted pixels, hence the plus one: columns 3 to 5 are 3 wide.
    return {float(x1), float(y1), float(x2 - x1 + 1), float(y2 - y1 + 1)};
}

}  // namespace

TEST(MarkupDrawerTest, PathsPerTypeAndRotation) {
    // A quadrilateral with bounds (10, 20, 100, 12), written top-left, top-right, bottom-left, bottom-right.
    const ZELTextMarkUpDrawer::Quad q{Point{10, 32}, Point{110, 32}, Point{10, 20}, Point{110, 20}};
    // The highlight keeps the height of the quadrilateral but reaches half a unit past it on the
    // left and right: 10 to 110 becomes 9.5 to 110.5.
    EXPECT_EQ(ZELTextMarkUpDrawer::markupPath(ZELPDFAnnotationTypeHighlight, q, 0).boundingBox(), (Rect{9.5f, 20, 101, 12}));

    struct Line {
        int rotation;
        Point from, to;
    };
    // The underlined edge follows the turn: bottom at 0, right at 90, top at 180, left at 270. A
    // negative turn is not folded into 0 to 360 here, so -90 gives the bottom edge like 0 and not
    // the left edge like 270.
    const Line underlines[] = {{0, {10, 20}, {110, 20}},  {90, {110, 20}, {110, 32}}, {180, {10, 32}, {110, 32}},
                               {270, {10, 20}, {10, 32}}, {-90, {10, 20}, {110, 20}}};
    for (const Line& u : underlines) {
        Path p = ZELTextMarkUpDrawer::markupPath(ZELPDFAnnotationTypeUnderline, q, u.rotation);
        // An underline is just a start point and one line, so the first point of each element
        // gives its two ends.
        ASSERT_EQ(p.elements().size(), 2u);
        EXPECT_EQ(p.elements()[0].points[0], u.from) << u.rotation;
        EXPECT_EQ(p.elements()[1].points[0], u.to) << u.rotation;
    }
    const ZELTextMarkUpDrawer::Quad narrow{Point{0, 10}, Point{7, 10}, Point{0, 0}, Point{7, 0}};
    const ZELTextMarkUpDrawer::Quad wide{Point{0, 10}, Point{20, 10}, Point{0, 0}, Point{20, 0}};
    EXPECT_EQ(quads(ZELTextMarkUpDrawer::markupPath(ZELPDFAnnotationTypeSquiggly, wide, 0)), 5);
    EXPECT_EQ(quads(ZELTextMarkUpDrawer::markupPath(ZELPDFAnnotationTypeSquiggly, narrow, 0)), 1);
    // Unlike the underline, a squiggly line at -90 does run vertically, so the type matters when a
    // turn is negative.
    Path vertical = ZELTextMarkUpDrawer::markupPath(ZELPDFAnnotationTypeSquiggly, wide, -90);
    EXPECT_EQ(vertical.elements()[0].points[0], (Point{0, 0}));  // along the left edge
    EXPECT_EQ(quads(vertical), 3);
    EXPECT_TRUE(ZELTextMarkUpDrawer::markupPath(ZELPDFAnnotationTypeStrikeOut, q, 45).isEmpty());
    EXPECT_TRUE(ZELTextMarkUpDrawer::markupPath(ZELPDFAnnotationTypeStrikeOut, q, -90).isEmpty());
    // At 270 the strike-out is a vertical line through the middle, x = (10 + 110) / 2 = 60, with
    // no width. The two turns above, 45 and -90, give no line at all.
    EXPECT_EQ(ZELTextMarkUpDrawer::markupPath(ZELPDFAnnotationTypeStrikeOut, q, 270).boundingBox(), (Rect{60, 20, 0, 12}));

    // Whole groups only; the hit path is the quadrilaterals, not Rect.
    EXPECT_EQ(ZELTextMarkUpDrawer(annot("<< /Subtype /Highlight /QuadPoints [1 2 3 4 5 6 7] >>")).quads().size(), 0u);
    // Thirteen numbers make one group of eight and five left over, which are dropped. Rect is far
    // larger than the quadrilateral so that a hit path taken from it would show.
    ZELTextMarkUpDrawer two(annot("<< /Subtype /Highlight /Rect [0 0 500 500] /QuadPoints [10 32 110 32 10 20 110 20 0 0 1 1 2] >>"));
    EXPECT_EQ(two.quads().size(), 1u);
    EXPECT_EQ(two.newHitPathRef()->boundingBox(), (Rect{10, 20, 100, 12}));
    EXPECT_TRUE(two.isMarkupDrawer());
}

TEST(MarkupDrawerTest, HighlightMultipliesAndLinesUseWidthOne) {
    auto g = page();
    g->setFillColor(graphics::Color::black());
    // A black block under part of the highlight: yellow multiplied with black stays black, while
    // over white it gives plain yellow.
    g->fillRect({40, 100, 10, 10});
    ZELTextMarkUpDrawer hl(annot("<< /Subtype /Highlight /C [1 1 0] /QuadPoints [20 120 180 120 20 90 180 90] >>"));
    hl.drawInContext(*g);
    EXPECT_LT(at(*g, 45, 105).red, 8 / 255.0f);
    graphics::RGBA yellow = at(*g, 100, 105);
    EXPECT_NEAR(yellow.red, 1, 8 / 255.0f);
    EXPECT_NEAR(yellow.blue, 0, 8 / 255.0f);

    auto u = page();
    ZELTextMarkUpDrawer underline(annot("<< /Subtype /Underline /C [0 0 0] /BS << /W 9 >> /QuadPoints [20 120 180 120 20 90 180 90] >>"));
    underline.drawInContext(*u);
    EXPECT_FALSE(isWhite(at(*u, 100, 90)));
    // The line lies along y = 90. At the annotation's width of 9 it would reach 94.5 and cover
    // this point; at width 1 it ends at 90.5.
    EXPECT_TRUE(isWhite(at(*u, 100, 91.5f)));
}

TEST(IconDrawerTest, IconsKeepTheirScreenSize) {
    // The speaker is 24 points at scale 2: 48 device pixels whatever the zoom, 48 page units when zoomed out.
    for (float zoom : {1.0f, 2.0f, 4.0f, 0.5f}) {
        auto g = page(200, 200, zoom);
        ZELSoundDrawer sound(annot("<< /Subtype /Sound /Rect [90 90 110 110] >>"));
        sound.drawInContext(*g);
        Rect painted = paintedPixels(*g);
        // The speaker's shapes span 3 to 21.5 of the image's 24 units across.
        float side = zoom >= 1 ? 48 : 24;
        // At zoom 1 the ink is 48 * 18.5 / 24 = 37 pixels wide and starts at 100 - 24 + 6 = 82,
        // since the image is centred on the middle of Rect. At zoom 0.5 the side is 48 * 0.5 = 24
        // pixels.
        EXPECT_NEAR(painted.width(), side * 18.5f / 24, 2) << zoom;
        EXPECT_NEAR(painted.minX(), 100 * zoom - side / 2 + side * 3 / 24, 1.5) << zoom;
    }
    // Inside the bounds for the export: Rect less 1 on each side.
    auto g = page(200, 200, 4);
    ZELSoundDrawer inside(annot("<< /Subtype /Sound /Rect [100 100 130 130] >>"));
    inside.setRenderAnnotationInsideBounds(true);
    inside.drawInContext(*g);
    Rect painted = paintedPixels(*g);
    // The limits are page units times the zoom of 4, with one pixel of slack for soft edges. The
    // last check flips y: the inset top at 129 is pixel row (200 - 129) * 4 = 284.
    EXPECT_GE(painted.minX(), 101 * 4 - 1);
    EXPECT_LE(painted.maxX(), 129 * 4 + 1);
    EXPECT_GE(painted.minY(), (200 - 129) * 4 - 1);
}

// NoZoom and NoRotate hang the icon from the upper-left corner of Rect, upright on the page
// whatever its turn; without them it turns with the page about the middle of Rect.
TEST(IconDrawerTest, NoZoomAndNoRotateHangFromTheUpperLeftCornerUpright) {
    struct Placement {
        float dx, dy, width, height;  // the painted box from the anchor's device point
    };
    // Paints the note on a page turned by the given quarters and measures its ink from the
    // upper-left corner of Rect, (60, 110), so that placements from different turns can be
    // compared directly.
    const auto place = [](const char* dict, int quarter) {
        auto g = page(200, 200, 1);
        // The page shown turned clockwise by quarter * 90 degrees about its middle.
        g->translateCTM(100, 100);
        g->rotateCTM(float(-quarter * M_PI / 2));
        g->translateCTM(-100, -100);
        // Must be read after the turn, because it uses the matrix to find where the corner lands.
        // One quarter takes (60, 110) to (110, 140) on the page.
        const Point anchor = g->ctm().apply(Point{60, 110});
        ZELStickyNoteDrawer(annot(dict)).drawInContext(*g);
        const Rect painted = paintedPixels(*g);
        return Placement{painted.minX() - anchor.x, painted.minY() - anchor.y, painted.width(), painted.height()};
    };
    // The annotation flags of PDF: 8 is NoZoom, 16 is NoRotate and 24 is both.
    for (const char* flags : {"8", "16", "24"}) {
        SCOPED_TRACE(flags);
        const std::string dict = std::string("<< /Subtype /Text /Rect [60 80 140 110] /F ") + flags + " >>";
        // The unturned placement serves as the reference for the three turns below.
        const Placement upright = place(dict.c_str(), 0);
        // Right of and below the corner, within the icon's size.
        EXPECT_GE(upright.dx, -4);
        EXPECT_GE(upright.dy, -4);
        EXPECT_LE(upright.dx + upright.width, 60);
        EXPECT_LE(upright.dy + upright.height, 60);
        if (std::string(flags) == "8") continue;  // NoZoom alone turns with the page
        for (int quarter : {1, 2, 3}) {
            const Placement turned = place(dict.c_str(), quarter);
            EXPECT_NEAR(turned.dx, upright.dx, 1.5) << quarter;
            EXPECT_NEAR(turned.dy, upright.dy, 1.5) << quarter;
            EXPECT_NEAR(turned.width, upright.width, 1.5) << quarter;
            EXPECT_NEAR(turned.height, upright.height, 1.5) << quarter;
        }
    }
    // Unflagged: centred on Rect's middle (100, 95) however the page turns.
    for (int quarter : {0, 1}) {
        const Placement centred = place("<< /Subtype /Text /Rect [60 80 140 110] >>", quarter);
        // Finds the middle of Rect relative to the same corner, under the same turn, so it shares
        // its origin with Placement. Unturned it is (40, 15), right and down; after one quarter it
        // is (-15, 40).
        const Point middle = [&] {
            auto g = page(200, 200, 1);
            g->translateCTM(100, 100);
            g->rotateCTM(float(-quarter * M_PI / 2));
            g->translateCTM(-100, -100);
            const Point m = g->ctm().apply(Point{100, 95}), a = g->ctm().apply(Point{60, 110});
            return Point{m.x - a.x, m.y - a.y};
        }();
        EXPECT_NEAR(centred.dx + centred.width / 2, middle.x, 3) << quarter;
        EXPECT_NEAR(centred.dy + centred.height / 2, middle.y, 3) << quarter;
    }
}

TEST(IconDrawerTest, NotesAreTintedAndLinksBoxed) {
    // The end colour adds 0.3 to each component checked, so 0 becomes 0.3 and grey 0.5 becomes
    // 0.8. The start colour is not clamped to 0 to 1: red gives 1.05 and -0.1.
    auto [from, to] = ZELStickyNoteDrawer::gradientColors(graphics::Color::rgb(1, 0, 0));
    EXPECT_NEAR(from.components()[0], 1.05, 1e-5);
    EXPECT_NEAR(from.components()[1], -0.1, 1e-5);
    EXPECT_NEAR(to.components()[2], 0.3, 1e-5);
    auto [greyFrom, greyTo] = ZELStickyNoteDrawer::gradientColors(graphics::Color::gray(0.5f));
    EXPECT_NEAR(greyTo.components()[1], 0.8, 1e-5);
    // This CMYK colour is pure red, so it must give the same start as the RGB red above.
    auto [cmykFrom, cmykTo] = ZELStickyNoteDrawer::gradientColors(graphics::Color::cmyk(0, 1, 1, 0));
    EXPECT_NEAR(cmykFrom.components()[0], 1.05, 1e-5);

    struct Case {
        const char* dict;
        bool redder;  // the note's middle is redder than it is green
    };
    for (Case c : {Case{"<< /Subtype /Text /Rect [90 90 110 110] /C [1 0 0] >>", true},
                   Case{"<< /Subtype /Text /Rect [90 90 110 110] >>", false}}) {
        auto g = page(200, 200, 2);
        ZELStickyNoteDrawer note(annot(c.dict));
        note.drawInContext(*g);
        graphics::RGBA mid = at(*g, 98, 99);  // between the overlay's lines
        EXPECT_GT(mid.red, 0.8f) << c.dict;
        // Without a /C entry the note is yellow, so this one comparison tells the two cases apart.
        EXPECT_EQ(mid.green < 0.7f, c.redder) << c.dict;  // yellow keeps its green
        EXPECT_LT(mid.blue, 0.5f) << c.dict;
    }
    auto g = page(200, 200, 2);
    ZELStickyNoteDrawer keyed(annot("<< /Subtype /Text /Rect [90 90 110 110] /Name /Key >>"));
    EXPECT_EQ(keyed.Name(), "Key");

    struct LinkCase {
        const char* dict;
        bool highlight;
        bool inside, border;
    };
    // A border width of 0 with highlighting off paints nothing. The third link paints its middle
    // even with highlighting off. In the last, eleven numbers make one whole quadrilateral, from
    // 60 to 90, so the middle of Rect stays white.
    const LinkCase links[] = {
        {"<< /Subtype /Link /Rect [50 50 150 150] /Border [0 0 0] >>", true, true, false},
        {"<< /Subtype /Link /Rect [50 50 150 150] /Border [0 0 0] >>", false, false, false},
        {"<< /Subtype /Link /Rect [50 50 150 150] /C [0 0 1] /Border [0 0 2] >>", false, true, true},
        {"<< /Subtype /Link /Rect [50 50 150 150] /QuadPoints [60 90 90 90 60 60 90 60 1 2 3] >>", true, false, false},
    };
    for (const LinkCase& l : links) {
        auto p = page();
        ZELLinkDrawer link(annot(l.dict));
        link.setHilightLinks(l.highlight);
        link.drawInContext(*p);
        EXPECT_EQ(!isWhite(at(*p, 100, 100)), l.inside) << l.dict;
        EXPECT_EQ(at(*p, 50, 100).blue > 0.9f && at(*p, 50, 100).red < 0.1f, l.border) << l.dict;
        Rect painted = paintedPixels(*p);
        // The second link leaves an empty box, which is skipped. Otherwise ink may pass Rect by 1
        // unit, half of the widest border here, as a stroke lies astride its edge.
        if (!painted.isEmpty()) { EXPECT_TRUE(Rect(49, 49, 102, 102).contains(painted)) << l.dict; }
    }
    auto q = page();
    // The last link again, now probed within its quadrilateral and without a call to
    // setHilightLinks.
    ZELLinkDrawer quad(annot(links[3].dict));
    quad.drawInContext(*q);
    EXPECT_FALSE(isWhite(at(*q, 75, 75)));
}

// A layer repaints only the parts a markup gained or lost: each part must hold all the ink its
// quadrilateral paints, for every type and turn; a dash or a comment mark gives no parts.
TEST(MarkupDrawerTest, EachPartHoldsTheInkOfItsQuadrilateral) {
    for (const char* type : {"Highlight", "Underline", "Squiggly", "StrikeOut"})
        for (const int rotation : {0, 90, 180, 270, 45}) {
            SCOPED_TRACE(testing::Message() << type << " " << rotation);
            ZELTextMarkUpDrawer drawer(annot(std::string("<< /Subtype /") + type + " /C [0 0 1] /Rotate " +
                                             std::to_string(rotation) + " /QuadPoints [40 130 163 130 40 90 163 90] >>"));
            std::vector<Rect> parts;
            std::string key;
            // One quadrilateral must give exactly one part, even for a strike-out at 45 degrees,
            // which has no path.
            ASSERT_TRUE(drawer.paintedParts(parts, key));
            ASSERT_EQ(parts.size(), 1u);
            auto g = page(200, 200, 2);
            drawer.drawInContext(*g);
            const Rect part = parts[0];
            for (int y = 0; y < g->pixelHeight(); ++y)
                for (int x = 0; x < g->pixelWidth(); ++x)
                    if (!isWhite(g->pixel(x, y))) {
                        // Converts the pixel's centre to page units at scale 2, flipping y: pixel
                        // (0, 0) on this page of 400 rows is (0.25, 199.75).
                        const Point p{(x + 0.5f) / 2, (g->pixelHeight() - y - 0.5f) / 2};
                        ASSERT_TRUE(part.contains(p)) << p.x << ", " << p.y;
                    }
        }
    std::vector<Rect> parts;
    std::string blue, red;
    ASSERT_TRUE(ZELTextMarkUpDrawer(annot("<< /Subtype /Highlight /C [0 0 1] /QuadPoints [0 9 9 9 0 0 9 0] >>")).paintedParts(parts, blue));
    ASSERT_TRUE(ZELTextMarkUpDrawer(annot("<< /Subtype /Highlight /C [1 0 0] /QuadPoints [0 9 9 9 0 0 9 0] >>")).paintedParts(parts, red));
    // The quadrilaterals are identical, so the key has to carry the colour; otherwise a recoloured
    // markup would look unchanged.
    EXPECT_NE(blue, red);
    // Border style D is dashed, the case that refuses to give parts.
    EXPECT_FALSE(ZELTextMarkUpDrawer(annot("<< /Subtype /Underline /BS << /S /D >> /QuadPoints [0 9 9 9 0 0 9 0] >>")).paintedParts(parts, red));
}
