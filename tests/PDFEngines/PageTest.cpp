#include "PDFEngines/ZELPDFPage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <numbers>
#include <thread>

#include "PDFEngines/ZELOperationQueue.h"
#include "PDFEngines/ZELPDFDocument.h"
#include "PDFEngines/ZELPDFEngine.h"
#include "PDFEngines/ZELPDFFormProtocol.h"
#include "PDFEngines/annotation/ZELPDFAnnotation.h"
#include "PDFEngines/model/ZELBaseObject.h"
#include "PDFEngines/model/ZELNameObject.h"
#include "PDFEngines/model/ZELStreamObject.h"
#include "editing/drawerfactory/ZELDrawerFactory.h"
#include "editing/values/ZELPDFRectValues.h"
#include "pageview/drawers/ZELInkDrawer.h"
#include "PDFEngines/geometry/ZELGeometry.h"
#include "PDFEngines/geometry/ZELTileImage.h"
#include "platform/data/Context.h"
#include "platform/data/PersistentStore.h"
#include "platform/foundation/Array.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Values.h"
#include "platform/graphics/Context.h"
#include "platform/graphics/Screen.h"
#include "platform/icloud/Ubiquity.h"
#include "store/DocumentModel.h"
#include "store/ZELDatabaseAccessor.h"
#include "support/TestSupport.h"

using foundation::cast;
using graphics::Point;
using graphics::Rect;

namespace {

bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// Runs a mutool script whose body adds to `doc` (a new PDFDocument) and `page` (its first page,
// 612 x 792, with a blue square and a line of text); the file is saved at the path returned.
const char* kScriptHead = R"(
var doc = new PDFDocument();
var font = doc.addSimpleFont(new Font("Times-Roman"));
var res = doc.newDictionary(); res.Font = doc.newDictionary(); res.Font.F1 = font;
doc.insertPage(-1, doc.addPage([0, 0, 612, 792], 0, res,
  "0 0 1 rg 100 500 150 100 re f 1 0 0 RG 4 w 50 50 m 560 740 l S BT /F1 24 Tf 72 700 Td (Tiles and pages) Tj ET"));
var page = doc.findPage(0);
function annot(subtype, rect) {
  var a = doc.addObject(doc.newDictionary());
  a.Type = doc.newName("Annot"); a.Subtype = doc.newName(subtype); a.Rect = rect; a.P = page;
  if (!page.Annots) page.Annots = doc.newArray();
  page.Annots.push(a);
  return a;
}
)";

std::string makePDF(const std::string& body, const std::string& name = "file") {
    const std::string folder = testsupport::makeTempDirectory("mutool");
    std::ofstream(folder + "/make.js") << kScriptHead << body << "\ndoc.save(scriptArgs[0]);\n";
    const std::string path = folder + "/" + name + ".pdf";
    EXPECT_TRUE(run("mutool run " + folder + "/make.js " + path));
    return path;
}

struct Opened {
    std::string folder = testsupport::makeTempDirectory("pkg");
    std::shared_ptr<data::Context> context;
    std::shared_ptr<ZELPDFDocument> document;

    explicit Opened(const std::string& pdf) {
        const std::string path = folder + "/Document.pdf";
        foundation::copyItemAtPath(pdf, path);
        context = openStore();
        document = ZELPDFDocument::make(path, context);
    }
    std::shared_ptr<data::Context> openStore() const {
        return data::Context::makeWithStore(
            data::PersistentStore::open(folder + "/Document.sqlite", store::documentModel()));
    }
    std::vector<std::shared_ptr<ZELEntityAnnotation>> rowsInFile() const {
        auto found = openStore()->executeFetchRequest({ZELEntityAnnotation::kEntityName, {}, {{"createdDate", true}}});
        std::vector<std::shared_ptr<ZELEntityAnnotation>> rows;
        for (auto& object : found.value()) rows.push_back(std::dynamic_pointer_cast<ZELEntityAnnotation>(object));
        return rows;
    }
    // A page the user inserted at the end of the list.
    std::shared_ptr<ZELPDFPage> insertPage(Rect box, int rotation, const std::string& metadata = {}) {
        auto row = document->databaseAccessor()->insertNewPageForFileAtPageNo(document->pageCount());
        row->setPageNoInFile(-1);
        row->setMediaBox(graphics::toString(box));
        row->setRotation(rotation);
        row->setMetadata(metadata);
        auto list = document->pageArray();
        list.push_back(row->pageID()->value());
        document->setPageArray(list);
        return document->loadPage(int(list.size()) - 1);
    }
};

std::vector<std::string> subtypes(const ZELPDFPage::AnnotationList& list) {
    std::vector<std::string> names;
    for (const auto& annotation : list) names.push_back(annotation->subtype());
    return names;
}

// Fraction of pixels whose channels differ by more than `tolerance` (sizes must match).
double differingFraction(const graphics::Image& a, const graphics::Image& b, float tolerance = 0.19f) {
    if (a.pixelWidth() != b.pixelWidth() || a.pixelHeight() != b.pixelHeight()) return 1;
    long differing = 0;
    for (int y = 0; y < a.pixelHeight(); ++y)
        for (int x = 0; x < a.pixelWidth(); ++x) {
            const auto p = a.pixel(x, y), q = b.pixel(x, y);
            if (std::fabs(p.red - q.red) > tolerance || std::fabs(p.green - q.green) > tolerance ||
                std::fabs(p.blue - q.blue) > tolerance)
                ++differing;
        }
    return double(differing) / (double(a.pixelWidth()) * a.pixelHeight());
}

// pdftocairo's rendering of page 1 at `pixelsPerPoint`, cropped to the pixel rectangle.
graphics::ImagePtr pdftocairo(const std::string& pdf, float pixelsPerPoint, int x, int y, int w, int h) {
    const std::string out = testsupport::makeTempDirectory("cairo") + "/tile";
    EXPECT_TRUE(run("pdftocairo -png -singlefile -f 1 -l 1 -r " + std::to_string(72 * pixelsPerPoint) + " -x " +
                    std::to_string(x) + " -y " + std::to_string(y) + " -W " + std::to_string(w) + " -H " +
                    std::to_string(h) + " '" + pdf + "' " + out));
    return graphics::Image::fromFile(out + ".png");
}

bool isWhite(graphics::RGBA p) { return p.red == 1 && p.green == 1 && p.blue == 1; }

}  // namespace

// --- geometry ---

TEST(ZELPDFPage, PageTransformWorkedValuesAndRotationArithmetic) {
    Opened opened(makePDF(""));
    ASSERT_TRUE(opened.document);
    struct Case {
        int rotation, extra;
        Point from, to;
    };
    const Case cases[] = {
        {0, 0, {0, 792}, {0, 0}},       {0, 0, {612, 0}, {612, 792}},     {90, 0, {0, 0}, {0, 0}},
        {90, 0, {0, 792}, {792, 0}},    {90, 0, {612, 792}, {792, 612}}, {270, 0, {612, 792}, {0, 0}},
        {270, 0, {0, 0}, {792, 612}},   {270, 180, {0, 0}, {0, 0}},      // r = 90
        {90, -180, {0, 0}, {792, 612}},  // r = -90 + 360 = 270
        {180, 0, {612, 0}, {0, 0}},     {450, 0, {0, 0}, {0, 0}},          // 450 is 90
    };
    for (const Case& c : cases) {
        auto page = opened.insertPage({0, 0, 612, 792}, c.rotation);
        ASSERT_TRUE(page);
        const Point p = page->pageCTM(1, c.extra).apply(c.from);
        EXPECT_NEAR(p.x, c.to.x, 1e-3) << c.rotation << "+" << c.extra;
        EXPECT_NEAR(p.y, c.to.y, 1e-3) << c.rotation << "+" << c.extra;
    }
    auto turned = opened.insertPage({0, 0, 612, 792}, 90);
    EXPECT_EQ(turned->pageSize(), (graphics::Size{612, 792}));
    EXPECT_EQ(turned->textBlockAtPoint({100, 700}), Rect::zero());
}

TEST(ZELPDFPage, ConversionsMatchTheEngineOnFilePagesAndInvertOnInsertedOnes) {
    Opened opened(makePDF(""));
    auto filePage = opened.document->loadPage(0);
    ASSERT_TRUE(filePage && filePage->isPageInPDFFile());
    auto* engine = opened.document->engine();
    const Rect rect{100, 200, 50, 80};
    EXPECT_EQ(filePage->convertFromPageRect(rect, 2), engine->transfromRect(rect, 0, 2, 0));
    EXPECT_EQ(filePage->convertToPageRect({10, 20, 30, 40}, 2), engine->transfromRect({10, 20, 30, 40}, 0, 2, 0, true));
    EXPECT_EQ(filePage->convertFromPageRect(rect, 1), Rect(100, 512, 50, 80));
    EXPECT_FALSE(filePage->textBlockAtPoint({80, 705}).isEmpty());

    for (int rotation : {0, 90, 180, 270}) {
        auto page = opened.insertPage({20, 30, 400, 500}, rotation);
        const Point p = page->convertToPagePoint(page->convertFromPagePoint({123, 456}, 1.5f), 1.5f);
        EXPECT_NEAR(p.x, 123, 1e-3);
        EXPECT_NEAR(p.y, 456, 1e-3);
        const Rect back = page->convertToPageRect(page->convertFromPageRect(rect, 1.5f), 1.5f);
        EXPECT_NEAR(back.minX(), rect.minX(), 1e-3);
        EXPECT_NEAR(back.minY(), rect.minY(), 1e-3);
        EXPECT_NEAR(back.width(), rect.width(), 1e-3);
        EXPECT_NEAR(back.height(), rect.height(), 1e-3);
        // A quarter turn exchanges the mapped width and height.
        const Rect mapped = page->convertFromPageRect(rect, 1);
        EXPECT_NEAR(mapped.width(), rotation % 180 ? 80 : 50, 1e-3);
    }
}

// --- tiles ---

TEST(ZELPDFPage, FileTileEqualsPdftocairoAndAnnotationsChangeOnlyTheirArea) {
    const std::string plain = makePDF("", "plain");
    const std::string annotated = makePDF(R"(
var sq = annot("Square", [300, 300, 400, 380]); sq.C = [0, 0.6, 0]; sq.BS = doc.newDictionary(); sq.BS.W = 6;
)", "annotated");
    Opened opened(annotated);
    auto page = opened.document->loadPage(0);
    ASSERT_TRUE(page);
    const float scale = graphics::Screen::scale();
    for (float zoom : {1.0f, 2.0f}) {
        const Rect tile{50, 250, 400, 400};  // page space; top at 650
        auto image = page->newTileImage(tile, zoom);
        ASSERT_TRUE(image && image->image());
        EXPECT_EQ(image->tileRect(), tile);
        const float k = zoom * scale;
        auto reference = pdftocairo(plain, k, int(50 * k), int((792 - 650) * k), int(400 * k), int(400 * k));
        ASSERT_TRUE(reference);
        EXPECT_LT(differingFraction(*image->image(), *reference), 0.005) << zoom;

        auto withAnnotations = page->newTileImage(tile, zoom, true);
        ASSERT_TRUE(withAnnotations && withAnnotations->image());
        const auto& a = *image->image();
        const auto& b = *withAnnotations->image();
        ASSERT_EQ(a.pixelWidth(), b.pixelWidth());
        // The square's area in tile pixels, with room for its border.
        const Rect area = Rect((300 - 50) * k, (650 - 380) * k, 100 * k, 80 * k).inset(-8 * k, -8 * k);
        int inside = 0, outside = 0;
        for (int y = 0; y < a.pixelHeight(); ++y)
            for (int x = 0; x < a.pixelWidth(); ++x)
                if (a.pixel(x, y) != b.pixel(x, y)) (area.contains({x + 0.5f, y + 0.5f}) ? inside : outside)++;
        EXPECT_GT(inside, 100) << zoom;
        EXPECT_EQ(outside, 0) << zoom;
    }
}

TEST(ZELPDFPage, InsertedPageBackgrounds) {
    const std::string resources = testsupport::makeTempDirectory("resources");
    const std::string templatePDF = makePDF("", "template");
    foundation::copyItemAtPath(templatePDF, resources + "/template.pdf");
    {
        // A 40 x 20 image: red left half, green right half.
        auto context = graphics::Context::makeBitmap({40, 20});
        context->setFillColor(graphics::Color::rgb(1, 0, 0));
        context->fillRect({0, 0, 20, 20});
        context->setFillColor(graphics::Color::rgb(0, 1, 0));
        context->fillRect({20, 0, 20, 20});
        ASSERT_TRUE(context->makeImage()->writePNG(resources + "/paper.png"));
        std::ofstream(resources + "/broken.png") << "not an image";
    }
    const char* previous = std::getenv("LUMORA_RESOURCES");
    const std::string kept = previous ? previous : "";
    setenv("LUMORA_RESOURCES", resources.c_str(), 1);

    Opened opened(makePDF(""));
    const float scale = graphics::Screen::scale();
    auto background = [](const std::string& name) {
        return std::string("{\"kZELBackgoundPagePath\":\"") + name + "\"}";
    };
    // A PDF background: page 1 of the template drawn through the tile transform.
    auto pdfPage = opened.insertPage({0, 0, 612, 792}, 0, background("template.pdf"));
    const Rect tile{50, 250, 400, 400};
    auto pdfTile = pdfPage->newTileImage(tile, 1);
    ASSERT_TRUE(pdfTile);
    auto reference = pdftocairo(templatePDF, scale, int(50 * scale), int(142 * scale), int(400 * scale), int(400 * scale));
    EXPECT_LT(differingFraction(*pdfTile->image(), *reference), 0.005);

    // An image stretched over the whole page (zoom 0.5: 306 x 396 points).
    auto imagePage = opened.insertPage({0, 0, 612, 792}, 0, background("paper.png"));
    auto whole = imagePage->newPageImageInZoom(0.5f);
    ASSERT_TRUE(whole);
    const auto& pixels = *whole->image();
    EXPECT_EQ(whole->image()->size(), (graphics::Size{306, 396}));
    const auto red = pixels.pixel(0, 0), green = pixels.pixel(pixels.pixelWidth() - 1, pixels.pixelHeight() - 1);
    EXPECT_TRUE(red.red > 0.8f && red.green < 0.2f);
    EXPECT_TRUE(green.green > 0.8f && green.red < 0.2f);
    // A tile of the right half only shows green.
    auto right = imagePage->newTileImage({400, 0, 100, 100}, 1);
    EXPECT_TRUE(right->image()->pixel(0, 0).green > 0.8f);

    // No, empty, missing, unreadable and hostile names: white of the mapped size.
    for (const std::string& metadata :
         {std::string(), background(""), background("missing.pdf"), background("broken.png"),
          background("../template.pdf"), background("sub/template.pdf"), std::string("not json"),
          std::string("[1]")}) {
        auto page = opened.insertPage({0, 0, 612, 792}, 90, metadata);
        auto image = page->newTileImage({0, 0, 100, 50}, 2);
        ASSERT_TRUE(image) << metadata;
        EXPECT_EQ(image->image()->size(), (graphics::Size{100, 200})) << metadata;  // turned a quarter
        for (auto p : {Point{0, 0}, Point{99, 199}, Point{50, 100}})
            EXPECT_TRUE(isWhite(image->image()->pixel(int(p.x * scale), int(p.y * scale)))) << metadata;
    }
    if (previous)
        setenv("LUMORA_RESOURCES", kept.c_str(), 1);
    else
        unsetenv("LUMORA_RESOURCES");
}

TEST(ZELPDFPage, InkIsBezierSmoothedOnTilesUpTo300PointsEitherWay) {
    Opened opened(makePDF(""));
    auto page = opened.insertPage({0, 0, 612, 792}, 0);
    // A zigzag with its own width list: drawn with the realistic smoothing unless told otherwise.
    auto ink = ZELPDFAnnotation::makeWithSubtype("Ink");
    ink->setObject(ZELPDFArrayFromRect({0, 500, 320, 292}), "Rect");
    auto points = foundation::Array::make(), widths = foundation::Array::make();
    for (int i = 0; i < 12; ++i) {
        points->addObject(foundation::real(20 + 25 * i));
        points->addObject(foundation::real(i % 2 ? 760 : 560));
        widths->addObject(foundation::real(i % 3 ? 1 : 4));
    }
    ink->setObject(foundation::Array::make({points}), "InkList");
    ink->setObject(foundation::Array::make({widths}), "InkWidthList");
    ink->setObject(foundation::Array::make({foundation::real(0), foundation::real(0), foundation::real(1)}), "C");
    ink->applyBorderThickness(4);
    page->addAnnotation(ink);

    // What the drawer paints over white with a smoothing type, through the tile transform.
    auto drawn = [&](Rect tile, float zoom, int smoothType) {
        const Point origin = page->pageCTM(1, 0).apply(tile).origin;
        const auto transform = page->pageCTM(1, 0)
                                   .concat(graphics::AffineTransform::makeTranslation(-origin.x, -origin.y))
                                   .concat(graphics::AffineTransform::makeScale(zoom, zoom));
        auto context = graphics::Context::makeBitmap(transform.apply(tile).size, graphics::Screen::scale(), true);
        context->setFillColor(graphics::Color::white());
        context->fillRect({{0, 0}, transform.apply(tile).size});
        context->concatCTM(transform);
        auto drawer = ZELDrawerFactory::drawerForAnnot(ink);
        dynamic_cast<ZELInkDrawer&>(*drawer).setSmoothType(smoothType);
        drawer->drawInContext(*context);
        return context->makeImage();
    };
    struct Case {
        Rect tile;
        float zoom;
        int expected;
    };
    const Case cases[] = {
        {{0, 492, 300, 300}, 1, ZELInkSmoothTypeBezier},       // 300 x 300: not large
        {{0, 592, 150, 150}, 2, ZELInkSmoothTypeBezier},       // 300 x 300 at zoom 2
        {{0, 592, 301, 200}, 1, ZELInkSmoothTypeRealistic},    // wider than 300
        {{0, 492, 200, 150.5f}, 2, ZELInkSmoothTypeRealistic}, // 301 high at zoom 2
    };
    for (const Case& c : cases) {
        auto tile = page->newTileImage(c.tile, c.zoom, true);
        ASSERT_TRUE(tile && tile->image());
        const int other = c.expected == ZELInkSmoothTypeBezier ? ZELInkSmoothTypeRealistic : ZELInkSmoothTypeBezier;
        EXPECT_EQ(differingFraction(*tile->image(), *drawn(c.tile, c.zoom, c.expected), 0.02f), 0)
            << graphics::toString(c.tile) << " at " << c.zoom;
        EXPECT_GT(differingFraction(*tile->image(), *drawn(c.tile, c.zoom, other), 0.02f), 0)
            << graphics::toString(c.tile) << " at " << c.zoom;
    }
}

// At a preview's zoom the picture's size lands a hair over whole pixels and takes one more
// column than the rendered page: that column is white like the rest of the paper, whether
// annotations are drawn over the page or there are none to draw.
TEST(ZELPDFPage, PictureAtAZoomAHairOverWholePixelsIsThePagesSize) {
    // The fit zoom here makes the page a hair over whole pixels: the picture with annotations
    // holds the page's pixels, with no column more.
    const std::string plain = makePDF("", "plain");
    const std::string annotated = makePDF(R"(
var sq = annot("Square", [300, 300, 400, 380]); sq.C = [0, 0.6, 0];
)", "annotated");
    for (const std::string& pdf : {plain, annotated}) {
        Opened opened(pdf);
        auto page = opened.document->loadPage(0);
        ASSERT_TRUE(page);
        const float zoom = ZELScaleToFitWidth(page->pageSize(), {158, 205});
        auto base = page->newPageImageInZoom(zoom);
        auto picture = page->newPageImageInZoom(zoom, true);
        ASSERT_TRUE(base && base->image() && picture && picture->image());
        const auto& a = *base->image();
        const auto& b = *picture->image();
        ASSERT_EQ(b.pixelWidth(), a.pixelWidth()) << pdf;
        ASSERT_EQ(b.pixelHeight(), a.pixelHeight()) << pdf;
        int changed = 0;
        for (int y = 0; y < b.pixelHeight(); ++y)
            for (int x = 0; x < a.pixelWidth(); ++x) changed += a.pixel(x, y) != b.pixel(x, y);
        // Only the square changes pixels of the page.
        EXPECT_EQ(changed > 0, pdf == annotated) << pdf;
        EXPECT_EQ(b.pixel(b.pixelWidth() - 1, b.pixelHeight() / 2), (graphics::RGBA{1, 1, 1, 1})) << pdf;
    }
}

TEST(ZELPDFPage, TileSizesJustOverTheScreenAreCutBack) {
    Opened opened(makePDF(""));
    const graphics::Size screen = graphics::Screen::size();
    auto page = opened.insertPage({0, 0, 2 * screen.width, 2 * screen.height}, 0);
    auto over = page->newTileImage({0, 0, screen.width + 0.5f, screen.height + 1}, 1, true);
    ASSERT_TRUE(over);
    EXPECT_EQ(over->image()->size(), screen);
    auto beyond = page->newTileImage({0, 0, screen.width + 2, 10}, 1);
    EXPECT_EQ(beyond->image()->size(), (graphics::Size{screen.width + 2, 10}));
}

// --- annotations ---

namespace {

const char* kLinkPopupHighlight = R"(
var link = annot("Link", [72, 690, 300, 720]); link.Border = [0, 0, 0];
var popup = annot("Popup", [300, 300, 400, 400]);
var hl = annot("Highlight", [72, 695, 250, 720]); hl.C = [1, 1, 0];
hl.QuadPoints = [72, 720, 250, 720, 72, 695, 250, 695];
)";

}  // namespace

TEST(ZELPDFPage, FirstCachedLoadWritesRowsAndLaterLoadsReadThem) {
    Opened opened(makePDF(kLinkPopupHighlight));
    auto page = opened.document->loadPage(0);
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->linkAnnotations().empty());  // not loaded by asking for links
    EXPECT_EQ(subtypes(page->annotations()), (std::vector<std::string>{"Link", "Highlight"}));
    EXPECT_EQ(subtypes(page->linkAnnotations()), std::vector<std::string>{"Link"});
    EXPECT_EQ(subtypes(page->markupAnnotations()), std::vector<std::string>{"Highlight"});
    EXPECT_TRUE(page->graphicAnnotations().empty());
    EXPECT_TRUE(page->annotations()[0]->isInPDFFile());

    const auto rows = opened.rowsInFile();
    ASSERT_EQ(rows.size(), 3u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto object = rows[i]->indirectObject();
        ASSERT_TRUE(object);
        EXPECT_EQ(rows[i]->annotID()->value(), "OBJ-" + std::to_string(object->num()));
        EXPECT_EQ(rows[i]->pageID()->value(), page->pageID());
        EXPECT_EQ(rows[i]->num()->intValue(), object->num());
        EXPECT_EQ(rows[i]->status()->intValue(), 0);
        EXPECT_EQ(rows[i]->flag()->intValue(), 1);
        EXPECT_EQ(rows[i]->createdDate()->timeIntervalSinceReferenceDate(), double(i));
        EXPECT_EQ(rows[i]->updatedDate()->timeIntervalSinceReferenceDate(), 0);
        EXPECT_TRUE(rows[i]->addedDate());
    }
    EXPECT_EQ(*foundation::cast<foundation::Dictionary>(rows[1]->indirectObject())->textForKey("Subtype"), "Popup");

    // A new page object reads the rows (no more rows), and so does a reload.
    auto again = opened.document->loadPage(0);
    EXPECT_EQ(subtypes(again->annotations()), (std::vector<std::string>{"Link", "Highlight"}));
    again->reloadAnnotations();
    EXPECT_EQ(subtypes(again->markupAnnotations()), std::vector<std::string>{"Highlight"});
    EXPECT_EQ(opened.rowsInFile().size(), 3u);
}

// Readers on several threads load 60 pages at once, through the document's pages and through
// pages of their own (as an export does): each file annotation is stored once.
TEST(ZELPDFPage, ConcurrentFirstLoadsStoreEachFileAnnotationOnce) {
    constexpr int kPages = 60;
    Opened opened(makePDF(R"(
for (var i = 1; i < 60; ++i) doc.insertPage(-1, doc.addPage([0, 0, 612, 792], 0, doc.newDictionary(), ""));
for (var i = 0; i < 60; ++i) {
  page = doc.findPage(i);
  var sq = annot("Square", [100, 100, 200, 200]); sq.C = [1, 0, 0];
  var hl = annot("Highlight", [72, 695, 250, 720]); hl.C = [1, 1, 0];
  hl.QuadPoints = [72, 720, 250, 720, 72, 695, 250, 695];
}
)"));
    ASSERT_EQ(opened.document->pageCount(), kPages);
    // The main thread loads the document's pages while three readers load pages of their own.
    std::atomic<int> ready{0};
    auto loadAll = [&](bool own) {
        ++ready;
        while (ready < 4) std::this_thread::yield();
        for (int i = 0; i < kPages; ++i) {
            auto page = own ? opened.document->newPage(i) : opened.document->loadPage(i);
            ASSERT_TRUE(page);
            EXPECT_EQ(page->annotations().size(), 2u) << "page " << i;
        }
    };
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t) readers.emplace_back(loadAll, true);
    loadAll(false);
    for (auto& reader : readers) reader.join();
    opened.document->databaseAccessor()->saveContext();
    std::map<std::pair<std::string, int>, int> stored;
    for (const auto& row : opened.rowsInFile()) ++stored[{row->pageID()->value(), row->num()->intValue()}];
    EXPECT_EQ(stored.size(), 2u * kPages);
    for (const auto& [key, count] : stored) EXPECT_EQ(count, 1) << key.first << " object " << key.second;
}

TEST(ZELPDFPage, UncachedLoadStoresNothing) {
    Opened opened(makePDF(kLinkPopupHighlight));
    auto page = opened.document->loadPage(0);
    auto tile = page->newTileImage({0, 0, 612, 792}, 0.5f, true);
    ASSERT_TRUE(tile);
    page->loadAnnotations();  // already loaded without caching: still nothing stored
    EXPECT_EQ(subtypes(page->annotations()), (std::vector<std::string>{"Link", "Highlight"}));
    opened.document->databaseAccessor()->saveContext();
    EXPECT_TRUE(opened.rowsInFile().empty());
}

TEST(ZELPDFPage, RemovingMarksFileRowsAndDeletesAddedOnes) {
    Opened opened(makePDF(kLinkPopupHighlight));
    auto page = opened.document->loadPage(0);
    auto highlight = page->markupAnnotations().at(0);
    page->removeAnnotation(highlight);
    EXPECT_TRUE(page->markupAnnotations().empty());

    auto square = ZELPDFAnnotation::makeWithSubtype("Square");
    square->setObject(ZELPDFArrayFromRect({10, 10, 50, 50}), "Rect");
    page->addAnnotation(square);
    EXPECT_EQ(square->num(), opened.document->xrefLength());
    EXPECT_FALSE(square->objectID().empty());
    EXPECT_FALSE(square->isNew());
    EXPECT_EQ(subtypes(page->graphicAnnotations()), std::vector<std::string>{"Square"});
    auto rows = opened.rowsInFile();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[3]->annotID()->value(), square->objectID());
    EXPECT_EQ(rows[3]->status()->intValue(), 0);
    EXPECT_FALSE(rows[3]->flag() && rows[3]->flag()->intValue() == 1);

    page->removeAnnotation(square);
    rows = opened.rowsInFile();
    ASSERT_EQ(rows.size(), 3u);  // the added row is gone
    EXPECT_EQ(rows[2]->status()->intValue(), 1);  // the file's Highlight is marked removed

    // The removed annotation does not come back from the file on the next load.
    auto again = opened.document->loadPage(0);
    EXPECT_EQ(subtypes(again->annotations()), std::vector<std::string>{"Link"});
    EXPECT_EQ(opened.rowsInFile().size(), 3u);
}

// An added annotation's row is in the file when the add returns, while the operation queue is
// held by other work (a long render), and later edits and the document's end keep what was last
// stored.
TEST(ZELPDFPage, AddedRowsAreInTheFileAtOnceWhileTheQueueIsBusy) {
    enum class Then { Close, Update, UpdateThenClose, Remove };
    struct Case {
        Then then;
        bool rowKept;
        float opacity;  // of the stored row
    };
    const Case cases[] = {
        {Then::Close, true, 1},
        {Then::Update, true, 0.4f},
        {Then::UpdateThenClose, true, 0.4f},
        {Then::Remove, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.then));
        Opened opened(makePDF(""));
        auto page = opened.document->loadPage(0);
        page->loadAnnotations();
        ZELOperationQueue::shareQueue().waitUntilAllOperationsAreFinished();
        // The queue is held while the edits are made.
        std::promise<void> release;
        ZELOperationQueue::queueHighPriorityBlock([held = release.get_future().share()] { held.wait(); });
        auto square = ZELPDFAnnotation::makeWithSubtype("Square");
        square->setObject(ZELPDFArrayFromRect({10, 10, 50, 50}), "Rect");
        page->addAnnotation(square);
        // Reads through the document find the row before it reaches the file.
        EXPECT_EQ(subtypes(opened.document->loadPage(0)->annotations()), std::vector<std::string>{"Square"});
        if (c.then == Then::Update || c.then == Then::UpdateThenClose) {
            square->applyOpacity(40);
            page->updateAnnotation(square, false);
        }
        if (c.then == Then::Remove) page->removeAnnotation(square);
        auto stored = [&] {
            std::vector<std::shared_ptr<ZELEntityAnnotation>> found;
            for (const auto& row : opened.rowsInFile())
                if (row->annotID() && row->annotID()->value() == square->objectID()) found.push_back(row);
            return found;
        };
        auto expectStored = [&](const char* when) {
            SCOPED_TRACE(when);
            const auto rows = stored();
            ASSERT_EQ(rows.size(), c.rowKept ? 1u : 0u);
            if (!c.rowKept) return;
            const auto annotation = ZELPDFAnnotation::makeWithAnnot(rows[0]->indirectObject());
            ASSERT_TRUE(annotation);
            EXPECT_NEAR(annotation->opacity(), c.opacity, 1e-4);
        };
        expectStored("with the queue still held");
        if (c.then == Then::Close || c.then == Then::UpdateThenClose) {
            std::weak_ptr<ZELPDFDocument> closed = opened.document;
            page.reset();
            opened.document.reset();
            ASSERT_TRUE(closed.expired());
            expectStored("once closed");
        }
        release.set_value();
        ZELOperationQueue::shareQueue().waitUntilAllOperationsAreFinished();
        expectStored("after the queue ran");
    }
}

TEST(ZELPDFPage, EditsPostInOrder) {
    Opened opened(makePDF(""));
    auto second = opened.insertPage({0, 0, 612, 792}, 0);
    std::vector<std::string> posted;
    std::vector<foundation::NotificationToken> tokens;
    for (const char* name : {ZELPDFPage::kAddAnnotationNotification, ZELPDFPage::kDeleteAnnotationNotification,
                             ZELPDFPage::kAnnotationChangedNotification,
                             ZELPDFDocument::kFirstPageChangedNotification})
        tokens.push_back(foundation::NotificationCenter::defaultCenter().addObserverForName(
            name, opened.document.get(), [&posted](const foundation::Notification& n) {
                auto info = n.userInfo();
                auto page = info ? cast<foundation::Number>(info->objectForKey("page")) : nullptr;
                posted.push_back(n.name() + (page ? " " + std::to_string(page->intValue()) : ""));
            }));
    auto first = opened.document->loadPage(0);
    auto note = ZELPDFAnnotation::makeWithSubtype("Text");
    note->setObject(ZELPDFArrayFromRect({10, 10, 30, 30}), "Rect");

    struct Step {
        std::function<void()> action;
        std::vector<std::string> expected;
    };
    const Step steps[] = {
        {[&] { first->addAnnotation(note); }, {"ZELPDFDocumentFirstPageChanged", "ADD_ANNOTATION 0"}},
        {[&] { first->updateAnnotation(note); }, {}},  // not marked changed
        {[&] {
             note->applyOpacity(50);
             first->updateAnnotation(note);
         },
         {"kZELPageAnnotationChanged 0", "ZELPDFDocumentFirstPageChanged"}},
        {[&] { first->removeAnnotation(note); },
         {"kZELPageAnnotationChanged 0", "DELETE_ANNOTATION 0", "ZELPDFDocumentFirstPageChanged"}},
        {[&] { first->removeAnnotation(note); }, {}},  // no longer on the page
        {[&] { second->addAnnotation(note); }, {"ADD_ANNOTATION 1"}},
        {[&] { second->removeAnnotation(note); }, {"kZELPageAnnotationChanged 1", "DELETE_ANNOTATION 1"}},
    };
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        posted.clear();
        steps[i].action();
        EXPECT_EQ(posted, steps[i].expected) << "step " << i;
    }
}

TEST(ZELPDFPage, UpdateStoresAuthorDateAndStatus) {
    Opened opened(makePDF(kLinkPopupHighlight));
    auto page = opened.document->loadPage(0);
    auto highlight = page->markupAnnotations().at(0);
    highlight->applyOpacity(40);
    page->updateAnnotation(highlight);
    EXPECT_FALSE(highlight->hasChange());
    EXPECT_TRUE(cast<foundation::String>(highlight->objectForKey("M")));
    EXPECT_TRUE(cast<foundation::String>(highlight->objectForKey("T")));
    const auto rows = opened.rowsInFile();
    EXPECT_EQ(rows[2]->status()->intValue(), 2);
    auto stored = ZELPDFAnnotation::makeWithAnnot(rows[2]->indirectObject());
    EXPECT_NEAR(stored->opacity(), 0.4f, 1e-4);
}

TEST(ZELPDFPage, FreeTextOfTheSameColourLosesItsBorderOnlyWhenStored) {
    const std::string file = makePDF(R"(
var same = annot("FreeText", [50, 50, 200, 100]); same.DA = doc.newString("/Helv 12 Tf 0 0 1 rg"); same.C = [0, 0, 1];
var other = annot("FreeText", [50, 150, 200, 200]); other.DA = doc.newString("/Helv 12 Tf 0 0 1 rg"); other.C = [1, 0, 0];
)");
    auto countOfC = [](const ZELPDFAnnotationPtr& a) { return cast<foundation::Array>(a->objectForKey("C"))->count(); };
    {
        Opened uncached(file);
        auto page = uncached.document->loadPage(0);
        page->loadAnnotationsAndCache(false);
        const auto list = page->annotations();
        ASSERT_EQ(list.size(), 2u);
        EXPECT_EQ(countOfC(list[0]), 3u);
        EXPECT_EQ(countOfC(list[1]), 3u);
    }
    Opened cached(file);
    auto list = cached.document->loadPage(0)->annotations();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(countOfC(list[0]), 0u);
    EXPECT_EQ(countOfC(list[1]), 3u);
    EXPECT_FALSE(list[0]->hasChange());
    auto rows = cached.rowsInFile();
    EXPECT_EQ(cast<foundation::Array>(cast<foundation::Dictionary>(rows[0]->indirectObject())->objectForKey("C"))->count(),
              0u);
}

// A square and a circle of the file with appearances of their own keep them (their /AP, so that
// they are drawn and exported by them) moved, resized or commented, and lose them to a change of
// their style; a row an earlier build stored restyled with the file's /AP loses it when read again,
// and a moved one keeps it.
TEST(ZELPDFPage, FileSquaresAndCirclesKeepTheirAppearanceUntilTheirStyleChanges) {
    Opened opened(makePDF(R"(
function form() {
  return doc.addStream("1 1 0 rg 0 0 100 50 re f", {Type: doc.newName("XObject"), Subtype: doc.newName("Form"),
    BBox: [0, 0, 100, 50]});
}
for (var i = 0; i < 20; ++i) {
  var a = annot(i % 2 ? "Circle" : "Square", [100, 100 + 30 * i, 200, 120 + 30 * i]);
  a.C = [1, 1, 0]; a.IC = [1, 1, 0]; a.AP = doc.newDictionary(); a.AP.N = form();
}
)"));
    auto page = opened.document->loadPage(0);
    const auto shapes = page->annotations();
    struct Change {
        const char* what;
        std::function<void(ZELPDFAnnotation&)> make;
        bool keeps;
    };
    const auto rect = [](const ZELPDFAnnotation& a) {
        return ZELRectFromPDFArray(cast<foundation::Array>(a.objectForKey("Rect")));
    };
    const auto setRect = [&](ZELPDFAnnotation& a, Rect r) { a.setObject(ZELPDFArrayFromRect(r), "Rect"); };
    const std::vector<Change> changes = {
        {"moved", [&](ZELPDFAnnotation& a) { setRect(a, rect(a).offset(40, -30)); }, true},
        {"resized", [&](ZELPDFAnnotation& a) { setRect(a, rect(a).inset(-20, -5)); }, true},
        {"commented", [](ZELPDFAnnotation& a) { a.setObject(foundation::str("note"), "Contents"); }, true},
        {"given its own colour", [](ZELPDFAnnotation& a) { a.applyBorderColor(graphics::Color::rgb(1, 1, 0)); }, true},
        {"recoloured", [](ZELPDFAnnotation& a) { a.applyBorderColor(graphics::Color::rgb(0, 0, 1)); }, false},
        {"filled anew", [](ZELPDFAnnotation& a) { a.applyFillColor(graphics::Color::rgb(0, 1, 0)); }, false},
        {"thicker", [](ZELPDFAnnotation& a) { a.applyBorderThickness(6); }, false},
        {"see-through", [](ZELPDFAnnotation& a) { a.applyOpacity(40); }, false},
        {"cloudy", [](ZELPDFAnnotation& a) { a.applyBorderStyle(4); }, false},
    };
    ASSERT_EQ(changes.size() * 2 + 2, shapes.size());
    struct Expected {
        std::string what;
        bool keeps;
    };
    std::map<std::string, Expected> expected;  // by object id
    for (std::size_t i = 0; i < changes.size() * 2; ++i) {
        const Change& change = changes[i / 2];
        const auto& shape = shapes[i];
        SCOPED_TRACE(std::string(change.what) + " " + shape->subtype());
        change.make(*shape);
        EXPECT_EQ(bool(shape->objectForKey("AP")), change.keeps);
        page->updateAnnotation(shape);
        expected[shape->objectID()] = {change.what, change.keeps};
    }
    // Stored by an earlier build: restyled, the file's /AP kept all the same; and moved.
    const auto restyled = shapes[changes.size() * 2], moved = shapes[changes.size() * 2 + 1];
    const auto kept = restyled->objectForKey("AP");
    restyled->applyFillColor(graphics::Color::rgb(0, 0, 1));
    restyled->setObject(kept, "AP");
    page->updateAnnotation(restyled);
    setRect(*moved, rect(*moved).offset(0, -50));
    page->updateAnnotation(moved);
    expected[restyled->objectID()] = {"stored restyled with the file's /AP", false};
    expected[moved->objectID()] = {"stored moved", true};

    page->reloadAnnotations();
    std::size_t read = 0;
    for (const auto& shape : page->annotations()) {
        const auto found = expected.find(shape->objectID());
        if (found == expected.end()) continue;
        ++read;
        SCOPED_TRACE("read again: " + found->second.what + " " + shape->subtype());
        EXPECT_EQ(bool(shape->objectForKey("AP")), found->second.keeps);
    }
    EXPECT_EQ(read, shapes.size());
}

TEST(ZELPDFPage, HitTestGrowsTheRectByThirtyThenAsksTheHitPath) {
    // A wide line whose hit band reaches 35 points past the line, and a Rect 1 point either side.
    Opened opened(makePDF(R"(
var line = annot("Line", [100, 99, 200, 101]); line.L = [100, 100, 200, 100];
line.BS = doc.newDictionary(); line.BS.W = 10; line.C = [0, 0, 0];
)"));
    auto page = opened.document->loadPage(0);
    ASSERT_EQ(page->graphicAnnotations().size(), 1u);
    EXPECT_TRUE(page->annotationAtPoint({150, 101 + 29}));
    EXPECT_FALSE(page->annotationAtPoint({150, 101 + 31}));
    EXPECT_TRUE(page->annotationAtPoint({150, 99 - 29}));
    EXPECT_FALSE(page->annotationAtPoint({150, 99 - 31}));
    EXPECT_FALSE(page->annotationAtPoint({260, 100}));  // past the line's end and the grown Rect
}

TEST(ZELPDFPage, NotesAndSoundsAreHitFirstAndOrderedLast) {
    Opened opened(makePDF(""));
    auto page = opened.document->loadPage(0);
    for (const char* subtype : {"Square", "Text", "Ink", "Sound", "Circle"}) {
        auto annotation = ZELPDFAnnotation::makeWithSubtype(subtype);
        annotation->setObject(ZELPDFArrayFromRect({100, 100, 50, 50}), "Rect");
        annotation->setObject(foundation::Array::make({foundation::Array::make(
                                  {foundation::real(100), foundation::real(100), foundation::real(150),
                                   foundation::real(150)})}),
                              "InkList");
        page->addAnnotation(annotation);
    }
    EXPECT_EQ(subtypes(page->orderedGraphicAnnots()),
              (std::vector<std::string>{"Square", "Ink", "Circle", "Text", "Sound"}));
    // Where all five overlap the sound, drawn last, is on top.
    auto hit = page->annotationAtPoint({110, 140});
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->subtype(), "Sound");
}

TEST(ZELPDFPage, ReplyThreadSortedByCreationDate) {
    Opened opened(makePDF(R"(
var note = annot("Text", [10, 10, 30, 30]);
function reply(to, date) { var r = annot("Text", [10, 10, 30, 30]); r.IRT = to; r.CreationDate = doc.newString(date); return r; }
var late = reply(note, "D:20240301000000Z");
var early = reply(note, "D:20240101000000Z");
var nested = reply(late, "D:20240201000000Z");
var other = annot("Text", [40, 40, 60, 60]);
reply(other, "D:20230101000000Z");
)"));
    auto page = opened.document->loadPage(0);
    const auto all = page->annotations();
    ASSERT_EQ(all.size(), 6u);
    EXPECT_EQ(page->commentAnnotations().size(), 4u);
    const auto thread = page->loadCommentForAnnotation(all[0]);
    std::vector<std::string> dates;
    for (const auto& reply : thread) dates.push_back(cast<foundation::String>(reply->objectForKey("CreationDate"))->value());
    EXPECT_EQ(dates, (std::vector<std::string>{"D:20240101000000Z", "D:20240201000000Z", "D:20240301000000Z"}));
    EXPECT_TRUE(all[0]->hasComment());
}

// --- streams ---

TEST(ZELPDFPage, StreamsWithDataAndAtAPathAndHostileNames) {
    Opened opened(makePDF(""));
    auto page = opened.document->loadPage(0);
    const auto dictionary = ZELPDFPage::soundDictionaryWithLength(4, "Signed", 8000);
    EXPECT_EQ(dictionary->objectForKey("Type")->description(), "/Sound");
    EXPECT_EQ(dictionary->objectForKey("E")->description(), "/Signed");
    EXPECT_EQ(cast<foundation::Number>(dictionary->objectForKey("R"))->intValue(), 8000);
    EXPECT_EQ(cast<foundation::Number>(dictionary->objectForKey("B"))->intValue(), 8);

    auto bytes = foundation::Data::make(std::vector<uint8_t>{1, 2, 3, 4});
    auto withData = page->addStreamObjectWithData(bytes, dictionary);
    ASSERT_TRUE(withData);
    EXPECT_EQ(withData->num(), opened.document->xrefLength());
    EXPECT_FALSE(withData->streamData());  // kept in the row only
    auto data = page->extractStreamData(withData);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->bytes(), bytes->bytes());

    auto atPath = page->addStreamObjectWithDataAtPath("/somewhere/else/voice.aif", dictionary);
    ASSERT_TRUE(atPath);
    EXPECT_EQ(page->extractStream(atPath), opened.document->resourcePath() + "/voice.aif");
    for (const char* bad : {"", "/", "/somewhere/..", "/somewhere/.", "relative/"})
        EXPECT_FALSE(page->addStreamObjectWithDataAtPath(bad, dictionary)) << bad;

    // A stored row naming a file outside the resource folder is refused.
    for (const char* name : {"../../etc/passwd", "a/b.aif", "..", "."}) {
        auto hostile = ZELStreamObject::make(opened.document->xrefLength(), 0, dictionary);
        hostile->setObjectID(std::string("hostile-") + name);
        hostile->setStreamFileName(name);
        auto row = opened.document->databaseAccessor()->insertPageStreamWithData(
            foundation::KeyedArchiver::archivedDataWithRootObject(hostile), hostile->num(), 0, page->pageID());
        row->setStreamID(hostile->objectID());
        EXPECT_EQ(page->extractStream(hostile), "") << name;
    }

    page->deleteStreamObject(withData);
    EXPECT_FALSE(page->extractStreamData(withData));
}

TEST(ZELPDFPage, StreamFilesInTheCloudAreFetchedWithoutBlockingTheMainThread) {
    const std::string container = testsupport::makeTempDirectory("cloud");
    setenv("LUMORA_CLOUD", container.c_str(), 1);
    icloud::clearDownloadRequests();
    Opened opened(makePDF(""));
    const std::string local = opened.folder + "/voice.aif", remote = container + "/voice.aif";
    std::ofstream(local) << "FORM";
    ASSERT_TRUE(icloud::makePlaceholder(remote));

    opened.document->downloadStreamFileIfNeeded(local);  // on this device: nothing to ask
    opened.document->downloadStreamFileIfNeeded(remote);  // main thread: asked in the background
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([] { return icloud::downloadRequests().size() == 1; }));
    EXPECT_EQ(icloud::downloadRequests().front(), remote);

    // Off the main thread the call waits until the bytes arrive.
    std::atomic<bool> returned = false;
    std::thread reader([&] {
        opened.document->downloadStreamFileIfNeeded(remote);
        returned = true;
    });
    while (icloud::downloadRequests().size() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(returned);
    std::ofstream(remote) << "FORM";
    reader.join();
    EXPECT_TRUE(returned);
    opened.document->downloadStreamFileIfNeeded(remote);
    EXPECT_EQ(icloud::downloadRequests().size(), 2u);
    unsetenv("LUMORA_CLOUD");
}

// --- form widgets ---

namespace {

// A widget that fills its annotation's Rect with red and records what the page asks of it.
class FakeWidget : public ZELPDFFormWidgetProtocol {
public:
    ZELPDFAnnotationPtr merged;
    bool modified = false;
    void mergeDataWithAnnot(const ZELPDFAnnotationPtr& annot) override { merged = annot; }
    ZELPDFAnnotationPtr annot() const override { return merged; }
    bool isModified() const override { return modified; }
    void setModified(bool value) override { modified = value; }
    bool isReadOnly() const override { return false; }
    graphics::Rect Rect() const override {
        return merged ? ZELRectFromPDFArray(cast<foundation::Array>(merged->objectForKey("Rect"))) : graphics::Rect{};
    }
    void drawInContext(graphics::Context& context, bool, bool) override { drawInContext(context); }
    void drawInContext(graphics::Context& context) override {
        context.setFillColor(graphics::Color::rgb(1, 0, 0));
        context.fillRect(Rect());
    }
    bool isDrawBorder() const override { return false; }
};

class FakeForm : public ZELPDFFormProtocol {
public:
    std::shared_ptr<foundation::Dictionary> acroForm;
    mutable std::map<int, std::shared_ptr<FakeWidget>> widgets;
    std::shared_ptr<foundation::Dictionary> acroFormObject() const override { return acroForm; }
    bool isXFAForm() const override { return false; }
    foundation::DataPtr xfaDatasets() const override { return nullptr; }
    std::shared_ptr<ZELIndirectObject> xfaDatasetsIndirect() const override { return nullptr; }
    void updateXFAChangeIntoAcroDict() override {}
    std::shared_ptr<ZELPDFFormWidgetProtocol> findWidgetByIndirectObject(int num, int) const override {
        auto& widget = widgets[num];
        if (!widget) widget = std::make_shared<FakeWidget>();
        return widget;
    }
};

}  // namespace

TEST(ZELPDFPage, FormWidgetsAreBuiltOnceAndStoredBeforeTheCallReturns) {
    Opened opened(makePDF(R"(
var name = annot("Widget", [100, 100, 300, 130]); name.FT = doc.newName("Tx"); name.T = "name";
var city = annot("Widget", [100, 200, 300, 230]); city.FT = doc.newName("Tx"); city.T = "city";
var root = doc.getTrailer().Root;
root.AcroForm = doc.newDictionary(); root.AcroForm.Fields = doc.newArray();
root.AcroForm.Fields.push(name); root.AcroForm.Fields.push(city);
)"));
    auto page = opened.document->loadPage(0);
    ZELPDFFormProtocol::setFactory(nullptr);
    EXPECT_FALSE(page->getPageWidget());  // no form: nothing is built, and it is asked again
    int made = 0;
    std::shared_ptr<FakeForm> form;
    ZELPDFFormProtocol::setFactory([&](const std::shared_ptr<foundation::Dictionary>& acroForm, ZELPDFDocument*,
                                       ZELPDFEngine*) {
        ++made;
        form = std::make_shared<FakeForm>();
        form->acroForm = acroForm;
        return form;
    });
    const auto widgets = page->getPageWidget();
    ASSERT_TRUE(widgets);
    ASSERT_EQ(widgets->size(), 2u);
    const auto annotations = page->widgetAnnotations();
    for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ((*widgets)[i]->annot(), annotations[i]);
    EXPECT_EQ(page->getPageWidget(), widgets);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(page->getPageWidgetByWidgetObject(ZELIndirectObject::make(annotations[1]->num(), 0, nullptr)),
              (*widgets)[1]);
    EXPECT_FALSE(page->getPageWidgetByWidgetObject(ZELIndirectObject::make(9999, 0, nullptr)));
    EXPECT_FALSE(page->getPageWidgetByWidgetObject(foundation::str("not a reference")));

    // Tiles draw the widgets over the page.
    auto tile = page->newTileImage({50, 50, 300, 300}, 1, true);
    ASSERT_TRUE(tile);
    const float scale = graphics::Screen::scale();
    const auto inside = tile->image()->pixel(int((150 - 50) * scale), int((350 - 115) * scale));
    EXPECT_TRUE(inside.red > 0.9f && inside.green < 0.1f);

    // The rows and the form are written before the call returns.
    auto& typed = static_cast<FakeWidget&>(*(*widgets)[0]);
    auto& untouched = static_cast<FakeWidget&>(*(*widgets)[1]);
    typed.modified = untouched.modified = true;
    annotations[0]->setObject(foundation::str("Ada"), "V");
    annotations[0]->setHasChange(true);
    page->updateFormChangeIntoDatabase();
    EXPECT_FALSE(typed.modified);
    EXPECT_FALSE(untouched.modified);
    EXPECT_FALSE(annotations[0]->hasChange());
    auto stored = [&](int i) {
        for (const auto& row : opened.rowsInFile())
            if (row->annotID() && row->annotID()->value() == annotations[std::size_t(i)]->objectID()) return row;
        return std::shared_ptr<ZELEntityAnnotation>();
    };
    ASSERT_TRUE(stored(0) && stored(0)->status());
    EXPECT_EQ(stored(0)->status()->intValue(), 2);
    const auto written = stored(0)->indirectObject();
    ASSERT_TRUE(written);
    const auto value = cast<foundation::String>(written->objectForKey("V"));
    ASSERT_TRUE(value);
    EXPECT_EQ(value->value(), "Ada");
    EXPECT_EQ(stored(1)->status()->intValue(), 0);
    const auto acroForm = opened.openStore()->executeFetchRequest(
        {ZELEntityAttribute::kEntityName,
         {{"name", data::Comparison::Op::Equal, foundation::str(ZELPDFDocument::kAcroFormAttributeName)}},
         {}});
    EXPECT_EQ(acroForm.value().size(), 1u);

    // Each of changes made in quick succession is in the file when its call returns.
    const auto storedValue = [&] {
        const auto row = stored(0);
        const auto object = row ? row->indirectObject() : nullptr;
        const auto v = object ? cast<foundation::String>(object->objectForKey("V")) : nullptr;
        return v ? v->value() : std::string();
    };
    for (int i = 1; i <= 40; ++i) {
        typed.modified = true;
        annotations[0]->setObject(foundation::str("v" + std::to_string(i)), "V");
        annotations[0]->setHasChange(true);
        EXPECT_TRUE(page->updateFormChangeIntoDatabase());
        EXPECT_EQ(storedValue(), "v" + std::to_string(i));
    }
    EXPECT_FALSE(page->updateFormChangeIntoDatabase()) << "nothing modified";
    ZELPDFFormProtocol::setFactory(nullptr);
}

// --- concurrency ---

TEST(ZELPDFPage, TilesOnTheOperationQueueWhileTheMainThreadEdits) {
    Opened opened(makePDF(kLinkPopupHighlight));
    auto page = opened.document->loadPage(0);
    page->loadAnnotations();
    std::atomic<int> rendered = 0;
    std::atomic<bool> stop = false;
    auto shared = page;
    std::function<void()> render;
    render = [&, shared] {
        auto own = opened.document->newPage(0);
        for (auto& which : {shared, own})
            if (which && which->newTileImage({0, 0, 612, 792}, 0.25f, true)) ++rendered;
        if (!stop) ZELOperationQueue::queueNormalPriorityBlock(render);
    };
    ZELOperationQueue::queueNormalPriorityBlock(render);
    // Edits go on until tiles were rendered meanwhile, at least 40 of them.
    std::size_t kept = 0;
    for (int i = 0; (i < 40 || rendered < 8) && i < 4000; ++i) {
        auto ink = ZELPDFAnnotation::makeWithSubtype("Ink");
        ink->setObject(ZELPDFArrayFromRect({50, 50, 200, 200}), "Rect");
        ink->setObject(foundation::Array::make({foundation::Array::make(
                           {foundation::real(60), foundation::real(60), foundation::real(100 + i), foundation::real(180),
                            foundation::real(190), foundation::real(70)})}),
                       "InkList");
        ink->setObject(foundation::Array::make({foundation::real(1), foundation::real(0), foundation::real(0)}), "C");
        page->addAnnotation(ink);
        {
            std::lock_guard lock(page->pageLock());
            ink->applyBorderThickness(float(1 + i % 5));
        }
        page->updateAnnotation(ink);
        if (i % 2)
            page->removeAnnotation(ink);
        else
            ++kept;
    }
    EXPECT_GE(rendered, 8);
    stop = true;
    ZELOperationQueue::shareQueue().waitUntilAllOperationsAreFinished();
    EXPECT_EQ(page->graphicAnnotations().size(), kept);
}
