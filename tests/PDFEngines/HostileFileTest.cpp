// Files whose structures poppler would walk without bound, empty crop boxes and objects freed
// by a later update: the engines open them, draw every page and read annotations, form and
// outline in time proportional to the file.
#include <gtest/gtest.h>

#include <PDFDoc.h>
#include <Catalog.h>
#include <Stream.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <Form.h>
#include <goo/GooString.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "BridgeTestPDF.h"
#include "PDFEngines/ZELPDFDocument.h"
#include "PDFEngines/ZELPDFHybridEngine.h"
#include "PDFEngines/ZELXPDFEngine.h"
#include "PDFEngines/model/ZELIndirectObject.h"
#include "components/pdfrenderer/FileBytes.h"
#include "components/pdfrenderer/StructureGuard.h"
#include "platform/data/Context.h"
#include "platform/data/PersistentStore.h"
#include "platform/foundation/Values.h"
#include "platform/graphics/Image.h"
#include "viewer/outline/ZELOutline.h"
#include "store/DocumentModel.h"
#include "support/TestSupport.h"
#include "viewer/outline/ZELOutlineItem.h"

extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

namespace {

constexpr int kLevels = 30;  // a walk that follows every repeated kid takes 2^30 steps
const std::string kContent = bridgepdf::stream("", "0 0 0 rg 20 20 100 100 re f");
std::string ref(int num) { return std::to_string(num) + " 0 R"; }

// Objects 1 to 4: a catalog whose form lists field `firstField`, and one page showing `widget`.
std::vector<std::string> onePageForm(int firstField, int widget) {
    return {"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + ref(firstField) + "] >> >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Annots [" + ref(widget) + "] >>",
            kContent};
}

// Fields 5.. nest kLevels deep, each listing its one kid twice; the last lists the page's
// widget twice. With `brokenParent`, a field halfway down names a parent past the end of the
// cross-reference table, whose fetch makes poppler rebuild the table from a scan of the file.
std::string repeatedFieldKids(bool brokenParent = false) {
    const int firstField = 5, widget = firstField + kLevels;
    std::vector<std::string> objects = onePageForm(firstField, widget);
    for (int i = 0; i < kLevels; ++i) {
        const int kid = firstField + i + 1;
        const int parentNum = brokenParent && i == kLevels / 2 ? 900 : firstField + i - 1;
        const std::string parent = i ? " /Parent " + ref(parentNum) : "";
        objects.push_back("<< /T (f" + std::to_string(i) + ") /FT /Tx" + parent + " /Kids [" + ref(kid) + " " +
                          ref(kid) + "] >>");
    }
    objects.push_back("<< /Type /Annot /Subtype /Widget /Rect [10 10 60 30] /P 3 0 R /Parent " +
                      ref(widget - 1) + " >>");
    return bridgepdf::build(objects);
}

// The page's widget 5, which no form lists, heads fields 6.. nesting kLevels deep, each listing
// its one kid twice.
std::string repeatedStandaloneWidgetKids() {
    const int widget = 5;
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Annots [" + ref(widget) + "] >>",
        kContent,
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (w) /Rect [10 10 60 30] /P 3 0 R /Kids [" + ref(widget + 1) +
            " " + ref(widget + 1) + "] >>"};
    for (int i = 1; i <= kLevels; ++i) {
        const int kid = widget + i + 1;
        const std::string kids = i < kLevels ? " /Kids [" + ref(kid) + " " + ref(kid) + "]" : "";
        objects.push_back("<< /T (f" + std::to_string(i) + ") /Parent " + ref(widget + i - 1) + kids + " >>");
    }
    return bridgepdf::build(objects);
}

// Intermediate page-tree nodes 5.. nest kLevels deep, each listing the next twice and the last
// none; the one page comes after them. `prefix` goes first in each node.
std::string repeatedPageKids(const std::string& prefix = "") {
    const int firstNode = 5;
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                                        "<< /Type /Pages /Kids [" + ref(firstNode) + " 3 0 R] /Count 2 >>",
                                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
                                        kContent};
    for (int i = 0; i < kLevels; ++i) {
        const int kid = firstNode + i + 1;
        const std::string kids = i + 1 < kLevels ? ref(kid) + " " + ref(kid) : "";
        objects.push_back("<< " + prefix + "/Type /Pages /Parent " + ref(i ? firstNode + i - 1 : 2) + " /Kids [" +
                          kids + "] /Count 0 >>");
    }
    return bridgepdf::build(objects);
}

// The cross-reference entry of object `num` made to give the offset of object `other`.
std::string offsetOfAnother(std::string bytes, int num, int other) {
    const std::size_t table = bytes.rfind("xref\n0 ");
    const std::size_t firstEntry = bytes.find('\n', bytes.find('\n', table) + 1) + 1;
    const std::size_t entry = firstEntry + 20 * std::size_t(num - 1);
    const std::size_t otherOffset = bytes.find("\n" + std::to_string(other) + " 0 obj") + 1;
    char digits[11];
    std::snprintf(digits, sizeof digits, "%010zu", otherOffset);
    bytes.replace(entry, 10, digits);
    return bytes;
}

// Top-level items 6 and 7 whose /Next chain loops, each with kids 8 and 9 on every level, so
// that a walk that follows every listing of a kid takes 2^30 steps.
std::string loopingOutline() {
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R /Outlines 5 0 R >>",
                                        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
                                        kContent, "<< /Type /Outlines /First 6 0 R /Last 7 0 R >>"};
    for (int level = 0; level <= kLevels; ++level) {
        const int a = 6 + 2 * level, b = a + 1, kid = a + 2;
        const std::string kids = level < kLevels ? " /First " + ref(kid) + " /Last " + ref(kid + 1) : "";
        objects.push_back("<< /Title (a" + std::to_string(level) + ") /Next " + ref(b) + kids + " >>");
        objects.push_back("<< /Title (b" + std::to_string(level) + ") /Next " + ref(a) + kids + " >>");
    }
    return bridgepdf::build(objects);
}

using testsupport::readFile;

// Everything the document core asks of a file when it opens and shows it.
template <class Engine>
void useEveryWay(const std::string& path, int expectedPages) {
    SCOPED_TRACE(path);
    Engine engine(path);
    ASSERT_EQ(engine.pageCount(), expectedPages);
    int walked = 0;
    engine.iterateAllPageWithBlock([&](int, const std::shared_ptr<ZELIndirectObject>&, graphics::Rect, float) { ++walked; });
    EXPECT_EQ(walked, (std::is_same_v<Engine, ZELXPDFEngine> ? 0 : expectedPages));  // that engine walks no pages
    for (int page = 0; page < expectedPages; ++page) {
        const auto tile = engine.newTileImageWithPageNo(page, engine.pageMediaBox(page), 1, 0);
        ASSERT_TRUE(tile);
        // The black square of the content, drawn at (20, 20)-(120, 120) of a 200-point page.
        EXPECT_EQ(tile->pixel(tile->pixelWidth() / 4, tile->pixelHeight() * 3 / 4), (graphics::RGBA{0, 0, 0, 1}));
        engine.annotationsFromPage(page);
        engine.extractTextFromPage(page, "\n", nullptr);
    }
    if (auto form = engine.getAcroFormDict()) engine.fetchRecursionUntilFoundWidget(form->objectForKey("Fields"));
    engine.loadOutline();
}

}  // namespace

TEST(HostileFiles, RepeatedKidsAndLoopsOpenDrawAndReadInTimeOfTheirSize) {
    const struct {
        std::string bytes;
        int pages;
    } files[] = {{repeatedFieldKids(), 1},
                 {repeatedFieldKids(true), 1},
                 {repeatedStandaloneWidgetKids(), 1},
                 {repeatedPageKids(), 1},
                 // Text that reads like the end of the object before its /Kids.
                 {repeatedPageKids("/Note (endobj) "), 1},
                 {repeatedPageKids("% endobj\n"), 1},
                 {repeatedPageKids("/Xendobj 1 "), 1},
                 {repeatedPageKids("/Xendobj#20 1 "), 1},
                 // The first node's offset holds the page: poppler rebuilds the table and finds the node.
                 {offsetOfAnother(repeatedPageKids(), 5, 3), 1},
                 {offsetOfAnother(repeatedPageKids(), 6, 5), 1},
                 {loopingOutline(), 1}};
    for (const auto& file : files) {
        const std::string path = bridgepdf::write(file.bytes);
        useEveryWay<ZELPDFHybridEngine>(path, file.pages);
        useEveryWay<ZELXPDFEngine>(path, file.pages);
        EXPECT_EQ(readFile(path), file.bytes);  // the file itself is never written
    }
}

TEST(HostileFiles, RepeatedFieldKidsAreLeftOutInMemoryAndNeverSaved) {
    const std::string original = repeatedFieldKids();
    const std::string path = bridgepdf::write(original);
    auto doc = bridgepdf::open(path);
    ASSERT_TRUE(doc->isOk());
    const auto report = pdfrenderer::guardStructure(*doc);
    EXPECT_EQ(report.droppedFieldKids, kLevels);
    EXPECT_EQ(report.droppedPageKids, 0);

    // poppler's own form now has the one chain down to the widget.
    Form* form = doc->getCatalog()->getForm();
    ASSERT_TRUE(form);
    ASSERT_EQ(form->getNumFields(), 1);
    FormField* field = form->getRootField(0);
    for (int level = 1; level <= kLevels; ++level) {
        ASSERT_EQ(field->getNumChildren(), 1) << level;
        field = field->getChildren(0);
    }
    EXPECT_EQ(field->getNumWidgets(), 1);

    // An incremental save writes nothing of the guarded copies.
    const std::string saved = bridgepdf::write("", "saved.pdf");
    ASSERT_EQ(doc->saveAs(GooString(saved), writeForceIncremental), errNone);
    const std::string bytes = readFile(saved);
    ASSERT_EQ(bytes.compare(0, original.size(), original), 0);
    EXPECT_EQ(bytes.find("/Kids", original.size()), std::string::npos);
}

TEST(HostileFiles, ParentsOfADeepFieldTreeStayParsedInMemoryAndAreNeverSaved) {
    // Fields 5.. nest 40 deep, the last one the page's widget; the root's type, flags and
    // appearance are inherited all the way down. poppler reads the chain of parents again for
    // each inherited key of every field.
    constexpr int kDepth = 40, firstField = 5, widget = firstField + kDepth;
    std::vector<std::string> objects = onePageForm(firstField, widget);
    for (int i = 0; i < kDepth; ++i) {
        const std::string own = i ? "/Parent " + ref(firstField + i - 1) : "/FT /Tx /Ff 1 /DA (/Helv 9 Tf 0 g)";
        objects.push_back("<< /T (d" + std::to_string(i) + ") " + own + " /Kids [" + ref(firstField + i + 1) + "] >>");
    }
    objects.push_back("<< /T (leaf) /V (deep) /Subtype /Widget /Rect [10 10 60 30] /P 3 0 R /Parent " +
                      ref(widget - 1) + " >>");
    const std::string original = bridgepdf::build(objects);
    const std::string path = bridgepdf::write(original);
    auto doc = bridgepdf::open(path);
    ASSERT_TRUE(doc->isOk());
    const auto report = pdfrenderer::guardStructure(*doc);
    EXPECT_EQ(report.droppedFieldKids, 0);

    // Every parent is held as read; the widget, no field's parent, is not.
    for (int num = firstField; num < widget; ++num) {
        const Object& held = doc->getXRef()->getEntry(num, false)->obj;
        ASSERT_TRUE(held.isDict()) << num;
        EXPECT_TRUE(held.dictLookup("T").isString()) << num;
    }
    EXPECT_TRUE(doc->getXRef()->getEntry(widget, false)->obj.isNull());

    // poppler's form is the file's: the whole chain, with the inherited entries.
    Form* form = doc->getCatalog()->getForm();
    ASSERT_TRUE(form);
    ASSERT_EQ(form->getNumFields(), 1);
    FormField* field = form->getRootField(0);
    std::string name = "d0";
    for (int level = 1; level <= kDepth; ++level) {
        ASSERT_EQ(field->getNumChildren(), 1) << level;
        field = field->getChildren(0);
        name += level < kDepth ? ".d" + std::to_string(level) : ".leaf";
    }
    EXPECT_EQ(field->getType(), formText);
    EXPECT_TRUE(field->isReadOnly());
    ASSERT_EQ(field->getNumWidgets(), 1);
    EXPECT_EQ(field->getFullyQualifiedName()->toStr(), name);
    EXPECT_EQ(static_cast<FormFieldText*>(field)->getContent()->toStr(), std::string("\xFE\xFF\0d\0e\0e\0p", 10));

    // An incremental save writes nothing of what is held.
    const std::string saved = bridgepdf::write("", "saved.pdf");
    ASSERT_EQ(doc->saveAs(GooString(saved), writeForceIncremental), errNone);
    const std::string bytes = readFile(saved);
    ASSERT_EQ(bytes.compare(0, original.size(), original), 0);
    EXPECT_EQ(bytes.find("/Kids", original.size()), std::string::npos);
}

TEST(HostileFiles, RepeatedPageKidsGiveOnePageCountEverywhere) {
    auto doc = bridgepdf::open(bridgepdf::write(repeatedPageKids()));
    const auto report = pdfrenderer::guardStructure(*doc);
    EXPECT_EQ(report.droppedPageKids, kLevels - 1);
    EXPECT_EQ(doc->getNumPages(), 1);
    ASSERT_TRUE(doc->getPage(1));
    EXPECT_EQ(doc->getCatalog()->getPageRef(1)->num, 3);
}

TEST(HostileFiles, APageListedTwiceCountsTwice) {
    // As every other reader counts it; only repeated intermediate nodes are dropped.
    const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>";
    const struct {
        std::string pages;
        int dropped, count;
    } files[] = {
        {"<< /Type /Pages /Kids [3 0 R 3 0 R] /Count 2 >>", 0, 2},
        // Node 5 holds page 3 once; its second listing goes.
        {"<< /Type /Pages /Kids [5 0 R 3 0 R 5 0 R] /Count 3 >>", 1, 2},
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file.pages);
        const std::string path = bridgepdf::write(bridgepdf::build(
            {"<< /Type /Catalog /Pages 2 0 R >>", file.pages, page, kContent,
             "<< /Type /Pages /Parent 2 0 R /Kids [3 0 R] /Count 1 >>"}));
        auto doc = bridgepdf::open(path);
        const auto report = pdfrenderer::guardStructure(*doc);
        EXPECT_EQ(report.droppedPageKids, file.dropped);
        EXPECT_EQ(doc->getNumPages(), file.count);
        useEveryWay<ZELPDFHybridEngine>(path, file.count);
        useEveryWay<ZELXPDFEngine>(path, file.count);
    }
}

TEST(HostileFiles, OutlineItemsAreShownOnceEach) {
    ZELPDFHybridEngine engine(bridgepdf::write(loopingOutline()));
    const auto outline = engine.loadOutline();
    ASSERT_TRUE(outline);
    ASSERT_EQ(outline->items().size(), 2u);
    // Each item once, where the walk first meets it: the kids of "a0" and none under "b0".
    int items = 0;
    std::vector<std::shared_ptr<ZELOutlineItem>> pending(outline->items().begin(), outline->items().end());
    while (!pending.empty()) {
        auto item = pending.back();
        pending.pop_back();
        ++items;
        for (const auto& kid : item->kids()) pending.push_back(kid);
    }
    EXPECT_EQ(items, 2 * (kLevels + 1));
    EXPECT_TRUE(outline->items()[1]->kids().empty());
}

TEST(HostileFiles, EmptyCropBoxGivesWayToTheMediaBox) {
    const struct {
        std::string pages, page;
    } files[] = {
        {"<< /Type /Pages /Kids [3 0 R] /Count 1 /CropBox [600 800 600 800] >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>"},
        // A comment, a name and a string that read like the end of the object before the page's
        // own crop box.
        {"<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 200 200] >>",
         "<< /Type /Page % endobj\n/Parent 2 0 R /CropBox [600 800 600 800] /Contents 4 0 R >>"},
        {"<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 200 200] >>",
         "<< /Type /Page /Xendobj 1 /Parent 2 0 R /CropBox [600 800 600 800] /Contents 4 0 R >>"},
        {"<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 200 200] >>",
         "<< /Type /Page /T (\\) endobj) /Parent 2 0 R /Crop#42ox [600 800 600 800] /Contents 4 0 R >>"},
    };
    for (const auto& file : files) {
        const std::string path =
            bridgepdf::write(bridgepdf::build({"<< /Type /Catalog /Pages 2 0 R >>", file.pages, file.page, kContent}));
        SCOPED_TRACE(file.page);
        ZELPDFHybridEngine engine(path);
        EXPECT_EQ(engine.pageMediaBox(0), graphics::Rect(0, 0, 200, 200));
        engine.iterateAllPageWithBlock([](int, const std::shared_ptr<ZELIndirectObject>&, graphics::Rect box, float) {
            EXPECT_EQ(box, graphics::Rect(0, 0, 200, 200));
        });
        useEveryWay<ZELPDFHybridEngine>(path, 1);  // the tile shows the content
        useEveryWay<ZELXPDFEngine>(path, 1);

        auto document = ZELPDFDocument::make(
            path, data::Context::makeWithStore(data::PersistentStore::open(
                      testsupport::makeTempDirectory("crop") + "/Document.sqlite", store::documentModel())));
        ASSERT_TRUE(document);
        EXPECT_EQ(document->pageMediaBox(0), graphics::Rect(0, 0, 200, 200));
    }
}

TEST(HostileFiles, ObjectsFreedByTheLastUpdateReadAsNull) {
    // The outline's one item, object 4, freed by an update that leaves /Outlines as it was.
    std::string bytes = bridgepdf::build({"<< /Type /Catalog /Pages 2 0 R /Outlines 3 0 R >>",
                                          "<< /Type /Pages /Kids [] /Count 0 >>",
                                          "<< /Type /Outlines /First 4 0 R /Last 4 0 R /Count 1 >>",
                                          "<< /Title (deleted) /Parent 3 0 R >>"});
    const std::size_t previous = std::stoul(bytes.substr(bytes.rfind("startxref\n") + 10));
    const std::size_t xref = bytes.size();
    bytes += "xref\n0 1\n0000000000 65535 f \n4 1\n0000000000 00001 f \ntrailer\n<< /Size 5 /Root 1 0 R /Prev " +
             std::to_string(previous) + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    const std::string path = bridgepdf::write(bytes);
    // qpdf reads the freed object as null too.
    ASSERT_EQ(std::system(("qpdf --show-object=4 '" + path + "' > '" + path + ".txt' 2>/dev/null").c_str()) >> 8, 0);
    EXPECT_EQ(readFile(path + ".txt"), "null\n");

    ZELPDFHybridEngine engine(path);
    EXPECT_TRUE(foundation::isNull(engine.fetchObjectWithNum(4, 0, true)));
    const auto outline = engine.loadOutline();
    EXPECT_TRUE(!outline || outline->items().empty());
}

TEST(HostileFiles, NameTreesEndAtTheDepthLimit) {
    // /Dests nests 100 nodes deep, each naming one destination; poppler would recurse 100 deep.
    constexpr int kDepth = 100;
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R /Names << /Dests 4 0 R >> >>",
                                        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"};
    for (int i = 0; i < kDepth; ++i) {
        const std::string kids = i + 1 < kDepth ? " /Kids [" + ref(5 + i) + "]" : "";
        objects.push_back("<< /Names [(d" + std::to_string(i) + ") [3 0 R /Fit]]" + kids + " >>");
    }
    const std::string path = bridgepdf::write(bridgepdf::build(objects));
    auto doc = bridgepdf::open(path);
    EXPECT_EQ(pdfrenderer::guardStructure(*doc).droppedNameTreeKids, 1);

    ZELPDFHybridEngine engine(path);
    EXPECT_TRUE(engine.lookupDestName("d0"));
    EXPECT_TRUE(engine.lookupDestName("d64"));
    EXPECT_FALSE(engine.lookupDestName("d65"));
}

// A file whose page tree was found sound is not walked again while it stays unchanged; a
// change of its bytes in place, keeping its size and modification time, is walked again.
TEST(HostileFiles, APageTreeFoundSoundIsWalkedAgainOnceTheFileChanges) {
    const auto guardFile = [](const std::string& path) {
        const auto bytes = pdfrenderer::FileBytes::read(path);
        EXPECT_TRUE(bytes);
        if (!bytes) return std::make_pair(pdfrenderer::StructureReport{}, -1);
        PDFDoc doc(new MemStream(bytes->data(), 0, Goffset(bytes->size()), Object(objNull)));
        const auto report = pdfrenderer::guardStructure(doc, *bytes);
        return std::make_pair(report, doc.getNumPages());
    };
    const auto settle = [] { std::this_thread::sleep_for(std::chrono::milliseconds(1100)); };
    // A sound tree padded by an unused string to the size of the hostile one.
    const std::string hostile = repeatedPageKids();
    const auto soundFile = [](std::size_t pad) {
        return bridgepdf::build({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>", kContent,
                                 "(" + std::string(pad, 'x') + ")"});
    };
    long pad = 0;
    std::string sound = soundFile(0);
    for (int i = 0; i < 8 && sound.size() != hostile.size(); ++i)
        sound = soundFile(std::size_t(std::max(0L, pad += long(hostile.size()) - long(sound.size()))));
    ASSERT_EQ(sound.size(), hostile.size());
    const std::string path = bridgepdf::write(sound, "settled.pdf");
    // Just written: too new to be told from a later change, so nothing is noted.
    EXPECT_TRUE(pdfrenderer::FileBytes::read(path)->identity().empty());
    settle();
    for (int open = 0; open < 2; ++open) {
        const auto [report, pages] = guardFile(path);
        EXPECT_EQ(report.droppedPageKids, 0);
        EXPECT_EQ(pages, 1);
    }

    // The hostile tree written over it in place, the same size, its modification time set back.
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    std::ofstream(path, std::ios::binary | std::ios::in | std::ios::out) << hostile;
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    ASSERT_EQ(after.st_ino, before.st_ino);
    ASSERT_EQ(after.st_size, before.st_size);
    settle();
    for (int open = 0; open < 2; ++open) {
        const auto [report, pages] = guardFile(path);
        EXPECT_EQ(report.droppedPageKids, kLevels - 1) << open;
        EXPECT_EQ(pages, 1);
    }
}
