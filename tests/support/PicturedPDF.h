#pragma once
// A form whose pages share one picture, as forms and letterheads do, for the export tests and
// benchmarks: every page shows the file's one JPEG under its text, with two inks, two filled text
// fields and a caret of another tool. Header only, free of the test framework.
#include <string>
#include <vector>

#include "platform/graphics/Context.h"
#include "platform/graphics/Image.h"
#include "tests/support/PDFObjects.h"

namespace picturedpdf {

// A photo-like picture of `width` × `height` pixels as a JPEG: stripes of many colours, which
// JPEG keeps small and samples do not.
inline std::string photoJPEG(int width, int height) {
    auto photo = graphics::Context::makeBitmap({float(width), float(height)});
    unsigned seed = 5;
    const auto next = [&] { return float((seed = seed * 1103515245u + 12345u) >> 16 & 0xFF) / 255.0f; };
    for (int i = 0; i < width * height / 384; ++i) {
        photo->setFillColor(graphics::Color::rgb(next(), next(), next()));
        photo->fillRect({next() * float(width), next() * float(height), 4 + next() * 60, 4 + next() * 40});
    }
    const std::vector<std::uint8_t> bytes = photo->makeImage()->jpegData(0.8f);
    return std::string(bytes.begin(), bytes.end());
}

// `pages` letter pages of thirty lines of text, each showing `jpeg` (`width` × `height` pixels,
// one object of the file) in the box [72 60 372 260], with two blue inks, two filled text fields
// and a green caret of another tool at [520 700 560 760], drawn by its appearance and not marked
// for print.
inline std::string form(int pages, const std::string& jpeg, int width, int height) {
    std::vector<std::string> objects = {
        "", "",  // the catalog and the page tree, made last
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        pdfobjects::stream("/Type /XObject /Subtype /Image /Width " + std::to_string(width) + " /Height " +
                               std::to_string(height) + " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode",
                           jpeg),
        pdfobjects::stream("/Type /XObject /Subtype /Form /BBox [0 0 40 60]", "0 0.6 0 rg 0 0 m 40 0 l 20 60 l f"),
    };
    std::string kids, fields;
    for (int i = 0; i < pages; ++i) {
        const int pageNumber = int(objects.size()) + 1;
        const std::string page = std::to_string(pageNumber), n = std::to_string(i + 1);
        std::string content = "q 300 0 0 200 72 60 cm /Im Do Q BT /F1 10 Tf 72 740 Td";
        for (int line = 0; line < 30; ++line)
            content += " (Page " + n + " line " + std::to_string(line) + " of the text) Tj 0 -14 Td";
        content += " ET";
        objects.emplace_back();
        objects.push_back(pdfobjects::stream("", content));
        const auto add = [&](const std::string& body) {
            objects.push_back(body.substr(0, body.size() - 2) + " /P " + page + " 0 R >>");
            return std::to_string(objects.size()) + " 0 R ";
        };
        std::string annots;
        for (int ink = 0; ink < 2; ++ink) {
            const std::string y = std::to_string(300 + 80 * ink);
            annots += add("<< /Type /Annot /Subtype /Ink /Rect [380 " + y + " 560 " + std::to_string(370 + 80 * ink) +
                          "] /C [0 0 1] /BS << /W 3 >> /InkList [[390 " + y + " 470 " + std::to_string(360 + 80 * ink) +
                          " 550 " + y + "]] >>");
        }
        for (int field = 0; field < 2; ++field) {
            const std::string ref = add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (field" + n + "_" +
                                        std::to_string(field) + ") /V (Value " + n + ") /Rect [380 " +
                                        std::to_string(200 + 40 * field) + " 560 " + std::to_string(225 + 40 * field) +
                                        "] /DA (/Helv 12 Tf 0 g) >>");
            annots += ref;
            fields += ref;
        }
        annots += add("<< /Type /Annot /Subtype /Caret /Rect [520 700 560 760] /AP << /N 5 0 R >> >>");
        objects[pageNumber - 1] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> "
                                  "/XObject << /Im 4 0 R >> >> /Contents " + std::to_string(pageNumber + 1) +
                                  " 0 R /Annots [" + annots + "] >>";
        kids += page + " 0 R ";
    }
    objects[0] = "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + fields + "] >> >>";
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
    return pdfobjects::assemble(objects);
}

}  // namespace picturedpdf
