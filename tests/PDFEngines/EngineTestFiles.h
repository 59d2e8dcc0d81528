#pragma once
// Files made by other tools and by hand for the engine tests, and qpdf's view of them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "BridgeTestPDF.h"
#include "PDFEngines/model/ZELIndirectObject.h"
#include "PDFEngines/model/ZELNameObject.h"
#include "PDFEngines/model/ZELStreamObject.h"
#include "platform/foundation/Values.h"
#include "support/TestSupport.h"

namespace enginefiles {

using foundation::cast;
using json = nlohmann::json;

// Three pages; page 1 holds one annotation of every kind mutool makes (the note with its
// popup) and a text field; an outline "Chapter é" (page 2, kid "Section" by the name
// "named-two") and "Web" (a URI); the named destinations "named-two" (page 2, FitH 500) and
// "named-three" (page 3, Fit).
inline constexpr const char* kMutoolScript = R"(
var doc = new PDFDocument();
for (var n = 0; n < 3; ++n)
  doc.insertPage(-1, doc.addPage([0, 0, 600, 800], 0, null, "BT /F1 12 Tf 72 700 Td (Page) Tj ET"));
var p = doc.loadPage(0);
function add(kind, set) { var a = p.createAnnotation(kind); set(a); a.setContents("note " + kind); a.update(); }
function rect(r) { return function (a) { a.setRect(r); }; }
function vertices(v) { return function (a) { a.setVertices(v); }; }
function quads(a) { a.setQuadPoints([[50, 700, 110, 700, 50, 680, 110, 680]]); }
add("Text", rect([10, 10, 30, 30]));
add("FreeText", rect([50, 600, 110, 660]));
add("Line", function (a) { a.setLine([60, 500], [160, 550]); a.setLineEndingStyles("OpenArrow", "ClosedArrow"); });
add("Square", rect([200, 600, 260, 660]));
add("Circle", rect([270, 600, 330, 660]));
add("Polygon", vertices([[10, 400], [60, 450], [110, 400]]));
add("PolyLine", vertices([[120, 400], [170, 450], [220, 400]]));
["Highlight", "Underline", "Squiggly", "StrikeOut"].forEach(function (k) { add(k, quads); });
add("Stamp", rect([300, 300, 400, 350]));
add("Ink", function (a) { a.setInkList([[[10, 10], [20, 30], [40, 10]]]); });
p.createLink([400, 700, 500, 720], "http://example.com/a");
var field = doc.addObject(doc.newDictionary());
field.Type = doc.newName("Annot"); field.Subtype = doc.newName("Widget"); field.FT = doc.newName("Tx");
field.T = doc.newString("name"); field.V = doc.newString("value"); field.Rect = [400, 600, 500, 620];
field.P = doc.findPage(0); doc.findPage(0).Annots.push(field);
var form = doc.newDictionary(); form.Fields = [field]; doc.getTrailer().Root.AcroForm = form;
var outlines = doc.addObject(doc.newDictionary());
var a = doc.addObject(doc.newDictionary());
var b = doc.addObject(doc.newDictionary());
var c = doc.addObject(doc.newDictionary());
outlines.Type = doc.newName("Outlines"); outlines.First = a; outlines.Last = c; outlines.Count = 3;
a.Title = doc.newString("Chapter \u00e9"); a.Parent = outlines; a.Next = c; a.First = b; a.Last = b; a.Count = 1;
a.Dest = [doc.findPage(1), doc.newName("XYZ"), 10, 700.5, 0];
b.Title = doc.newString("Section"); b.Parent = a; b.Dest = doc.newString("named-two");
c.Title = doc.newString("Web"); c.Parent = outlines; c.Prev = a;
var uri = doc.newDictionary(); uri.S = doc.newName("URI"); uri.URI = doc.newString("http://example.com"); c.A = uri;
doc.getTrailer().Root.Outlines = outlines;
var names = doc.newDictionary(); var dests = doc.newDictionary();
dests.Names = [doc.newString("named-three"), [doc.findPage(2), doc.newName("Fit")],
               doc.newString("named-two"), [doc.findPage(1), doc.newName("FitH"), 500]];
names.Dests = dests; doc.getTrailer().Root.Names = names;
doc.save(scriptArgs[0], "compress");
)";

using testsupport::readFile;
using testsupport::run;

// The mutool file rewritten by qpdf with object streams; made once per run.
inline const std::string& mutoolFile() {
    static const std::string path = [] {
        const std::string folder = testsupport::makeTempDirectory("mutool");
        std::ofstream(folder + "/make.js") << kMutoolScript;
        EXPECT_TRUE(run("mutool run " + folder + "/make.js " + folder + "/plain.pdf"));
        EXPECT_TRUE(run("qpdf --object-streams=generate " + folder + "/plain.pdf " + folder + "/objstm.pdf"));
        return folder + "/objstm.pdf";
    }();
    return path;
}

inline const std::string& encryptedFile() {
    static const std::string path = [] {
        const std::string out = testsupport::makeTempDirectory("encrypted") + "/locked.pdf";
        EXPECT_TRUE(run("qpdf --encrypt user owner 256 -- " + mutoolFile() + " " + out));
        return out;
    }();
    return path;
}

inline json qpdfObjects(const std::string& path) {
    const std::string out = testsupport::makeTempDirectory("json") + "/objects.json";
    EXPECT_EQ(std::system(("qpdf --json=2 --json-key=qpdf " + path + " > " + out).c_str()), 0);
    return json::parse(readFile(out))["qpdf"];
}

// A model value in the form of qpdf's JSON (version 2).
inline json qpdfForm(const foundation::ObjectPtr& value) {
    if (auto stream = std::dynamic_pointer_cast<ZELStreamObject>(value))
        return {{"stream", {{"dict", qpdfForm(stream->objectData())}}}};
    if (auto ref = std::dynamic_pointer_cast<ZELIndirectObject>(value))
        return std::to_string(ref->num()) + " " + std::to_string(ref->gen()) + " R";
    if (auto number = std::dynamic_pointer_cast<foundation::Number>(value)) {
        if (number->isBool()) return number->boolValue();
        if (number->isInteger()) return number->longLongValue();
        return number->doubleValue();
    }
    if (auto name = std::dynamic_pointer_cast<ZELNameObject>(value)) return "/" + name->content();
    if (auto string = std::dynamic_pointer_cast<foundation::String>(value)) {
        std::string text = string->value();
        if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);  // qpdf drops the marker
        return "u:" + text;
    }
    if (auto array = std::dynamic_pointer_cast<foundation::Array>(value)) {
        json out = json::array();
        for (const auto& element : *array) out.push_back(qpdfForm(element));
        return out;
    }
    if (auto dict = std::dynamic_pointer_cast<foundation::Dictionary>(value)) {
        json out = json::object();
        for (const auto& [key, element] : *dict) out["/" + key] = qpdfForm(element);
        return out;
    }
    return nullptr;
}

// Numbers compare as 32-bit floats, since that is how reals are read.
// A binary string (qpdf's "b:") matches any text: its reading as text is ours alone.
inline bool sameValue(const json& a, const json& b) {
    if (a.is_string() && b.is_string() && b.get<std::string>().rfind("b:", 0) == 0) return true;
    if (a.is_number() && b.is_number()) return float(a.get<double>()) == float(b.get<double>());
    if (a.type() != b.type()) return false;
    if (a.is_array()) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (!sameValue(a[i], b[i])) return false;
        return true;
    }
    if (a.is_object()) {
        if (a.size() != b.size()) return false;
        for (auto it = a.begin(); it != a.end(); ++it)
            if (!b.contains(it.key()) || !sameValue(it.value(), b[it.key()])) return false;
        return true;
    }
    return a == b;
}

inline std::string subtypeOf(const std::shared_ptr<ZELIndirectObject>& annot) {
    auto dict = cast<foundation::Dictionary>(annot->objectData());
    const std::string* text = dict ? dict->textForKey("Subtype") : nullptr;
    return text ? *text : "";
}

// A file of hand-written objects: page 3 has a sound note, two annotations written directly in
// /Annots (and an ink without strokes that poppler does not take), replies naming each other
// and a PDFDocEncoding text; page 9 has a stamp (10) and two
// with rectangles no picture can hold (15, 16); a form with XFA and a JavaScript action.
inline std::string handWrittenFile() {
    static const std::string path = bridgepdf::write(bridgepdf::build({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm 11 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 9 0 R] /Count 2 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 800] /CropBox [50 50 550 750] "
        "/Annots [4 0 R << /Type /Annot /Subtype /Square /Rect [1 1 9 9] >> 6 0 R "
        "<< /Type /Annot /Subtype /Circle /Rect [2 2 8 8] >> 7 0 R << /Type /Annot /Subtype /Ink /Rect [3 3 7 7] >>] >>",
        "<< /Type /Annot /Subtype /Sound /Rect [10 10 30 30] /Sound 5 0 R >>",
        bridgepdf::stream("/Type /Sound /R 22050 /C 2 /B 16 /E /Signed", std::string("\x01\x02\x03\x04", 4)),
        "<< /Type /Annot /Subtype /Text /Rect [40 40 60 60] /IRT 7 0 R /Contents (caf\\351) >>",
        "<< /Type /Annot /Subtype /Text /Rect [40 40 60 60] /IRT 6 0 R /T (\\215quoted\\216) >>",
        "",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] /Rotate 90 /Annots [10 0 R 15 0 R 16 0 R] >>",
        "<< /Type /Annot /Subtype /Stamp /Rect [100 100 200 150] /AP << /N 14 0 R >> >>",
        "<< /Fields [12 0 R] /XFA [(template) 13 0 R (datasets) 14 0 R] >>",
        "<< /FT /Tx /T (name) /V (value) /Kids [] /AA << /K << /S /JavaScript /JS (event.rc = true;) >> >> >>",
        bridgepdf::stream("", "<template/>"),
        bridgepdf::stream("/Type /XObject /Subtype /Form /BBox [0 0 100 50]", "0 0 1 rg 0 0 100 50 re f"),
        "<< /Type /Annot /Subtype /Stamp /Rect [0 0 20000 20000] /AP << /N 14 0 R >> >>",
        "<< /Type /Annot /Subtype /Stamp /Rect [0 0 " + std::string(400, '9') + " 50] /AP << /N 14 0 R >> >>",
    }));
    return path;
}

}  // namespace enginefiles
