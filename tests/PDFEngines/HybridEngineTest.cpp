/*
 * Holds two PDF engines to the same reading rules: a typed test is built once per engine, and its
 * answers are compared either with qpdf's JSON for the same file or with values written out in the
 * test. Each of these tests makes an engine from a path and asks it for objects, annotations,
 * outlines, forms, streams or stamp pictures, often going from the reference in one answer to the
 * object in the next. Plain tests cover page walks and stamp drawing on the hybrid engine alone.
 * The slow-stamp tests also replace the renderer's processor clock, which is set through a free
 * function and not per engine. The last test needs no engine and reads box styles straight from
 * content strings.
 */
#include "PDFEngines/ZELPDFHybridEngine.h"
#include "PDFEngines/ZELXPDFEngine.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "EngineTestFiles.h"
#include "PDFEngines/ZELPDFCoreObjects.h"
#include "PDFEngines/model/ZELNameObject.h"
#include "PDFEngines/model/ZELStreamObject.h"
#include "components/pdfrenderer/Document.h"
#include "components/pdfrenderer/DrawingBound.h"
#include "components/pdfrenderer/TestClocks.h"
#include "components/pdfrenderer/TestPDF.h"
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
    // One "leak:" entry per line; a leak is dropped when the pattern matches a module, function or
    // source name in its stack. The symbol is weak, so a strong definition linked into the same
    // binary takes precedence over this one.
    return "leak:libfontconfig.so\n";
}

using foundation::cast;
using json = nlohmann::json;
using namespace enginefiles;

namespace {

// The object reads both engines over poppler's core share.
template <class Engine>
class EngineReading : public ::testing::Test {};
using Engines = ::testing::Types<ZELPDFHybridEngine, ZELXPDFEngine>;
// Instantiates each typed test below for both engines, so an expectation added to one of them has
// to hold for both. What is meant for the hybrid engine alone goes into a plain TEST.
TYPED_TEST_SUITE(EngineReading, Engines);

// qpdf's JSON has two parts: element 0 is a header with the highest object number, element 1 maps
// keys such as "obj:12 0 R" to objects. The engine's table length also counts slot 0, so a highest
// number of 12 means a length of 13.
TYPED_TEST(EngineReading, EveryObjectReadsAsQpdfShowsIt) {
    TypeParam engine(mutoolFile());
    ASSERT_FALSE(engine.isLocked());
    const json objects = qpdfObjects(mutoolFile());
    EXPECT_EQ(engine.documentXRefEntryLength(), objects[0]["maxobjectid"].get<int>() + 1);

    // Counts real comparisons. Without it the test would still pass if every key were skipped, for
    // example after a change in how the keys are spelled.
    int compared = 0;
    for (auto it = objects[1].begin(); it != objects[1].end(); ++it) {
        int num = 0, gen = 0;
        if (it.key().rfind("obj:", 0) != 0) continue;  // the trailer
        // The result 2 confirms both numbers only; scanf cannot report whether the closing R
        // matched. "obj:12 0 R" gives num 12 and gen 0.
        ASSERT_EQ(std::sscanf(it.key().c_str(), "obj:%d %d R", &num, &gen), 2);
        const json& expected = it.value();
        auto value = engine.fetchObjectWithNum(num, gen);
        // The order of these conditions matters: indexing a const json object with a key it lacks
        // is undefined behaviour, so contains() has to come first. Stream entries have no "value"
        // key and fall through to the comparison.
        if (expected.contains("value") && expected["value"].is_object() && expected["value"].value("/Type", "") == "/Page") {
            EXPECT_TRUE(cast<foundation::Dictionary>(value)->empty()) << it.key();  // pages are never converted
            continue;
        }
        // Gives both sides the same outer shape. The form of a stream is compared with the whole
        // entry as it is, while any other value is first wrapped under "value", as qpdf does.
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

// The order of the steps is part of the check. The engine is asked for annotations while locked,
// then given a wrong password, then the right one, all on the same object, so neither an empty
// answer nor a failed attempt may stick once the file is unlocked.
TYPED_TEST(EngineReading, EncryptedFileUnlocksWithItsPasswordOnly) {
    TypeParam engine(encryptedFile());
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
    // The same count as in the table of annotation kinds further down. It is fatal because
    // annots[0] is read next.
    ASSERT_EQ(annots.size(), 15u);
    EXPECT_EQ(*cast<foundation::Dictionary>(annots[0]->objectData())->textForKey("Contents"), "note Text");
}

// Two different reasons for having no content, a missing password and a body that is no document,
// must give the same empty or null answers, so that callers need not tell them apart.
TYPED_TEST(EngineReading, FilesThatDoNotOpenAnswerEmptyResults) {
    TypeParam locked(encryptedFile());
    TypeParam garbage(bridgepdf::write("%PDF-1.7\nnot a document\n", "garbage.pdf"));
    EXPECT_FALSE(garbage.isValidPDFFile());
    for (TypeParam* engine : {&locked, &garbage}) {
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
        // The walk is measured against the engine's own pageCount() and not against a fixed
        // number, so the callback has to run exactly as often as the engine says there are pages.
        int pages = 0;
        engine->iterateAllPageWithBlock([&](int, const std::shared_ptr<ZELIndirectObject>&, graphics::Rect, float) { ++pages; });
        EXPECT_EQ(pages, engine->pageCount());
    }
}

// Reading a chain by plain recursion would need one level of calls per object, 50000 here. A stack
// overflow kills the whole test process and fails no single expectation, so getting to the end of
// the body is itself part of the result.
TYPED_TEST(EngineReading, LongChainsOfObjectsEndBeforeTheStackDoes) {
    constexpr int kLength = 50000;
    TypeParam engine(bridgepdf::write(bridgepdf::chainFile(kLength), "chain.pdf"));
    // Made with no data. The fetch fills this very object in place, which is why the walk below
    // can start from head->objectData().
    auto head = ZELIndirectObject::make(4, 0, nullptr);
    engine.fetchRecursionUntilFoundWidget(head);
    int walked = 0;
    // Follows /N from object to object and stops at the first reference without data, which is
    // where the engine gave up resolving. The bounds then say that more than 100 links were
    // resolved, but not the whole chain.
    for (auto ref = head; ref && ref->objectData(); ++walked)
        ref = std::dynamic_pointer_cast<ZELIndirectObject>(cast<foundation::Dictionary>(ref->objectData())->objectForKey("N"));
    EXPECT_GT(walked, 100);
    EXPECT_LT(walked, kLength);
    EXPECT_TRUE(cast<foundation::Dictionary>(engine.fetchObjectWithNum(4, 0, true)));
    EXPECT_TRUE(engine.loadOutline());
}

TYPED_TEST(EngineReading, EveryAnnotationKindOfAnotherToolReadsAsQpdfShowsIt) {
    TypeParam engine(mutoolFile());
    const json objects = qpdfObjects(mutoolFile());
    // Each kind with a key that holds data of its own.
    const std::pair<std::string, std::string> kinds[] = {
        {"Text", "Popup"},          {"FreeText", "DA"},         {"Line", "LE"},           {"Square", "Rect"},
        {"Circle", "Rect"},         {"Polygon", "Vertices"},    {"PolyLine", "Vertices"}, {"Highlight", "QuadPoints"},
        {"Underline", "QuadPoints"}, {"Squiggly", "QuadPoints"}, {"StrikeOut", "QuadPoints"}, {"Stamp", "AP"},
        {"Ink", "InkList"},         {"Link", "A"},              {"Widget", "FT"},
    };
    // The order of the list matters as well as its content: annotation i is checked against row i
    // of the table. The size assertion is fatal because a longer list would index past the table's
    // end.
    const auto annots = engine.annotationsFromPage(0);
    ASSERT_EQ(annots.size(), std::size(kinds));  // the note's popup is not listed of its own
    for (size_t i = 0; i < annots.size(); ++i) {
        const auto& [subtype, key] = kinds[i];
        SCOPED_TRACE(subtype);
        EXPECT_EQ(subtypeOf(annots[i]), subtype);
        EXPECT_EQ(annots[i]->objectID(), "OBJ-" + std::to_string(annots[i]->num()));
        auto dict = cast<foundation::Dictionary>(annots[i]->objectData());
        EXPECT_TRUE(dict->objectForKey(key)) << key;
        // qpdf's key is rebuilt from the annotation's number with generation 0, so annotation 12
        // is looked up as "obj:12 0 R".
        const json& expected = objects[1]["obj:" + std::to_string(annots[i]->num()) + " 0 R"]["value"];
        EXPECT_TRUE(sameValue(qpdfForm(dict), expected)) << qpdfForm(dict).dump() << "\nqpdf: " << expected.dump();
    }
    // Resolved, apart from the page and the popup.
    auto note = cast<foundation::Dictionary>(annots[0]->objectData());
    // These two keys lead back towards the annotation: the page lists it in /Annots, and a popup
    // names its parent. They therefore stay references that carry a number but no data, and a
    // reader has to fetch them separately.
    for (const char* key : {"P", "Popup"}) {
        auto ref = std::dynamic_pointer_cast<ZELIndirectObject>(note->objectForKey(key));
        ASSERT_TRUE(ref) << key;
        EXPECT_EQ(ref->objectData(), nullptr) << key;
    }
    EXPECT_TRUE(engine.annotationsFromPage(1).empty());
    EXPECT_TRUE(engine.annotationsFromPage(3).empty());
    // An index below zero gets an empty list, just like a page that has no annotations.
    EXPECT_TRUE(engine.annotationsFromPage(-1).empty());
}

TYPED_TEST(EngineReading, DirectAnnotationsCyclesAndSingleByteTexts) {
    std::vector<std::string> ids;
    // The file is read twice, each time by a new engine, because ids that were merely unique
    // within one engine could still differ the next time the file is opened.
    for (int read = 0; read < 2; ++read) {
        TypeParam engine(handWrittenFile());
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
        // An annotation written straight into the page's array has no object number to build an
        // "OBJ-" id from. Its id only has to contain 3, the object number of the page it sits on.
        EXPECT_NE(these[1].find("3"), std::string::npos);
        EXPECT_EQ(subtypeOf(annots[1]), "Square");
        EXPECT_EQ(subtypeOf(annots[3]), "Circle");
        // The first round stores its ids and so compares them with themselves; the second round is
        // the one that tests stability.
        if (read == 0) ids = these;
        EXPECT_EQ(these, ids);  // stable across reads of the file

        // Two replies naming each other end where the cycle closes.
        auto first = cast<foundation::Dictionary>(annots[2]->objectData());
        // Texts come out as UTF-8 whatever their encoding in the file: the accented e is the bytes
        // C3 A9, and the curly quotes checked below are E2 80 9C and E2 80 9D.
        EXPECT_EQ(*first->textForKey("Contents"), "caf\xC3\xA9");
        auto other = std::dynamic_pointer_cast<ZELIndirectObject>(first->objectForKey("IRT"));
        ASSERT_TRUE(other && other->objectData());
        auto back = std::dynamic_pointer_cast<ZELIndirectObject>(cast<foundation::Dictionary>(other->objectData())->objectForKey("IRT"));
        ASSERT_TRUE(back);
        // The chain runs from object 6 to the other reply and back to 6, and this second mention
        // of 6 has its number but no data. Code that follows /IRT has to test objectData() before
        // using it.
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

// Pages with /Annots missing, empty and held in an object of its own: the hybrid engine answers
// the first two from its renderer without parsing the file again, and both
// engines list the same annotations, before and after the object library parsed the file.
TYPED_TEST(EngineReading, AnnotationsOfPagesWithAndWithoutAnnotsArrays) {
    // Objects are numbered from 1 in the order of this list: the pages are 3, 4 and 5, the
    // separate array is 6 and the square is 7. The expected counts 0, 0, 1 and the number 7 below
    // follow from that.
    const std::string path = bridgepdf::write(bridgepdf::build({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [] >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots 6 0 R >>",
        "[7 0 R]",
        "<< /Type /Annot /Subtype /Square /Rect [10 10 50 50] >>",
    }), "annots.pdf");
    TypeParam engine(path);
    // In the first pass the two pages without annotations are asked before page 2, whose array has
    // to be followed to another object. The second pass puts the same questions to an engine that
    // has already done so.
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<std::size_t> counts;
        for (int page = 0; page < 3; ++page) counts.push_back(engine.annotationsFromPage(page).size());
        EXPECT_EQ(counts, (std::vector<std::size_t>{0, 0, 1})) << pass;
        const auto square = engine.annotationsFromPage(2);
        ASSERT_EQ(square.size(), 1u);
        EXPECT_EQ(square[0]->num(), 7);
        EXPECT_EQ(subtypeOf(square[0]), "Square");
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
        // Requires the calls to come in page order, from 0 and without gaps, since the index must
        // equal the number of pages already recorded.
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
    // The file has two pages, so index 2 is the first one past the end and gives null.
    EXPECT_EQ(engine.lookupPageRef(2), nullptr);
}

TYPED_TEST(EngineReading, OutlineAndNamedDestinations) {
    TypeParam engine(mutoolFile());
    auto outline = engine.loadOutline();
    ASSERT_TRUE(outline);
    ASSERT_EQ(outline->items().size(), 2u);
    const auto& chapter = outline->items()[0];
    EXPECT_EQ(chapter->title(), "Chapter \xC3\xA9");
    auto goTo = std::dynamic_pointer_cast<ZELLinkActionGoTo>(chapter->action());
    ASSERT_TRUE(goTo && goTo->linkDest());
    // Compared through lookupPageRef(1), not a literal number, because the object numbers in this
    // file are chosen by the tool that wrote it.
    EXPECT_EQ(goTo->linkDest()->pageRef()->num(), engine.lookupPageRef(1)->num());
    EXPECT_EQ(goTo->linkDest()->destKind(), ZELLinkDestKindXYZ);
    EXPECT_FLOAT_EQ(goTo->linkDest()->edgeInsets().top, 700.5f);
    ASSERT_EQ(chapter->kids().size(), 1u);
    auto section = std::dynamic_pointer_cast<ZELLinkActionGoTo>(chapter->kids()[0]->action());
    ASSERT_TRUE(section);
    // An outline entry can hold a name in place of an explicit destination. The name is kept as
    // text here, and lookupDestName turns the same name into a page and a position below.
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
    EXPECT_EQ(TypeParam(handWrittenFile()).loadOutline(), nullptr);
}

TYPED_TEST(EngineReading, FormWithXFAStreams) {
    TypeParam engine(handWrittenFile());
    const std::shared_ptr<foundation::Dictionary> form = engine.getAcroFormDict();
    ASSERT_TRUE(form);
    // The typed getters work only because the field and its nested action dictionaries already
    // stand in place of their references. The XFA streams below differ: they are still reached
    // through a ZELIndirectObject that holds the stream as its data.
    auto field = form->objectForKeyAs<foundation::Array>("Fields")->objectAtIndexAs<foundation::Dictionary>(0);
    ASSERT_TRUE(field);
    EXPECT_EQ(*field->textForKey("V"), "value");
    auto keystroke = field->objectForKeyAs<foundation::Dictionary>("AA")->objectForKeyAs<foundation::Dictionary>("K");
    ASSERT_TRUE(keystroke);
    EXPECT_EQ(*keystroke->textForKey("S"), "JavaScript");
    EXPECT_EQ(*keystroke->textForKey("JS"), "event.rc = true;");
    auto xfa = form->objectForKeyAs<foundation::Array>("XFA");
    ASSERT_EQ(xfa->count(), 4u);
    // An XFA array alternates names and streams, so four entries are two pairs and index 1 is the
    // stream of the first pair.
    auto templateRef = std::dynamic_pointer_cast<ZELIndirectObject>(xfa->objectAtIndex(1));
    auto templateStream = std::dynamic_pointer_cast<ZELStreamObject>(templateRef->objectData());
    ASSERT_TRUE(templateStream);
    EXPECT_EQ(templateStream->num(), 13);
    EXPECT_EQ(templateStream->objectID(), "OBJ-13");
}

TYPED_TEST(EngineReading, StreamsInMemoryAndInPrivateFilesRemovedWithTheEngine) {
    // Declared outside the inner block so that the paths outlive the engine. The block's end
    // destroys the engine, and only then is the removal of its files checked.
    std::string streamPath, soundPath;
    {
        TypeParam engine(handWrittenFile());
        auto inMemory = engine.loadStreamDataWithNum(14, 0);
        ASSERT_TRUE(inMemory && inMemory->streamData());
        EXPECT_EQ(inMemory->streamData()->view(), "0 0 1 rg 0 0 100 50 re f");
        EXPECT_EQ(inMemory->num(), 14);
        EXPECT_EQ(engine.loadStreamDataWithNum(4, 0), nullptr);  // not a stream
        EXPECT_EQ(engine.extractStreamDataWithNum(4, 0), nullptr);

        auto inFile = engine.extractStreamDataWithNum(14, 0);
        ASSERT_TRUE(inFile);
        // The name is made of the engine's id, the object number and an extension. Extracting
        // object 14 again therefore leads to the same path, as checked below.
        EXPECT_EQ(inFile->streamFileName(), engine.engineID() + "_14.stream");
        EXPECT_EQ(inFile->streamRelativePath(), foundation::temporaryDirectory());
        streamPath = inFile->streamFullPath();
        EXPECT_EQ(readFile(streamPath), "0 0 1 rg 0 0 100 50 re f");
        EXPECT_EQ(engine.extractStreamDataWithNum(14, 0)->streamFullPath(), streamPath);

        auto sound = engine.extractStreamDataWithNum(5, 0);
        ASSERT_TRUE(sound);
        // A sound gets the extension .au, yet its content is opened by the AIFF reader below, so
        // the extension does not tell the format.
        EXPECT_EQ(sound->streamFileName(), engine.engineID() + "_5.au");
        soundPath = sound->streamFullPath();
        auto aiff = aiff_open(soundPath.c_str(), AIFF_READ);
        ASSERT_TRUE(aiff);
        EXPECT_EQ(aiff->channels, 2);
        aiff_close(std::move(aiff));

        struct stat info {};
        ASSERT_EQ(::stat(foundation::temporaryDirectory().c_str(), &info), 0);
        // The mask 0777 drops the file type bits and keeps the permissions. 0700 gives access to
        // the owner only.
        EXPECT_EQ(info.st_mode & 0777, 0700u);
    }
    EXPECT_FALSE(foundation::fileExistsAtPath(streamPath));
    EXPECT_FALSE(foundation::fileExistsAtPath(soundPath));
}

TYPED_TEST(EngineReading, StampPictures) {
    TypeParam engine(handWrittenFile());
    auto stamp = ZELIndirectObject::make(10, 0, nullptr);
    // Page 1 is the one the page walk reports with a rotation of 90. At 144 dpi a point is 2
    // pixels, so 100 x 50 points become 200 x 100 pixels, and the quarter turn makes that 100 wide
    // and 200 high. The pixel (50, 100) read below is the middle.
    auto image = engine.extractImageDataFromAppearanceStream(stamp, 1, 1);
    ASSERT_TRUE(image);
    // 100 x 50 points at 144 dpi, turned with the page.
    EXPECT_EQ(image->pixelWidth(), 100);
    EXPECT_NEAR(image->pixelHeight(), 200, 1);  // the slice is cut to whole pixels
    const graphics::RGBA blue{0, 0, 1, 1};
    EXPECT_EQ(image->pixel(50, 100), blue);
    const std::string png = foundation::temporaryDirectory() + "/" + engine.engineID() + "_10.png";
    EXPECT_TRUE(foundation::fileExistsAtPath(png));
    // Asked again while the PNG is already on disk, the engine must still return a picture.
    EXPECT_TRUE(engine.extractImageDataFromAppearanceStream(stamp, 1, 1));

    EXPECT_EQ(engine.extractImageDataFromAppearanceStream(ZELIndirectObject::make(4, 0, nullptr), 0, 1), nullptr);
    // Object numbers run from 0 to the table length minus 1, so the length itself is the first
    // number that cannot exist.
    EXPECT_EQ(engine.extractImageDataFromAppearanceStream(ZELIndirectObject::make(engine.documentXRefEntryLength(), 0, nullptr), 1, 1), nullptr);
    for (int num : {15, 16})  // too large, not finite
        EXPECT_EQ(engine.extractImageDataFromAppearanceStream(ZELIndirectObject::make(num, 0, nullptr), 1, 1), nullptr) << num;
}

// A stamp whose appearance takes minutes to draw (a form nested 24 deep): its picture is given up
// within the drawing bound, and asked again it is given up at once, its clock not read.
TYPED_TEST(EngineReading, AStampPictureTakingMinutesIsGivenUpOnce) {
    const std::string path = testsupport::makeTempDirectory("slowstamp") + "/stamp.pdf";
    ASSERT_TRUE(testpdf::write(path, testpdf::endlessAppearance("Stamp")));
    TypeParam engine(path);
    const testclocks::Reset reset;
    pdfrenderer::setProcessorClockForTesting(&testclocks::halfBoundARead);
    const auto stamp = ZELIndirectObject::make(4, 0, nullptr);
    // Clock reads are counted in place of measuring time. A second attempt that started to draw
    // would read the clock again and raise the count, so an unchanged count shows that the earlier
    // result was reused.
    const int before = testclocks::reads();
    EXPECT_EQ(engine.extractImageDataFromAppearanceStream(stamp, 0, 1), nullptr);
    const int givenUp = testclocks::reads();
    EXPECT_GT(givenUp, before);
    EXPECT_EQ(engine.extractImageDataFromAppearanceStream(stamp, 0, 1), nullptr);
    EXPECT_EQ(testclocks::reads(), givenUp);
}

// A stamp's appearance given up once is given up for every document of the file: drawn alone
// by a document the engine did not open (a thumbnail's), it is not tried again, its clock not
// read; and the other way round.
TEST(ZELPDFHybridEngine, AStampGivenUpIsGivenUpForEveryDocumentOfTheFile) {
    const testclocks::Reset reset;
    // Both orders are needed: one shows that the engine's giving up reaches a separately opened
    // document, the other that the document's giving up reaches the engine.
    for (const bool pictureFirst : {true, false}) {
        SCOPED_TRACE(pictureFirst ? "its picture given up first" : "drawn alone first");
        const std::string path = testsupport::makeTempDirectory("slowstamp") + "/stamp.pdf";
        ASSERT_TRUE(testpdf::write(path, testpdf::endlessAppearance("Stamp")));
        ZELPDFHybridEngine engine(path);
        auto thumbnail = pdfrenderer::Document::open(path);
        auto picture = graphics::Context::makeBitmap({612, 792}, 1);
        const auto stamp = ZELIndirectObject::make(4, 0, nullptr);
        // Draws the first annotation of the first page through the separate document, without
        // going through the engine. A drawing that was given up is reported as false.
        const auto drawnAlone = [&] { return thumbnail->fileAnnotation(0, 0)->draw(*picture); };
        pdfrenderer::setProcessorClockForTesting(&testclocks::halfBoundARead);
        if (pictureFirst)
            EXPECT_EQ(engine.extractImageDataFromAppearanceStream(stamp, 0, 1), nullptr);
        else
            EXPECT_FALSE(drawnAlone());
        const int givenUp = testclocks::reads();
        if (pictureFirst)
            EXPECT_FALSE(drawnAlone());
        else
            EXPECT_EQ(engine.extractImageDataFromAppearanceStream(stamp, 0, 1), nullptr);
        EXPECT_EQ(testclocks::reads(), givenUp);
        // Taken out at the end of each pass, so that the next pass writes and opens its file with
        // no test clock installed.
        pdfrenderer::setProcessorClockForTesting(nullptr);
    }
}

TEST(ZELPDFHybridEngine, StampDrawing) {
    ZELPDFHybridEngine engine(handWrittenFile());
    const graphics::RGBA blue{0, 0, 1, 1};
    // Drawn into the stamp's current rectangle; found by number whatever the generation.
    auto moved = ZELIndirectObject::make(10, 3, foundation::Dictionary::make({{"Rect", foundation::Array::make({
        foundation::integer(0), foundation::integer(0), foundation::integer(100), foundation::integer(50)})}}));
    auto context = graphics::Context::makeBitmap({200, 100});
    ASSERT_TRUE(engine.renderFileAppearance(moved, 1, *context));
    // The rectangle covers x 0 to 100 and y 0 to 50 in a bitmap 100 high. Pixel rows count from
    // the top, so row 75 is y 25 and lies inside, while (150, 25) is x 150 and y 75, outside in
    // both directions.
    EXPECT_EQ(context->pixel(50, 75), blue);   // y upward: the rectangle is the lower half
    EXPECT_NE(context->pixel(150, 25), blue);
    EXPECT_FALSE(engine.renderFileAppearance(ZELIndirectObject::make(10, 0, nullptr), 0, *context));
    for (int num : {15, 16})  // too large, not finite
        EXPECT_FALSE(engine.renderFileAppearance(ZELIndirectObject::make(num, 0, nullptr), 1, *context)) << num;
    EXPECT_FALSE(engine.renderFileAppearance(ZELIndirectObject::make(4, 0, nullptr), 0, *context));
}

// The box a free text's appearance paints under its text: a rectangle over most of the bounding
// box, filled and stroked in the colour and width in force, whatever text or small shapes say.
TEST(ZELPDFCoreObjects, BoxOfAFreeTextAppearance) {
    const auto yellow = graphics::Color::rgb(1, 1, 0, 1);
    struct Case {
        const char* content;
        std::optional<graphics::Color> fill;
        float border;
    };
    // Size decides what counts as the box. Of the 50 x 14 bounding box, 49 x 13 covers 91 percent
    // and 48 x 12 covers 82 percent, and both count; 10 x 5 covers 7 percent and does not. Colour
    // and width follow the graphics state: Q brings back the yellow set before q, CMYK 0 0 1 0 is
    // the same yellow, and a stroke with no w before it has the default width of 1.
    const Case cases[] = {
        {"1 1 0 rg 0 0 50 14 re f BT /Helv 10 Tf 0 g 2 3.5 Td (Word) Tj ET", yellow, 0},
        {"q 1 1 0 rg 0.5 0.5 49 13 re f Q 0 g 2 w 1 1 48 12 re S", yellow, 2},
        {"0 0 1 0 k 0 0 50 14 re B", yellow, 1},
        {"1 1 0 rg q 0 g Q 0 0 50 14 re f", yellow, 0},
        {"/CS0 cs 1 1 0 sc 0 0 50 14 re f*", yellow, 0},
        {"BT 1 0 0 rg 0 0 50 14 re f ET 0 0 10 5 re f (a) Tj", std::nullopt, 0},
        {"1 0 0 rg 0 0 50 14 re 0 0 m 50 14 l f", std::nullopt, 0},
        {"/P1 scn 0 0 50 14 re f", std::nullopt, 0},
        {"0 0 50 14 re n 1 w 0 0 50 14 re s", std::nullopt, 1},
        {"(unclosed 1 1 0 rg 0 0 50 14 re f", std::nullopt, 0},
        {"", std::nullopt, 0},
    };
    // The rows without a fill show what is passed over: a rectangle inside BT and ET, a path with
    // a line added to its rectangle, a pattern colour, and a path ended by n. An unclosed string
    // swallows everything after it, so that row gives the same result as empty content.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        // The second argument is the bounding box that the rectangles in the content are measured
        // against.
        const ZELFileBoxStyle style = ZELPDFCoreObjects::boxStyleOfContent(c.content, {0, 0, 50, 14});
        EXPECT_EQ(style.fill, c.fill);
        EXPECT_EQ(style.borderWidth, c.border);
    }
}

}  // namespace
