/*
 * Draws the pictures that need more than one ink or their own proportions, straight onto a bitmap
 * context with y growing downward. A name is looked up first in a table of small drawing
 * functions, then among the row icons, and last among the covers and bar glyphs, where an unknown
 * name ends as null. Each successful lookup makes a new bitmap, hands it to one drawing routine
 * and returns it as an image, so nothing is cached. The shared routines work in fractions of the
 * size they are given, while most table entries use fixed points that fit their own size. The name
 * list is put together from the same tables plus four covers written out by hand.
 */
#include "components/glyphs/ZELDrawnPictures.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "components/glyphs/ZELGlyphPath.h"
#include "platform/graphics/Context.h"
#include "platform/graphics/Image.h"

// The pictures that are not line glyphs: the library's covers, bar glyphs and row icons, the
// bars' grabber and group mark, the page grid's delete badge, the export chooser's pages.
namespace {

using graphics::Color;
using graphics::Context;
using graphics::Rect;

// Leaves the outline as the current path, for the caller to fill, and drops whatever path was
// there before. It starts just right of the top left corner and runs clockwise; each arc call
// names the corner to round and then the next corner, toward which the edge goes on. The radius
// should be no more than half the shorter side, or neighbouring arcs run into each other.
void roundedRect(Context& c, Rect r, float radius) {
    c.beginPath();
    c.moveToPoint(r.minX() + radius, r.minY());
    c.addArcToPoint(r.maxX(), r.minY(), r.maxX(), r.maxY(), radius);
    c.addArcToPoint(r.maxX(), r.maxY(), r.minX(), r.maxY(), radius);
    c.addArcToPoint(r.minX(), r.maxY(), r.minX(), r.minY(), radius);
    c.addArcToPoint(r.minX(), r.minY(), r.maxX(), r.minY(), radius);
    c.closePath();
}

// Paints from back to front, and later shapes hide parts of earlier ones. At 158 x 205 the tab
// starts at y 24.6, the back at 41 and the front at 61.5, so a strip of the darker blue stays
// visible above the front. Also used at 30 x 30 for the row icons.
void drawFolder(Context& c, float w, float h) {
    const Color back = Color::rgb(0.36f, 0.58f, 0.85f), front = Color::rgb(0.49f, 0.70f, 0.93f);
    c.setFillColor(Color::gray(0.97f));  // a card, so the cover's shadow falls around it
    c.fillRect(Rect(0, 0, w, h));
    c.setFillColor(back);
    // The tab reaches down to 0.32 of the height, well below the back's top edge at 0.2, so that
    // its rounded lower corners disappear behind the back.
    roundedRect(c, Rect(w * 0.05f, h * 0.12f, w * 0.4f, h * 0.2f), w * 0.04f);
    c.fillPath();
    roundedRect(c, Rect(w * 0.05f, h * 0.2f, w * 0.9f, h * 0.7f), w * 0.05f);
    c.fillPath();
    c.setFillColor(front);
    // Ends at 0.9 of the height, as the back does, so both share one bottom edge; a change to one
    // height must keep the sums 0.2 + 0.7 and 0.3 + 0.6 equal.
    roundedRect(c, Rect(w * 0.05f, h * 0.3f, w * 0.9f, h * 0.6f), w * 0.05f);
    c.fillPath();
}

void drawDocument(Context& c, float w, float h, bool cloud) {
    // Taken from the width and used on both axes, so the corner is cut at 45 degrees whatever the
    // page's proportions: 39.5 points each way at a width of 158.
    const float fold = w * 0.25f;
    // Called again before each painting call, so the stroke does not depend on the fill leaving
    // its path behind.
    auto outline = [&] {
        c.beginPath();
        c.moveToPoint(w * 0.08f, h * 0.04f);
        c.addLineToPoint(w * 0.92f - fold, h * 0.04f);
        c.addLineToPoint(w * 0.92f, h * 0.04f + fold);
        c.addLineToPoint(w * 0.92f, h * 0.96f);
        c.addLineToPoint(w * 0.08f, h * 0.96f);
        c.closePath();
    };
    c.setFillColor(Color::white());
    outline();
    c.fillPath();
    c.setStrokeColor(Color::gray(0.6f));
    // The lower bound keeps the edge visible on small icons: a width of 158 gives about 2 points,
    // while 30 would give 0.375 and is raised to 1.
    c.setLineWidth(std::max(1.0f, w / 80));
    outline();
    c.strokePath();
    c.setFillColor(Color::rgb(0.8f, 0.13f, 0.13f));
    c.fillRect(Rect(w * 0.2f, h * 0.55f, w * 0.6f, h * 0.16f));
    if (cloud) {
        c.setFillColor(Color::rgb(0.35f, 0.6f, 0.95f));
        // Both ellipses and the rectangle end at 0.40 of the height, which gives the cloud a flat
        // base and keeps it clear of the red band that starts at 0.55.
        c.fillEllipseInRect(Rect(w * 0.25f, h * 0.22f, w * 0.3f, h * 0.18f));
        c.fillEllipseInRect(Rect(w * 0.4f, h * 0.16f, w * 0.3f, h * 0.24f));
        c.fillRect(Rect(w * 0.33f, h * 0.3f, w * 0.3f, h * 0.1f));
    }
}

// A line stroked through three points, given as x, y pairs.
void strokeThrough(Context& c, Color color, float width, const float (&xy)[6]) {
    c.setStrokeColor(color);
    c.setLineWidth(width);
    c.beginPath();
    // The path is left open, so three points give two segments and no third side.
    c.moveToPoint(xy[0], xy[1]);
    c.addLineToPoint(xy[2], xy[3]);
    c.addLineToPoint(xy[4], xy[5]);
    c.strokePath();
}

void drawCheckmark(Context& c, float w, float h) {
    c.setFillColor(Color::rgb(0.1f, 0.45f, 0.95f));
    c.fillEllipseInRect(Rect(w * 0.1f, h * 0.1f, w * 0.8f, h * 0.8f));
    strokeThrough(c, Color::white(), w * 0.09f, {w * 0.3f, h * 0.5f, w * 0.45f, h * 0.65f, w * 0.7f, h * 0.35f});
}

// The bar's white glyphs in a 34-point square.
void drawGlyph(Context& c, const std::string& name, float s) {
    // Most branches just add to the one path begun here, and the stroke at the end paints it in
    // white. The two folder arrows fill their own shape and return early. A name without a branch
    // paints nothing, so drawLibrary checks names before calling.
    c.setStrokeColor(Color::white());
    c.setFillColor(Color::white());
    c.setLineWidth(s * 0.07f);
    c.beginPath();
    const float a = s * 0.25f, b = s * 0.75f, m = s * 0.5f;
    if (name == "go-back") {
        c.moveToPoint(s * 0.6f, a);
        c.addLineToPoint(s * 0.35f, m);
        c.addLineToPoint(s * 0.6f, b);
    } else if (name == "plus") {
        c.moveToPoint(m, a);
        c.addLineToPoint(m, b);
        c.moveToPoint(a, m);
        c.addLineToPoint(b, m);
    } else if (name == "delete") {
        c.addRect(Rect(s * 0.3f, s * 0.32f, s * 0.4f, s * 0.45f));
        // The lid is a separate line that sticks out 0.05 of the square beyond the can on either
        // side.
        c.moveToPoint(a, s * 0.28f);
        c.addLineToPoint(b, s * 0.28f);
    } else if (name == "duplicate") {
        c.addRect(Rect(s * 0.25f, s * 0.25f, s * 0.35f, s * 0.4f));
        // Shifted right and down from the first sheet. Both are outlines without a fill, so the
        // edges of the rear sheet show through the front one.
        c.addRect(Rect(s * 0.4f, s * 0.37f, s * 0.35f, s * 0.4f));
    } else if (name == "email") {
        c.addRect(Rect(a, s * 0.32f, s * 0.5f, s * 0.36f));
        c.moveToPoint(a, s * 0.32f);
        c.addLineToPoint(m, s * 0.52f);
        c.addLineToPoint(b, s * 0.32f);
    } else if (name == "action") {
        c.addRect(Rect(a, s * 0.4f, s * 0.5f, s * 0.35f));
        // The shaft starts inside the box, whose top edge is at 0.4, and leaves through it to 0.2,
        // so the arrow reads as pointing out of the box.
        c.moveToPoint(m, s * 0.55f);
        c.addLineToPoint(m, s * 0.2f);
        c.moveToPoint(s * 0.4f, s * 0.3f);
        c.addLineToPoint(m, s * 0.2f);
        c.addLineToPoint(s * 0.6f, s * 0.3f);
    } else if (name == "upload") {
        c.moveToPoint(m, b);
        c.addLineToPoint(m, a);
        c.moveToPoint(s * 0.35f, s * 0.4f);
        c.addLineToPoint(m, a);
        c.addLineToPoint(s * 0.65f, s * 0.4f);
        c.moveToPoint(a, b);
        c.addLineToPoint(b, b);
    } else if (name == "folder2move") {
        c.addRect(Rect(a, s * 0.35f, s * 0.5f, s * 0.38f));
        c.moveToPoint(s * 0.38f, s * 0.54f);
        c.addLineToPoint(s * 0.62f, s * 0.54f);
        c.moveToPoint(s * 0.54f, s * 0.46f);
        c.addLineToPoint(s * 0.62f, s * 0.54f);
        c.addLineToPoint(s * 0.54f, s * 0.62f);
    } else if (name == "info") {
        c.addEllipseInRect(Rect(a, a, s * 0.5f, s * 0.5f));
        c.moveToPoint(m, s * 0.45f);
        c.addLineToPoint(m, s * 0.65f);
        // The dot of the i is a line of only 0.02 of the square, much shorter than the stroke's
        // 0.07 width, so the width is what makes it visible.
        c.moveToPoint(m, s * 0.35f);
        c.addLineToPoint(m, s * 0.37f);
    } else if (name == "setting") {
        c.addEllipseInRect(Rect(s * 0.3f, s * 0.3f, s * 0.4f, s * 0.4f));
        // Eight teeth, 45 degrees apart, from the circle's own radius of 0.2 out to 0.28. For i =
        // 2 the angle is 90 degrees and the tooth points straight down, from (0.5, 0.7) to (0.5,
        // 0.78).
        for (int i = 0; i < 8; ++i) {
            const float angle = static_cast<float>(i * M_PI / 4);
            c.moveToPoint(m + std::cos(angle) * s * 0.2f, m + std::sin(angle) * s * 0.2f);
            c.addLineToPoint(m + std::cos(angle) * s * 0.28f, m + std::sin(angle) * s * 0.28f);
        }
    } else if (name == "folder-open" || name == "folder-close") {
        // The picker's arrow, grey on its white rows: pointing down when open, right when closed.
        c.setFillColor(Color::gray(0.4f));
        if (name == "folder-open") {
            c.moveToPoint(s * 0.25f, s * 0.35f);
            c.addLineToPoint(s * 0.75f, s * 0.35f);
            c.addLineToPoint(m, s * 0.7f);
        } else {
            c.moveToPoint(s * 0.35f, s * 0.25f);
            c.addLineToPoint(s * 0.7f, m);
            c.addLineToPoint(s * 0.35f, s * 0.75f);
        }
        c.closePath();
        c.fillPath();
        // Skips the stroke below, which would otherwise be applied in white to an arrow meant to
        // be plain grey.
        return;
    } else {
        return;
    }
    c.strokePath();
}

// A round green badge with a white plus in the lower right corner of an s-point square.
void drawPlusBadge(Context& c, float s) {
    // Drawn after the base picture so that it covers that picture's corner. The disc spans 0.5 to
    // 0.96, which puts its centre at 0.73, and the arms of the plus reach 0.13 to either side of
    // that.
    c.setFillColor(Color::rgb(0.2f, 0.65f, 0.3f));
    c.fillEllipseInRect(Rect(s * 0.5f, s * 0.5f, s * 0.46f, s * 0.46f));
    c.setStrokeColor(Color::white());
    c.setLineWidth(s * 0.07f);
    c.beginPath();
    c.moveToPoint(s * 0.73f, s * 0.6f);
    c.addLineToPoint(s * 0.73f, s * 0.86f);
    c.moveToPoint(s * 0.6f, s * 0.73f);
    c.addLineToPoint(s * 0.86f, s * 0.73f);
    c.strokePath();
}

// A screen on a stand: files from a computer.
void drawComputer(Context& c, float s) {
    c.setFillColor(Color::gray(0.3f));
    roundedRect(c, Rect(s * 0.08f, s * 0.15f, s * 0.84f, s * 0.55f), s * 0.05f);
    c.fillPath();
    c.setFillColor(Color::rgb(0.55f, 0.78f, 0.98f));
    // Inset by 0.06 from the dark case on all four sides, which leaves an even frame. The stand
    // below starts at 0.7, exactly where the case ends.
    c.fillRect(Rect(s * 0.14f, s * 0.21f, s * 0.72f, s * 0.43f));
    c.setFillColor(Color::gray(0.3f));
    c.fillRect(Rect(s * 0.45f, s * 0.7f, s * 0.1f, s * 0.12f));
    c.fillRect(Rect(s * 0.3f, s * 0.82f, s * 0.4f, s * 0.06f));
}

// A globe: a circle with a meridian and two parallels.
void drawGlobe(Context& c, float s) {
    const Rect ball(s * 0.1f, s * 0.1f, s * 0.8f, s * 0.8f);
    c.setFillColor(Color::rgb(0.25f, 0.55f, 0.9f));
    c.fillEllipseInRect(ball);
    c.setStrokeColor(Color::white());
    c.setLineWidth(s * 0.05f);
    c.beginPath();
    c.addEllipseInRect(Rect(s * 0.32f, s * 0.1f, s * 0.36f, s * 0.8f));
    c.moveToPoint(s * 0.1f, s * 0.5f);
    c.addLineToPoint(s * 0.9f, s * 0.5f);
    // The parallels lie 0.2 from the centre of a ball of radius 0.4, where the rim is about 0.346
    // to either side, at 0.154 and 0.846. Ending at 0.17 and 0.83 keeps them just inside it.
    c.moveToPoint(s * 0.17f, s * 0.3f);
    c.addLineToPoint(s * 0.83f, s * 0.3f);
    c.moveToPoint(s * 0.17f, s * 0.7f);
    c.addLineToPoint(s * 0.83f, s * 0.7f);
    c.strokePath();
}

// A cloud in the service's colour with its initial in white.
void drawService(Context& c, float s, Color color, const char* initial) {
    c.setFillColor(color);
    c.fillEllipseInRect(Rect(s * 0.06f, s * 0.4f, s * 0.36f, s * 0.36f));
    c.fillEllipseInRect(Rect(s * 0.24f, s * 0.2f, s * 0.46f, s * 0.46f));
    c.fillEllipseInRect(Rect(s * 0.56f, s * 0.38f, s * 0.38f, s * 0.38f));
    // Fills the gap between the outer puffs. It ends at 0.76, as they do, which makes the base
    // flat; the middle puff ends higher, at 0.66, and would leave a hole without it.
    c.fillRect(Rect(s * 0.24f, s * 0.5f, s * 0.52f, s * 0.26f));
    c.setFillColor(Color::white());
    // The box is as wide as the icon, so centring the text in it centres the initial in the icon,
    // not in the slightly uneven cloud.
    c.drawString(initial, Rect(0, s * 0.33f, s, s * 0.4f), graphics::Font::boldSystemFont(s * 0.32f),
                 graphics::TextAlignment::Center);
}

// Serves both as the gate of drawRowIcon and as its share of the name list. A name added here
// without a branch there would get the final else, the dark blue cloud with a B.
const char* const kRowIcons[] = {"pdf_icon",     "zip_icon",    "folder_icon",  "back_icon",
                                 "new_pdf_icon", "folder_add",  "itunes_icon",  "browser_icon",
                                 "dropbox_icon", "box_icon",    "google_drive_icon", "sky_drive_icon"};
// The names drawLibrary lets through to drawGlyph. One added here without a branch there would
// give an empty, transparent picture instead of null.
const char* const kBarGlyphs[] = {"go-back", "plus",   "delete",      "duplicate", "email",       "action",
                                  "upload",  "folder2move", "info", "setting",   "folder-open", "folder-close"};

// The row icons of the transfer screens (a document, an archive: a document with a zipper, a
// folder, the Back arrow) and of the source sheet (a new document, a new folder, the computer,
// the browser, the storage services), in a 30-point square. Null for other names.
graphics::ImagePtr drawRowIcon(const std::string& name, float scale) {
    // Tested before a bitmap is made, since drawLibrary tries this function first for whatever
    // name it gets and goes on to its own pictures after a null.
    if (std::find(std::begin(kRowIcons), std::end(kRowIcons), name) == std::end(kRowIcons)) return nullptr;
    const float s = 30;
    auto context = Context::makeBitmap({s, s}, scale, true);
    if (!context) return nullptr;
    Context& c = *context;
    if (name == "pdf_icon" || name == "zip_icon" || name == "new_pdf_icon") {
        drawDocument(c, s, s, false);
        if (name == "zip_icon") {
            c.setFillColor(Color::gray(0.35f));
            // Four small squares step down the page, alternating between two columns like the
            // teeth of a zipper: at 30 points they start at (15, 3), (13.2, 6), (15, 9) and (13.2,
            // 12). The last ends at 0.46, above the red band.
            for (int i = 0; i < 4; ++i)
                c.fillRect(Rect(s * (i % 2 ? 0.44f : 0.5f), s * (0.1f + 0.1f * i), s * 0.06f, s * 0.06f));
        }
        if (name == "new_pdf_icon") drawPlusBadge(c, s);
    } else if (name == "folder_icon" || name == "folder_add") {
        drawFolder(c, s, s);
        if (name == "folder_add") drawPlusBadge(c, s);
    } else if (name == "back_icon") {
        // The same three points as the "go-back" bar glyph, but in blue and with a heavier line,
        // 0.1 of the square instead of 0.07.
        strokeThrough(c, Color::rgb(0.1f, 0.45f, 0.95f), s * 0.1f,
                      {s * 0.6f, s * 0.25f, s * 0.35f, s * 0.5f, s * 0.6f, s * 0.75f});
    } else if (name == "itunes_icon") {
        drawComputer(c, s);
    } else if (name == "browser_icon") {
        drawGlobe(c, s);
    } else if (name == "dropbox_icon") {
        drawService(c, s, Color::rgb(0.1f, 0.4f, 0.9f), "D");
    } else if (name == "google_drive_icon") {
        drawService(c, s, Color::rgb(0.15f, 0.6f, 0.3f), "G");
    } else if (name == "sky_drive_icon") {
        drawService(c, s, Color::rgb(0.35f, 0.65f, 0.95f), "S");
    } else {
        // Only "box_icon" gets here, because the check at the top has turned away names outside
        // kRowIcons and the branches above take the others.
        drawService(c, s, Color::rgb(0.1f, 0.25f, 0.55f), "B");
    }
    return Context::takeImage(std::move(context));
}

// Picks the size first, since the bitmap needs it, and then the drawing, in two chains of tests on
// the name. A new cover needs an entry in both; with just the first it would be turned away as
// unknown.
graphics::ImagePtr drawLibrary(const std::string& name, float scale) {
    if (auto icon = drawRowIcon(name, scale)) return icon;
    struct Kind {
        float w, h;
    };
    // The size of the bar glyphs, and also what an unknown name gets until it is rejected below.
    Kind size{34, 34};
    if (name == "doc_folder") size = {158, 205};
    else if (name == "pdf" || name == "pdf-icloud") size = {158, 205};
    else if (name == "blue_circle_checkmark") size = {40, 40};
    else if (name == "folder-open" || name == "folder-close") size = {20, 20};
    auto context = Context::makeBitmap({size.w, size.h}, scale, true);
    if (!context) return nullptr;
    if (name == "doc_folder") drawFolder(*context, size.w, size.h);
    else if (name == "pdf") drawDocument(*context, size.w, size.h, false);
    else if (name == "pdf-icloud") drawDocument(*context, size.w, size.h, true);
    else if (name == "blue_circle_checkmark") drawCheckmark(*context, size.w, size.h);
    else {
        bool known = false;
        for (const char* g : kBarGlyphs) known = known || name == g;
        // drawGlyph ignores a name it does not know, so without this test a misspelt name would
        // yield a blank picture instead of null.
        if (!known) return nullptr;
        drawGlyph(*context, name, size.w);
    }
    return Context::takeImage(std::move(context));
}

// A page of text: white with a grey edge, a folded corner and grey lines of text.
void drawTextPage(Context& c, Rect r, bool lines) {
    // As in drawDocument, one length serves both axes and the corner folds at 45 degrees. Callers
    // leave a margin around `r` for the shadow: "blank_page" keeps 3 points above the sheet and 4
    // on the other sides.
    const float fold = r.size.width * 0.22f;
    auto outline = [&] {
        c.beginPath();
        c.moveToPoint(r.minX(), r.minY());
        c.addLineToPoint(r.maxX() - fold, r.minY());
        c.addLineToPoint(r.maxX(), r.minY() + fold);
        c.addLineToPoint(r.maxX(), r.maxY());
        c.addLineToPoint(r.minX(), r.maxY());
        c.closePath();
    };
    // Save and restore confine the shadow to the white fill; left on, it would also fall from the
    // grey edge, the fold and the lines of text.
    c.saveGState();
    c.setShadow({0, 1}, 3, Color::gray(0, 0.3f));
    c.setFillColor(Color::white());
    outline();
    c.fillPath();
    c.restoreGState();
    c.setStrokeColor(Color::gray(0.55f));
    c.setLineWidth(1);
    c.setLineJoin(graphics::LineJoin::Round);
    outline();
    // Continues the path of the outline, so the two inner sides of the fold are stroked together
    // with the page's edge.
    c.moveToPoint(r.maxX() - fold, r.minY());
    c.addLineToPoint(r.maxX() - fold, r.minY() + fold);
    c.addLineToPoint(r.maxX(), r.minY() + fold);
    c.strokePath();
    if (!lines) return;
    c.setFillColor(Color::gray(0.72f));
    const float left = r.minX() + r.size.width * 0.14f, width = r.size.width * 0.72f;
    for (int i = 0; i < 8; ++i) {
        const float y = r.minY() + r.size.height * (0.26f + 0.085f * static_cast<float>(i));
        const float w = i % 3 == 2 ? width * 0.6f : width;
        c.fillRect(Rect(left, y, w, r.size.height * 0.025f));
    }
}

// The export chooser's pages: with its notes and markings, with them pressed into the page (a
// lock: they are no longer notes), and the file as it came.
void drawChooserPage(Context& c, float w, float h, const std::string& kind) {
    // The three kinds are stages of one drawing: "chooser-original" stops after the page,
    // "chooser-annotated" after the markings, and "chooser-flattened" goes on to the lock, so the
    // pages match wherever they share content. At 100 x 130 the page is 80 x 117 points at (10,
    // 6.5).
    const Rect page(w * 0.1f, h * 0.05f, w * 0.8f, h * 0.9f);
    const float x = page.minX(), y = page.minY(), pw = page.size.width, ph = page.size.height;
    drawTextPage(c, page, true);
    if (kind == "chooser-original") return;
    c.setFillColor(Color::rgb(1, 0.84f, 0.2f, 0.55f));
    // Lies over the second text line, using drawTextPage's own 0.26 and 0.085, so the two must
    // change together. It spans 0.325 to 0.39 of the page height around a line at 0.345 to 0.37,
    // and its partial alpha lets the grey show through.
    c.fillRect(Rect(x + pw * 0.11f, y + ph * (0.26f + 0.085f) - ph * 0.02f, pw * 0.78f, ph * 0.065f));
    c.setStrokeColor(Color::rgb(0.88f, 0.2f, 0.2f));
    c.setLineWidth(2);
    c.strokeEllipseInRect(Rect(x + pw * 0.25f, y + ph * 0.52f, pw * 0.6f, ph * 0.16f));
    // The page width sets both sides, which keeps the note square, 16 x 16 points on the 80-point
    // page.
    const Rect note(x + pw * 0.68f, y + ph * 0.04f, pw * 0.2f, pw * 0.2f);
    c.setFillColor(Color::rgb(1, 0.93f, 0.55f));
    c.fillRect(note);
    c.setStrokeColor(Color::gray(0.45f));
    c.setLineWidth(1);
    c.strokeRect(note);
    if (kind != "chooser-flattened") return;
    // A padlock at the lower right.
    const float s = pw * 0.3f, lx = page.maxX() - s * 0.9f, ly = page.maxY() - s * 1.1f;
    c.setFillColor(Color::gray(0.27f));
    roundedRect(c, Rect(lx, ly + s * 0.45f, s, s * 0.6f), s * 0.08f);
    c.fillPath();
    c.setStrokeColor(Color::gray(0.27f));
    c.setLineWidth(s * 0.12f);
    c.beginPath();
    // The shackle starts and ends on the top edge of the body, at 0.45, so no gap shows. Two
    // mirrored curves meet at the top in the middle, between legs at 0.22 and 0.78.
    c.moveToPoint(lx + s * 0.22f, ly + s * 0.45f);
    c.addLineToPoint(lx + s * 0.22f, ly + s * 0.28f);
    c.addQuadCurveToPoint(lx + s * 0.22f, ly, lx + s * 0.5f, ly);
    c.addQuadCurveToPoint(lx + s * 0.78f, ly, lx + s * 0.78f, ly + s * 0.28f);
    c.addLineToPoint(lx + s * 0.78f, ly + s * 0.45f);
    c.strokePath();
}

struct Picture {
    const char* name;
    float w, h;
    // A plain function pointer, so the table takes lambdas without captures. That is why each
    // chooser entry spells out its own kind as a literal.
    void (*draw)(Context&, float w, float h);
};

// Searched before the row icons and covers, so a name here takes precedence over theirs. Path
// strings in these entries are in the picture's own points, with no 24-unit grid: the grabber's
// tab runs to x = 15 and y = 72, its full size. Changing a size therefore means redrawing such a
// path.
const Picture kPictures[] = {
    // The mark beside a grouped button of the right tool bar: a triangle pointing at the strip.
    {"indicator_toolbar", 7, 10,
     [](Context& c, float, float) { ZELGlyphPath::fill(c, "M6.5 1 L6.5 9 L1 5 Z", Color::gray(0.45f)); }},
    // The tab the side bars slide by, rounded toward the screen's edge, with a grip.
    {"grabber_vertical", 15, 72,
     [](Context& c, float, float) {
         const char* tab = "M15 0 L5 0 Q0 0 0 5 L0 67 Q0 72 5 72 L15 72 Z";
         // The float divisor matters: 236 / 255 in integers would be 0, which is black.
         ZELGlyphPath::fill(c, tab, Color::gray(236 / 255.0f));
         ZELGlyphPath::stroke(c, "M15 0.5 L5 0.5 Q0.5 0.5 0.5 5 L0.5 67 Q0.5 71.5 5 71.5 L15 71.5", Color::gray(0.7f), 1);
         ZELGlyphPath::stroke(c, "M6 27 L6 45 M9.5 27 L9.5 45", Color::gray(0.5f), 1.5f);
     }},
    // The page grid's delete badge: a white cross on a dark round badge.
    {"page_close", 30, 30,
     [](Context& c, float, float) {
         ZELGlyphPath::fill(c, "O 15 15 12", Color::gray(0.2f, 0.9f));
         ZELGlyphPath::stroke(c, "O 15 15 12", Color::white(), 2);
         ZELGlyphPath::stroke(c, "M10.5 10.5 L19.5 19.5 M19.5 10.5 L10.5 19.5", Color::white(), 2.5f);
     }},
    // The rule between an annotation's text and its comments, stretched to the row.
    {"Left-LineSeparator", 40, 2,
     [](Context& c, float w, float) {
         c.setFillColor(Color::gray(0.8f));
         // One point of rule in a picture 2 points high, with half a point clear above and below.
         c.fillRect(Rect(0, 0.5f, w, 1));
     }},
    // The zoom-in pad's margin marker: a blue tab with a two-way arrow, pointing down the margin.
    {"slider-handle", 50, 40,
     [](Context& c, float, float) {
         // The tab spans 13 to 37, centred in the width of 50, and tapers to its tip at (25, 36).
         ZELGlyphPath::fill(c, "M16 4 L34 4 Q37 4 37 7 L37 27 Q37 30 34 30 L29 30 L25 36 L21 30 L16 30 Q13 30 13 27 "
                               "L13 7 Q13 4 16 4 Z", Color::rgb(0, 0.5f, 1));
         ZELGlyphPath::stroke(c, "M18.5 17 L31.5 17 M21.5 14 L18.5 17 L21.5 20 M28.5 14 L31.5 17 L28.5 20",
                              Color::white(), 1.8f);
     }},
    // The search results' page: a blank sheet the page number sits on.
    {"blank_page", 60, 80, [](Context& c, float w, float h) { drawTextPage(c, Rect(4, 3, w - 8, h - 7), false); }},
    // The signature pad's colour button: a wheel of three colours.
    {"lineColorPicker", 28, 28,
     [](Context& c, float, float) {
         const Color colors[] = {Color::rgb(0.9f, 0.2f, 0.2f), Color::rgb(0.2f, 0.7f, 0.3f), Color::rgb(0.2f, 0.45f, 0.95f)};
         for (int i = 0; i < 3; ++i) {
             // Each sector covers 120 degrees, and the first starts at -90, the top of the wheel:
             // -90 to 30, 30 to 150, 150 to 270.
             const float a0 = static_cast<float>(-M_PI / 2 + i * 2 * M_PI / 3), a1 = a0 + static_cast<float>(2 * M_PI / 3);
             c.beginPath();
             // Starting at the centre makes the shape a wedge; the arc alone, once closed, would
             // give just the piece between the rim and a chord.
             c.moveToPoint(14, 14);
             c.addArc(14, 14, 10, a0, a1, false);
             c.closePath();
             c.setFillColor(colors[i]);
             c.fillPath();
         }
         // Drawn last, so the white ring covers the outer edges of the sectors.
         ZELGlyphPath::stroke(c, "O 14 14 10", Color::white(), 1.7f);
     }},
    {"chooser-annotated", 100, 130, [](Context& c, float w, float h) { drawChooserPage(c, w, h, "chooser-annotated"); }},
    {"chooser-flattened", 100, 130, [](Context& c, float w, float h) { drawChooserPage(c, w, h, "chooser-flattened"); }},
    {"chooser-original", 100, 130, [](Context& c, float w, float h) { drawChooserPage(c, w, h, "chooser-original"); }},
};

}  // namespace

graphics::ImagePtr ZELDrawPicture(const std::string& name, float scale) {
    for (const Picture& p : kPictures) {
        // Once a name has matched, the result is final: if its bitmap cannot be made the answer is
        // null, and the library pictures are not tried.
        if (name != p.name) continue;
        auto context = Context::makeBitmap({p.w, p.h}, scale, true);
        if (!context) return nullptr;
        p.draw(*context, p.w, p.h);
        return Context::takeImage(std::move(context));
    }
    return drawLibrary(name, scale);
}

std::vector<std::string> ZELDrawnPictureNames() {
    // These four are tested by literal in drawLibrary and stand in no table, so a new cover there
    // has to be added here by hand. The other names come from the tables that the lookups use.
    std::vector<std::string> names = {"doc_folder", "pdf", "pdf-icloud", "blue_circle_checkmark"};
    names.insert(names.end(), std::begin(kRowIcons), std::end(kRowIcons));
    names.insert(names.end(), std::begin(kBarGlyphs), std::end(kBarGlyphs));
    for (const Picture& p : kPictures) names.push_back(p.name);
    return names;
}
