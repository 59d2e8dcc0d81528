#pragma once
// A one-page form of button fields whose widgets are kids: the radio group "size" (object 5,
// kids 6 S on, 7 M, 8 L) and the check box "agree" with two widgets (object 9, kids 10 and 11,
// off). Some form generators make each field a widget itself with a zero-size /Rect and copy
// its /V into every kid; both are choices here. An on appearance (12) is a black square 4 to 16
// in the 20-point widget, Off (13) draws nothing.
#include <map>
#include <string>

#include "platform/graphics/Geometry.h"
#include "support/PDFObjects.h"

namespace buttonkids {

// The kids' rectangles by object number.
inline const std::map<int, graphics::Rect>& kids() {
    static const std::map<int, graphics::Rect> table{{6, {72, 600, 20, 20}},  {7, {122, 600, 20, 20}},
                                                     {8, {172, 600, 20, 20}}, {10, {72, 500, 20, 20}},
                                                     {11, {122, 500, 20, 20}}};
    return table;
}

inline std::string pdf(bool fieldIsWidget = true, bool kidsHoldValue = true) {
    const auto rect = [](int object) {
        const graphics::Rect r = kids().at(object);
        return std::to_string(int(r.minX())) + " " + std::to_string(int(r.minY())) + " " +
               std::to_string(int(r.maxX())) + " " + std::to_string(int(r.maxY()));
    };
    const auto kid = [&](int object, int parent, const std::string& value, const std::string& state,
                         const std::string& on) {
        return "<< /Type /Annot /Subtype /Widget /Parent " + std::to_string(parent) + " 0 R /Rect [" + rect(object) +
               "] /P 4 0 R /F 4 " + (kidsHoldValue ? "/V /" + value + " " : std::string()) + "/AS /" + state +
               " /AP << /N << /" + on + " 12 0 R /Off 13 0 R >> >> >>";
    };
    const auto field = [&](const std::string& name, const std::string& flags, const std::string& value,
                           const std::string& kidList) {
        return "<< " + std::string(fieldIsWidget ? "/Type /Annot /Subtype /Widget /Rect [0 0 0 0] /P 4 0 R /F 4 " : "") +
               "/FT /Btn /Ff " + flags + " /T (" + name + ") /V /" + value + " /Kids [" + kidList + "] >>";
    };
    return pdfobjects::assemble({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm 3 0 R >>",
        "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
        "<< /Fields [5 0 R 9 0 R] /DR << /Font << /Helv 15 0 R >> >> /DA (/Helv 12 Tf 0 g) >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 15 0 R >> >> /Contents 14 0 R "
        "/Annots [" + std::string(fieldIsWidget ? "5 0 R 9 0 R " : "") + "6 0 R 7 0 R 8 0 R 10 0 R 11 0 R] >>",
        field("size", "49152", "S", "6 0 R 7 0 R 8 0 R"),
        kid(6, 5, "S", "S", "S"),
        kid(7, 5, "S", "Off", "M"),
        kid(8, 5, "S", "Off", "L"),
        field("agree", "0", "Off", "10 0 R 11 0 R"),
        kid(10, 9, "Off", "Off", "Yes"),
        kid(11, 9, "Off", "Off", "Yes"),
        pdfobjects::stream("/Type /XObject /Subtype /Form /BBox [0 0 20 20]", "0 g 4 4 12 12 re f"),
        pdfobjects::stream("/Type /XObject /Subtype /Form /BBox [0 0 20 20]", ""),
        pdfobjects::stream("", "BT /F1 18 Tf 72 720 Td (Sizes) Tj ET"),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
    });
}

// After M is chosen and the box ticked in its first widget: each widget on or not, each kid's
// /AS, and the value every object holding one holds.
inline const std::map<int, bool>& chosenOn() {
    static const std::map<int, bool> table{{6, false}, {7, true}, {8, false}, {10, true}, {11, true}};
    return table;
}
inline const std::map<int, std::string>& chosenStates() {
    static const std::map<int, std::string> table{{6, "/Off"}, {7, "/M"}, {8, "/Off"}, {10, "/Yes"}, {11, "/Yes"}};
    return table;
}
inline std::string chosenValue(int object) { return object >= 9 ? "/Yes" : "/M"; }

}  // namespace buttonkids
