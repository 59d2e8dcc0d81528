#include "PDFEngines/ZELPDFHybridEngine.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "BridgeTestPDF.h"
#include "PDFEngines/model/ZELNameObject.h"
#include "PDFEngines/model/ZELStreamObject.h"
#include "forms/links/ZELLinkActionGoTo.h"
#include "forms/links/ZELLinkDest.h"
#include "pageview/sound/aiff.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Values.h"
#include "platform/graphics/Context.h"
#include "viewer/outline/ZELOutline.h"

// fontconfig leaks a little while it parses its configuration, once per process.
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

using foundation::cast;
using json = nlohmann::json;

namespace {

// Three pages; page 1 holds one annotation of every kind mutool makes (the note with its
// popup) and a text field; an outline "Chapter é" (page 2, kid "Section" by the name
// "named-two") and "Web" (a URI); the named destinations "named-two" (page 2, FitH 500) and
// "named-three" (page 3, Fit).
const char* kMutoolScript = R"(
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

bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The mutool file rewritten by qpdf with object streams; made once per run.
const std::string& mutoolFile() {
    static const std::string path = [] {
        const std::string folder = testsupport::makeTempDirectory("mutool");
        std::ofstream(folder + "/make.js") << kMutoolScript;
        EXPECT_TRUE(run("mutool run " + folder + "/make.js " + folder + "/plain.pdf"));
        EXPECT_TRUE(run("qpdf --object-streams=generate " + folder + "/plain.pdf " + folder + "/objstm.pdf"));
        return folder + "/objstm.pdf";
    }();
    return path;
}

const std::string& encryptedFile() {
    static const std::string path = [] {
        const std::string out = testsupport::makeTempDirectory("encrypted") + "/locked.pdf";
        EXPECT_TRUE(run("qpdf --encrypt user owner 256 -- " + mutoolFile() + " " + out));
        return out;
    }();
    return path;
}

json qpdfObjects(const std::string& path) {
    const std::string out = testsupport::makeTempDirectory("json") + "/objects.json";
    EXPECT_EQ(std::system(("qpdf --json=2 --json-key=qpdf " + path + " > " + out).c_str()), 0);
    return json::parse(readFile(out))["qpdf"];
}

// A model value in the form of qpdf's JSON (version 2).
json qpdfForm(const foundation::ObjectPtr& value) {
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
bool sameValue(const json& a, const json& b) {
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

std::string subtypeOf(const std::shared_ptr<ZELIndirectObject>& annot) {
    auto dict = cast<foundation::Dictionary>(annot->objectData());
    const std::string* text = dict ? dict->textForKey("Subtype") : nullptr;
    return text ? *text : "";
}

// A file of hand-written objects: page 3 has a sound note, two annotations written directly in
// /Annots (and an ink without strokes that poppler does not take), replies naming each other
// and a PDFDocEncoding text; page 9 has a stamp (10) and two
// with rectangles no picture can hold (15, 16); a form with XFA and a JavaScript action.
std::string handWrittenFile() {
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

TEST(ZELPDFHybridEngine, EveryObjectReadsAsQpdfShowsIt) {
    ZELPDFHybridEngine engine(mutoolFile());
    ASSERT_FALSE(engine.isLocked());
    const json objects = qpdfObjects(mutoolFile());
    EXPECT_EQ(engine.documentXRefEntryLength(), objects[0]["maxobjectid"].get<int>() + 1);

    int compared = 0;
    for (auto it = objects[1].begin(); it != objects[1].end(); ++it) {
        int num = 0, gen = 0;
        if (it.key().rfind("obj:", 0) != 0) continue;  // the trailer
        ASSERT_EQ(std::sscanf(it.key().c_str(), "obj:%d %d R", &num, &gen), 2);
        const json& expected = it.value();
        auto value = engine.fetchObjectWithNum(num, gen);
        if (expected.contains("value") && expected["value"].is_object() && expected["value"].value("/Type", "") == "/Page") {
            EXPECT_TRUE(cast<foundation::Dictionary>(value)->empty()) << it.key();  // pages are never converted
            continue;
        }
        const json actual = expected.contains("stream") ? qpdfForm(value) : json{{"value", qpdfForm(value)}};
        EXPECT_TRUE(sameValue(actual, expected)) << it.key() << "\nours: " << actual.dump() << "\nqpdf: " << expected.dump();
        ++compared;
    }
    EXPECT_GT(compared, 20);
    auto catalog = engine.getCatalog();
    ASSERT_TRUE(catalog);
    EXPECT_EQ(*catalog->textForKey("Type"), "Catalog");
    EXPECT_EQ(cast<foundation::Dictionary>(catalog->objectForKey("Pages")), nullptr);  // not resolved
    EXPECT_TRUE(foundation::isNull(engine.fetchObjectWithNum(9999, 0)));
}

TEST(ZELPDFHybridEngine, EncryptedFileUnlocksWithItsPasswordOnly) {
    ZELPDFHybridEngine engine(encryptedFile());
    EXPECT_TRUE(engine.isLocked());
    EXPECT_EQ(engine.documentXRefEntryLength(), 0);
    EXPECT_TRUE(engine.annotationsFromPage(0).empty());
    EXPECT_EQ(engine.getCatalog(), nullptr);

    EXPECT_FALSE(engine.tryToUnlockWithPassword("wrong"));
    EXPECT_TRUE(engine.isLocked());
    EXPECT_EQ(engine.fetchObjectWithNum(2, 0), nullptr);
    EXPECT_EQ(engine.loadOutline(), nullptr);

    ASSERT_TRUE(engine.tryToUnlockWithPassword("user"));
    EXPECT_FALSE(engine.isLocked());
    EXPECT_GT(engine.documentXRefEntryLength(), 20);
    const auto annots = engine.annotationsFromPage(0);
    ASSERT_EQ(annots.size(), 15u);
    EXPECT_EQ(*cast<foundation::Dictionary>(annots[0]->objectData())->textForKey("Contents"), "note Text");
}

TEST(ZELPDFHybridEngine, FilesThatDoNotOpenAnswerEmptyResults) {
    ZELPDFHybridEngine locked(encryptedFile());
    ZELPDFHybridEngine garbage(bridgepdf::write("%PDF-1.7\nnot a document\n", "garbage.pdf"));
    EXPECT_FALSE(garbage.isValidPDFFile());
    for (ZELPDFHybridEngine* engine : {&locked, &garbage}) {
        EXPECT_TRUE(engine->annotationsFromPage(0).empty());
        EXPECT_EQ(engine->getCatalog(), nullptr);
        EXPECT_EQ(engine->getAcroFormDict(), nullptr);
        EXPECT_EQ(engine->fetchObjectWithNum(2, 0, true), nullptr);
        EXPECT_EQ(engine->lookupPageRef(0), nullptr);
        EXPECT_EQ(engine->lookupDestName("named-two"), nullptr);
        EXPECT_EQ(engine->loadOutline(), nullptr);
        EXPECT_EQ(engine->loadStreamDataWithNum(3, 0), nullptr);
        EXPECT_EQ(engine->extractStreamDataWithNum(3, 0), nullptr);
        EXPECT_EQ(engine->extractImageDataFromAppearanceStream(ZELIndirectObject::make(3, 0, nullptr), 0, 1), nullptr);
        int pages = 0;
        engine->iterateAllPageWithBlock([&](int, const std::shared_ptr<ZELIndirectObject>&, graphics::Rect, float) { ++pages; });
        EXPECT_EQ(pages, engine->pageCount());
    }
}

TEST(ZELPDFHybridEngine, LongChainsOfObjectsEndBeforeTheStackDoes) {
    constexpr int kLength = 50000;
    ZELPDFHybridEngine engine(bridgepdf::write(bridgepdf::chainFile(kLength), "chain.pdf"));
    auto head = ZELIndirectObject::make(4, 0, nullptr);
    engine.fetchRecursionUntilFoundWidget(head);
    int walked = 0;
    for (auto ref = head; ref && ref->objectData(); ++walked)
        ref = std::dynamic_pointer_cast<ZELIndirectObject>(cast<foundation::Dictionary>(ref->objectData())->objectForKey("N"));
    EXPECT_GT(walked, 100);
    EXPECT_LT(walked, kLength);
    EXPECT_TRUE(cast<foundation::Dictionary>(engine.fetchObjectWithNum(4, 0, true)));
    EXPECT_TRUE(engine.loadOutline());
}

TEST(ZELPDFHybridEngine, EveryAnnotationKindOfAnotherToolReadsAsQpdfShowsIt) {
    ZELPDFHybridEngine engine(mutoolFile());
    const json objects = qpdfObjects(mutoolFile());
    // Each kind with a key that holds data of its own.
    const std::pair<std::string, std::string> kinds[] = {
        {"Text", "Popup"},          {"FreeText", "DA"},         {"Line", "LE"},           {"Square", "Rect"},
        {"Circle", "Rect"},         {"Polygon", "Vertices"},    {"PolyLine", "Vertices"}, {"Highlight", "QuadPoints"},
        {"Underline", "QuadPoints"}, {"Squiggly", "QuadPoints"}, {"StrikeOut", "QuadPoints"}, {"Stamp", "AP"},
        {"Ink", "InkList"},         {"Link", "A"},              {"Widget", "FT"},
    };
    const auto annots = engine.annotationsFromPage(0);
    ASSERT_EQ(annots.size(), std::size(kinds));  // the note's popup is not listed of its own
    for (size_t i = 0; i < annots.size(); ++i) {
        const auto& [subtype, key] = kinds[i];
        SCOPED_TRACE(subtype);
        EXPECT_EQ(subtypeOf(annots[i]), subtype);
        EXPECT_EQ(annots[i]->objectID(), "OBJ-" + std::to_string(annots[i]->num()));
        auto dict = cast<foundation::Dictionary>(annots[i]->objectData());
        EXPECT_TRUE(dict->objectForKey(key)) << key;
        const json& expected = objects[1]["obj:" + std::to_string(annots[i]->num()) + " 0 R"]["value"];
        EXPECT_TRUE(sameValue(qpdfForm(dict), expected)) << qpdfForm(dict).dump() << "\nqpdf: " << expected.dump();
    }
    // Resolved, apart from the page and the popup.
    auto note = cast<foundation::Dictionary>(annots[0]->objectData());
    for (const char* key : {"P", "Popup"}) {
        auto ref = std::dynamic_pointer_cast<ZELIndirectObject>(note->objectForKey(key));
        ASSERT_TRUE(ref) << key;
        EXPECT_EQ(ref->objectData(), nullptr) << key;
    }
    EXPECT_TRUE(engine.annotationsFromPage(1).empty());
    EXPECT_TRUE(engine.annotationsFromPage(3).empty());
    EXPECT_TRUE(engine.annotationsFromPage(-1).empty());
}

TEST(ZELPDFHybridEngine, DirectAnnotationsCyclesAndSingleByteTexts) {
    std::vector<std::string> ids;
    for (int read = 0; read < 2; ++read) {
        ZELPDFHybridEngine engine(handWrittenFile());
        const auto annots = engine.annotationsFromPage(0);
        ASSERT_EQ(annots.size(), 5u);
        std::set<std::string> unique;
        std::vector<std::string> these;
        for (const auto& annot : annots) {
            unique.insert(annot->objectID());
            these.push_back(annot->objectID());
        }
        EXPECT_EQ(unique.size(), 5u) << ::testing::PrintToString(these);
        EXPECT_EQ(these[0], "OBJ-4");
        EXPECT_NE(these[1].find("3"), std::string::npos);
        EXPECT_EQ(subtypeOf(annots[1]), "Square");
        EXPECT_EQ(subtypeOf(annots[3]), "Circle");
        if (read == 0) ids = these;
        EXPECT_EQ(these, ids);  // stable across reads of the file

        // Two replies naming each other end where the cycle closes.
        auto first = cast<foundation::Dictionary>(annots[2]->objectData());
        EXPECT_EQ(*first->textForKey("Contents"), "caf\xC3\xA9");
        auto other = std::dynamic_pointer_cast<ZELIndirectObject>(first->objectForKey("IRT"));
        ASSERT_TRUE(other && other->objectData());
        auto back = std::dynamic_pointer_cast<ZELIndirectObject>(cast<foundation::Dictionary>(other->objectData())->objectForKey("IRT"));
        ASSERT_TRUE(back);
        EXPECT_EQ(back->num(), 6);
        EXPECT_EQ(back->objectData(), nullptr);
        EXPECT_EQ(*cast<foundation::Dictionary>(other->objectData())->textForKey("T"), "\xE2\x80\x9Cquoted\xE2\x80\x9D");

        // The walk down to widgets reads each object once and so ends too.
        auto reply = ZELIndirectObject::make(6, 0, nullptr);
        engine.fetchRecursionUntilFoundWidget(reply);
        auto replied = std::dynamic_pointer_cast<ZELIndirectObject>(cast<foundation::Dictionary>(reply->objectData())->objectForKey("IRT"));
        ASSERT_TRUE(replied);
        EXPECT_TRUE(cast<foundation::Dictionary>(replied->objectData()));
    }
}

TEST(ZELPDFHybridEngine, PageWalkReportsBoxesRotationsAndReferences) {
    ZELPDFHybridEngine engine(handWrittenFile());
    struct Seen {
        int num;
        std::string id;
        graphics::Rect box;
        float rotation;
    };
    std::vector<Seen> seen;
    engine.iterateAllPageWithBlock([&](int index, const std::shared_ptr<ZELIndirectObject>& ref, graphics::Rect box, float rotation) {
        EXPECT_EQ(index, int(seen.size()));
        seen.push_back({ref->num(), ref->objectID(), box, rotation});
    });
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].num, 3);
    EXPECT_EQ(seen[0].id, "OBJ-3");
    EXPECT_EQ(seen[0].box, graphics::Rect(50, 50, 500, 700));
    EXPECT_EQ(seen[1].box, graphics::Rect(0, 0, 300, 400));
    EXPECT_EQ(seen[1].rotation, 90);
    EXPECT_EQ(engine.lookupPageRef(1)->num(), 9);
    EXPECT_EQ(engine.lookupPageRef(2), nullptr);
}

TEST(ZELPDFHybridEngine, OutlineAndNamedDestinations) {
    ZELPDFHybridEngine engine(mutoolFile());
    auto outline = engine.loadOutline();
    ASSERT_TRUE(outline);
    ASSERT_EQ(outline->items().size(), 2u);
    const auto& chapter = outline->items()[0];
    EXPECT_EQ(chapter->title(), "Chapter \xC3\xA9");
    auto goTo = std::dynamic_pointer_cast<ZELLinkActionGoTo>(chapter->action());
    ASSERT_TRUE(goTo && goTo->linkDest());
    EXPECT_EQ(goTo->linkDest()->pageRef()->num(), engine.lookupPageRef(1)->num());
    EXPECT_EQ(goTo->linkDest()->destKind(), ZELLinkDestKindXYZ);
    EXPECT_FLOAT_EQ(goTo->linkDest()->edgeInsets().top, 700.5f);
    ASSERT_EQ(chapter->kids().size(), 1u);
    auto section = std::dynamic_pointer_cast<ZELLinkActionGoTo>(chapter->kids()[0]->action());
    ASSERT_TRUE(section);
    EXPECT_EQ(section->namedDest(), "named-two");
    EXPECT_EQ(outline->items()[1]->title(), "Web");
    EXPECT_EQ(outline->items()[1]->action(), nullptr);  // only go-to actions are kept

    auto dest = engine.lookupDestName("named-two");
    ASSERT_TRUE(dest && dest->pageRef());
    EXPECT_EQ(dest->pageRef()->num(), engine.lookupPageRef(1)->num());
    EXPECT_EQ(dest->destKind(), ZELLinkDestKindFitH);
    EXPECT_FLOAT_EQ(dest->edgeInsets().top, 500);
    EXPECT_EQ(engine.lookupDestName("named-three")->destKind(), ZELLinkDestKindFit);
    EXPECT_EQ(engine.lookupDestName("missing"), nullptr);
    EXPECT_EQ(ZELPDFHybridEngine(handWrittenFile()).loadOutline(), nullptr);
}

TEST(ZELPDFHybridEngine, FormWithXFAStreams) {
    ZELPDFHybridEngine engine(handWrittenFile());
    auto form = engine.getAcroFormDict();
    ASSERT_TRUE(form);
    auto field = form->objectForKeyAs<foundation::Array>("Fields")->objectAtIndexAs<foundation::Dictionary>(0);
    ASSERT_TRUE(field);
    EXPECT_EQ(*field->textForKey("V"), "value");
    auto keystroke = field->objectForKeyAs<foundation::Dictionary>("AA")->objectForKeyAs<foundation::Dictionary>("K");
    ASSERT_TRUE(keystroke);
    EXPECT_EQ(*keystroke->textForKey("S"), "JavaScript");
    EXPECT_EQ(*keystroke->textForKey("JS"), "event.rc = true;");
    auto xfa = form->objectForKeyAs<foundation::Array>("XFA");
    ASSERT_EQ(xfa->count(), 4u);
    auto templateRef = std::dynamic_pointer_cast<ZELIndirectObject>(xfa->objectAtIndex(1));
    auto templateStream = std::dynamic_pointer_cast<ZELStreamObject>(templateRef->objectData());
    ASSERT_TRUE(templateStream);
    EXPECT_EQ(templateStream->num(), 13);
    EXPECT_EQ(templateStream->objectID(), "OBJ-13");
}

TEST(ZELPDFHybridEngine, StreamsInMemoryAndInPrivateFilesRemovedWithTheEngine) {
    std::string streamPath, soundPath;
    {
        ZELPDFHybridEngine engine(handWrittenFile());
        auto inMemory = engine.loadStreamDataWithNum(14, 0);
        ASSERT_TRUE(inMemory && inMemory->streamData());
        EXPECT_EQ(inMemory->streamData()->view(), "0 0 1 rg 0 0 100 50 re f");
        EXPECT_EQ(inMemory->num(), 14);
        EXPECT_EQ(engine.loadStreamDataWithNum(4, 0), nullptr);  // not a stream
        EXPECT_EQ(engine.extractStreamDataWithNum(4, 0), nullptr);

        auto inFile = engine.extractStreamDataWithNum(14, 0);
        ASSERT_TRUE(inFile);
        EXPECT_EQ(inFile->streamFileName(), engine.engineID() + "_14.stream");
        EXPECT_EQ(inFile->streamRelativePath(), foundation::temporaryDirectory());
        streamPath = inFile->streamFullPath();
        EXPECT_EQ(readFile(streamPath), "0 0 1 rg 0 0 100 50 re f");
        EXPECT_EQ(engine.extractStreamDataWithNum(14, 0)->streamFullPath(), streamPath);

        auto sound = engine.extractStreamDataWithNum(5, 0);
        ASSERT_TRUE(sound);
        EXPECT_EQ(sound->streamFileName(), engine.engineID() + "_5.au");
        soundPath = sound->streamFullPath();
        auto aiff = aiff_open(soundPath.c_str(), AIFF_READ);
        ASSERT_TRUE(aiff);
        EXPECT_EQ(aiff->channels, 2);
        aiff_close(std::move(aiff));

        struct stat info {};
        ASSERT_EQ(::stat(foundation::temporaryDirectory().c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
    }
    EXPECT_FALSE(foundation::fileExistsAtPath(streamPath));
    EXPECT_FALSE(foundation::fileExistsAtPath(soundPath));
}

TEST(ZELPDFHybridEngine, StampPicturesAndDrawing) {
    ZELPDFHybridEngine engine(handWrittenFile());
    auto stamp = ZELIndirectObject::make(10, 0, nullptr);
    auto image = engine.extractImageDataFromAppearanceStream(stamp, 1, 1);
    ASSERT_TRUE(image);
    // 100 x 50 points at 144 dpi, turned with the page.
    EXPECT_EQ(image->pixelWidth(), 100);
    EXPECT_NEAR(image->pixelHeight(), 200, 1);  // the slice is cut to whole pixels
    const graphics::RGBA blue{0, 0, 1, 1};
    EXPECT_EQ(image->pixel(50, 100), blue);
    const std::string png = foundation::temporaryDirectory() + "/" + engine.engineID() + "_10.png";
    EXPECT_TRUE(foundation::fileExistsAtPath(png));
    EXPECT_TRUE(engine.extractImageDataFromAppearanceStream(stamp, 1, 1));

    EXPECT_EQ(engine.extractImageDataFromAppearanceStream(ZELIndirectObject::make(4, 0, nullptr), 0, 1), nullptr);
    EXPECT_EQ(engine.extractImageDataFromAppearanceStream(ZELIndirectObject::make(engine.documentXRefEntryLength(), 0, nullptr), 1, 1), nullptr);

    // Drawn into the stamp's current rectangle; found by number whatever the generation.
    auto moved = ZELIndirectObject::make(10, 3, foundation::Dictionary::make({{"Rect", foundation::Array::make({
        foundation::integer(0), foundation::integer(0), foundation::integer(100), foundation::integer(50)})}}));
    auto context = graphics::Context::makeBitmap({200, 100});
    ASSERT_TRUE(engine.renderStamp(moved, 1, *context));
    EXPECT_EQ(context->pixel(50, 75), blue);   // y upward: the rectangle is the lower half
    EXPECT_NE(context->pixel(150, 25), blue);
    EXPECT_FALSE(engine.renderStamp(ZELIndirectObject::make(10, 0, nullptr), 0, *context));
    for (int num : {15, 16}) {  // too large, not finite
        auto huge = ZELIndirectObject::make(num, 0, nullptr);
        EXPECT_EQ(engine.extractImageDataFromAppearanceStream(huge, 1, 1), nullptr) << num;
        EXPECT_FALSE(engine.renderStamp(huge, 1, *context)) << num;
    }
    EXPECT_FALSE(engine.renderStamp(ZELIndirectObject::make(4, 0, nullptr), 0, *context));
}

}  // namespace
