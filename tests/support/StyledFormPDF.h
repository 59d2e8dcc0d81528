#pragma once
// A one-page form drawn in its own style, for the export tests: check boxes whose caption is the
// ZapfDingbats cross, a list box with more options than fit scrolled by /TI, and text fields
// with background colours (one a field whose widget is a kid of its own). Every widget has its
// appearance stream; object numbers are fixed so tests can name them.
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "platform/graphics/Color.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"
#include "support/PDFObjects.h"

namespace styledform {

// One field of the form: the widget's rectangle, the objects that hold the field and its
// widgets, and the colours its appearance paints.
struct Field {
    std::string name;
    graphics::Rect rect;
    std::set<int> objects;
    graphics::RGBA background;
    graphics::RGBA ink;  // the mark or the text
};

inline const std::vector<Field>& fields() {
    static const std::vector<Field> table{
        {"crossOn", {72, 700, 20, 20}, {5}, {1, 1, 0.6f, 1}, {0, 0, 1, 1}},
        {"crossOff", {120, 700, 20, 20}, {6}, {1, 1, 0.6f, 1}, {0, 0, 1, 1}},
        {"fruit", {72, 520, 200, 80}, {7}, {0.85f, 0.9f, 1, 1}, {0, 0.5f, 0, 1}},
        {"blue", {72, 400, 300, 30}, {8}, {0.6f, 0.8f, 1, 1}, {1, 0, 0, 1}},
        {"pair", {72, 340, 300, 30}, {9, 13}, {0.9f, 1, 0.9f, 1}, {0, 0, 0, 1}},
    };
    return table;
}

inline std::string pdf() {
    using pdfobjects::stream;
    const std::string form = "/Type /XObject /Subtype /Form ";
    const std::string helv = "/Resources << /Font << /Helv 10 0 R >> >>";
    const std::string box = "1 1 0.6 rg 0 0 20 20 re f 0 0 1 RG 1 w 0.5 0.5 19 19 re S";
    const std::string check = "/FT /Btn /MK << /CA (8) /BG [1 1 0.6] /BC [0 0 1] >> /DA (/ZaDb 0 Tf 0 0 1 rg) "
                              "/AP << /N << /Yes 14 0 R /Off 15 0 R >> >> /P 4 0 R /F 4";
    return pdfobjects::assemble({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm 3 0 R >>",
        "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
        "<< /Fields [5 0 R 6 0 R 7 0 R 8 0 R 9 0 R] /DR << /Font << /Helv 10 0 R /ZaDb 11 0 R >> >> "
        "/DA (/Helv 0 Tf 0 g) >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 12 0 R /Resources << /Font << /F1 10 0 R >> >> "
        "/Annots [5 0 R 6 0 R 7 0 R 8 0 R 13 0 R] >>",
        "<< /Type /Annot /Subtype /Widget /T (crossOn) /Rect [72 700 92 720] /V /Yes /AS /Yes " + check + " >>",
        "<< /Type /Annot /Subtype /Widget /T (crossOff) /Rect [120 700 140 720] /V /Off /AS /Off " + check + " >>",
        "<< /Type /Annot /Subtype /Widget /FT /Ch /T (fruit) /Rect [72 520 272 600] /P 4 0 R /F 4 "
        "/Opt [(Apple) (Banana) (Cherry) (Date) (Elder) (Fig) (Grape) (Kiwi)] /TI 3 /V (Elder) "
        "/DA (/Helv 12 Tf 0 0.5 0 rg) /MK << /BG [0.85 0.9 1] /BC [0 0 0] >> /AP << /N 16 0 R >> >>",
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (blue) /Rect [72 400 372 430] /P 4 0 R /F 4 /V (Hello) "
        "/DA (/Helv 14 Tf 1 0 0 rg) /MK << /BG [0.6 0.8 1] /BC [0 0 0.5] >> /AP << /N 17 0 R >> >>",
        "<< /FT /Tx /T (pair) /V (World) /DA (/Helv 12 Tf 0 g) /Kids [13 0 R] >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>",
        stream("", "BT /F1 18 Tf 72 750 Td (Styled form) Tj ET"),
        "<< /Type /Annot /Subtype /Widget /Parent 9 0 R /Rect [72 340 372 370] /P 4 0 R /F 4 "
        "/MK << /BG [0.9 1 0.9] >> /AP << /N 18 0 R >> >>",
        stream(form + "/BBox [0 0 20 20] /Resources << /Font << /ZaDb 11 0 R >> >>",
               box + " BT /ZaDb 16 Tf 0 0 1 rg 3.5 4 Td (8) Tj ET"),
        stream(form + "/BBox [0 0 20 20]", box),
        stream(form + "/BBox [0 0 200 80] " + helv,
               "0.85 0.9 1 rg 0 0 200 80 re f 0 G 1 w 0.5 0.5 199 79 re S 0.6 0.75 0.9 rg 1 48 198 16 re f "
               "/Tx BMC BT /Helv 12 Tf 0 0.5 0 rg 2 67 Td (Date) Tj 0 -16 Td (Elder) Tj 0 -16 Td (Fig) Tj "
               "0 -16 Td (Grape) Tj 0 -16 Td (Kiwi) Tj ET EMC"),
        stream(form + "/BBox [0 0 300 30] " + helv,
               "0.6 0.8 1 rg 0 0 300 30 re f 0 0 0.5 RG 1 w 0.5 0.5 299 29 re S "
               "/Tx BMC BT /Helv 14 Tf 1 0 0 rg 2 10 Td (Hello) Tj ET EMC"),
        stream(form + "/BBox [0 0 300 30] " + helv,
               "0.9 1 0.9 rg 0 0 300 30 re f /Tx BMC BT /Helv 12 Tf 0 g 2 10 Td (World) Tj ET EMC"),
    });
}

// The objects "N G obj" that `written` holds after the bytes of `source` (its update sections).
inline std::set<int> updatedObjects(const std::string& source, const std::string& written) {
    std::set<int> found;
    if (written.compare(0, source.size(), source) != 0) return {-1};
    const auto digitsBefore = [&](std::size_t end) {
        std::size_t start = end;
        while (start > source.size() && written[start - 1] >= '0' && written[start - 1] <= '9') --start;
        return start;
    };
    for (std::size_t at = written.find(" obj", source.size()); at != std::string::npos; at = written.find(" obj", at + 1)) {
        const std::size_t gen = digitsBefore(at);
        if (gen == at || gen == 0 || written[gen - 1] != ' ') continue;
        const std::size_t start = digitsBefore(gen - 1);
        if (start < gen - 1 && (written[start - 1] == '\n' || written[start - 1] == '\r'))
            found.insert(std::atoi(written.c_str() + start));
    }
    return found;
}

// Pixels of page rectangle `a` in `x` that differ from those of page rectangle `b` (same size)
// in `y`, images at 72 dpi of pages `height` points high; edges left out. -1 when an image is missing.
inline int differingPixels(const graphics::ImagePtr& x, graphics::Rect a, const graphics::ImagePtr& y, graphics::Rect b,
                           float height) {
    if (!x || !y) return -1;
    int count = 0;
    const int dx = int(b.minX() - a.minX()), dy = int(a.maxY() - b.maxY());
    for (int row = int(height - a.maxY()) + 2; row < int(height - a.minY()) - 2; ++row)
        for (int col = int(a.minX()) + 2; col < int(a.maxX()) - 2; ++col) {
            const auto p = x->pixel(col, row), q = y->pixel(col + dx, row + dy);
            if (std::abs(p.red - q.red) + std::abs(p.green - q.green) + std::abs(p.blue - q.blue) > 0.3f) ++count;
        }
    return count;
}

// Pixels of the page rectangle whose colour is within a little of `colour`.
inline int pixelsOfColour(const graphics::ImagePtr& image, graphics::Rect rect, graphics::RGBA colour, float height) {
    if (!image) return -1;
    int count = 0;
    for (int row = int(height - rect.maxY()) + 2; row < int(height - rect.minY()) - 2; ++row)
        for (int col = int(rect.minX()) + 2; col < int(rect.maxX()) - 2; ++col) {
            const auto p = image->pixel(col, row);
            if (std::abs(p.red - colour.red) + std::abs(p.green - colour.green) + std::abs(p.blue - colour.blue) <
                0.12f)
                ++count;
        }
    return count;
}

}  // namespace styledform
