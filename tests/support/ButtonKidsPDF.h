#pragma once
// A one-page form of button fields whose widgets are kids: the radio group "size" (object 5,
// no-toggle-to-off and no /DV; kids 6 S on, 7 M, 8 L) and the check box "agree" with two
// widgets (object 9, kids 10 and 11, off), with the text field "name" (16, "Max", default
// "Jane") and a push button that resets the form (17). Generators write the fields in several
// shapes (see Shape). An on appearance (12) is a black square 4 to 16 in the 20-point widget,
// Off (13) draws nothing.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/Geometry.h"
#include "support/PDFObjects.h"

namespace buttonkids {

// How the fields and their kids are written.
struct Shape {
    const char* name;
    bool fieldIsWidget = false;    // each field a widget itself, of no size
    bool kidsHoldValue = false;    // each kid a copy of its field's /V
    bool kidsRepeatField = false;  // each kid repeats its field's /T, /FT, /Ff and /V, with no /Parent
    bool boxKidsNamed = false;     // the check box's kids are fields of their own, "a" and "b", without /V
};

inline const std::vector<Shape>& shapes() {
    static const std::vector<Shape> table{
        {"PlainField", false, false, false, false},
        {"PlainFieldKidsWithValue", false, true, false, false},
        {"WidgetField", true, false, false, false},
        {"WidgetFieldKidsWithValue", true, true, false, false},
        {"KidsRepeatTheField", false, false, true, false},
        {"CheckBoxKidsNamed", false, false, false, true},
    };
    return table;
}

inline const Shape& shape(const std::string& name) {
    for (const Shape& s : shapes())
        if (name == s.name) return s;
    return shapes().front();
}

// The kids' rectangles by object number.
inline const std::map<int, graphics::Rect>& kids() {
    static const std::map<int, graphics::Rect> table{{6, {72, 600, 20, 20}},  {7, {122, 600, 20, 20}},
                                                     {8, {172, 600, 20, 20}}, {10, {72, 500, 20, 20}},
                                                     {11, {122, 500, 20, 20}}};
    return table;
}
inline const graphics::Rect kName{72, 400, 200, 30}, kReset{300, 400, 100, 30};

inline std::string pdf(const Shape& shape = shapes()[3]) {
    const auto rect = [](graphics::Rect r) {
        return std::to_string(int(r.minX())) + " " + std::to_string(int(r.minY())) + " " +
               std::to_string(int(r.maxX())) + " " + std::to_string(int(r.maxY()));
    };
    // The field's entries a kid repeats.
    const auto repeated = [](const std::string& name, const std::string& flags) {
        return "/T (" + name + ") /FT /Btn /Ff " + flags + " ";
    };
    const auto kid = [&](int object, int parent, const std::string& field, const std::string& flags,
                         const std::string& value, const std::string& state, const std::string& on) {
        std::string entries;
        if (shape.kidsRepeatField)
            entries = repeated(field, flags) + "/V /" + value + " ";
        else
            entries = "/Parent " + std::to_string(parent) + " 0 R " + (shape.kidsHoldValue ? "/V /" + value + " " : "");
        if (shape.boxKidsNamed && parent == 9) entries += std::string("/T (") + (object == 10 ? "a" : "b") + ") ";
        return "<< /Type /Annot /Subtype /Widget " + entries + "/Rect [" + rect(kids().at(object)) +
               "] /P 4 0 R /F 4 /AS /" + state + " /AP << /N << /" + on + " 12 0 R /Off 13 0 R >> >> >>";
    };
    const auto field = [&](const std::string& name, const std::string& flags, const std::string& value,
                           const std::string& kidList) {
        return "<< " +
               std::string(shape.fieldIsWidget ? "/Type /Annot /Subtype /Widget /Rect [0 0 0 0] /P 4 0 R /F 4 " : "") +
               "/FT /Btn /Ff " + flags + " /T (" + name + ") /V /" + value + " /Kids [" + kidList + "] >>";
    };
    return pdfobjects::assemble({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm 3 0 R >>",
        "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
        "<< /Fields [5 0 R 9 0 R 16 0 R 17 0 R] /DR << /Font << /Helv 15 0 R >> >> /DA (/Helv 12 Tf 0 g) >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 15 0 R >> >> /Contents 14 0 R "
        "/Annots [" + std::string(shape.fieldIsWidget ? "5 0 R 9 0 R " : "") + "6 0 R 7 0 R 8 0 R 10 0 R 11 0 R 16 0 R 17 0 R] >>",
        field("size", "49152", "S", "6 0 R 7 0 R 8 0 R"),
        kid(6, 5, "size", "49152", "S", "S", "S"),
        kid(7, 5, "size", "49152", "S", "Off", "M"),
        kid(8, 5, "size", "49152", "S", "Off", "L"),
        field("agree", "0", "Off", "10 0 R 11 0 R"),
        kid(10, 9, "agree", "0", "Off", "Off", "Yes"),
        kid(11, 9, "agree", "0", "Off", "Off", "Yes"),
        pdfobjects::stream("/Type /XObject /Subtype /Form /BBox [0 0 20 20]", "0 g 4 4 12 12 re f"),
        pdfobjects::stream("/Type /XObject /Subtype /Form /BBox [0 0 20 20]", ""),
        pdfobjects::stream("", "BT /F1 18 Tf 72 720 Td (Sizes) Tj ET"),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /Rect [" + rect(kName) +
            "] /P 4 0 R /F 4 /DA (/Helv 12 Tf 0 g) /V (Max) /DV (Jane) >>",
        "<< /Type /Annot /Subtype /Widget /FT /Btn /Ff 65536 /T (reset) /Rect [" + rect(kReset) +
            "] /P 4 0 R /F 4 /MK << /CA (Reset) >> /A << /S /ResetForm >> >>",
    });
}

// After M is chosen and the box ticked in its first widget: each widget on or not, and each
// kid's /AS.
inline std::map<int, bool> chosenOn(const Shape& shape) {
    return {{6, false}, {7, true}, {8, false}, {10, true}, {11, !shape.boxKidsNamed}};
}
inline std::map<int, std::string> chosenStates(const Shape& shape) {
    return {{6, "/Off"}, {7, "/M"}, {8, "/Off"}, {10, "/Yes"}, {11, shape.boxKidsNamed ? "/Off" : "/Yes"}};
}
// The /V object 5 to 11 holds then: a field its value, a kid the copy it holds or its own
// value; none where it holds none.
inline std::optional<std::string> chosenValue(const Shape& shape, int object) {
    const std::string value = object >= 9 ? "/Yes" : "/M";
    if (object == 5) return value;
    if (shape.boxKidsNamed && object >= 9) {
        if (object == 9) return "/Off";
        if (object == 10) return value;
        return std::nullopt;
    }
    if (object == 9 || shape.kidsHoldValue || shape.kidsRepeatField) return value;
    return std::nullopt;
}
// The names of the fields that hold the buttons' values, with the value each holds then.
inline std::map<std::string, std::string> chosenFields(const Shape& shape) {
    if (shape.boxKidsNamed) return {{"size", "M"}, {"agree.a", "Yes"}, {"agree.b", "Off"}};
    return {{"size", "M"}, {"agree", "Yes"}};
}

}  // namespace buttonkids
