// Draws the insert-page paper backgrounds (ruled, music and squared paper, upright and as
// landscape slides) as one-page PDF files, and a PNG picture of each, into a folder:
//   lumora-paper-templates OUTPUT_DIR
#include <cairo-pdf.h>
#include <cairo.h>

#include <cstdio>
#include <string>

namespace {

enum class Paper { Ruled, Music, Squared };

// The paper's lines in a w x h page (points, y down).
void drawPaper(cairo_t* cr, Paper paper, double w, double h) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_line_width(cr, 0.75);
    const double margin = 48;
    switch (paper) {
    case Paper::Ruled:
        cairo_set_source_rgb(cr, 0.55, 0.7, 0.9);
        // Lines start at y 72 and stop short of 24 points above the lower edge: on an 842-point
        // page the last is at 816, giving 32 lines.
        for (double y = margin + 24; y < h - margin / 2; y += 24) {
            cairo_move_to(cr, 0, y);
            cairo_line_to(cr, w, y);
        }
        // Stroking uses the colour set at that moment and empties the path, so the blue lines are
        // drawn before the red is set.
        cairo_stroke(cr);
        cairo_set_source_rgb(cr, 0.9, 0.45, 0.45);
        cairo_move_to(cr, margin + 24, 0);
        cairo_line_to(cr, margin + 24, h);
        cairo_stroke(cr);
        break;
    case Paper::Music:
        cairo_set_source_rgb(cr, 0.25, 0.25, 0.25);
        // A staff is 28 points high, four gaps of 7, and the next begins 64 below its top. It is
        // drawn if its bottom stays above the lower margin: at height 842 the last one, the
        // twelfth, runs from 752 to 780.
        for (double top = margin; top + 4 * 7 < h - margin; top += 64) {
            for (int line = 0; line < 5; ++line) {
                cairo_move_to(cr, margin, top + line * 7);
                cairo_line_to(cr, w - margin, top + line * 7);
            }
            cairo_move_to(cr, margin, top);
            cairo_line_to(cr, margin, top + 4 * 7);
            cairo_move_to(cr, w - margin, top);
            cairo_line_to(cr, w - margin, top + 4 * 7);
        }
        cairo_stroke(cr);
        break;
    case Paper::Squared:
        cairo_set_source_rgb(cr, 0.6, 0.75, 0.9);
        // Starting at 18 and stopping before the edge leaves the page border undrawn; a width of
        // 595 gives 33 lines, the last at 594.
        for (double x = 18; x < w; x += 18) {
            cairo_move_to(cr, x, 0);
            cairo_line_to(cr, x, h);
        }
        for (double y = 18; y < h; y += 18) {
            cairo_move_to(cr, 0, y);
            cairo_line_to(cr, w, y);
        }
        cairo_stroke(cr);
        break;
    }
}

bool writePDF(const std::string& path, Paper paper, double w, double h) {
    cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), w, h);
    cairo_t* cr = cairo_create(surface);
    drawPaper(cr, paper, w, h);
    cairo_show_page(cr);
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    const bool ok = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return ok;
}

bool writePNG(const std::string& path, Paper paper, double w, double h) {
    // The longer side becomes 200 pixels: 595 x 842 gives a scale of about 0.2375 and a picture of
    // 141 x 200 after rounding.
    const double scale = 200.0 / (w > h ? w : h);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(w * scale + 0.5),
                                                          static_cast<int>(h * scale + 0.5));
    cairo_t* cr = cairo_create(surface);
    // With the scale in the context, drawPaper works in page points for the picture as for the
    // PDF.
    cairo_scale(cr, scale, scale);
    drawPaper(cr, paper, w, h);
    cairo_destroy(cr);
    const bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    struct Sheet {
        const char* name;
        Paper paper;
    } sheets[] = {{"ruled-paper", Paper::Ruled}, {"musical-paper", Paper::Music}, {"squared-paper", Paper::Squared}};
    for (const Sheet& sheet : sheets) {
        for (bool landscape : {false, true}) {
            // Upright and landscape A4, in points.
            const double w = landscape ? 842 : 595, h = landscape ? 595 : 842;
            const std::string base = dir + "/" + sheet.name + (landscape ? "-landscape-w" : "-w");
            // The first failure ends the run; files written before it stay in the folder, and a
            // failed PDF skips its picture.
            if (!writePDF(base + ".pdf", sheet.paper, w, h) || !writePNG(base + ".png", sheet.paper, w, h)) {
                std::fprintf(stderr, "cannot write %s\n", base.c_str());
                return 1;
            }
        }
    }
    return 0;
}
