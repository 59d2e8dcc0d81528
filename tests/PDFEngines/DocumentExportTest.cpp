// Export of a document with every stored change.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <set>
#include <sstream>

#include "BridgeTestPDF.h"
#include "DocumentTestPackage.h"
#include "ExportChecks.h"
#include "support/PDFObjects.h"
#include "support/Restrict.h"
#include "PDFEngines/ZELPDFDocument.h"
#include "PDFEngines/ZELPDFHybridEngine.h"
#include "PDFEngines/ZELPDFPage.h"
#include "PDFEngines/annotation/ZELPDFAnnotation.h"
#include "PDFEngines/model/ZELIndirectObject.h"
#include "PDFEngines/model/ZELNameObject.h"
#include "PDFEngines/model/ZELPageObject.h"
#include "PDFEngines/model/ZELStreamObject.h"
#include "components/pdfrenderer/TestPDF.h"
#include "editing/values/ZELPDFRectValues.h"
#include "forms/links/ZELLinkActionGoTo.h"
#include "forms/links/ZELLinkDest.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/Values.h"
#include "platform/graphics/Context.h"
#include "viewer/outline/ZELOutline.h"

namespace {

using documenttest::Package;
using exportcheck::json;
using graphics::Rect;

// Pages showing "Page N"; the options vary the boxes and rotations.
std::string numberedPages(int count, std::vector<std::string> annotsOfFirst = {}) {
    // `count` must be at least 1, because the first page takes the annotations without a check.
    // The default keeps that page free of annotations, so most callers pass a count alone.
    std::vector<testpdf::Page> pages(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) pages[std::size_t(i)].content = testpdf::textAt(72, 400, "Page " + std::to_string(i + 1));
    // The odd pages out are there to be recognised after a move. With four pages, index 1 is
    // turned by 90 and index 3 has a 400 x 500 box, so a test can find "Page 2" and "Page 4" by
    // look as well as by text.
    if (count >= 2) pages[1].rotate = 90;
    if (count >= 4) pages[3].mediaBox = "0 0 400 500";
    pages[0].annots = std::move(annotsOfFirst);
    return testpdf::build(pages);
}

// The object numbers an update section writes ("N G obj" at a line start).
std::set<int> objectsIn(const std::string& update) {
    // A set, so an object written twice in the update counts once. Callers pass just the bytes
    // behind the source's own, otherwise the source's objects would be counted too.
    std::set<int> numbers;
    // The space before "obj" skips "endobj" at the start of a line, so each hit is at most one
    // candidate for an object header. The line holding the hit is then parsed from its start.
    for (std::size_t at = update.find(" obj"); at != std::string::npos; at = update.find(" obj", at + 1)) {
        std::size_t start = update.rfind('\n', at);
        // With no newline before the hit, the header is on the first line of the slice and parsing
        // starts at 0.
        start = start == std::string::npos ? 0 : start + 1;
        // For a line "12 0 obj" the scan gives num 12, gen 0 and tail "obj", and 12 is kept. The
        // width in "%4s" bounds what goes into `tail`, and it lets a longer word differ from "obj"
        // instead of being cut to match it.
        int num = 0, gen = 0;
        char tail[8] = {};
        if (std::sscanf(update.c_str() + start, "%d %d %4s", &num, &gen, tail) == 3 && std::string(tail) == "obj")
            numbers.insert(num);
    }
    return numbers;
}

// The text of pages 1 to `count`, each page's ended by a form feed.
std::vector<std::string> pageTexts(const std::string& path, int count) {
    // pdftotext writes the pages one after another to standard output and ends each with a form
    // feed, which is what the loop splits at.
    const std::string all = exportcheck::capture("pdftotext -f 1 -l " + std::to_string(count) + " " + path + " -");
    std::vector<std::string> texts;
    // The loop ends at `count` texts or at the last form feed, whichever comes first. A file with
    // fewer pages therefore gives a shorter vector, which the callers' comparisons with a full
    // list then catch.
    for (std::size_t from = 0, end; int(texts.size()) < count && (end = all.find('\f', from)) != std::string::npos;
         from = end + 1) {
        std::string text = all.substr(from, end - from);
        // With the newlines gone, "Page 1\n" compares equal to "Page 1" and a blank page gives an
        // empty string. Texts on several lines run together without a space.
        text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
        texts.push_back(text);
    }
    return texts;
}

// No file beside the target but those named.
std::vector<std::string> filesIn(const std::string& folder) {
    // Subfolders and names starting with a dot are listed too, so a temporary file left under any
    // name shows up. The iterator gives entries in no fixed order, hence the sort before
    // returning.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Builds a flat outline: one item per title, with all of them leading to the same page through a
// GoTo action that fits the page in the window. The same shape serves for outlines and for
// bookmarks, so a test tells the two apart by their titles.
std::shared_ptr<ZELOutline> outlineOf(const std::vector<std::string>& titles, int pageObject) {
    ZELOutlineItem::Items items;
    for (const auto& title : titles) {
        auto item = std::make_shared<ZELOutlineItem>();
        item->setTitle(title);
        auto action = std::make_shared<ZELLinkActionGoTo>();
        auto dest = std::make_shared<ZELLinkDest>();
        auto page = ZELIndirectObject::make(pageObject, 0, nullptr);
        // The reference carries the page's number and also an object ID made from it, such as
        // "OBJ-9" for object 9.
        page->setObjectID("OBJ-" + std::to_string(pageObject));
        dest->setPageRef(page);
        dest->setDestKind(ZELLinkDestKindFit);
        action->setLinkDest(dest);
        item->setAction(action);
        items.push_back(item);
    }
    return std::make_shared<ZELOutline>(items);
}

// Reads the top level of the outline from qpdf's JSON; children of an item are not followed, which
// is enough for the flat lists of `outlineOf`. A file without an outline gives an empty vector, as
// the loop has nothing to visit.
std::vector<std::string> outlineTitles(const std::string& path) {
    std::vector<std::string> titles;
    json file = exportcheck::qpdfJSON(path);
    for (json& item : file["outlines"]) {
        std::string title = item["title"];
        // qpdf's JSON marks text strings with "u:" in some places and gives the plain text in
        // others. Both "u:Chapter" and "Chapter" come out as "Chapter".
        titles.push_back(title.rfind("u:", 0) == 0 ? title.substr(2) : title);
    }
    return titles;
}

// Bundle resources of the test's own: "template.pdf" (842 x 595, "Template" and a green box),
// "photo.jpg" (a red JPEG), "paper.png" (blue); beside them "outside.pdf", which no name may reach.
class DocumentExport : public ::testing::Test {
protected:
    void SetUp() override {
        // The resource folder is put one level below `root`, so that there is a place outside it,
        // yet reachable with "../", for the file that must stay out.
        root = testsupport::makeTempDirectory("bundle");
        resources = root + "/resources";
        std::filesystem::create_directories(resources);
        testpdf::Page templatePage{.mediaBox = "0 0 842 595",
                                   .content = "0 0.6 0 rg 400 100 200 200 re f " + testpdf::textAt(72, 500, "Template")};
        ASSERT_TRUE(testpdf::write(resources + "/template.pdf", testpdf::build({templatePage})));
        // One bitmap serves for both images. The JPEG has to be written before the blue fill
        // covers the red one. Its 64 x 48 size returns in later checks, as the /Width of 64 and as
        // the sample count of a decoded image.
        auto photo = graphics::Context::makeBitmap({64, 48});
        photo->setFillColor(graphics::Color::rgb(1, 0, 0));
        photo->fillRect({0, 0, 64, 48});
        ASSERT_TRUE(photo->makeImage()->writeJPEG(resources + "/photo.jpg", 0.9f));
        photo->setFillColor(graphics::Color::rgb(0, 0, 1));
        photo->fillRect({0, 0, 64, 48});
        ASSERT_TRUE(photo->makeImage()->writePNG(resources + "/paper.png"));
        // Lies directly above the resource folder, so a background name of "../outside.pdf" leads
        // to a file that exists. Its text is what the test then searches the export for.
        ASSERT_TRUE(testpdf::write(root + "/outside.pdf", testpdf::build({{.content = testpdf::textAt(72, 400, "OUTSIDE")}})));
        // The old value is copied before `setenv` replaces it, since the pointer from `getenv`
        // need not survive that call. Nothing is stored when the variable was not set.
        if (const char* saved = std::getenv("LUMORA_RESOURCES")) savedResources = saved;
        // Set before any test body runs, so that names such as "template.pdf" and "photo.jpg"
        // given to `insertNewPageAfter` are looked up among the files made above.
        setenv("LUMORA_RESOURCES", resources.c_str(), 1);
        // The target gets a fresh folder of its own. `FailuresLeaveTheTargetAsItWas` depends on
        // that when it lists the folder and accepts no name but "out.pdf".
        target = testsupport::makeTempDirectory("export") + "/out.pdf";
    }
    void TearDown() override {
        // An empty value and no value are different states of the environment, and the optional
        // keeps them apart: the first is set again, the second is removed. Other tests in the same
        // process then see what they would have seen without this fixture.
        if (savedResources)
            setenv("LUMORA_RESOURCES", savedResources->c_str(), 1);
        else
            unsetenv("LUMORA_RESOURCES");
    }

    // Exports to `target` without asking for bookmarks and returns the reported fractions in the
    // order they came. The checks inside do not stop the run, so the caller still gets the list
    // after a failed export and can show how far it went.
    std::vector<float> exportWithProgress(ZELPDFDocument& document) {
        std::vector<float> reports;
        EXPECT_TRUE(document.saveAs(target, false, [&](const std::string& path, float fraction) {
            EXPECT_EQ(path, target);
            reports.push_back(fraction);
        }));
        return reports;
    }

    std::string root, resources, target;
    // Holds a value from `SetUp` to `TearDown` just when the variable was set before the test.
    std::optional<std::string> savedResources;
};

void expectProgress(const std::vector<float>& got, const std::vector<double>& expected) {
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_FLOAT_EQ(got[i], float(expected[i])) << i;
}

TEST_F(DocumentExport, ProgressOfAnUnchangedDocumentAndOfOneWithAnInsertedPage) {
    Package unchanged(numberedPages(4));
    auto document = unchanged.open();
    // Four pages give steps of 0.4 / 4 = 0.1: four reports up to 0.4, four more up to 0.8, then
    // 1.0. No 0.9 is reported here, unlike in the changed document below.
    expectProgress(exportWithProgress(*document), {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 1.0});
    // Nothing changed, nothing to add: the file's own bytes.
    EXPECT_EQ(exportcheck::readFile(target), exportcheck::readFile(unchanged.pdfPath()));
    EXPECT_EQ(pageTexts(target, 4), (std::vector<std::string>{"Page 1", "Page 2", "Page 3", "Page 4"}));

    Package withInsert(numberedPages(2));
    document = withInsert.open();
    ASSERT_TRUE(document->insertNewPageAfter(0));
    // Three pages make the step 0.4 / 3, about 0.133. The first run reports 0.133 and 0.4, without
    // the 0.267 that would belong to the second of three pages, which is the inserted one. The
    // second run has all three steps, 0.533, 0.667 and 0.8, and 0.9 and 1.0 close the list.
    expectProgress(exportWithProgress(*document),
                   {0.4 / 3, 0.4, 0.4 / 3 + 0.4, 0.8 / 3 + 0.4, 0.8, 0.9, 1.0});
    exportcheck::expectOneUpdate(withInsert.pdfPath(), target);
}

TEST_F(DocumentExport, InsertedDeletedAndMovedPagesInTheirNewOrder) {
    // Page objects 7, 10, 12, 14; the first page links to the fourth.
    Package package(numberedPages(4, {"<< /Type /Annot /Subtype /Link /Rect [0 0 50 50] /Dest [14 0 R /Fit] >>"}));
    // Positions count from 0 and refer to the order at the time of each call, so the calls below
    // cannot be swapped. After the three inserts the order is Page 1, blank, Page 2, template,
    // Page 3, photo, Page 4. Deleting index 4 takes out "Page 3" and leaves "Page 4" at index 5,
    // from where it moves to the front.
    auto document = package.open();
    ASSERT_TRUE(document->insertNewPageAfter(0));                  // blank, after "Page 1"
    ASSERT_TRUE(document->insertNewPageAfter(2, "template.pdf"));  // after "Page 2"
    ASSERT_TRUE(document->insertNewPageAfter(4, "photo.jpg"));     // after "Page 3"
    document->deletePage(4);                                        // "Page 3"
    document->pushPagesFrom(5, 0);                                  // "Page 4" first
    ASSERT_TRUE(document->insertNewPageAfter(5, "paper.png"));
    // Page 4, Page 1, blank, Page 2, template, photo, paper
    ASSERT_EQ(document->pageCount(), 7);
    ASSERT_TRUE(document->saveAs(target, false));
    exportcheck::expectOneUpdate(package.pdfPath(), target);

    EXPECT_EQ(pageTexts(target, 7), (std::vector<std::string>{"Page 4", "Page 1", "", "Page 2", "Template", "", ""}));
    json file = exportcheck::qpdfJSON(target);
    ASSERT_EQ(file["pages"].size(), 7u);
    // The link still leads to "Page 4", now first.
    json link = exportcheck::object(file, "9 0 R");
    // The link's own /Dest still names an object number from the source. It can equal the first
    // page's object only if the move kept that page's object instead of writing a copy under a new
    // number.
    EXPECT_EQ(link["/Dest"][0], file["pages"][0]["object"]);
    // Both lambdas look at the page's own dictionary and do not climb to its parents, so the
    // checks below also require that these entries stand on the page itself.
    const auto box = [&](int i) { return exportcheck::object(file, file["pages"][i]["object"])["/MediaBox"]; };
    const auto rotation = [&](int i) { return exportcheck::object(file, file["pages"][i]["object"])["/Rotate"]; };
    EXPECT_EQ(box(0), json({0, 0, 400, 500}));
    EXPECT_EQ(box(2), json({0, 0, 612, 792}));
    EXPECT_EQ(box(4), json({0, 0, 842, 595}));
    EXPECT_EQ(rotation(3), 90);
    // The blank page must carry a /Rotate of 0 explicitly; a missing entry would not compare equal
    // to 0.
    EXPECT_EQ(rotation(2), 0);
    // The photo page draws its JPEG, kept as DCT data, over the whole page.
    json photoPage = exportcheck::object(file, file["pages"][5]["object"]);
    // The JSON gives a reference as a string of the form "N 0 R", which `object` takes to look the
    // image up.
    const std::string image = photoPage["/Resources"]["/XObject"]["/Im0"];
    EXPECT_EQ(exportcheck::object(file, image)["/Filter"], "/DCTDecode");
    EXPECT_EQ(exportcheck::object(file, image)["/ColorSpace"], "/DeviceRGB");
    // Renderers count pages from 1, the JSON array from 0: page 6 here is `pages[5]` above. The
    // same shift applies to the paper page and the template page below.
    const auto photo = exportcheck::render("cairo", target, 6);
    ASSERT_TRUE(photo);
    const auto centre = photo->pixel(photo->pixelWidth() / 2, photo->pixelHeight() / 2);
    // The bounds are wide because JPEG is lossy, so a pure red need not come back as exactly 1, 0,
    // 0. The centre pixel is enough to tell that the image reaches the middle of the page.
    EXPECT_GT(centre.red, 0.8f);
    EXPECT_LT(centre.green, 0.2f);
    // Other images are written as decoded RGB samples.
    json paperPage = exportcheck::object(file, file["pages"][6]["object"]);
    const std::string samples = paperPage["/Resources"]["/XObject"]["/Im0"];
    // No /Filter means that the stream's bytes are the samples themselves. The width of 64 shows
    // that the PNG kept its pixels and was not scaled to the page.
    EXPECT_FALSE(exportcheck::object(file, samples).contains("/Filter"));
    EXPECT_EQ(exportcheck::object(file, samples)["/Width"], 64);
    const auto paper = exportcheck::render("mutool", target, 7);
    ASSERT_TRUE(paper);
    EXPECT_GT(paper->pixel(paper->pixelWidth() / 2, paper->pixelHeight() / 2).blue, 0.8f);
    // The template page draws like the template.
    for (const char* tool : {"cairo", "mutool"}) {
        // Compared within one renderer, since two renderers smooth edges differently. The area is
        // the template's whole 842 x 595 page, and not one pixel may differ, so the green box and
        // the text must sit exactly where the template has them.
        const auto drawn = exportcheck::render(tool, target, 5);
        const auto original = exportcheck::render(tool, resources + "/template.pdf", 1);
        EXPECT_EQ(exportcheck::differingPixels(original, drawn, {0, 0, 842, 595}, 595), 0) << tool;
    }
}

TEST_F(DocumentExport, AnnotationsOfFileAndInsertedPagesStreamsAndRemovals) {
    Package package(numberedPages(2, {"<< /Type /Annot /Subtype /Highlight /Rect [72 390 250 430] /C [1 1 0] "
                                      "/QuadPoints [72 430 250 430 72 390 250 390] >>",
                                      "<< /Type /Annot /Subtype /Text /Rect [500 500 520 520] /Contents (bye) >>"}));
    auto document = package.open();
    // The page object is kept for all edits on the first page: one annotation changed, one
    // removed, and two added.
    auto first = document->loadPage(0);
    ASSERT_EQ(first->annotations().size(), 2u);
    auto highlight = first->annotations()[0];
    // Turns the highlight from yellow to blue on the object in memory; `updateAnnotation` on the
    // next line then hands the change to the page. The check for [0 0 1] in the export covers that
    // whole path.
    highlight->setObject(foundation::Array::make({foundation::real(0), foundation::real(0), foundation::real(1)}), "C");
    first->updateAnnotation(highlight);
    first->removeAnnotation(first->annotations()[1]);

    auto square = ZELPDFAnnotation::makeWithSubtype("Square");
    square->setObject(ZELPDFArrayFromRect({300, 300, 100, 100}), "Rect");
    square->setObject(foundation::Array::make({foundation::real(1), foundation::real(0), foundation::real(0)}), "C");
    square->setObject(foundation::str("added"), "Contents");
    first->addAnnotation(square);

    // A recorded sound kept in the resource folder, and its annotation.
    const std::string samples = "RIFF-less samples";
    // The sound's bytes go into the document's resource folder first, because the stream object is
    // made from a path there. They are compared with the exported stream at the end, which shows
    // that the file's content and not just its name was taken over.
    const std::string soundPath = document->resourcePath() + "/voice.au";
    ASSERT_TRUE(testpdf::write(soundPath, samples));
    // The dictionary's length must agree with the file just written, here 17 bytes for the sample
    // text.
    auto sound = first->addStreamObjectWithDataAtPath(soundPath, ZELPDFPage::soundDictionaryWithLength(
                                                                     int(samples.size()), "Signed", 11025));
    ASSERT_TRUE(sound);
    auto speaker = ZELPDFAnnotation::makeWithSubtype("Sound");
    speaker->setObject(ZELPDFArrayFromRect({100, 100, 20, 20}), "Rect");
    // The annotation points to the sound through a reference with the stream's number and object
    // ID, so the exported annotation should name a separate stream object. The number it gets in
    // the file is read back from the annotation, not assumed.
    auto soundRef = ZELIndirectObject::make(sound->num(), 0, nullptr);
    soundRef->setObjectID(sound->objectID());
    speaker->setObject(soundRef, "Sound");
    first->addAnnotation(speaker);

    // Inserting after index 1 of two pages puts the new page last, so it is `pages[2]` in the JSON
    // and page 3 for the renderers.
    auto inserted = document->insertNewPageAfter(1);
    ASSERT_TRUE(inserted);
    auto circle = ZELPDFAnnotation::makeWithSubtype("Circle");
    circle->setObject(ZELPDFArrayFromRect({50, 50, 200, 200}), "Rect");
    circle->setObject(foundation::Array::make({foundation::real(0), foundation::real(0), foundation::real(1)}), "C");
    inserted->addAnnotation(circle);

    ASSERT_TRUE(document->saveAs(target, false));
    exportcheck::expectOneUpdate(package.pdfPath(), target);
    json file = exportcheck::qpdfJSON(target);
    ASSERT_EQ(file["pages"].size(), 3u);
    const std::string firstPage = file["pages"][0]["object"], newPage = file["pages"][2]["object"];
    // /Annots may be an array in the page or a reference to one, and both end up as an array here.
    // The entries themselves are taken to be references, so each is looked up to get its
    // dictionary.
    const auto annotsOf = [&](const std::string& page) {
        json annots = exportcheck::object(file, page)["/Annots"];
        if (annots.is_string()) annots = exportcheck::object(file, annots);
        std::vector<json> dicts;
        for (json& entry : annots) dicts.push_back(exportcheck::object(file, entry));
        return dicts;
    };
    std::map<std::string, json> onFirst;
    // Subtypes can serve as keys because the annotations that should remain, highlight, square and
    // sound, all differ in theirs.
    for (json& dict : annotsOf(firstPage)) onFirst[dict["/Subtype"]] = dict;
    EXPECT_EQ(onFirst.size(), 3u);
    EXPECT_EQ(onFirst.count("/Text"), 0u);  // removed
    EXPECT_EQ(onFirst["/Highlight"]["/C"], json({0, 0, 1}));
    EXPECT_EQ(onFirst["/Square"]["/Contents"], "u:added");
    EXPECT_EQ(onFirst["/Square"]["/P"], firstPage);
    // The test gave the square no appearance, so the stream that /AP names here was made by the
    // code under test. It must be a reference, since a PDF stream cannot stand directly inside a
    // dictionary.
    EXPECT_TRUE(onFirst["/Square"]["/AP"]["/N"].is_string());
    // `atoi` stops at the first space, so it takes the object number from a reference of the form
    // "N 0 R".
    EXPECT_EQ(exportcheck::streamData(target, std::atoi(onFirst["/Sound"]["/Sound"].get<std::string>().c_str())), samples);
    const auto onNew = annotsOf(newPage);
    ASSERT_EQ(onNew.size(), 1u);
    EXPECT_EQ(onNew[0]["/Subtype"], "/Circle");
    EXPECT_EQ(onNew[0]["/P"], newPage);

    // Both renderers draw the new square on the first page and the circle on the inserted one.
    const std::string original = package.pdfPath();
    for (const char* tool : {"cairo", "mutool"}) {
        // The area is the square's 300, 300, 100, 100 widened by 4 on each side, so that its
        // outline lies well inside. Asking for more than 10 differing pixels keeps a few stray
        // ones from passing as a drawn square.
        EXPECT_GT(exportcheck::differingPixels(exportcheck::render(tool, original, 1),
                                               exportcheck::render(tool, target, 1), {296, 296, 108, 108}, 792),
                  10)
            << tool;
        // The inserted page has no counterpart in the source, so the source's first page stands in
        // for a blank one. That works because its text and annotations all lie outside the area
        // from 50 to 250.
        EXPECT_GT(exportcheck::differingPixels(exportcheck::render(tool, original, 1),
                                               exportcheck::render(tool, target, 3), {50, 50, 200, 200}, 792),
                  10)
            << tool;
    }
}

TEST_F(DocumentExport, OutlineWinsOverBookmarksWhichServeOnlyWhenAsked) {
    // `outline` and `bookmarks` say what is stored in the document, `usesBookmark` is what the
    // export is asked for. The first case stores both and asks for bookmarks, yet expects the
    // outline's title alone; the third stores bookmarks and expects nothing because nobody asked.
    struct Case {
        const char* name;
        bool outline, bookmarks, usesBookmark;
        std::vector<std::string> titles;
    } cases[] = {
        {"outline and bookmarks", true, true, true, {"Chapter"}},
        {"bookmarks only", false, true, true, {"Mark 1", "Mark 2"}},
        {"bookmarks not asked for", false, true, false, {}},
        {"neither", false, false, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new package for each case keeps stored outlines and bookmarks from reaching the next
        // one. The target is shared, so from the second case on the export also has to replace an
        // existing file.
        Package package(numberedPages(2));
        auto document = package.open();
        if (c.outline) {
            ASSERT_TRUE(document->updateOutline(outlineOf({"Chapter"}, 9)));
        }
        if (c.bookmarks) {
            ASSERT_TRUE(document->updateBookmark(outlineOf({"Mark 1", "Mark 2"}, 7)));
        }
        ASSERT_TRUE(document->saveAs(target, c.usesBookmark));
        EXPECT_EQ(outlineTitles(target), c.titles);
    }
}

TEST_F(DocumentExport, HostileStreamAndBackgroundNamesKeepTheirFilesOut) {
    Package package(numberedPages(1));
    auto document = package.open();
    // The file has to exist one level above the document's resource folder. Without it "../secret"
    // would lead nowhere, and the search for its text further down would prove nothing.
    ASSERT_TRUE(testpdf::write(document->resourcePath() + "/../secret", "TOP SECRET"));
    auto page = document->loadPage(0);
    // No file "voice.au" is written here; the stream object is still made, and the test needs just
    // its database row to change.
    auto stream = page->addStreamObjectWithDataAtPath(document->resourcePath() + "/voice.au",
                                                      ZELPDFPage::soundDictionaryWithLength(4, "Signed", 11025));
    ASSERT_TRUE(stream);
    // Rows as another device could have written them.
    auto row = document->databaseAccessor()->pageStreamWithID(stream->objectID());
    // The name is changed on the object and the object is archived into its row again, because a
    // plain call would not store such a name. The inserted page's metadata is replaced in the same
    // way, and `saveContext` then stores both rows before the export reads them.
    stream->setStreamFileName("../secret");
    row->setData(foundation::KeyedArchiver::archivedDataWithRootObject(stream));
    auto inserted = document->insertNewPageAfter(0);
    ASSERT_TRUE(inserted);
    auto pageRow = document->entityPageWithPageNo(1);
    pageRow->setMetadata("{\"kZELBackgoundPagePath\":\"../outside.pdf\"}");
    document->databaseAccessor()->saveContext();

    // The export must succeed in spite of the two names: they are passed over, and the result is
    // still the source plus one update.
    ASSERT_TRUE(document->saveAs(target, false));
    exportcheck::expectOneUpdate(package.pdfPath(), target);
    const std::string written = exportcheck::readFile(target);
    EXPECT_EQ(written.find("TOP SECRET"), std::string::npos);
    EXPECT_EQ(written.find("OUTSIDE"), std::string::npos);
    json file = exportcheck::qpdfJSON(target);
    // An inserted page without /Resources has no image or font to draw, so the background name had
    // no effect on it.
    EXPECT_FALSE(exportcheck::object(file, file["pages"][1]["object"]).contains("/Resources"));
}

// Each failure answers false, leaves the target as it was and no temporary file.
TEST_F(DocumentExport, FailuresLeaveTheTargetAsItWas) {
    const std::string folder = std::filesystem::path(target).parent_path();
    // Two conditions in one check: the target still holds the bytes "old", and nothing else lies
    // in its folder. The label tells in the output which of the cases failed.
    const auto expectUntouched = [&](const char* what) {
        EXPECT_EQ(exportcheck::readFile(target), "old") << what;
        EXPECT_EQ(filesIn(folder), std::vector<std::string>{"out.pdf"}) << what;
    };
    // Written once for all cases. Each case relies on the one before having left these bytes in
    // place, so a first failure can make the later ones report too.
    testpdf::write(target, "old");

    {  // a missing folder
        Package package(numberedPages(1));
        auto document = package.open();
        // Names another target than the rest. The check after it also covers the folder "missing",
        // since `filesIn` lists folders too and would show it if the export had created it.
        EXPECT_FALSE(document->saveAs(folder + "/missing/out.pdf", false));
        expectUntouched("missing folder");
    }
    {  // the source deleted after opening
        Package package(numberedPages(1));
        auto document = package.open();
        std::filesystem::remove(package.pdfPath());
        EXPECT_FALSE(document->saveAs(target, false));
        expectUntouched("deleted source");
    }
    {  // the source replaced after opening: its bytes are not those parsed
        Package package(numberedPages(1));
        auto document = package.open();
        ZELPDFHybridEngine engine(package.pdfPath());
        // The engine has to open the source before the file is replaced on the next line; in the
        // other order it would just read the new file and find nothing changed. The engine is used
        // directly so that the test decides when that opening happens.
        engine.beginAccessPopplerDocument();
        testpdf::write(package.pdfPath(), numberedPages(2));
        engine.updatePagesArray({});
        EXPECT_FALSE(engine.writePDFFile(target));
        expectUntouched("changed source");
    }
    {  // /Pages is not a dictionary
        const std::string bad = testsupport::makeTempDirectory("bad") + "/bad.pdf";
        std::string bytes = numberedPages(1);
        // Both replacements keep the length: 15 characters for 15, then 2 for 2. All objects stay
        // at their offsets, so the cross-reference table remains right and the one thing wrong in
        // the file is that /Pages is now an array.
        bytes.replace(bytes.find("<< /Type /Pages"), 15, "[/Type /Pages  ");
        bytes.replace(bytes.find(">>", bytes.find("[/Type /Pages")), 2, "] ");
        testpdf::write(bad, bytes);
        ZELPDFHybridEngine engine(bad);
        auto page = ZELPageObject::make(0, 0, nullptr);
        // A page number of -1 marks a page that is not in the source, so the export has to add a
        // kid to the page tree and thereby meets the array where it needs a dictionary.
        page->setPageNo(-1);
        page->setMediaBox({0, 0, 612, 792});
        engine.updatePagesArray({page});
        EXPECT_FALSE(engine.writePDFFile(target));
        expectUntouched("pages not a dictionary");
    }
    {  // a tree that does not read back: one node listed under two parents, which the reader's
       // guard drops and the writer cannot see, shows the kept page twice
        Package package(pdfobjects::assemble({"<< /Type /Catalog /Pages 2 0 R >>",
                                              "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 4 >>",
                                              "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 6 0 R] /Count 2 >>",
                                              "<< /Type /Pages /Parent 2 0 R /Kids [3 0 R] /Count 2 >>",
                                              "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 300 300] >>",
                                              "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 300 300] >>"}));
        auto document = package.open();
        ASSERT_EQ(document->pageCount(), 2);
        document->deletePage(1);
        std::string failure;
        // Passes no progress callback and asks for the reason instead. The text is checked for
        // "twice", so that a failure for some other cause does not pass as this one.
        EXPECT_FALSE(document->saveAs(target, false, nullptr, &failure));
        EXPECT_NE(failure.find("twice"), std::string::npos) << failure;
        expectUntouched("tree not read back");
    }
    {  // a read-only folder, also for root
        Package package(numberedPages(1));
        auto document = package.open();
        {
            // The guard lives in a block of its own, so the folder is no longer held read-only
            // when it is checked and when the later cases write to it. If the folder cannot be
            // protected on this system, the test fails here with that reason instead of reporting
            // the export.
            testsupport::ReadOnlyFolder readOnly(folder);
            ASSERT_TRUE(readOnly.ok()) << "no read-only folder can be made here";
            EXPECT_FALSE(document->saveAs(target, false));
        }
        expectUntouched("read-only folder");
    }
    // A full disk: a file-size limit in a child, below the copy and below the update.
    Package package(numberedPages(2));
    const auto size = std::filesystem::file_size(package.pdfPath());
    // An update is written behind a copy of the source. Half the source's size stops the export
    // within the copy, while the size plus 64 bytes lets the copy finish and runs out in the
    // update.
    for (rlim_t limit : {rlim_t(size / 2), rlim_t(size + 64)}) {
        // The limit binds a whole process and cannot be raised again without privilege once the
        // hard limit is lowered, so it is set in a child and the test's own process stays as it
        // was.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::signal(SIGXFSZ, SIG_IGN);
            // SIGXFSZ is ignored before the limit is set, as its default action would end the
            // child. With it ignored, a write past the limit returns an error, and the engine gets
            // the chance to clean up and answer false.
            const rlimit bound{limit, limit};
            ::setrlimit(RLIMIT_FSIZE, &bound);
            ZELPDFHybridEngine engine(package.pdfPath());
            auto page = ZELPageObject::make(0, 0, nullptr);
            // Keeps just the second of the two pages. That changes the page tree, so the export
            // has an update to write and cannot finish with the copy alone.
            page->setPageNo(1);
            engine.updatePagesArray({page});
            ::_exit(engine.writePDFFile(target) ? 0 : 3);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        // Exit status 3 means that the engine answered false by itself. A child that wrote the
        // file ends with 0 and one that crashed ends by a signal; neither passes.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << limit;
        expectUntouched("full disk");
    }
}

// The size and turn pdfinfo gives each page (the crop box's size).
std::vector<std::string> pageSizes(const std::string& path, int count) {
    // Returns one entry per page in the form "500 x 400 / 90": width, height and turn. The numbers
    // lose their decimals, so this suits boxes with whole sizes.
    const std::string info = exportcheck::capture("pdfinfo -f 1 -l " + std::to_string(count) + " " + path);
    std::vector<std::string> sizes;
    for (int p = 1; p <= count; ++p) {
        // pdfinfo pads the page number to a fixed width, so a one-digit page has four spaces
        // before it and a two-digit page three. The label is right for pages 1 to 99.
        const std::string label = "Page" + std::string(p < 10 ? "    " : "   ") + std::to_string(p);
        const auto size = info.find(label + " size: "), rot = info.find(label + " rot:  ");
        // A page that pdfinfo does not list ends the loop, and the shorter list then fails the
        // caller's comparison.
        if (size == std::string::npos || rot == std::string::npos) return sizes;
        double width = 0, height = 0;
        int turn = 0;
        // Both " size: " and " rot:  " are 7 characters long, the second with two spaces, so the
        // same offset leads to the value in either line.
        std::sscanf(info.c_str() + size + label.size() + 7, "%lf x %lf", &width, &height);
        std::sscanf(info.c_str() + rot + label.size() + 7, "%d", &turn);
        sizes.push_back(std::to_string(int(width)) + " x " + std::to_string(int(height)) + " / " + std::to_string(turn));
    }
    return sizes;
}

// A nested page tree whose pages inherit their resources, box and rotation: moved within their
// node or into another, pages keep their look, and only the nodes whose kids change are written.
TEST_F(DocumentExport, PagesKeepTheEntriesTheyInheritWhenMoved) {
    // /Length counts the body alone; the newline put before "endstream" is not part of the data.
    const auto stream = [](const std::string& body) {
        return "<< /Length " + std::to_string(body.size()) + " >>\nstream\n" + body + "\nendstream";
    };
    // Objects 3 and 9 are the inner nodes, with pages 4 and 5 under the first and page 10 under
    // the second. None of the three pages has a box, turn or resources of its own. The highest
    // number is 11, so new objects in an update start at 12.
    const std::string bytes = bridgepdf::build({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 9 0 R] /Count 3 /MediaBox [0 0 612 792] >>",
        "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R 5 0 R] /Count 2 /MediaBox [0 0 500 400] /Rotate 90 "
        "/Resources << /Font << /F1 8 0 R >> >> >>",
        "<< /Type /Page /Parent 3 0 R /Contents 6 0 R >>",
        "<< /Type /Page /Parent 3 0 R /Contents 7 0 R >>",
        stream(testpdf::textAt(72, 300, "Inherited one")),
        stream(testpdf::textAt(72, 300, "Inherited two")),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Type /Pages /Parent 2 0 R /Kids [10 0 R] /Count 1 /CropBox [0 0 300 300] "
        "/Resources << /Font << /F1 8 0 R >> >> >>",
        "<< /Type /Page /Parent 9 0 R /Contents 11 0 R >>",
        stream(testpdf::textAt(72, 200, "Other node")),
    });
    struct Case {
        const char* name;
        int from, to;  // a move; from -1: the last page deleted and a page inserted after the first
        std::vector<std::string> texts, sizes;
        // The exact set of objects in the update, so writing too much fails as well as writing too
        // little. A swap inside node 3 changes that node's /Kids alone. Moving page 10 there
        // changes both node 3 and the root, which drops node 9, and page 10 itself, which now has
        // to hold what it used to inherit.
        std::set<int> written;
    } cases[] = {
        {"deleted and inserted", -1, 0, {"Inherited one", "", "Inherited two"},
         {"500 x 400 / 90", "500 x 400 / 90", "500 x 400 / 90"}, {2, 3, 12, 13}},
        {"within its node", 1, 0, {"Inherited two", "Inherited one", "Other node"},
         {"500 x 400 / 90", "500 x 400 / 90", "300 x 300 / 0"}, {3}},
        {"into another node", 2, 0, {"Other node", "Inherited one", "Inherited two"},
         {"300 x 300 / 0", "500 x 400 / 90", "500 x 400 / 90"}, {2, 3, 10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Package package(bytes);
        // Checks the source before any edit: 500 x 400 turned by 90 from node 3, and a 300 x 300
        // crop box from node 9. The expected sizes after the edits make sense only from this
        // start.
        ASSERT_EQ(pageSizes(package.pdfPath(), 3),
                  (std::vector<std::string>{"500 x 400 / 90", "500 x 400 / 90", "300 x 300 / 0"}));
        auto document = package.open();
        if (c.from >= 0) {
            document->pushPagesFrom(c.from, c.to);
        } else {
            // Deleting page index 2 empties node 9, and the insert then lands in node 3. The new
            // page is expected with the size and turn of the page it follows, as the first case
            // shows with "500 x 400 / 90" in all three places.
            document->deletePage(2);
            ASSERT_TRUE(document->insertNewPageAfter(0));
        }
        ASSERT_TRUE(document->saveAs(target, false));
        exportcheck::expectOneUpdate(package.pdfPath(), target);
        EXPECT_EQ(pageTexts(target, 3), c.texts);
        EXPECT_EQ(pageSizes(target, 3), c.sizes);
        const std::string original = exportcheck::readFile(package.pdfPath());
        // Cutting off the source's length leaves the update, so `objectsIn` sees what this export
        // wrote and not the source's objects.
        EXPECT_EQ(objectsIn(exportcheck::readFile(target).substr(original.size())), c.written);
    }
}

}  // namespace

namespace {

// In an encrypted file new streams are written decoded: a JPEG background becomes samples.
TEST_F(DocumentExport, EncryptedFileGetsDecodedNewStreams) {
    const std::string folder = testsupport::makeTempDirectory("aes");
    ASSERT_TRUE(testpdf::write(folder + "/plain.pdf", numberedPages(1)));
    // Gives the file the user password "user", the owner password "owner" and a 256-bit key. The
    // user password is what the document is unlocked with and what the tools below need to read
    // the result.
    ASSERT_TRUE(exportcheck::run("qpdf --encrypt user owner 256 -- " + folder + "/plain.pdf " + folder + "/aes.pdf"));
    Package package(exportcheck::readFile(folder + "/aes.pdf"));
    auto document = package.open();
    ASSERT_TRUE(document);
    // Unlocking comes before the insert and the export, since the pages of the encrypted file are
    // to be read and extended.
    ASSERT_TRUE(document->tryUnlockWithPassword("user"));
    ASSERT_TRUE(document->insertNewPageAfter(0, "photo.jpg"));
    ASSERT_TRUE(document->saveAs(target, false));
    exportcheck::expectOneUpdate(package.pdfPath(), target, "user");
    json file = exportcheck::qpdfJSON(target, "user");
    json page = exportcheck::object(file, file["pages"][1]["object"]);
    const std::string image = page["/Resources"]["/XObject"]["/Im0"];
    EXPECT_FALSE(exportcheck::object(file, image).contains("/Filter"));
    // 64 x 48 pixels with three bytes each are 9,216 bytes. Together with the missing /Filter this
    // shows that the stream holds samples; the JPEG's own bytes would be of another length.
    EXPECT_EQ(exportcheck::streamData(target, std::atoi(image.c_str()), "user").size(), 64u * 48u * 3u);
    for (const char* tool : {"cairo", "mutool"}) {
        const auto drawn = exportcheck::render(tool, target, 2, "user");
        ASSERT_TRUE(drawn) << tool;
        EXPECT_GT(drawn->pixel(drawn->pixelWidth() / 2, drawn->pixelHeight() / 2).red, 0.8f) << tool;
    }
}

}  // namespace

namespace {

// Objects 1 catalog, 2 root, then the tree's own; a page draws a box at its number's height.
std::string pageBody(int parent, int contents) {
    // Both arguments are object numbers. The page has its own /MediaBox, so the trees built from
    // it need no box on their nodes.
    return "<< /Type /Page /Parent " + std::to_string(parent) + " 0 R /MediaBox [0 0 300 300] /Contents " +
           std::to_string(contents) + " 0 R >>";
}

// The dictionaries of a page's /Annots, resolved.
std::vector<json> annotsOfPage(json& file, const std::string& page) {
    // Unlike a plain lookup, this takes /Annots as an array or a reference and each entry as a
    // dictionary or a reference. A page without /Annots gives an empty vector, because looping
    // over a null JSON value visits nothing. The results are copies, so changing them leaves
    // `file` alone.
    json annots = exportcheck::object(file, page)["/Annots"];
    if (annots.is_string()) annots = exportcheck::object(file, annots);
    std::vector<json> dicts;
    for (json& entry : annots) dicts.push_back(entry.is_string() ? exportcheck::object(file, entry) : entry);
    return dicts;
}

// Page trees that show one page object at two places; a square added on every page of the
// document lands once, on its own page, and no page is lost.
TEST_F(DocumentExport, SharedPageObjectsKeepEveryPageAndEachAnnotationOnce) {
    const std::string box = pdfobjects::stream("", "0 0 1 rg 10 10 50 50 re f");
    // In the first case object 3 is page 1 and page 3 of the file; in the second, object 5 is the
    // first kid of both inner nodes although its /Parent names node 3. Both files count three
    // pages but hold two page objects.
    struct Case {
        const char* name;
        std::vector<std::string> objects;
        int pages;
    } cases[] = {
        {"a page named twice in one /Kids",
         {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R 3 0 R] /Count 3 >>",
          pageBody(2, 5), pageBody(2, 5), box},
         3},
        {"a page in two /Kids arrays",
         {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 3 >>",
          "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 6 0 R] /Count 2 >>",
          "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R] /Count 1 >>", pageBody(3, 7), pageBody(3, 7), box},
         3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Package package(pdfobjects::assemble(c.objects));
        // Makes sure that another reader counts the shared page at both places in the source too.
        // Otherwise the same count after the export would say little about lost pages.
        ASSERT_EQ(exportcheck::capture("qpdf --show-npages " + package.pdfPath()), std::to_string(c.pages) + "\n");
        auto document = package.open();
        ASSERT_EQ(document->pageCount(), c.pages);
        for (int p = 0; p < c.pages; ++p) {
            auto page = document->loadPage(p);
            ASSERT_TRUE(page);
            auto square = ZELPDFAnnotation::makeWithSubtype("Square");
            square->setObject(ZELPDFArrayFromRect({100, 100, 40, 40}), "Rect");
            // The text names the position, "on 0" to "on 2", so a square that turns up on the
            // wrong page can be told from one that is missing. Positions 0 and 2 share an object
            // in the source and must still end with different squares.
            square->setObject(foundation::str("on " + std::to_string(p)), "Contents");
            page->addAnnotation(square);
        }
        ASSERT_TRUE(document->saveAs(target, false));
        EXPECT_TRUE(exportcheck::run("qpdf --check " + target));
        EXPECT_EQ(exportcheck::capture("qpdf --check " + target).find("WARNING"), std::string::npos);
        EXPECT_EQ(exportcheck::capture("qpdf --show-npages " + target), std::to_string(c.pages) + "\n");
        const std::string info = exportcheck::capture("pdfinfo " + target);
        const auto pages = info.find("Pages:");
        ASSERT_NE(pages, std::string::npos);
        EXPECT_EQ(std::atoi(info.c_str() + pages + 6), c.pages);
        const std::string original = exportcheck::readFile(package.pdfPath());
        EXPECT_EQ(exportcheck::readFile(target).compare(0, original.size(), original), 0);

        json file = exportcheck::qpdfJSON(target);
        ASSERT_EQ(file["pages"].size(), std::size_t(c.pages));
        // Counts over the whole file how often each square occurs. The check inside the loop looks
        // at one page at a time, and this one shows that no square is reached from two pages.
        std::map<std::string, int> seen;
        for (int p = 0; p < c.pages; ++p) {
            const std::string page = file["pages"][std::size_t(p)]["object"];
            std::vector<std::string> squares;
            for (json& annot : annotsOfPage(file, page)) {
                if (annot["/Subtype"] != "/Square") continue;
                squares.push_back(annot["/Contents"]);
                ++seen[annot["/Contents"]];
                EXPECT_EQ(annot["/P"], page);
            }
            EXPECT_EQ(squares, std::vector<std::string>{"u:on " + std::to_string(p)}) << p;
        }
        for (const auto& [contents, count] : seen) EXPECT_EQ(count, 1) << contents;
    }
}

// Links drawn to an inserted page, to a page then moved and to a page then deleted: each names
// the page meant in the exported tree, the last none.
TEST_F(DocumentExport, LinksNameTheirPagesAfterInsertionsMovesAndDeletions) {
    Package package(numberedPages(3));  // Page 1, Page 2, Page 3
    auto document = package.open();
    ASSERT_TRUE(document->insertNewPageAfter(0));  // Page 1, new, Page 2, Page 3
    // Makes a reference to the page now at `position`. A row without an object number gives 0, and
    // the object ID taken from the row is then what identifies the page. The lambda has to be used
    // before the moves below, since it looks pages up by position.
    const auto targetOf = [&](int position) {
        const auto row = document->entityPageWithPageNo(position);
        auto page = ZELIndirectObject::make(row->num() ? int32_t(row->num()->longLongValue()) : 0, 0, nullptr);
        page->setObjectID(row->pageID()->value());
        return page;
    };
    struct Case {
        const char* name;
        // Positions in the order Page 1, new, Page 2, Page 3: index 1 is the inserted page, 3 is
        // "Page 3" and 2 is "Page 2".
        int position;  // the link's target before the moves
    } cases[] = {{"inserted", 1}, {"moved", 3}, {"deleted", 2}};
    auto first = document->loadPage(0);
    std::vector<foundation::ObjectPtr> targets;
    for (const auto& c : cases) {
        auto link = ZELPDFAnnotation::makeWithSubtype("Link");
        link->setObject(ZELPDFArrayFromRect({10, 10, 20, 20}), "Rect");
        // The name is how each link is found again in the export, which avoids any assumption
        // about the order of /Annots or about object numbers.
        link->setObject(foundation::str(c.name), "NM");
        auto action = foundation::Dictionary::make();
        action->setObject(ZELNameObject::make("GoTo"), "S");
        action->setObject(foundation::Array::make({targetOf(c.position), ZELNameObject::make("Fit")}), "D");
        link->setObject(action, "A");
        first->addAnnotation(link);
    }
    // The move shifts "Page 2" from index 2 to 3, so the deletion below hits the third link's
    // target. "Page 1", which holds the links, goes from index 0 to 1, and that is the page read
    // after the export.
    document->pushPagesFrom(3, 0);  // Page 3, Page 1, new, Page 2
    document->deletePage(3);        // Page 3, Page 1, new
    ASSERT_TRUE(document->saveAs(target, false));
    EXPECT_TRUE(exportcheck::run("qpdf --check " + target));

    json file = exportcheck::qpdfJSON(target);
    ASSERT_EQ(file["pages"].size(), 3u);
    std::map<std::string, json> links;
    for (json& annot : annotsOfPage(file, file["pages"][1]["object"]))
        if (annot["/Subtype"] == "/Link") links[annot["/NM"]] = annot;
    ASSERT_EQ(links.size(), 3u);
    EXPECT_EQ(links["u:inserted"]["/A"]["/D"][0], file["pages"][2]["object"]);
    EXPECT_EQ(links["u:moved"]["/A"]["/D"][0], file["pages"][0]["object"]);
    // The link itself stays in the file, as the count of three shows, but its action is gone as a
    // whole. No /Dest may take its place either, so the link leads nowhere instead of to a wrong
    // page.
    EXPECT_FALSE(links["u:deleted"].contains("/A")) << links["u:deleted"].dump();
    EXPECT_FALSE(links["u:deleted"].contains("/Dest"));
}

// The source's own bytes stay a prefix of the export when its cross-reference chain loops.
TEST_F(DocumentExport, SourceBytesArePrefixWhenTheCrossReferenceChainLoops) {
    std::string bytes = pdfobjects::assemble({"<< /Type /Catalog /Pages 2 0 R >>",
                                              "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", pageBody(2, 4),
                                              pdfobjects::stream("", "0 0 1 rg 10 10 50 50 re f")});
    // An update whose trailer's /Prev names itself.
    const std::size_t update = bytes.size();
    const std::string body = "5 0 obj\n<< /Type /Annot /Subtype /Square /Rect [0 0 9 9] >>\nendobj\n";
    const std::size_t xref = update + body.size();
    char line[32];
    // A cross-reference entry has a fixed length of 20 bytes: ten digits, a space, five digits, a
    // space, the letter, and two characters for the line end. The format produces just that, and
    // 32 bytes hold it with its terminator.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", update);
    // /Prev and startxref get the same offset, so following the chain leads back to this table.
    // The table lists object 5 alone; objects 1 to 4 appear just in the earlier one, which the
    // chain no longer reaches.
    bytes += body + "xref\n5 1\n" + line + "trailer\n<< /Size 6 /Root 1 0 R /Prev " + std::to_string(xref) +
             " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    Package package(bytes);
    auto document = package.open();
    auto page = document->loadPage(0);
    ASSERT_TRUE(page);
    auto square = ZELPDFAnnotation::makeWithSubtype("Square");
    square->setObject(ZELPDFArrayFromRect({100, 100, 40, 40}), "Rect");
    page->addAnnotation(square);
    ASSERT_TRUE(document->saveAs(target, false));
    const std::string written = exportcheck::readFile(target);
    ASSERT_GT(written.size(), bytes.size());
    EXPECT_EQ(written.compare(0, bytes.size(), bytes), 0) << "the source's bytes are not a prefix";
    // The update stands alone (no /Prev into the loop): every reader takes the file.
    EXPECT_EQ(written.find("/Prev", bytes.size()), std::string::npos);
    EXPECT_TRUE(exportcheck::run("qpdf --check " + target));
    EXPECT_EQ(exportcheck::capture("qpdf --show-npages " + target), "1\n");
    EXPECT_NE(exportcheck::capture("mutool info " + target).find("Pages: 1"), std::string::npos);
    json file = exportcheck::qpdfJSON(target);
    int squares = 0;
    // Each comparison adds 0 or 1. Object 5 is a square too, but no page names it, so the expected
    // count of one is the square added by the test.
    for (json& annot : annotsOfPage(file, file["pages"][0]["object"])) squares += annot["/Subtype"] == "/Square";
    EXPECT_EQ(squares, 1);
}

}  // namespace

namespace {

// What other readers make of a written file: qpdf's check (each warning or error, the file's
// path left out), the pages qpdf lists, the page counts pdfinfo and mutool give, each page's text.
struct ReadBack {
    // `pages` holds references in page order, such as "3 0 R", and `texts` follows the same order,
    // so an index fits both.
    std::vector<std::string> problems, pages;
    // -1 stands for output without a page count, which differs from every real number of pages,
    // including 0.
    int pdfinfoPages = -1, mutoolPages = -1;
    std::vector<std::string> texts;
};
ReadBack readBack(const std::string& path) {
    ReadBack read;
    // qpdf reports its problems on standard error, hence the redirection into the text that is
    // read here line by line.
    std::istringstream check(testsupport::commandOutput("qpdf --check " + path + " 2>&1"));
    for (std::string line; std::getline(check, line);) {
        if (line.rfind("WARNING", 0) != 0 && line.rfind("ERROR", 0) != 0 && line.rfind("qpdf:", 0) != 0) continue;
        // Problem lines usually name the file. With the path taken out, a message no longer
        // depends on the temporary folder and can be compared with a fixed text.
        for (auto at = line.find(path); at != std::string::npos; at = line.find(path)) line.erase(at, path.size());
        // The closing summary just repeats that there were warnings and is dropped, so one warning
        // counts as one problem.
        if (line != "qpdf: operation succeeded with warnings") read.problems.push_back(line);
    }
    std::istringstream pages(exportcheck::capture("qpdf --show-pages " + path));
    for (std::string line; std::getline(pages, line);)
        if (line.rfind("page ", 0) == 0) read.pages.push_back(line.substr(line.find(": ") + 2));
    const auto count = [](const std::string& info) {
        const auto at = info.find("Pages:");
        return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
    };
    read.pdfinfoPages = count(exportcheck::capture("pdfinfo " + path));
    read.mutoolPages = count(exportcheck::capture("mutool info " + path));
    // Asks for as many texts as qpdf lists pages. `expectPages` then compares that number and the
    // two other counts with the expected one separately, which shows which reader disagrees.
    read.texts = pageTexts(path, int(read.pages.size()));
    return read;
}

void expectPages(const ReadBack& read, const std::vector<std::string>& texts) {
    EXPECT_EQ(read.pages.size(), texts.size());
    EXPECT_EQ(read.pdfinfoPages, int(texts.size()));
    EXPECT_EQ(read.mutoolPages, int(texts.size()));
    EXPECT_EQ(read.texts, texts);
}

// The document exported over `source` as one update that readers take with no complaint, its
// pages showing `texts`; what they read of it.
ReadBack exportWhole(ZELPDFDocument& document, const std::string& source, const std::string& target,
                     const std::vector<std::string>& texts) {
    // The checks here do not end the function, so the caller gets whatever could be read even when
    // one of them fails. A source that already draws warnings cannot go through this helper,
    // because it accepts no problem at all.
    EXPECT_TRUE(document.saveAs(target, false));
    exportcheck::expectOneUpdate(source, target);
    ReadBack read = readBack(target);
    EXPECT_EQ(read.problems, std::vector<std::string>{});
    expectPages(read, texts);
    return read;
}

// All these squares share one rectangle and differ in their /Contents alone, which is what
// `pageShowing` reports.
std::shared_ptr<ZELPDFAnnotation> squareNamed(const std::string& contents) {
    auto square = ZELPDFAnnotation::makeWithSubtype("Square");
    square->setObject(ZELPDFArrayFromRect({100, 100, 40, 40}), "Rect");
    square->setObject(foundation::str(contents), "Contents");
    return square;
}

// The page of the written file showing `text`, with the /Contents of its squares.
std::pair<std::string, std::vector<std::string>> pageShowing(json& file, const ReadBack& read, const std::string& text) {
    // Takes the first page with the given text, so a test must keep its texts distinct; an empty
    // text finds the inserted blank page. Position `p` in the texts is used as position in the
    // JSON, so `read` and `file` must come from the same file. Without a match the result is an
    // empty reference and no squares.
    for (std::size_t p = 0; p < read.texts.size(); ++p) {
        if (read.texts[p] != text) continue;
        const std::string page = file["pages"][p]["object"];
        std::vector<std::string> squares;
        for (json& annot : annotsOfPage(file, page))
            if (annot["/Subtype"] == "/Square") {
                squares.push_back(annot["/Contents"]);
                EXPECT_EQ(annot["/P"], page);
            }
        return {page, squares};
    }
    return {};
}

const std::string kFont = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";

// A catalog whose /Pages is the one page itself: the export puts a Pages node above it (the
// page keeps its own entries), so that pages inserted beside it make no loop and every reader
// takes the file.
TEST_F(DocumentExport, PagesThatIsAPageGetsAPagesNode) {
    const std::string bytes = pdfobjects::assemble(
        {"<< /Type /Catalog /Pages 2 0 R >>",
         "<< /Type /Page /MediaBox [0 0 300 400] /Rotate 90 /Resources << /Font << /F1 4 0 R >> >> /Contents 3 0 R >>",
         pdfobjects::stream("", testpdf::textAt(20, 200, "Only page")), kFont});
    // `insertedFirst` has an effect only together with `insert`: the new page is first put behind
    // the other and then moved to the front, since pages are inserted after an existing one.
    struct Case {
        const char* name;
        bool insert, insertedFirst;
        std::vector<std::string> texts;
    } cases[] = {
        {"annotated", false, false, {"Only page"}},
        {"a page inserted after it", true, false, {"Only page", ""}},
        {"a page inserted before it", true, true, {"", "Only page"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Package package(bytes);
        auto document = package.open();
        ASSERT_EQ(document->pageCount(), 1);
        document->loadPage(0)->addAnnotation(squareNamed("on the page"));
        if (c.insert) {
            auto inserted = document->insertNewPageAfter(0);
            ASSERT_TRUE(inserted);
            inserted->addAnnotation(squareNamed("on the new page"));
            if (c.insertedFirst) document->pushPagesFrom(1, 0);
        }
        const ReadBack read = exportWhole(*document, package.pdfPath(), target, c.texts);

        json file = exportcheck::qpdfJSON(target);
        // The catalog must now name another object. Had it kept object 2, a page inserted beside
        // the old one would have to be hung below a page, and a /Parent entry would lead in a
        // circle.
        const std::string node = exportcheck::object(file, "1 0 R")["/Pages"];
        EXPECT_NE(node, "2 0 R");
        json pages = exportcheck::object(file, node);
        EXPECT_EQ(pages["/Type"], "/Pages");
        EXPECT_EQ(pages["/Count"], int(c.texts.size()));
        ASSERT_EQ(pages["/Kids"].size(), c.texts.size());
        for (const json& kid : pages["/Kids"]) EXPECT_EQ(exportcheck::object(file, kid)["/Parent"], node);
        const auto [page, squares] = pageShowing(file, read, "Only page");
        // The page is still object 2, so references to it from elsewhere in the file stay right.
        // The checks below show that its box, turn and font stayed on it and were not moved up to
        // the new node.
        EXPECT_EQ(page, "2 0 R");
        EXPECT_EQ(squares, std::vector<std::string>{"u:on the page"});
        json own = exportcheck::object(file, "2 0 R");
        EXPECT_EQ(own["/MediaBox"], json({0, 0, 300, 400}));
        EXPECT_EQ(own["/Rotate"], 90);
        EXPECT_EQ(own["/Resources"]["/Font"]["/F1"], "4 0 R");
        if (c.insert) EXPECT_EQ(pageShowing(file, read, "").second, std::vector<std::string>{"u:on the new page"});
    }
}

// A page written again keeps its names as other readers read them: a '#' that starts no
// two-digit escape is a '#' of the name (poppler's parser reads it otherwise), and bytes that
// need escaping stay escaped; the same where the page lies in an object stream. MuPDF still
// finds both images of the page.
TEST_F(DocumentExport, NamesOfAPageWrittenAgainComeBackAsRead) {
    // One pixel with three 8-bit components is 3 bytes of data. The length is given because the
    // colours contain zero bytes, at which a plain C string would end: red would shrink to one
    // byte and blue to none.
    const auto pixel = [](const char* rgb) {
        return pdfobjects::stream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceRGB "
                                  "/BitsPerComponent 8",
                                  std::string(rgb, 3));
    };
    const std::string folder = testsupport::makeTempDirectory("names");
    // "Im#1" has one digit after the '#', so the '#' is part of the name. In the other image name
    // the escapes stand for a space, a '#', the byte E9 and a slash. The page also has unknown
    // entries with such names, as key and as value, to show that they survive too.
    ASSERT_TRUE(testpdf::write(
        folder + "/plain.pdf",
        pdfobjects::assemble(
            {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R "
             "/Resources << /XObject << /Im#1 5 0 R /A#20B#23C#e9#2F 6 0 R >> >> /Stray#7 /v#a /Odd /x#28y#29 >>",
             pdfobjects::stream("", "q 100 0 0 100 20 100 cm /Im#1 Do Q q 100 0 0 100 160 100 cm /A#20B#23C#e9#2F Do Q"),
             pixel("\xFF\x00\x00"), pixel("\x00\x00\xFF")})));
    exportcheck::run("qpdf --object-streams=generate " + folder + "/plain.pdf " + folder + "/packed.pdf");
    // The result of the qpdf run above is not checked; this line is what proves that the second
    // file exists and really has objects inside an object stream.
    ASSERT_NE(exportcheck::capture("qpdf --show-xref " + folder + "/packed.pdf").find("compressed"), std::string::npos);
    for (const char* name : {"plain", "packed"}) {
        SCOPED_TRACE(name);
        Package package(exportcheck::readFile(folder + "/" + name + ".pdf"));
        const std::string original = package.pdfPath();
        auto document = package.open();
        document->loadPage(0)->addAnnotation(squareNamed("on the page"));
        // Does not use `exportWhole`, which accepts no problems: the content stream keeps its
        // "/Im#1", and qpdf goes on reporting that name.
        ASSERT_TRUE(document->saveAs(target, false));
        const std::string source = exportcheck::readFile(original), written = exportcheck::readFile(target);
        ASSERT_GT(written.size(), source.size());
        EXPECT_EQ(written.compare(0, source.size(), source), 0);

        const ReadBack read = readBack(target);
        // The content stream, as the file has it, is all qpdf warns of.
        ASSERT_EQ(read.problems.size(), 1u);
        // Offset 24 is where "/Im#1" stands in the content stream, right behind "q 100 0 0 100 20
        // 100 cm " with its 24 characters. So the one warning comes from the untouched stream and
        // not from the page dictionary written by the export.
        EXPECT_NE(read.problems[0].find("(content, offset 24): name with stray #"), std::string::npos);
        expectPages(read, {""});
        // The page as qpdf reads it (its JSON takes no name that is not UTF-8): as before, with
        // the square in /Annots.
        const std::string object = "qpdf --show-object=" + std::to_string(std::atoi(read.pages[0].c_str())) + " ";
        // Cutting the last two characters turns "3 0 R" into "3 0", which gives the header to look
        // for. The search begins one byte before the end of the source, so that a newline ending
        // the source can be the one in front of the header.
        ASSERT_NE(written.find("\n" + read.pages[0].substr(0, read.pages[0].size() - 2) + " obj", source.size() - 1),
                  std::string::npos);  // the page is written again
        std::string page = exportcheck::capture(object + target);
        // If /Annots is missing, the second search starts at the end of the text and finds nothing
        // either, so the one check on `end` covers both cases.
        const auto annots = page.find("/Annots "), end = page.find(" R ", annots);
        ASSERT_NE(end, std::string::npos) << page;
        const auto show = [&](int num) { return exportcheck::capture("qpdf --show-object=" + std::to_string(num) + " " + target); };
        // The offset 8 is the length of "/Annots ", and the 2 on the next line skips "[ ". `atoi`
        // then reads the object number in both places: first that of the array, then that of the
        // square.
        const std::string array = show(std::atoi(page.c_str() + annots + 8));  // "[ n 0 R ]"
        EXPECT_NE(show(std::atoi(array.c_str() + 2)).find("/Subtype /Square"), std::string::npos) << array;
        // Removes "/Annots n 0 R " with its trailing space. What is left must equal qpdf's text
        // for the page in the source, character for character, so any name changed by the export
        // would show.
        page.erase(annots, end + 3 - annots);
        EXPECT_EQ(page, exportcheck::capture(object + original));

        EXPECT_NE(exportcheck::capture("mutool info -I " + target).find("Images (2)"), std::string::npos);
        const auto drawn = exportcheck::render("mutool", target, 1);
        ASSERT_TRUE(drawn);
        // The first image covers 20 to 120 across and the second 160 to 260, both from 100 to 200
        // in height. At one pixel per point, 70 and 210 are their centres, and 150 is the middle
        // of the 300-point page, so the direction of the y axis does not matter.
        EXPECT_GT(drawn->pixel(70, 150).red, 0.8f);
        EXPECT_LT(drawn->pixel(70, 150).blue, 0.2f);
        EXPECT_GT(drawn->pixel(210, 150).blue, 0.8f);
        EXPECT_LT(drawn->pixel(210, 150).red, 0.2f);
    }
}

// Pages written directly in /Kids become objects of their own in the update, each with its
// /Parent; annotations land on them, and moves and deletions keep the tree whole.
TEST_F(DocumentExport, DirectPagesBecomeObjectsOfTheirOwn) {
    // These dictionaries have no /Parent, so the export must add one when it makes them objects.
    // `contents` is the number of the page's content stream.
    const auto direct = [](int contents) {
        return "<< /Type /Page /MediaBox [0 0 300 300] /Resources << /Font << /F1 3 0 R >> >> /Contents " +
               std::to_string(contents) + " 0 R >>";
    };
    const std::string bytes = pdfobjects::assemble(
        {"<< /Type /Catalog /Pages 2 0 R >>",
         "<< /Type /Pages /Kids [" + direct(4) + " " + direct(5) + " 6 0 R] /Count 3 >>", kFont,
         pdfobjects::stream("", testpdf::textAt(20, 200, "First")),
         pdfobjects::stream("", testpdf::textAt(20, 200, "Second")),
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Resources << /Font << /F1 3 0 R >> >> "
         "/Contents 7 0 R >>",
         pdfobjects::stream("", testpdf::textAt(20, 200, "Third"))});
    struct Case {
        const char* name;
        // The position for the deletion counts after the move. `to` is unused when `from` is -1.
        int from, to, deleted;  // a move (from -1: none), then a deletion (-1: none)
        std::vector<std::string> texts;
    } cases[] = {
        {"annotated", -1, 0, -1, {"First", "Second", "Third"}},
        {"the last moved first", 2, 0, -1, {"Third", "First", "Second"}},
        {"the second deleted", -1, 0, 1, {"First", "Third"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Package package(bytes);
        auto document = package.open();
        ASSERT_EQ(document->pageCount(), 3);
        document->loadPage(0)->addAnnotation(squareNamed("on First"));
        document->loadPage(1)->addAnnotation(squareNamed("on Second"));
        // The squares are added before this point, while the pages still stand where the source
        // has them. Each must then follow its page to the new position or vanish with it.
        if (c.from >= 0) document->pushPagesFrom(c.from, c.to);
        if (c.deleted >= 0) document->deletePage(c.deleted);
        const ReadBack read = exportWhole(*document, package.pdfPath(), target, c.texts);

        json file = exportcheck::qpdfJSON(target);
        json root = exportcheck::object(file, "2 0 R");
        EXPECT_EQ(root["/Count"], int(c.texts.size()));
        for (const json& kid : root["/Kids"]) {
            // A string is a reference and an object would be a page still written inside the
            // array. The check is fatal because the lookup on the next line needs a reference.
            // Going over all kids covers the page that was an object from the start as well.
            ASSERT_TRUE(kid.is_string()) << kid.dump();
            EXPECT_EQ(exportcheck::object(file, kid)["/Parent"], "2 0 R");
        }
        const auto [first, onFirst] = pageShowing(file, read, "First");
        // The source ends at object 7, so a page that got a number of its own must have at least
        // 8.
        EXPECT_GE(std::atoi(first.c_str()), 8);  // a new object
        EXPECT_EQ(onFirst, std::vector<std::string>{"u:on First"});
        if (c.deleted < 0) EXPECT_EQ(pageShowing(file, read, "Second").second, std::vector<std::string>{"u:on Second"});
    }
}

}  // namespace


namespace {

// The object numbers `value` names, and those they name in turn, /P and /Parent aside.
void namedObjects(json& file, const json& value, std::set<int>& found) {
    // Walks through strings, dictionaries and arrays and collects object numbers in `found`. A
    // text such as "u:added" does not parse as a reference and is passed over.
    if (value.is_string()) {
        const std::string text = value;
        int num = 0, gen = 0;
        char r = 0;
        // `insert` tells whether the number is new, and the walk goes on just for new ones. That
        // ends it when objects name each other in a circle and spares a second visit to shared
        // ones.
        if (std::sscanf(text.c_str(), "%d %d %c", &num, &gen, &r) == 3 && r == 'R' && found.insert(num).second)
            namedObjects(file, exportcheck::object(file, text), found);
    } else if (value.is_object()) {
        for (const auto& [key, item] : value.items())
            if (key != "/P" && key != "/Parent") namedObjects(file, item, found);
    } else if (value.is_array()) {
        for (const auto& item : value) namedObjects(file, item, found);
    }
}

// One square on one page of 2,000: the update holds that page (with its new /Annots) and the
// square with what it names, nothing of the other pages or of the page tree.
TEST_F(DocumentExport, OneAnnotationOnALongFileWritesOnlyItsPage) {
    Package package(numberedPages(2000));
    auto document = package.open();
    // Index 1000 lies in the middle of the file, away from the first pages that a partial rewrite
    // might touch anyway.
    auto page = document->loadPage(1000);
    ASSERT_TRUE(page);
    auto square = ZELPDFAnnotation::makeWithSubtype("Square");
    square->setObject(ZELPDFArrayFromRect({100, 100, 40, 40}), "Rect");
    square->setObject(foundation::Array::make({foundation::real(1), foundation::real(0), foundation::real(0)}), "C");
    page->addAnnotation(square);
    ASSERT_TRUE(document->saveAs(target, false));
    exportcheck::expectOneUpdate(package.pdfPath(), target);

    const std::string original = exportcheck::readFile(package.pdfPath());
    const std::string update = exportcheck::readFile(target).substr(original.size());
    const std::set<int> written = objectsIn(update);
    std::cout << "update: " << update.size() << " bytes, " << written.size() << " objects\n";
    // The bound does not depend on the length of the file: 20 KiB is ample for one page and one
    // square, but far too little for 2,000 page entries.
    EXPECT_LT(update.size(), 20u * 1024u);

    json file = exportcheck::qpdfJSON(target);
    ASSERT_EQ(file["pages"].size(), 2000u);
    const std::string pageRef = file["pages"][1000]["object"];
    // Starts with the page itself, because the walk from /Annots skips /P and would not bring it
    // in.
    std::set<int> allowed{std::atoi(pageRef.c_str())};
    json annots = exportcheck::object(file, pageRef)["/Annots"];
    namedObjects(file, annots, allowed);  // the array, the square and its appearance
    std::vector<json> squares;
    for (json& annot : annotsOfPage(file, pageRef))
        if (annot["/Subtype"] == "/Square") squares.push_back(annot);
    ASSERT_EQ(squares.size(), 1u);
    EXPECT_TRUE(written.contains(std::atoi(pageRef.c_str())));
    // The check goes one way: whatever was written must be allowed. An allowed object that was not
    // written again, such as one the source already holds, is no failure.
    for (int num : written) EXPECT_TRUE(allowed.contains(num)) << "object " << num << " is not the page's";
    EXPECT_EQ(pageTexts(target, 3), (std::vector<std::string>{"Page 1", "Page 2", "Page 3"}));
}

}  // namespace

namespace {

// A page-tree node: the entries it passes down and its node kids, or, with none, `pages` pages.
struct TreeShape {
    // Copied into the node's dictionary as PDF text, so it must be whole entries, for example
    // "/Rotate 90", or empty.
    std::string entries;
    std::vector<TreeShape> kids;
    // `nestedTree` writes the node kids first and these pages behind them.
    int pages = 0;
};

// A file of the shape: object 1 the catalog, 2 the font the resources name, then each node
// before its kids; page N shows "Page N".
std::string nestedTree(const TreeShape& root) {
    // An object's number is its index plus 1. The catalog names object 3 in advance, so the root
    // has to be the next thing added after the font.
    std::vector<std::string> objects{"<< /Type /Catalog /Pages 3 0 R >>",
                                     "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    int pageNumber = 0;
    // A `std::function` lets the lambda call itself by name. It returns the node's number and the
    // number of pages below it, from which the parent builds its /Kids and /Count. In the
    // two-level tree below, the root is 3, its first kid 4, and that kid's pages are 5, 7 and 9.
    const std::function<std::pair<int, int>(const TreeShape&, int)> add = [&](const TreeShape& node, int parent) {
        const int self = int(objects.size()) + 1;
        // Reserves the node's number before its text is known, since the kids need it for their
        // /Parent. The text is filled in at the end, when the kids and their count are there.
        objects.emplace_back();
        std::string kids;
        int count = 0;
        for (const auto& kid : node.kids) {
            const auto [ref, pages] = add(kid, self);
            kids += exportcheck::ref(ref) + " ";
            count += pages;
        }
        for (int i = 0; i < node.pages; ++i, ++count) {
            // A page and its content stream are added in pairs, so the stream's number is the
            // page's plus 1. `pageNumber` runs through the whole tree, which makes the shown
            // numbers follow the reading order.
            const int page = int(objects.size()) + 1;
            objects.push_back("<< /Type /Page /Parent " + exportcheck::ref(self) + " /Contents " +
                              exportcheck::ref(page + 1) + " >>");
            objects.push_back(pdfobjects::stream("", "BT /F1 18 Tf 36 100 Td (Page " + std::to_string(++pageNumber) +
                                                         ") Tj ET"));
            kids += exportcheck::ref(page) + " ";
        }
        // Addressed by index, since adding the kids may have moved the vector's elements. A
        // `parent` of 0 means the root, which gets no /Parent.
        objects[std::size_t(self - 1)] = "<< /Type /Pages " + (parent ? "/Parent " + exportcheck::ref(parent) + " " : "") +
                                         "/Kids [" + kids + "] /Count " + std::to_string(count) + " " + node.entries + " >>";
        return std::make_pair(self, count);
    };
    add(root, 0);
    return pdfobjects::assemble(objects);
}

// The page objects qpdf lists, in order.
std::vector<std::string> shownPages(const std::string& path) {
    std::vector<std::string> pages;
    const std::string shown = exportcheck::capture("qpdf --show-pages " + path);
    // The first hit is at the very start of the output; later ones include the newline before
    // them, which keeps "page " inside other lines out. For this reason the end of the line is
    // searched from one character further on.
    for (std::size_t at = shown.find("page "); at != std::string::npos; at = shown.find("\npage ", at + 1)) {
        const std::size_t colon = shown.find(": ", at), end = shown.find('\n', at + 1);
        if (colon == std::string::npos || end == std::string::npos) break;
        pages.push_back(shown.substr(colon + 2, end - colon - 2));
    }
    return pages;
}

// What `pdfinfo -box` says of each page: its size, turn and boxes by name, spaces made single.
std::vector<std::map<std::string, std::string>> pageBoxes(const std::string& path, int count) {
    std::istringstream lines(exportcheck::capture("pdfinfo -box -f 1 -l " + std::to_string(count) + " " + path));
    std::vector<std::map<std::string, std::string>> boxes(static_cast<std::size_t>(count));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string label, key, word, value;
        int page = 0;
        // From "Page    1 MediaBox:  0.00  0.00 612.00 792.00" this takes the label, page 1 and
        // the key, whose colon is cut off below. Lines about the whole document fail here, and so
        // does a page outside the requested range, which would not fit into `boxes`.
        if (!(words >> label >> page >> key) || label != "Page" || page < 1 || page > count) continue;
        while (words >> word) value += (value.empty() ? "" : " ") + word;
        boxes[std::size_t(page - 1)][key.substr(0, key.size() - 1)] = value;
    }
    return boxes;
}

std::string boxText(graphics::Rect box) {
    // Uses the same two decimals and single spaces that `pageBoxes` gives, so a box can be
    // compared as text.
    char text[96];
    std::snprintf(text, sizeof text, "%.2f %.2f %.2f %.2f", double(box.minX()), double(box.minY()), double(box.maxX()),
                  double(box.maxY()));
    return text;
}

// The written file shows the document: each of its file pages by the source's object, with the
// source's text, boxes and turn, an inserted page blank with the document's box and turn; the
// square added on the last page is there alone; qpdf finds nothing wrong.
void expectShowsDocument(const std::string& source, const std::string& written, ZELPDFDocument& document) {
    const int count = document.pageCount();
    const std::string check = exportcheck::capture("qpdf --check " + written);
    EXPECT_TRUE(exportcheck::run("qpdf --check " + written)) << check;
    EXPECT_EQ(check.find("WARNING"), std::string::npos) << check;
    const std::string info = exportcheck::capture("pdfinfo " + written);
    const auto pagesLine = info.find("Pages:");
    ASSERT_NE(pagesLine, std::string::npos);
    EXPECT_EQ(std::atoi(info.c_str() + pagesLine + 6), count);
    // Both lists are references in page order. They are compared by value, so a page counts as the
    // source's page only when it has kept its object number.
    const std::vector<std::string> sourcePages = shownPages(source), pages = shownPages(written);
    ASSERT_EQ(pages.size(), std::size_t(count));
    const std::vector<std::string> texts = pageTexts(written, count);
    const auto sourceBoxes = pageBoxes(source, int(sourcePages.size())), writtenBoxes = pageBoxes(written, count);
    json file = exportcheck::qpdfJSON(written);
    for (int k = 0; k < count; ++k) {
        SCOPED_TRACE("page " + std::to_string(k + 1));
        const auto page = document.loadPage(k);
        ASSERT_TRUE(page);
        // The page's index in the source, or a negative number for an inserted page. It picks the
        // right source page to compare with, wherever the edits have put the page.
        const int j = page->pageNoInFile();
        const auto& boxes = writtenBoxes[std::size_t(k)];
        // Also guards the comparison of the maps below: if pdfinfo's lines could not be read, both
        // would be empty and equal.
        EXPECT_EQ(boxes.count("CropBox"), 1u);
        if (j >= 0) {
            EXPECT_EQ(pages[std::size_t(k)], sourcePages[std::size_t(j)]);
            EXPECT_EQ(texts[std::size_t(k)], "Page " + std::to_string(j + 1));
            // Compares all that pdfinfo reports at once: size, turn and each box. A value that
            // used to be inherited and got lost on the way to another node shows here.
            EXPECT_EQ(boxes, sourceBoxes[std::size_t(j)]);
        } else {
            EXPECT_EQ(std::count(sourcePages.begin(), sourcePages.end(), pages[std::size_t(k)]), 0);
            EXPECT_EQ(texts[std::size_t(k)], "");
            const std::string box = boxText(page->pageMediabox());
            // `at` throws for a missing key, so a missing box is turned into an empty string,
            // which fails as an ordinary mismatch. The crop box must equal the media box, so an
            // inserted page must not take over a crop from the node it lands in.
            EXPECT_EQ(boxes.count("MediaBox") ? boxes.at("MediaBox") : "", box);
            EXPECT_EQ(boxes.count("CropBox") ? boxes.at("CropBox") : "", box);
            EXPECT_EQ(boxes.count("rot") ? boxes.at("rot") : "", std::to_string(int(page->pageRotate())));
        }
        int squares = 0;
        for (json& annot : annotsOfPage(file, pages[std::size_t(k)])) squares += annot["/Subtype"] == "/Square";
        // Counted on all pages, so a square that lands on a wrong page is found as well as one
        // that is missing.
        EXPECT_EQ(squares, k == count - 1 ? 1 : 0);
    }
}

// Nested trees of two, three and four levels whose inner nodes pass down boxes, turns and
// resources, under deletions that empty nodes at every depth, moves and inserts, each with a
// square added: every export shows the document's pages, each with the look it had.
TEST_F(DocumentExport, NestedTreesShowTheDocumentsPagesAfterEveryEdit) {
    const std::string rootEntries = "/MediaBox [0 0 612 792] /Resources << /Font << /F1 2 0 R >> >>";
    const std::string crop = "/CropBox [20 20 300 300]";
    struct Fixture {
        const char* name;
        TreeShape root;  // eleven pages
        // Half open and counted from 0: 3 to 7 means the four pages at indices 3, 4, 5 and 6. In
        // the three-level and four-level trees the node is the sole kid of its parent, so deleting
        // its pages empties nodes above it too.
        int innerFrom, innerTo;  // the pages of one inner node
    } fixtures[] = {
        {"2 levels", {rootEntries, {{"/Rotate 90", {}, 3}, {crop, {}, 4}, {"/MediaBox [0 0 500 400]", {}, 4}}}, 3, 7},
        {"3 levels",
         {rootEntries,
          {{"/Rotate 90", {{"", {}, 3}, {crop, {}, 4}}}, {"/MediaBox [0 0 500 400]", {{"/Rotate 180", {}, 4}}}}},
         7, 11},
        {"4 levels",
         {rootEntries,
          {{"/MediaBox [0 0 500 400]", {{crop, {{"/Rotate 270", {}, 3}, {"", {}, 2}}}, {"", {{"", {}, 3}}}}},
           {"/Rotate 90 /Resources << /Font << /F1 2 0 R >> >>", {{"/CropBox [0 0 400 400]", {{"", {}, 3}}}}}}},
         8, 11},
    };
    // The positions in these operations rely on the eleven pages that the loop below asserts.
    // `from` and `to` are the fixture's inner node and are ignored by the operations that do not
    // aim at it.
    struct Operation {
        const char* name;
        std::function<void(ZELPDFDocument&, int from, int to)> apply;
    } operations[] = {
        {"every page but the last deleted",
         [](ZELPDFDocument& d, int, int) {
             while (d.pageCount() > 1) d.deletePage(0);
         }},
        {"the first half deleted",
         [](ZELPDFDocument& d, int, int) {
             for (int i = 0; i < 5; ++i) d.deletePage(0);
         }},
        {"every other page deleted",
         [](ZELPDFDocument& d, int, int) {
             // Goes from the back to the front, so that a deletion does not shift the pages still
             // to be deleted. Of eleven pages the six at even indices go and five stay.
             for (int p = 10; p >= 0; p -= 2) d.deletePage(p);
         }},
        {"all pages of one inner node deleted",
         [](ZELPDFDocument& d, int from, int to) {
             // Deletes at the same position each time, because the next page moves up into it. For
             // 3 to 7 that is four deletions at index 3.
             for (int p = from; p < to; ++p) d.deletePage(from);
         }},
        {"a move between deep nodes each way",
         [](ZELPDFDocument& d, int, int) {
             // Takes the second page close to the end, then the last page to the front, so pages
             // cross between nodes with different boxes and turns in both directions.
             d.pushPagesFrom(1, 9);
             d.pushPagesFrom(10, 0);
         }},
        {"an insert where a node was emptied",
         [](ZELPDFDocument& d, int from, int to) {
             for (int p = from; p < to; ++p) d.deletePage(from);
             // `from` is at least 3 in all fixtures, so there is a page to insert after. The new
             // page goes where the deleted ones were, and in the two deeper trees that is the end
             // of the document.
             d.insertNewPageAfter(from - 1);
         }},
    };
    for (const auto& fixture : fixtures) {
        const std::string bytes = nestedTree(fixture.root);
        for (const auto& operation : operations) {
            SCOPED_TRACE(std::string(fixture.name) + ", " + operation.name);
            Package package(bytes);
            auto document = package.open();
            ASSERT_EQ(document->pageCount(), 11);
            operation.apply(*document, fixture.innerFrom, fixture.innerTo);
            // Loaded after the edits, so the square sits on whatever page is last by then, which
            // may be an inserted one. `expectShowsDocument` looks for it there.
            auto last = document->loadPage(document->pageCount() - 1);
            ASSERT_TRUE(last);
            auto square = ZELPDFAnnotation::makeWithSubtype("Square");
            square->setObject(ZELPDFArrayFromRect({40, 40, 30, 30}), "Rect");
            last->addAnnotation(square);
            ASSERT_TRUE(document->saveAs(target, false));
            expectShowsDocument(package.pdfPath(), target, *document);
        }
    }
}

}  // namespace
namespace {

// The comment of another program's annotation, deleted (as the comment thread's Delete does),
// is not written back from the file: the annotated export's annotation has no /Contents.
TEST(DocumentExportRemovals, ADeletedCommentOfAFileAnnotationStaysDeleted) {
    // Needs no bundle resources and thus no fixture; one page with one square annotation that
    // already has a comment is enough.
    documenttest::Package package(testpdf::build(
        {{.annots = {"<< /Type /Annot /Subtype /Square /Rect [72 390 250 430] /C [1 0 0] /Contents (hello) >>"}}}));
    auto document = package.open();
    auto page = document->loadPage(0);
    ASSERT_EQ(page->annotations().size(), 1u);
    auto square = page->annotations()[0];
    // Removes the entry from the object and then passes the annotation to the page. The export
    // sees an annotation from the file that now lacks a key the file still has, and it must follow
    // the document here.
    square->removeObjectForKey("Contents");
    page->updateAnnotation(square);
    const std::string target = testsupport::makeTempDirectory("export") + "/out.pdf";
    ASSERT_TRUE(document->saveAs(target, false));
    exportcheck::expectOneUpdate(package.pdfPath(), target);
    auto file = exportcheck::qpdfJSON(target);
    // The reference is checked before it is used. Its number finds the annotation in the export,
    // which therefore must still have the number it has in the document.
    ASSERT_TRUE(square->annotRef());
    const auto written = exportcheck::object(file, exportcheck::ref(square->annotRef()->num()));
    // Confirms that the object found is the square, so that the missing /Contents on the next line
    // is not just the result of looking at some other object.
    EXPECT_EQ(written.value("/Subtype", exportcheck::json()), "/Square");
    EXPECT_FALSE(written.contains("/Contents")) << written;
}

}  // namespace
