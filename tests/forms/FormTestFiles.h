#pragma once
// Form files for the forms tests (made by mutool run scripts or written by hand), a form
// opened over one, qpdf's reading of a file, and the incremental write of a form's fields.
#include <PDFDoc.h>
#include <XRef.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "PDFEngines/BridgeTestPDF.h"
#include "PDFEngines/ZELPDFBridge.h"
#include "PDFEngines/ZELPDFHybridEngine.h"
#include "PDFEngines/model/ZELIndirectObject.h"
#include "forms/ZELForm.h"
#include "forms/ZELFormField.h"
#include "support/TestSupport.h"

namespace formfiles {

using json = nlohmann::json;

using testsupport::readFile;
using testsupport::run;

// Text, check box, radio group and multiple-choice list made as widgets by mutool 1.21.
inline const char* kMutoolScript = R"(
var doc = new PDFDocument();
doc.insertPage(-1, doc.addPage([0, 0, 400, 400], 0, null, ""));
var page = doc.loadPage(0);
var fields = [];
function widget(rect, set) {
  var a = page.createAnnotation("Widget");
  a.setRect(rect);
  var o = a.getObject();
  set(o);
  return o;
}
function on(name) { var n = doc.newDictionary(); n.Off = doc.addStream("", {}); n[name] = doc.addStream("", {}); var ap = doc.newDictionary(); ap.N = n; return ap; }
fields.push(widget([10, 350, 200, 370], function (o) { o.FT = doc.newName("Tx"); o.T = doc.newString("name"); o.V = doc.newString("Zo\u00eb"); o.DA = doc.newString("/Helv 12 Tf 0 g"); o.Q = 2; }));
fields.push(widget([10, 320, 30, 340], function (o) { o.FT = doc.newName("Btn"); o.T = doc.newString("agree"); o.V = doc.newName("Yes"); o.AS = doc.newName("Yes"); o.AP = on("Yes"); }));
fields.push(widget([10, 200, 150, 300], function (o) { o.FT = doc.newName("Ch"); o.T = doc.newString("list"); o.Ff = 2097152; o.Opt = [doc.newString("a"), doc.newString("b"), doc.newString("z")]; o.V = [doc.newString("a"), doc.newString("z")]; o.DA = doc.newString("/Helv 10 Tf 0 g"); }));
var group = doc.addObject(doc.newDictionary());
group.FT = doc.newName("Btn"); group.Ff = 32768; group.T = doc.newString("size"); group.V = doc.newName("S");
var s = widget([50, 320, 70, 340], function (o) { o.Parent = group; o.AS = doc.newName("S"); o.AP = on("S"); });
var m = widget([80, 320, 100, 340], function (o) { o.Parent = group; o.AS = doc.newName("Off"); o.AP = on("M"); });
group.Kids = [s, m];
fields.push(group);
var form = doc.newDictionary(); form.Fields = fields; doc.getTrailer().Root.AcroForm = form;
doc.save(scriptArgs[0]);
)";

inline const std::string& mutoolFile() {
    static const std::string path = [] {
        const std::string folder = testsupport::makeTempDirectory("mutool");
        std::ofstream(folder + "/make.js") << kMutoolScript;
        run("mutool run " + folder + "/make.js " + folder + "/form.pdf");
        return folder + "/form.pdf";
    }();
    return path;
}

inline std::string widgetDict(const std::string& rect, const std::string& more = "") {
    return "<< /Type /Annot /Subtype /Widget /P 3 0 R /Rect [" + rect + "] " + more + " >>";
}

// Objects (number: what):
//  4 AcroForm; 5 "addr" (text, /Kids 6, 7; inherited /FT /Ff /DA /V /Q /MaxLen); 6 its widget
//  without /T; 7 its widget "line2"; 8 radio group "color" (/Opt, NoToggleToOff) with kids 9
//  (R) and 10 (G, Off first in /AP /N); 11 comb "zip"; 12 rich "notes" (/RV string); 13 rich
//  "memo" (/RV stream 25); 14 "total" (/AA /F as stream 26, /C); 15 combo "pick"; 16 "loop"
//  and 17 "inner" (a /Kids cycle); 18 "sig" (/Sig); 21 font; 22 XFA datasets; 23, 24
//  appearance streams; 27 a second datasets stream; 30 document scripts.
inline std::string handWrittenPDF() {
    const std::string ap = bridgepdf::stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "");
    return bridgepdf::build({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R /Names << /JavaScript 30 0 R >> >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 600] /Annots [6 0 R 7 0 R 9 0 R 10 0 R 11 0 R 12 0 R 13 0 R "
        "14 0 R 15 0 R 17 0 R 18 0 R] >>",
        "<< /Fields [5 0 R 8 0 R 11 0 R 12 0 R 13 0 R 14 0 R 15 0 R 16 0 R 18 0 R 5 0 R] /DR << /Font << /F1 21 0 R >> >> "
        "/DA (/Helv 0 Tf 0 g) /CO [14 0 R 99 0 R 15 0 R] /XFA [(template) 27 0 R (datasets) 22 0 R] >>",
        "<< /FT /Tx /T (addr) /Ff 4096 /DA (/F1 10 Tf 0 0 1 rg) /V (Main St) /DV (Home) /Q 1 /MaxLen 20 /Kids [6 0 R 7 0 R] >>",
        widgetDict("10 500 200 520", "/Parent 5 0 R"),
        widgetDict("10 470 200 490", "/Parent 5 0 R /T (line2)"),
        "<< /FT /Btn /T (color) /Ff 49152 /V /G /Opt [(Red) (Green)] /Kids [9 0 R 10 0 R] >>",
        widgetDict("10 440 30 460", "/Parent 8 0 R /AS /Off /AP << /N << /R 23 0 R /Off 24 0 R >> >>"),
        widgetDict("40 440 60 460", "/Parent 8 0 R /AS /G /AP << /N << /Off 24 0 R /G 23 0 R >> >>"),
        widgetDict("10 400 110 420", "/FT /Tx /T (zip) /Ff 16777216 /MaxLen 5 /V (1234567) /DA (/Helv 12 Tf 0 g)"),
        widgetDict("10 360 200 390",
                   "/FT /Tx /T (notes) /Ff 33554432 /V (Hi & bye) /RV (<body><p>Hi &amp; bye</p></body>) /DV (x)"),
        widgetDict("10 320 200 350", "/FT /Tx /T (memo) /Ff 33554432 /RV 25 0 R /V 28 0 R"),
        widgetDict("10 280 200 310", "/FT /Tx /T (total) /Ff 1 /AA << /F << /S /JavaScript /JS 26 0 R >> "
                                     "/C << /S /JavaScript /JS (event.value = 1 + 2;) >> >>"),
        widgetDict("10 240 200 270", "/FT /Ch /T (pick) /Ff 131072 /Opt [[(e1) (One)] [(e2) (Two)] 7 [(e3)]] /V (e2) /DV (e1)"),
        "<< /FT /Tx /T (loop) /Kids [17 0 R] >>",
        widgetDict("10 200 200 230", "/Parent 16 0 R /T (inner) /Kids [16 0 R]"),
        widgetDict("10 160 200 190", "/FT /Sig /T (sig)"),
        "",
        "",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>",
        bridgepdf::stream("", "<xfa:datasets xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\"><xfa:data><form>"
                              "<zip>0</zip><color>R</color><notes>n</notes><pick>e2</pick></form></xfa:data></xfa:datasets>"),
        ap,
        ap,
        bridgepdf::stream("", "<body><p>From stream</p></body>"),
        bridgepdf::stream("", "event.value = 'formatted ' + event.value;"),
        bridgepdf::stream("", "<template/>"),
        bridgepdf::stream("", std::string("\xFE\xFF\x00S\x00t\x00r\x00\xE9\x00m", 12)),
        "",
        "<< /Names [(init) << /S /JavaScript /JS (var started = 'yes';) >>] >>",
    });
}

inline const std::string& handWrittenFile() {
    static const std::string path = bridgepdf::write(handWrittenPDF(), "form.pdf");
    return path;
}

// A form over a file, with the engine it reads through.
struct OpenForm {
    explicit OpenForm(const std::string& path) : engine(std::make_unique<ZELPDFHybridEngine>(path)) {
        form = ZELForm::make(engine->getAcroFormDict(), nullptr, engine.get());
    }
    std::unique_ptr<ZELPDFHybridEngine> engine;
    std::shared_ptr<ZELForm> form;
};

inline json qpdfForm(const std::string& path) {
    const std::string out = testsupport::makeTempDirectory("json") + "/acroform.json";
    std::system(("qpdf --json --json-key=acroform " + path + " > " + out + " 2>/dev/null").c_str());
    return json::parse(readFile(out), nullptr, false)["acroform"];
}

// Writes every field dictionary of the form into an incremental update of `source`, as the
// engine's form writing does; answers the new file's path.
inline std::string writeBack(const std::string& source, ZELForm& form) {
    bridgepdf::ensureGlobalParams();
    PDFDoc doc(std::make_unique<GooString>(source));
    XRef* xref = doc.getXRef();
    for (const auto& field : form.allFields()) {
        auto reference = std::dynamic_pointer_cast<ZELIndirectObject>(field->objectDict());
        auto dict = field->dictionary();
        if (!reference || !dict || reference->num() <= 0) continue;
        Object object = NSDictionaryToDict(*dict, xref, nullptr);
        xref->setModifiedObject(&object, Ref{reference->num(), reference->gen()});
    }
    const std::string out = testsupport::makeTempDirectory("written") + "/out.pdf";
    doc.saveAs(GooString(out), writeForceIncremental);
    return out;
}

}  // namespace formfiles
