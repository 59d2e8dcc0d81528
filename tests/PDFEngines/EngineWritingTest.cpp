// Writing changes with the hybrid and the alternative engine, checked on files made by other tools.
#include <gtest/gtest.h>

#include <fstream>

#include "BridgeTestPDF.h"
#include "ExportChecks.h"
#include "PDFEngines/ZELPDFHybridEngine.h"
#include "PDFEngines/ZELXPDFEngine.h"
#include "PDFEngines/model/ZELNameObject.h"
#include "PDFEngines/model/ZELPageObject.h"
#include "PDFEngines/model/ZELStreamObject.h"
#include "editing/values/ZELPDFRectValues.h"
#include "forms/links/ZELLinkActionGoTo.h"
#include "forms/links/ZELLinkDest.h"
#include "platform/foundation/UUID.h"
#include "platform/foundation/Values.h"
#include "platform/graphics/Context.h"
#include "viewer/outline/ZELOutline.h"

namespace {

using exportcheck::json;
using exportcheck::ref;
using graphics::Rect;

// Three pages showing "Page N"; page 1 holds a Square (blue), a Highlight, a Text note and a
// Circle written directly in /Annots; an outline of one item.
const char* kSourceScript = R"(
var doc = new PDFDocument();
var font = doc.addSimpleFont(new Font("Helvetica"));
for (var n = 1; n <= 3; ++n) {
  var res = doc.newDictionary(); res.Font = doc.newDictionary(); res.Font.F1 = font;
  doc.insertPage(-1, doc.addPage([0, 0, 612, 792], 0, res, "BT /F1 36 Tf 72 720 Td (Page " + n + ") Tj ET"));
}
var p = doc.findPage(0);
p.Annots = doc.newArray();
function annot(subtype, rect) {
  var a = doc.addObject(doc.newDictionary());
  a.Type = doc.newName("Annot"); a.Subtype = doc.newName(subtype); a.Rect = rect; a.P = p;
  p.Annots.push(a); return a;
}
var sq = annot("Square", [300, 300, 400, 400]); sq.C = [0, 0, 1]; sq.Contents = "square";
var hl = annot("Highlight", [72, 710, 250, 760]); hl.C = [1, 1, 0];
hl.QuadPoints = [72, 760, 250, 760, 72, 710, 250, 710];
var tx = annot("Text", [500, 500, 520, 520]); tx.Contents = "note";
var direct = doc.newDictionary();
direct.Type = doc.newName("Annot"); direct.Subtype = doc.newName("Circle"); direct.Rect = [50, 50, 150, 150];
direct.C = [0, 1, 0];
p.Annots.push(direct);
var outlines = doc.addObject(doc.newDictionary());
var item = doc.addObject(doc.newDictionary());
item.Title = "Old"; item.Parent = outlines; item.Dest = [p, doc.newName("Fit")];
outlines.First = item; outlines.Last = item; outlines.Count = 1;
doc.getTrailer().Root.Outlines = outlines;
doc.save(scriptArgs[0]);
)";

// Writes the script into the folder and has mutool build source.pdf from it. The stream is a
// temporary, so make.js is closed before mutool reads it. If mutool fails, a test failure is
// recorded, but the path is still returned.
std::string makeSource(const std::string& folder) {
    std::ofstream(folder + "/make.js") << kSourceScript;
    const std::string path = folder + "/source.pdf";
    EXPECT_TRUE(exportcheck::run("mutool run " + folder + "/make.js " + path));
    return path;
}

// One way of storing the same three pages. The name also serves as the file name of the rewritten
// source and as part of the test name, so it may hold letters, digits and underscores but no
// spaces or signs.
struct Source {
    const char* name;
    const char* qpdfArguments;  // how the mutool file is rewritten; empty: as it is
    // The user password, which is also given to qpdf and the renderers; when it is empty the
    // engine is not asked to unlock.
    const char* password;
};

// Makes an object of generation 0 with a fresh UUID as its ID. The number is provisional: the big
// test below gives several new objects the same one, so the ID is what tells them apart until they
// are written.
std::shared_ptr<ZELIndirectObject> newObject(int num, foundation::DictionaryPtr data) {
    auto object = ZELIndirectObject::make(num, 0, std::move(data));
    object->setObjectID(foundation::newUUIDString());
    return object;
}

// A reference has no data, just the number, generation and ID of its target. The ID has to be
// copied: new objects may share a number, and a reference without the ID could not say which of
// them it means.
std::shared_ptr<ZELIndirectObject> referenceTo(const std::shared_ptr<ZELIndirectObject>& object) {
    auto reference = ZELIndirectObject::make(object->num(), object->gen(), nullptr);
    reference->setObjectID(object->objectID());
    return reference;
}

// The values are stored as reals. The checks can still compare them with whole numbers, because
// nlohmann's json holds 1 and 1.0 to be equal.
foundation::ArrayPtr numbers(std::initializer_list<float> values) {
    auto array = foundation::Array::make();
    for (float v : values) array->addObject(foundation::real(v));
    return array;
}

// An outline item holds its target through a go-to action, not directly. The destination is a
// shared pointer, so the same one can be handed to several items, as the test does with byNumber.
std::shared_ptr<ZELOutlineItem> outlineItem(const std::string& title, std::shared_ptr<ZELLinkDest> dest) {
    auto item = std::make_shared<ZELOutlineItem>();
    item->setTitle(title);
    auto action = std::make_shared<ZELLinkActionGoTo>();
    action->setLinkDest(std::move(dest));
    item->setAction(action);
    return item;
}

// Takes qpdf's mark for text off a JSON string: "u:changed" gives "changed". Strings without the
// mark come back as they are. A value that is no string, such as the null of a missing key, gives
// an empty string, so a lookup can be passed in unchecked.
std::string text(json value) {
    if (!value.is_string()) return {};
    const std::string s = value.get<std::string>();
    return s.rfind("u:", 0) == 0 ? s.substr(2) : s;
}

// Reads the object number off a reference: atoi stops at the first space, so "12 0 R" gives 12. A
// value that is no string gives -1, and a string that does not start with a number gives 0.
int refNum(json value) { return value.is_string() ? std::atoi(value.get<std::string>().c_str()) : -1; }

// The engines that write: the hybrid one draws appearances, the alternative one does not.
enum class Engine { hybrid, alternative };

// Both engines come back as the base class, so one test body can drive either of them.
std::unique_ptr<ZELPDFEngine> makeEngine(Engine kind, const std::string& path) {
    if (kind == Engine::hybrid) return std::make_unique<ZELPDFHybridEngine>(path);
    return std::make_unique<ZELXPDFEngine>(path);
}

// googletest finds these two by argument-dependent lookup, which is why they stand in the
// namespace of their types. The engine's word also goes into the test names.
void PrintTo(Engine kind, std::ostream* out) { *out << (kind == Engine::hybrid ? "hybrid" : "alternative"); }
void PrintTo(const Source& source, std::ostream* out) { *out << source.name; }

class EngineWriting : public ::testing::TestWithParam<std::tuple<Engine, Source>> {};

// Makes the changes in one session, writes once and reads the result back with qpdf and two
// renderers. The order of the calls matters: page indexes given before updatePagesArray count in
// the file's order, those given after it in the new order. New objects have no final number before
// the writing, so the checks find them by their content or through references.
TEST_P(EngineWriting, EveryChangeIsOneUpdateOtherToolsRead) {
    const auto [kind, source] = GetParam();
    const bool draws = kind == Engine::hybrid;
    const std::string folder = testsupport::makeTempDirectory("writing");
    std::string path = makeSource(folder);
    if (*source.qpdfArguments) {
        const std::string rewritten = folder + "/" + source.name + ".pdf";
        ASSERT_TRUE(exportcheck::run(std::string("qpdf ") + source.qpdfArguments + " " + path + " " + rewritten));
        path = rewritten;
    }
    const std::string password = source.password;
    // The pages' references before the change; by them the checks recognise the file's pages in
    // their new order.
    json before = exportcheck::qpdfJSON(path, password);
    std::vector<std::string> filePages;
    for (json& page : before["pages"]) filePages.push_back(page["object"]);
    ASSERT_EQ(filePages.size(), 3u);

    const auto made = makeEngine(kind, path);
    ZELPDFEngine& engine = *made;
    if (!password.empty()) {
        ASSERT_TRUE(engine.tryToUnlockWithPassword(password));
    }
    const graphics::Color red = graphics::Color::rgb(1, 0, 0);
    // Gives an annotation its look, a red box over its /Rect, and stores it as the normal
    // appearance. The block holds engine by reference, so it may run only while the engine lives.
    // Later checks expect its result with the hybrid engine and no /AP with the alternative one.
    engine.setGenerateAPBlock([&](int, const std::shared_ptr<ZELIndirectObject>& annot) {
        auto data = foundation::cast<foundation::Dictionary>(annot->objectData());
        const Rect rect = ZELRectFromPDFArray(data->objectForKeyAs<foundation::Array>("Rect"));
        // The drawing uses page coordinates, although the stream's own box starts at zero: the
        // square at (300, 300) is filled there, and its /BBox is checked below as 0 0 100 100.
        auto stream = engine.createAppearanceStreamForRect(rect, [&](graphics::Context& context) {
            context.setFillColor(red);
            context.fillRect(rect);
        });
        // ASSERT_TRUE returns from the block alone. After a failure the annotation keeps its old
        // /AP and the test body goes on.
        ASSERT_TRUE(stream);
        data->setObject(foundation::Dictionary::make({{"N", stream}}), "AP");
    });
    // One number for all the new objects. They must not depend on it to be told apart, and the
    // checks below never look for it in the written file.
    const int next = engine.documentXRefEntryLength();
    auto fileAnnots = engine.annotationsFromPage(0);
    ASSERT_EQ(fileAnnots.size(), 4u);
    // The order is that of /Annots: Square, Highlight, Text, Circle. The circle stands in the
    // array itself and has no object number, so it reports -1 and the engine has to find it again
    // without one.
    auto square = fileAnnots[0], highlight = fileAnnots[1], circle = fileAnnots[3];
    ASSERT_EQ(circle->num(), -1);

    // A sound stream, then annotations on page 2 referring to it and to each other.
    const std::string samples = std::string("\x00\x7f\x80\xff sound", 10);
    auto sound = ZELStreamObject::make(next, 0, foundation::Dictionary::make({{"Type", ZELNameObject::make("Sound")},
                                                                              {"R", foundation::integer(8000)},
                                                                              {"E", ZELNameObject::make("Signed")}}));
    sound->setObjectID(foundation::newUUIDString());
    sound->setStreamData(foundation::Data::make(std::vector<uint8_t>(samples.begin(), samples.end())));
    // The stream goes to the engine by itself, since speaker holds just a reference to it, without
    // the data.
    engine.addStream(sound);
    auto note = newObject(next, foundation::Dictionary::make({{"Type", ZELNameObject::make("Annot")},
                                                              {"Subtype", ZELNameObject::make("Square")},
                                                              {"Rect", numbers({100, 100, 200, 180})},
                                                              {"C", numbers({1, 0, 0})},
                                                              {"Contents", foundation::str("Gr\u00fc\u00dfe")}}));
    // Note and reply carry the same number, so /IRT can lead to the note only through the ID that
    // referenceTo copies. Read by number alone it could as well mean the reply itself.
    auto reply = newObject(next, foundation::Dictionary::make({{"Type", ZELNameObject::make("Annot")},
                                                               {"Subtype", ZELNameObject::make("Text")},
                                                               {"Rect", numbers({200, 200, 220, 220})},
                                                               {"IRT", referenceTo(note)}}));
    auto speaker = newObject(next, foundation::Dictionary::make({{"Type", ZELNameObject::make("Annot")},
                                                                 {"Subtype", ZELNameObject::make("Sound")},
                                                                 {"Rect", numbers({300, 100, 320, 120})},
                                                                 {"Sound", referenceTo(sound)}}));
    // Index 1 is the file's page 2, as the pages have not been reordered yet.
    engine.addAnnot(1, {note, reply, speaker});

    auto squareData = foundation::cast<foundation::Dictionary>(square->objectData());
    // The dictionary is changed in place, and updateChange then tells the engine which annotation
    // to write again. The block reads /Rect from this same dictionary.
    squareData->setObject(foundation::str("changed"), "Contents");
    squareData->setObject(numbers({1, 0, 0}), "C");
    engine.updateChange(0, square);
    foundation::cast<foundation::Dictionary>(circle->objectData())->setObject(numbers({1, 0, 1}), "C");
    engine.updateChange(0, circle);
    engine.removeAnnotInPage(0, {highlight});

    // A new turned page first, then the file's pages backwards.
    auto inserted = ZELPageObject::make(next, 0, nullptr);
    // The ID can be any string, not just a UUID; the outline's reference to this page copies it.
    inserted->setObjectID("NEW-PAGE");
    inserted->setPageNo(-1);
    inserted->setMediaBox({0, 0, 300, 400});
    inserted->setRotate(90);
    std::vector<std::shared_ptr<ZELPageObject>> order{inserted};
    // The new order is the inserted page, then the file's pages 3, 2 and 1.
    for (int p : {2, 1, 0}) {
        auto page = ZELPageObject::make(0, 0, nullptr);
        page->setPageNo(p);
        order.push_back(page);
    }
    engine.updatePagesArray(order);

    auto toInserted = std::make_shared<ZELLinkDest>();
    // Names the new page by reference before it has its final number. The check on the outline
    // expects the number the page gets in the written file.
    toInserted->setPageRef(referenceTo(inserted));
    toInserted->setDestKind(ZELLinkDestKindXYZ);
    // Top comes first, then left, while /XYZ is written as left, top, zoom. The fractions are cut
    // off, not rounded: 30.7, 500.2 and 1.5 are expected below as 30, 500 and 1.
    toInserted->setEdgeInsets({500.2f, 30.7f, 0, 0});
    toInserted->setZoom(1.5f);
    auto byNumber = std::make_shared<ZELLinkDest>();
    // Counted from 0 in the new order, so it means the file's page 3 and not its page 2.
    byNumber->setPageNo(1);
    byNumber->setDestKind(ZELLinkDestKindFit);
    auto second = outlineItem("Second", byNumber);
    // The kid shares its parent's destination object; the two items differ in title and place.
    second->setKids({outlineItem("Kid", byNumber)});
    engine.updateOutline(std::make_shared<ZELOutline>(ZELOutlineItem::Items{outlineItem("First \u00fc", toInserted), second}));

    auto onInserted = newObject(next, foundation::Dictionary::make({{"Type", ZELNameObject::make("Annot")},
                                                                    {"Subtype", ZELNameObject::make("Circle")},
                                                                    {"Rect", numbers({10, 10, 60, 60})}}));
    // Index 0 now means the inserted page. Before updatePagesArray the same call would have meant
    // the file's first page.
    engine.addAnnot(0, {onInserted});

    const std::string out = folder + "/out.pdf";
    ASSERT_TRUE(engine.writePDFFile(out));
    exportcheck::expectOneUpdate(path, out, password);
    json after = exportcheck::qpdfJSON(out, password);

    // Pages: the new one, then the file's backwards.
    json& pages = after["pages"];
    ASSERT_EQ(pages.size(), 4u);
    // The new page's number is known only from here on; the checks of /P and of the outline use
    // this reference.
    const std::string newPage = pages[0]["object"];
    EXPECT_EQ(pages[1]["object"], filePages[2]);
    EXPECT_EQ(pages[3]["object"], filePages[0]);
    json newPageDict = exportcheck::object(after, newPage);
    EXPECT_EQ(newPageDict["/MediaBox"], json({0, 0, 300, 400}));
    EXPECT_EQ(newPageDict["/Rotate"], 90);

    // New annotations with their values, /P and /IRT; the sound decodes to its samples.
    std::string noteRef, replyIRT, soundRef, noteP;
    // In qpdf's JSON the element at 1 maps names such as "obj:12 0 R" to objects. Cutting off four
    // characters leaves "12 0 R", the form in which other objects refer to it.
    for (auto& [key, value] : after["qpdf"][1].items()) {
        // A stream has "stream" in place of "value" and is passed over. The dictionary is a copy,
        // because operator[] adds a null for a key that is missing, and after should stay as it
        // was read.
        json dict = value.contains("value") ? value["value"] : json();
        if (!dict.is_object()) continue;
        if (text(dict["/Contents"]) == "Gr\u00fc\u00dfe") {
            noteRef = key.substr(4);
            noteP = dict["/P"];
            EXPECT_EQ(dict["/Subtype"], "/Square");
            EXPECT_EQ(dict["/Rect"], json({100, 100, 200, 180}));
            EXPECT_EQ(dict["/C"], json({1, 0, 0}));
            EXPECT_EQ(dict["/AP"].is_object(), draws);
        }
        // The file's own Text note has no /IRT, so this finds the reply alone.
        if (dict["/Subtype"] == "/Text" && dict.contains("/IRT")) replyIRT = dict["/IRT"];
        if (dict["/Subtype"] == "/Sound") soundRef = dict["/Sound"];
    }
    // /P still names the file's page 2, though pages were moved after the note was added.
    EXPECT_EQ(noteP, filePages[1]);
    EXPECT_EQ(replyIRT, noteRef);
    // Stops here when no sound was found: the empty string would be read as object 0 below.
    ASSERT_FALSE(soundRef.empty());
    EXPECT_EQ(exportcheck::streamData(out, refNum(json(soundRef)), password), samples);

    // The changed square keeps its number; its appearance is the red box drawn.
    json squareDict = exportcheck::object(after, ref(square->num()));
    EXPECT_EQ(text(squareDict["/Contents"]), "changed");
    EXPECT_EQ(squareDict["/C"], json({1, 0, 0}));
    // The source square has no /AP, so one can only come from the block.
    EXPECT_EQ(squareDict.contains("/AP"), draws);
    if (draws) {
        const int apNum = refNum(squareDict["/AP"]["/N"]);
        // The filled box shows in the stream's content as the operator re, which adds a rectangle
        // to the path.
        EXPECT_NE(exportcheck::streamData(out, apNum, password).find("re"), std::string::npos);
        EXPECT_EQ(exportcheck::object(after, ref(apNum))["/BBox"], json({0, 0, 100, 100}));
    }

    // The highlight is gone from page 1; the direct circle was changed where it stands.
    json firstPage = exportcheck::object(after, filePages[0]);
    json annots = firstPage["/Annots"];
    // The array may stand in the page or be an object of its own, and the check takes both.
    if (annots.is_string()) annots = exportcheck::object(after, annots);
    ASSERT_TRUE(annots.is_array());
    bool circleChanged = false;
    for (json& entry : annots) {
        EXPECT_NE(entry, json(ref(highlight->num())));
        // References are strings in the JSON, so an object here is an annotation written in the
        // array itself. The circle counts as changed only if it still stands there.
        if (entry.is_object() && entry["/Subtype"] == "/Circle") circleChanged = entry["/C"] == json({1, 0, 1});
    }
    EXPECT_TRUE(circleChanged);
    // Four annotations less the highlight. A circle written as a further entry would make the
    // count too high.
    EXPECT_EQ(annots.size(), 3u);

    // The annotation of the inserted page is on it.
    json insertedAnnots = newPageDict["/Annots"];
    if (insertedAnnots.is_string()) insertedAnnots = exportcheck::object(after, insertedAnnots);
    ASSERT_EQ(insertedAnnots.size(), 1u);
    EXPECT_EQ(exportcheck::object(after, insertedAnnots[0])["/P"], newPage);

    // The outline replaces the old one.
    json& outlines = after["outlines"];
    // Two items at the top level; the kid is counted under the second one.
    ASSERT_EQ(outlines.size(), 2u);
    EXPECT_EQ(text(outlines[0]["title"]), "First \u00fc");
    EXPECT_EQ(outlines[0]["dest"], json({newPage, "/XYZ", 30, 500, 1}));
    EXPECT_EQ(text(outlines[1]["title"]), "Second");
    // A destination given by page number names the page now at that position.
    const json secondPage = pages[1]["object"];
    // Position 1 holds the file's page 3. The hybrid engine writes /Fit after the page, the
    // alternative one writes the page alone; json::array makes sure that the single element is
    // still compared as an array.
    EXPECT_EQ(outlines[1]["dest"], draws ? json({secondPage, "/Fit"}) : json::array({secondPage}));
    ASSERT_EQ(outlines[1]["kids"].size(), 1u);
    EXPECT_EQ(text(outlines[1]["kids"][0]["title"]), "Kid");

    // Both renderers draw the new appearances: the square, now on page 4, turns red.
    if (!draws) return;
    for (const char* tool : {"cairo", "mutool"}) {
        SCOPED_TRACE(tool);
        // Pages count from 1 here. With the new page in front and the rest reversed, the file's
        // page 1 is page 4 and its page 2 is page 3.
        const auto was = exportcheck::render(tool, path, 1, password);
        const auto now = exportcheck::render(tool, out, 4, password);
        // The square covers 100 by 100 points and the note 100 by 80; the limits of 5000 and 4000
        // leave room for what the renderers do differently at the edges.
        EXPECT_GT(exportcheck::differingPixels(was, now, {300, 300, 100, 100}, 792), 5000);
        const auto noteNow = exportcheck::render(tool, out, 3, password);
        const auto noteWas = exportcheck::render(tool, path, 2, password);
        EXPECT_GT(exportcheck::differingPixels(noteWas, noteNow, {100, 100, 100, 80}, 792), 4000);
    }
}

// Two engines with five sources give ten tests. The sources differ in how they store objects and
// in encryption, not in what the pages show. The lone -- ends qpdf's encryption options, and RC4
// has to be allowed explicitly.
INSTANTIATE_TEST_SUITE_P(
    Sources, EngineWriting,
    ::testing::Combine(::testing::Values(Engine::hybrid, Engine::alternative),
                       ::testing::Values(Source{"mutool", "", ""},
                                         Source{"objstreams", "--object-streams=generate", ""},
                                         Source{"linearized", "--linearize", ""},
                                         Source{"aes256", "--encrypt user owner 256 --", "user"},
                                         Source{"rc4", "--allow-weak-crypto --encrypt user owner 128 --use-aes=n --",
                                                "user"})),
    [](const auto& info) {
        // Gives names such as hybrid_mutool; the first part comes from PrintTo above.
        return ::testing::PrintToString(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
    });

}  // namespace

namespace {

// Widgets found by the page whose /Annots holds them; stamps keep their appearance.
TEST(EngineWritingForm, WidgetsOfWrongOrMissingPageAndStampsKeepingTheirLook) {
    // The text is put between the brackets of /Annots, so each page lists exactly the annotations
    // it is given.
    const auto page = [](const char* annots) {
        return std::string("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Annots [") + annots + "] >>";
    };
    // Objects are numbered by their place in the list: pages are 3 and 4, the stamp is 5 and the
    // widgets are 6 to 8. Widget 6 stands on the first page though its /P names the second, 7
    // stands on the second and has no /P, and 8 is in no page's /Annots though its /P names the
    // first.
    const std::string path = bridgepdf::write(bridgepdf::build({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [6 0 R 7 0 R 8 0 R] >> >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
        page("5 0 R 6 0 R"),
        page("7 0 R"),
        "<< /Type /Annot /Subtype /Stamp /Rect [10 10 50 50] /P 3 0 R >>",
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (wrong) /Rect [10 100 100 120] /P 4 0 R >>",
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (missing) /Rect [10 100 100 120] >>",
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (nowhere) /Rect [10 100 100 120] /P 3 0 R >>",
    }));
    ZELPDFHybridEngine engine(path);
    std::vector<std::pair<int, int>> drawn;  // (page, object)
    engine.setGenerateAPBlock([&](int pageNo, const std::shared_ptr<ZELIndirectObject>& annot) {
        drawn.emplace_back(pageNo, annot->num());
        // The rect is that of the three widgets: [10 100 100 120] is x 10, y 100, width 90, height
        // 20.
        auto stream = engine.createAppearanceStreamForRect({10, 100, 90, 20}, [](graphics::Context& context) {
            context.fillRect({10, 100, 90, 20});
        });
        foundation::cast<foundation::Dictionary>(annot->objectData())
            ->setObject(foundation::Dictionary::make({{"N", stream}}), "AP");
    });
    auto stamp = engine.annotationsFromPage(0).at(0);
    foundation::cast<foundation::Dictionary>(stamp->objectData())->setObject(foundation::str("kept"), "Contents");
    engine.updateChange(0, stamp);
    // A changed stamp is written without asking the block for a look. This one had no /AP, so it
    // must have none in the output either.
    EXPECT_TRUE(drawn.empty());

    auto form = engine.getAcroFormDict();
    ASSERT_TRUE(form);
    // Here the fields come as dictionaries. From the alternative engine the same call gives
    // indirect objects, whose data has to be fetched first, as the test further down does.
    for (const auto& field : *foundation::cast<foundation::Array>(form->objectForKey("Fields")))
        foundation::cast<foundation::Dictionary>(field)->setObject(foundation::str("filled"), "V");
    engine.updateChangeToAcroForm(form);
    // The page handed to the block is the one whose /Annots lists the widget: 6 is drawn on page
    // index 0 against its /P, and 7 on 1 without one. Widget 8 has no such page and is not drawn.
    EXPECT_EQ(drawn, (std::vector<std::pair<int, int>>{{0, 6}, {1, 7}}));

    const std::string out = testsupport::makeTempDirectory("form") + "/out.pdf";
    ASSERT_TRUE(engine.writePDFFile(out));
    exportcheck::expectOneUpdate(path, out);
    json file = exportcheck::qpdfJSON(out);
    EXPECT_EQ(text(exportcheck::object(file, "5 0 R")["/Contents"]), "kept");
    EXPECT_FALSE(exportcheck::object(file, "5 0 R").contains("/AP"));
    // Values are written for all three widgets, including the one that is on no page.
    for (const char* widget : {"6 0 R", "7 0 R", "8 0 R"}) EXPECT_EQ(text(exportcheck::object(file, widget)["/V"]), "filled");
    EXPECT_TRUE(exportcheck::object(file, "6 0 R").contains("/AP"));
    EXPECT_FALSE(exportcheck::object(file, "8 0 R").contains("/AP"));
}

}  // namespace

namespace {

// The alternative engine draws nothing: a stamp's image becomes its appearance, a changed free
// text loses its appearance, a widget is written as it is.
TEST(AlternativeEngineWriting, StampImageFreeTextAndWidgetWithoutDrawing) {
    // The objects in order: page 3, free text 4, widget 5, image 6, form dictionary 7, and 8, the
    // blue look of the free text. The image is two red pixels in one row; its six bytes need their
    // length given because some are zero.
    const std::string path = bridgepdf::write(bridgepdf::build({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm 7 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Annots [4 0 R 5 0 R] >>",
        "<< /Type /Annot /Subtype /FreeText /Rect [10 10 100 40] /Contents (old) /DA (/Helv 12 Tf 0 g) "
        "/AP << /N 8 0 R >> >>",
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /Rect [10 100 100 120] /P 3 0 R >>",
        bridgepdf::stream("/Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceRGB "
                          "/BitsPerComponent 8",
                          std::string("\xff\0\0\xff\0\0", 6)),
        "<< /Fields [5 0 R] >>",
        bridgepdf::stream("/Type /XObject /Subtype /Form /BBox [0 0 90 30]", "0 0 1 rg 0 0 90 30 re f"),
    }));
    ZELXPDFEngine engine(path);
    int drawn = 0;
    engine.setGenerateAPBlock([&](int, const std::shared_ptr<ZELIndirectObject>&) { ++drawn; });
    // The answer is null with this engine, so a caller cannot count on getting a stream. No
    // drawing function is needed to get it.
    EXPECT_FALSE(engine.createAppearanceStreamForRect({0, 0, 10, 10}, nullptr));

    // The stamp names its picture under /Image. Object 6 is already in the file, so its number is
    // enough and the reference needs no ID.
    auto stamp = newObject(engine.documentXRefEntryLength(),
                           foundation::Dictionary::make({{"Type", ZELNameObject::make("Annot")},
                                                         {"Subtype", ZELNameObject::make("Stamp")},
                                                         {"Rect", numbers({100, 150, 200, 250})},
                                                         {"Image", ZELIndirectObject::make(6, 0, nullptr)}}));
    engine.addAnnot(0, {stamp});
    // Still the free text, although the stamp was added first: new annotations come after those of
    // the file.
    auto freeText = engine.annotationsFromPage(0).at(0);
    foundation::cast<foundation::Dictionary>(freeText->objectData())->setObject(foundation::str("new"), "Contents");
    engine.updateChange(0, freeText);
    auto form = engine.getAcroFormDict();
    ASSERT_TRUE(form);
    // This engine gives the fields as indirect objects, so the dictionary to change is one step
    // further in.
    for (const auto& field : *foundation::cast<foundation::Array>(form->objectForKey("Fields")))
        foundation::cast<foundation::Dictionary>(foundation::cast<ZELIndirectObject>(field)->objectData())
            ->setObject(foundation::str("filled"), "V");
    engine.updateChangeToAcroForm(form);
    // None of the three changes, to stamp, free text and form, may call the block.
    EXPECT_EQ(drawn, 0);

    const std::string out = testsupport::makeTempDirectory("alternative") + "/out.pdf";
    ASSERT_TRUE(engine.writePDFFile(out));
    exportcheck::expectOneUpdate(path, out);
    json file = exportcheck::qpdfJSON(out);
    json freeTextDict = exportcheck::object(file, "4 0 R");
    EXPECT_EQ(text(freeTextDict["/Contents"]), "new");
    // The old appearance shows the look from before the change, so it must not stay beside the new
    // text.
    EXPECT_FALSE(freeTextDict.contains("/AP"));
    json widget = exportcheck::object(file, "5 0 R");
    EXPECT_EQ(text(widget["/V"]), "filled");
    EXPECT_EQ(widget["/P"], "3 0 R");
    EXPECT_FALSE(widget.contains("/AP"));

    json pageAnnots = exportcheck::object(file, "3 0 R")["/Annots"];
    if (pageAnnots.is_string()) pageAnnots = exportcheck::object(file, pageAnnots);
    // The two annotations of the file and the stamp, which stands last at index 2.
    ASSERT_EQ(pageAnnots.size(), 3u);
    json stampDict = exportcheck::object(file, pageAnnots[2]);
    EXPECT_EQ(stampDict["/Subtype"], "/Stamp");
    EXPECT_EQ(stampDict["/P"], "3 0 R");
    // The stamp's look is a form of its own that wraps the image, since an appearance has to be a
    // form XObject.
    const std::string appearance = stampDict["/AP"]["/N"];
    json formDict = exportcheck::object(file, appearance);
    EXPECT_EQ(formDict["/BBox"], json({0, 0, 100, 100}));
    EXPECT_EQ(formDict["/Matrix"], json({1, 0, 0, 1, 0, 0}));
    // The form refers to the file's image object; the picture is not written a second time.
    EXPECT_EQ(formDict["/Resources"]["/XObject"]["/Im0"], "6 0 R");
    // An image fills the unit square, so the matrix stretches it to the 100 by 100 points of the
    // stamp's rect, whatever its size in pixels.
    EXPECT_EQ(exportcheck::streamData(out, refNum(json(appearance))), "q 100 0 0 100 0 0 cm /Im0 Do Q");
    // The image shows where the stamp stands.
    for (const char* tool : {"cairo", "mutool"}) {
        SCOPED_TRACE(tool);
        // Compares the stamp's own area, 100 by 100 points. The free text lies outside it, so its
        // change cannot add to the count.
        EXPECT_GT(exportcheck::differingPixels(exportcheck::render(tool, path, 1), exportcheck::render(tool, out, 1),
                                               {100, 150, 100, 100}, 300),
                  8000);
    }
}

}  // namespace

namespace {

// Files other tools repair or read as they are: bytes before the header (offsets count from
// it), a last startxref past the end or without a number, sections that name objects where they
// are not (with and without object streams), cross-reference streams over cross-reference
// streams. Each exports with the parsed bytes as prefix, and both renderers show the new square;
// where readers must rebuild the file's sections the update lists every object itself.
struct UnusualSource {
    // Part of the test name, and more than a label: the test takes names that begin with
    // "startxref" or "shifted" for files whose sections have to be rebuilt. A new entry must begin
    // so exactly when that holds for it.
    const char* name;
    // Gets the folder to write in and the plain file, and returns the path of the file made, or an
    // empty string if making it failed.
    std::string (*make)(const std::string& folder, const std::string& plain);
};

void PrintTo(const UnusualSource& source, std::ostream* out) { *out << source.name; }

// Puts another value after the last startxref and keeps the rest from %%EOF on. Both marks must be
// present: without %%EOF the last substr throws. An empty value leaves an empty line where the
// number was.
std::string replaceLastStartXRef(const std::string& bytes, const std::string& value) {
    const auto at = bytes.rfind("startxref");
    const auto eof = bytes.find("%%EOF", at);
    return bytes.substr(0, at) + "startxref\n" + value + "\n" + bytes.substr(eof);
}

// Binary mode keeps line ends as they are, so offsets into the bytes stay right. The stream is a
// temporary and is closed before the path is returned.
std::string writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// Opens the file with an engine of its own, adds a red square to the first page and writes the
// result to out. Returns out, or an empty string if the writing fails. It serves both to make a
// source that already has an update and to make the change under test.
std::string addSquare(const std::string& path, const std::string& out, graphics::Rect rect) {
    ZELPDFHybridEngine engine(path);
    engine.setGenerateAPBlock([&](int, const std::shared_ptr<ZELIndirectObject>& annot) {
        auto stream = engine.createAppearanceStreamForRect(rect, [&](graphics::Context& context) {
            context.setFillColor(graphics::Color::rgb(1, 0, 0));
            context.fillRect(rect);
        });
        foundation::cast<foundation::Dictionary>(annot->objectData())
            ->setObject(foundation::Dictionary::make({{"N", stream}}), "AP");
    });
    // /Rect takes two corners where rect has a corner and a size: {300, 100, 100, 100} becomes
    // [300 100 400 200].
    auto square = newObject(engine.documentXRefEntryLength(),
                            foundation::Dictionary::make({{"Type", ZELNameObject::make("Annot")},
                                                          {"Subtype", ZELNameObject::make("Square")},
                                                          {"Rect", numbers({rect.minX(), rect.minY(), rect.maxX(), rect.maxY()})}}));
    engine.addAnnot(0, {square});
    return engine.writePDFFile(out) ? out : std::string();
}

// The plain file with its objects in object streams and a cross-reference stream.
std::string packed(const std::string& folder, const std::string& plain) {
    const std::string path = folder + "/packed.pdf";
    EXPECT_TRUE(exportcheck::run("qpdf --object-streams=generate " + plain + " " + path));
    return path;
}

// Bytes put after the first object, the last startxref moved with them: the sections name the
// objects after it where they no longer are, so readers rebuild the cross-reference.
std::string shiftedAfterFirstObject(const std::string& bytes) {
    // Six letters of endobj and one line end make 7, so the padding starts on a line of its own.
    // Lines that begin with % are comments in PDF, so the objects themselves stay readable.
    const auto first = bytes.find("endobj") + 7;
    const std::string padding = "% padding\n% padding\n";
    const auto at = bytes.rfind("startxref");
    // The number starts after the nine letters of startxref and one line end.
    const std::size_t startXRef = std::size_t(std::atoll(bytes.c_str() + at + 10));
    // A section behind the padding moves by its 20 bytes, so 5000 becomes 5020; one before it
    // keeps its offset. The section is therefore still found, while its entries for the objects
    // behind the padding are 20 bytes short.
    return bytes.substr(0, first) + padding + bytes.substr(first, at - first) + "startxref\n" +
           std::to_string(startXRef + (startXRef > first ? padding.size() : 0)) + "\n%%EOF\n";
}

// None of the lambdas captures anything, so they convert to the plain function pointers of
// UnusualSource.
const UnusualSource kUnusualSources[] = {
    {"offsetHeader",
     [](const std::string& folder, const std::string& plain) {
         // 300 letters and a line end put the header at byte 301, so an offset of 15 in the file's
         // sections means byte 316 on disk.
         return writeBytes(folder + "/offset.pdf", std::string(300, 'x') + "\n" + testsupport::readFile(plain));
     }},
    {"startxrefPastEnd",
     [](const std::string& folder, const std::string& plain) {
         return writeBytes(folder + "/past.pdf", replaceLastStartXRef(testsupport::readFile(plain), "99999999"));
     }},
    {"startxrefWithoutNumber",
     [](const std::string& folder, const std::string& plain) {
         // The word startxref stays, followed by an empty line and %%EOF.
         return writeBytes(folder + "/nonumber.pdf", replaceLastStartXRef(testsupport::readFile(plain), ""));
     }},
    {"shiftedObjectStreams",
     [](const std::string& folder, const std::string& plain) {
         // Packing comes before the shift. The other way round, qpdf would read the shifted file
         // and write it with right offsets again.
         return writeBytes(folder + "/shifted.pdf",
                           shiftedAfterFirstObject(testsupport::readFile(packed(folder, plain))));
     }},
    {"shiftedTable",
     [](const std::string& folder, const std::string& plain) {
         return writeBytes(folder + "/shiftedtable.pdf", shiftedAfterFirstObject(testsupport::readFile(plain)));
     }},
    {"streamOverStream",
     [](const std::string& folder, const std::string& plain) {
         // The source already holds one update by the engine, so the test puts a second on top of
         // it. This square lies away from the area that the test compares.
         return addSquare(packed(folder, plain), folder + "/updated.pdf", {400, 400, 50, 50});
     }},
};

class UnusualSourceWriting : public ::testing::TestWithParam<UnusualSource> {};

// Adds a square to each source and checks the result three ways: the old bytes stand unchanged in
// front, qpdf has nothing to warn of, and both renderers show the square.
TEST_P(UnusualSourceWriting, ExportsWithTheParsedBytesAsPrefix) {
    const std::string folder = testsupport::makeTempDirectory("unusual");
    const std::string path = GetParam().make(folder, makeSource(folder));
    // streamOverStream gives an empty path when its own export fails.
    ASSERT_FALSE(path.empty());
    const std::string original = testsupport::readFile(path);
    // The square goes where the first page of the source shows nothing.
    const std::string out = addSquare(path, folder + "/out.pdf", {300, 100, 100, 100});
    ASSERT_FALSE(out.empty());
    const std::string written = testsupport::readFile(out);
    ASSERT_GT(written.size(), original.size());
    // The comparison takes in all the source's bytes, with those before the header and the wrong
    // offsets: the update goes behind them and repairs nothing in place.
    EXPECT_EQ(written.compare(0, original.size(), original), 0);
    EXPECT_TRUE(exportcheck::run("qpdf --check " + out));
    // qpdf reports a cross-reference it had to rebuild as a warning. Both output streams are
    // joined so that the search sees it.
    const std::string qpdfCheck = exportcheck::capture("(qpdf --check " + out + " 2>&1)");
    EXPECT_EQ(qpdfCheck.find("WARNING"), std::string::npos) << qpdfCheck;

    // /Size is one past the highest object; the update has /Prev only where the old section is found.
    json file = exportcheck::qpdfJSON(out);
    int highest = 0;
    // Names such as "obj:12 0 R" give their number after the first four characters; the trailer's
    // entry is passed over.
    for (auto& [key, value] : file["qpdf"][1].items())
        if (key.rfind("obj:", 0) == 0) highest = std::max(highest, std::atoi(key.c_str() + 4));
    // Just the added bytes are searched, since the source can have a /Size and a /Prev of its own.
    const std::string update = written.substr(original.size());
    const auto size = update.rfind("/Size ");
    ASSERT_NE(size, std::string::npos);
    // With 20 as the highest number found, /Size may be 21, or 22 when the update's own
    // cross-reference stream takes 21.
    EXPECT_LE(std::atoi(update.c_str() + size + 6), highest + 2);  // an update's own stream may follow
    EXPECT_GE(std::atoi(update.c_str() + size + 6), highest + 1);
    const std::string name = GetParam().name;
    const bool broken = name.rfind("startxref", 0) == 0 || name.rfind("shifted", 0) == 0;
    // /Prev must be missing for the four sources whose sections cannot be used and present for the
    // other two. A /Prev into a section with wrong offsets would lead readers to the wrong places
    // again.
    EXPECT_EQ(update.find("/Prev") == std::string::npos, broken);

    for (const char* tool : {"cairo", "mutool"}) {
        SCOPED_TRACE(tool);
        // Compares the square's area of 100 by 100 points before and after, so the square of an
        // earlier update does not count.
        EXPECT_GT(exportcheck::differingPixels(exportcheck::render(tool, path, 1), exportcheck::render(tool, out, 1),
                                               {300, 100, 100, 100}, 792),
                  8000);
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, UnusualSourceWriting, ::testing::ValuesIn(kUnusualSources),
                         [](const auto& info) { return std::string(info.param.name); });

// A byte changed in the middle of the source after opening: the export holds the bytes parsed.
TEST(UnusualSourceWritingChange, TheParsedBytesAreWrittenNotTheChangedOnes) {
    const std::string folder = testsupport::makeTempDirectory("changed");
    const std::string path = makeSource(folder);
    const std::string original = testsupport::readFile(path);
    // The engine opens the file before the bytes change and has to keep what it read then.
    ZELPDFHybridEngine engine(path);
    auto square = newObject(engine.documentXRefEntryLength(),
                            foundation::Dictionary::make({{"Type", ZELNameObject::make("Annot")},
                                                          {"Subtype", ZELNameObject::make("Square")},
                                                          {"Rect", numbers({10, 10, 50, 50})}}));
    // No block is set, so nothing is drawn; this test looks at the bytes and not at the pages.
    engine.addAnnot(0, {square});
    std::string changed = original;
    // One bit is flipped and the length stays the same, so the size of the file cannot give the
    // change away.
    changed[changed.size() / 2] ^= 0x20;
    writeBytes(path, changed);
    const std::string out = folder + "/out.pdf";
    ASSERT_TRUE(engine.writePDFFile(out));
    const std::string written = testsupport::readFile(out);
    // The start must equal the bytes from before the change, which by now are no longer those in
    // the source on disk.
    EXPECT_EQ(written.compare(0, original.size(), original), 0);
    EXPECT_TRUE(exportcheck::run("qpdf --check " + out));
}

}  // namespace
