#pragma once
#include <string>
#include <vector>

namespace pdfrenderer {

// The annotation kinds (their /Subtype) the program takes as its own: drawn over a page by its
// annotation drawers or its form, or kept as replies. A page's drawing leaves them out; one of
// any other kind (but a popup) that has an appearance of its own is drawn with the page by it.
inline const std::vector<std::string>& programAnnotationKinds() {
    static const auto& kinds = *new std::vector<std::string>{
        "Square", "Circle", "Highlight", "Underline", "StrikeOut", "Squiggly", "Ink",   "Line",
        "Polygon", "FreeText", "PolyLine", "Text",     "Stamp",    "Sound",   "Link", "Widget"};
    return kinds;
}

}  // namespace pdfrenderer
