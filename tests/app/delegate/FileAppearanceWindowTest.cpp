// Annotations of another program drawn by their own appearances in the desktop window (SDL's
// offscreen driver), a page thumbnail (the covers' drawing) and the flattened export, against
// pdftocairo's and mutool's drawings of the file: a blend mode, a soft mask, a transparency group
// and see-through ink, the ink also once the mouse has moved it; and an ink whose appearance
// takes minutes to draw; a marker of another program moved and resized by the mouse.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "PDFEngines/ZELPDFDocument.h"
#include "PDFEngines/ZELPDFPage.h"
#include "PDFEngines/geometry/ZELTileImage.h"
#include "PDFEngines/model/ZELIndirectObject.h"
#include "components/pdfrenderer/TestPDF.h"
#include "editing/ZELEightControlPointAnnotationEditor.h"
#include "editing/values/ZELPDFRectValues.h"
#include "pageview/ZELPDFPageView.h"
#include "platform/ui/MenuController.h"
#include "platform/foundation/JSON.h"
#include "platform/graphics/Image.h"
#include "store/ZELDatabaseAccessor.h"
#include "store/export/ZELFileManagerExport.h"
#include "store/library/ZELManagedDocument.h"
#include "support/PDFObjects.h"
#include "support/PeerPictures.h"
#include "tests/app/delegate/AppTestSupport.h"
#include "viewer/document/ZELAnnotationToolTag.h"
#include "viewer/document/ZELDocumentController.h"

namespace apptest {
namespace {

using graphics::Point;
using graphics::Rect;
using testsupport::PageInPicture;

// An annotation of the table below and the part of the page that shows it (page space).
struct Shown {
    const char* what;
    Rect area;
};

// The annotations of appearancesFile(), each over what it covers.
const std::vector<Shown> kShown = {
    {"a yellow square under Multiply over two lines", {60, 660, 360, 70}},
    {"a red square through a soft mask over two lines", {60, 540, 360, 70}},
    {"a group of two squares at half opacity over a line", {60, 400, 200, 80}},
    {"ink at 0.45 set in its own graphics state too", {320, 398, 200, 4}},
    {"green ink at 0.8 set in its own graphics state too", {320, 318, 200, 4}},
    {"a plain square", {60, 200, 200, 80}},
};
const Rect kGreyInk = kShown[3].area;

// One page of `text` in 24 pt Helvetica (its font F1 is object 5) listing the annotations `annots`,
// then `objects` from object 6 on.
std::string textPageFile(const std::string& text, const std::string& annots,
                         const std::vector<std::string>& objects) {
    std::vector<std::string> all = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R "
        "/Annots [" + annots + "] >>",
        pdfobjects::stream("", text),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    all.insert(all.end(), objects.begin(), objects.end());
    return pdfobjects::assemble(all);
}

// Lines of 24 pt Helvetica under annotations of another program, each drawn by an appearance of
// its own (kShown).
std::string appearancesFile() {
    const std::string text = testpdf::textAt(72, 700, "Alpha bravo charlie delta") + " " +
                             testpdf::textAt(72, 672, "echo foxtrot golf hotel") + " " +
                             testpdf::textAt(72, 580, "India juliet kilo lima") + " " +
                             testpdf::textAt(72, 552, "mike november oscar papa") + " " +
                             testpdf::textAt(72, 430, "Quebec romeo");
    const auto form = [](const std::string& box, const std::string& more, const std::string& content) {
        return pdfobjects::stream(
            "/Type /XObject /Subtype /Form /BBox [" + box + "]" + (more.empty() ? "" : " ") + more, content);
    };
    const auto ink = [](const std::string& colour, const std::string& opacity, float y, int appearance) {
        const std::string mid = std::to_string(y);
        return "<< /Type /Annot /Subtype /Ink /Rect [300 " + std::to_string(y - 20) + " 560 " + std::to_string(y + 20) +
               "] /C [" + colour + "] /CA " + opacity + " /BS << /W 8 >> /InkList [[310 " + mid + " 550 " + mid +
               "]] /AP << /N " + std::to_string(appearance) + " 0 R >> >>";
    };
    const auto inkForm = [&](const std::string& colour, const std::string& opacity) {
        return form("0 0 260 40",
                    "/Resources << /ExtGState << /GS0 << /CA " + opacity + " /ca " + opacity + " >> >> >>",
                    "/GS0 gs " + colour + " RG 8 w 1 J 10 20 m 250 20 l S");
    };
    return textPageFile(text, "6 0 R 8 0 R 11 0 R 14 0 R 16 0 R 18 0 R", {
        // 6, 7: Multiply.
        "<< /Type /Annot /Subtype /Square /Rect [60 660 420 730] /C [1 1 0] /IC [1 1 0] /AP << /N 7 0 R >> >>",
        form("0 0 360 70", "/Resources << /ExtGState << /GS0 << /BM /Multiply >> >> >>",
             "/GS0 gs 1 1 0 rg 0 0 360 70 re f"),
        // 8 to 10: a luminosity mask, white over the left half.
        "<< /Type /Annot /Subtype /Square /Rect [60 540 420 610] /C [1 0 0] /IC [1 0 0] /AP << /N 9 0 R >> >>",
        form("0 0 360 70",
             "/Resources << /ExtGState << /GS0 << /SMask << /Type /Mask /S /Luminosity /G 10 0 R >> >> >> >>",
             "/GS0 gs 1 0 0 rg 0 0 360 70 re f"),
        form("0 0 360 70", "/Group << /S /Transparency /CS /DeviceRGB >>", "1 g 0 0 180 70 re f"),
        // 11 to 13: a transparency group of a red and a blue square that overlap, at half opacity.
        "<< /Type /Annot /Subtype /Square /Rect [60 400 260 480] /C [1 0 0] /IC [1 0 0] /AP << /N 12 0 R >> >>",
        form("0 0 200 80", "/Resources << /ExtGState << /GS0 << /CA 0.5 /ca 0.5 >> >> /XObject << /Fm0 13 0 R >> >>",
             "/GS0 gs /Fm0 Do"),
        form("0 0 200 80", "/Group << /S /Transparency >>", "1 0 0 rg 0 0 120 80 re f 0 0 1 rg 80 0 120 80 re f"),
        // 14 to 17: see-through ink.
        ink("0 0 0", "0.45", 400, 15),
        inkForm("0 0 0", "0.45"),
        ink("0 0.6 0", "0.8", 320, 17),
        inkForm("0 0.6 0", "0.8"),
        // 18, 19: a plain square.
        "<< /Type /Annot /Subtype /Square /Rect [60 200 260 280] /C [0 0 1] /IC [0.6 0.8 1] /BS << /W 2 >> "
        "/AP << /N 19 0 R >> >>",
        form("0 0 200 80", "", "0.6 0.8 1 rg 0 0 1 RG 2 w 1 1 198 78 re B"),
    });
}

// Below this mean channel difference over an annotation's area, two drawings show it alike.
constexpr double kAlike = 8;

class FileAppearanceWindow : public DesktopWindow {
protected:
    void SetUp() override {
        DesktopWindow::SetUp();
        skipReaderTips();
    }
    // The file in the bundle, taken in by the first launch, and its reader opened from the home
    // list with its first page's annotations drawn; false when that did not happen.
    bool open(const std::string& name, const std::string& bytes) {
        source = bundle + "/PDFs/" + name;
        if (!testpdf::write(source, bytes)) return false;
        launchInWindow(1, 60);
        if (HasFatalFailure()) return false;
        reader = openFromHome();
        return reader && settled();
    }
    ZELPDFPageView* pageView() const { return reader->pageViewForPageNumber(0); }
    // The first page's layers painted for its tile, and nothing being painted.
    bool settled() {
        const bool done = turnUntil(
            [&] {
                ZELPDFPageView* v = pageView();
                return v && v->imageView()->tiledImage() && v->firstTimeRenderAnnotation() &&
                       !v->isRenderingInBackground();
            },
            30);
        runFor(0.4);
        return done;
    }
    Point screen(Point pagePoint) const {
        const Rect r =
            pageView()->convertRectToView(pageView()->convertPageRectToScreenRect(Rect(pagePoint, {0, 0})), nullptr);
        return {r.midX(), r.midY()};
    }
    // The window's picture, and where the first page lies in it.
    graphics::ImagePtr windowPicture(PageInPicture& page) {
        sdl->redrawIfNeeded();
        auto shown = sdl->readPixels();
        const Rect r = pageView()->imageView()->convertRectToView(pageView()->imageView()->bounds(), nullptr);
        const Point a = sdl->windowPosition(r.origin), b = sdl->windowPosition({r.maxX(), r.maxY()});
        page = {Rect(a.x, a.y, b.x - a.x, b.y - a.y), {612, 792}};
        if (const char* dir = std::getenv("LUMORA_SCREENSHOTS"); dir && shown)
            shown->writePNG(std::string(dir) + "/appearances-" + std::to_string(++shots) + ".png");
        return shown;
    }
    // The item's flattened or annotated export, written off the main thread while the window turns.
    std::string exported(const std::string& name, bool flat) {
        const std::string out = testsupport::makeTempDirectory("export") + "/" + name;
        std::atomic<int> status{-100};
        const std::string item = delegate->homeVC()->files().at(row)->path();
        std::thread worker([&] {
            auto& manager = *ZELFileManager::defaultManager();
            status = flat ? ZELFileManagerExport::exportFlatenPDFFileWithID(manager, item, out, std::nullopt, nullptr)
                          : ZELFileManagerExport::exportPDFFileWithID(manager, item, out, std::nullopt, nullptr);
        });
        turnUntil([&] { return status != -100; }, 120);
        worker.join();
        EXPECT_EQ(status, ZELFileManagerExport::kWritten);
        return out;
    }
    std::string flattened(const std::string& name) { return exported(name, true); }
    std::string annotated(const std::string& name) { return exported(name, false); }

    std::string source;
    ZELDocumentController* reader = nullptr;
    std::size_t row = 0;  // the home list's item the exports write
    int shots = 0;
};

// The window, a thumbnail of the page and the flattened export show each annotation of another
// program as pdftocairo and mutool draw the file: the text under the Multiply square, the soft
// mask's half, the group's overlap in one colour at half opacity, the inks at their opacity once.
// The grey ink selected by the mouse keeps its shade, and moved up 100 points keeps it in the
// window and the export.
TEST_F(FileAppearanceWindow, AppearancesOfAnotherProgramLookAsOtherReadersDrawThem) {
    ASSERT_TRUE(open("Appearances.pdf", appearancesFile()));

    PageInPicture inWindow;
    const auto window = windowPicture(inWindow);
    ASSERT_TRUE(window);
    const int width = int(std::lround(inWindow.pixels.width())), height = int(std::lround(inWindow.pixels.height()));
    const auto cairo = testsupport::peerPicture("pdftocairo", source, 1, width, height);
    ASSERT_TRUE(cairo);
    const PageInPicture inCairo{{0, 0, float(width), float(height)}, {612, 792}};
    for (const Shown& shown : kShown) {
        SCOPED_TRACE(std::string("window: ") + shown.what);
        EXPECT_LT(testsupport::meanDifferenceIn(*window, inWindow, shown.area, *cairo, inCairo, shown.area), kAlike);
    }

    const auto thumbnail = reader->document()->newImageForThumbnailOfPageNumber(0, {612, 792});
    ASSERT_TRUE(thumbnail && thumbnail->image());
    const auto& picture = *thumbnail->image();
    const PageInPicture inThumbnail{{0, 0, float(picture.pixelWidth()), float(picture.pixelHeight())}, {612, 792}};
    const auto cairoAtThumbnail =
        testsupport::peerPicture("pdftocairo", source, 1, picture.pixelWidth(), picture.pixelHeight());
    ASSERT_TRUE(cairoAtThumbnail);
    for (const Shown& shown : kShown) {
        SCOPED_TRACE(std::string("thumbnail: ") + shown.what);
        EXPECT_LT(
            testsupport::meanDifferenceIn(picture, inThumbnail, shown.area, *cairoAtThumbnail, inThumbnail, shown.area),
            kAlike);
    }

    // The file and its flattened export drawn at 72 dpi.
    const PageInPicture atOne{{0, 0, 612, 792}, {612, 792}};
    const auto file = testsupport::peerPicture("pdftocairo", source, 1, 612, 792);
    ASSERT_TRUE(file);
    const auto expectExportShows = [&](const std::string& exported, const std::vector<Shown>& shownThere,
                                       Rect inkArea) {
        for (const char* program : {"pdftocairo", "mutool"}) {
            const auto drawn = testsupport::peerPicture(program, exported, 1, 612, 792);
            ASSERT_TRUE(drawn) << program;
            for (const Shown& shown : shownThere) {
                SCOPED_TRACE(std::string("flattened, by ") + program + ": " + shown.what);
                const Rect there = shown.area == kGreyInk ? inkArea : shown.area;
                EXPECT_LT(testsupport::meanDifferenceIn(*drawn, atOne, there, *file, atOne, shown.area), kAlike);
            }
        }
    };
    expectExportShows(flattened("Before.pdf"), kShown, kGreyInk);

    // The grey ink clicked: selected, it shows once, its frame and handles around it.
    clickAndWait(screen({430, 400}));
    ASSERT_TRUE(reader->activeAnnotationEditor());
    ASSERT_TRUE(settled());
    const auto selected = windowPicture(inWindow);
    ASSERT_TRUE(selected);
    EXPECT_LT(testsupport::meanDifferenceIn(*selected, inWindow, kGreyInk, *cairo, inCairo, kGreyInk), kAlike)
        << "selected";

    // Dragged up 100 points, then the page clicked where it is empty.
    drag(screen({430, 400}), screen({430, 500}));
    clickAndWait(screen({500, 120}));
    ASSERT_FALSE(reader->activeAnnotationEditor());
    ASSERT_TRUE(settled());
    const Rect moved = kGreyInk.offset(0, 100);
    const auto after = windowPicture(inWindow);
    ASSERT_TRUE(after);
    EXPECT_LT(testsupport::meanDifferenceIn(*after, inWindow, moved, *cairo, inCairo, kGreyInk), kAlike) << "moved";
    EXPECT_LT(testsupport::meanDifferenceIn(*after, inWindow, kShown[4].area, *cairo, inCairo, kShown[4].area), kAlike);
    expectExportShows(flattened("After.pdf"), {kShown[3], kShown[4]}, moved);
}

// An ink of another program whose appearance nests forms 24 deep takes minutes to draw: the first
// launch takes the file in (its "Initializing data..." notice goes) with a cover, and its reader
// shows the ink drawn from its points, blue along its stroke, none of the appearance's red. The
// test ending, the reader and the window closed, is the check that nothing waits for it.
TEST_F(FileAppearanceWindow, AnInkWhoseAppearanceTakesMinutesIsDrawnFromItsPoints) {
    ASSERT_TRUE(open("Slow ink.pdf", testpdf::endlessAppearance()));
    const auto item = delegate->homeVC()->files().at(0);
    EXPECT_TRUE(turnUntil(
        [&] { return foundation::fileExistsAtPath(ZELManagedDocument::previewPathForFileURL(item->path())); }, 30));
    const Point from = screen({100, 420}), to = screen({500, 380});
    const Rect band(from.x, from.y, to.x - from.x, to.y - from.y);
    ASSERT_TRUE(turnUntil([&] { return blueHeight(*sdl, band) > 3; }, 60)) << "no blue stroke";
    PageInPicture inWindow;
    const auto window = windowPicture(inWindow);
    ASSERT_TRUE(window);
    const Rect stroke = inWindow.pixelsOf({90, 380, 420, 40});
    int red = 0;
    for (int y = int(stroke.minY()); y < int(stroke.maxY()); ++y)
        for (int x = int(stroke.minX()); x < int(stroke.maxX()); ++x) {
            const auto p = window->pixel(x, y);
            red += p.red > 0.6f && p.green < 0.4f && p.blue < 0.4f;
        }
    EXPECT_EQ(red, 0);
}

// A paragraph of lines of 24 pt Helvetica, 28 points apart from y = 700 down to 504, with a marker of
// another program over the left part of its first two lines: a square whose appearance (object 7)
// fills yellow under Multiply.
const Rect kMarker{60, 660, 240, 70};
std::string markerFile() {
    std::string text;
    for (int line = 0; line < 8; ++line)
        text += testpdf::textAt(72, float(700 - 28 * line), "Alpha bravo charlie delta echo") + " ";
    return textPageFile(text, "6 0 R", {
        "<< /Type /Annot /Subtype /Square /Rect [60 660 300 730] /C [1 1 0] /IC [1 1 0] /AP << /N 7 0 R >> >>",
        pdfobjects::stream("/Type /XObject /Subtype /Form /BBox [0 0 240 70] "
                           "/Resources << /ExtGState << /GS0 << /BM /Multiply >> >> >>",
                           "/GS0 gs 1 1 0 rg 0 0 240 70 re f"),
    });
}

// What a picture shows over an area of the page against a drawing of the plain text there: the
// share of the text's glyph pixels that are dark in the picture too, and the mean colour of the
// picture's light pixels (the paper, or a marker over it).
struct Marked {
    double glyphsDark = 0;
    graphics::RGBA light{};
};
Marked markedIn(const graphics::Image& picture, const PageInPicture& page, Rect area, const graphics::Image& text,
                const PageInPicture& pageOfText) {
    const auto lightest = [](const graphics::RGBA& p) { return std::max({p.red, p.green, p.blue}); };
    Marked marked;
    int glyphs = 0, dark = 0, light = 0;
    const auto visit = [&](const graphics::RGBA& p, const graphics::RGBA& t) {
        if (lightest(t) < 0.25f) {
            ++glyphs;
            dark += lightest(p) < 0.5f;
        }
        if (lightest(p) > 0.8f) {
            ++light;
            marked.light.red += p.red, marked.light.green += p.green, marked.light.blue += p.blue;
        }
    };
    testsupport::forEachPixelPair(picture, page, area, text, pageOfText, area, visit);
    if (glyphs) marked.glyphsDark = double(dark) / glyphs;
    if (light) marked.light = {marked.light.red / light, marked.light.green / light, marked.light.blue / light, 1};
    return marked;
}

// The text under the marker shows through its yellow; where it was, the text is on white.
void expectMarked(const Marked& m, const std::string& where) {
    SCOPED_TRACE(where);
    EXPECT_GT(m.glyphsDark, 0.8) << "the text under the marker";
    EXPECT_GT(m.light.red, 0.85f);
    EXPECT_GT(m.light.green, 0.85f);
    EXPECT_LT(m.light.blue, 0.3f) << "yellow";
}
void expectPlain(const Marked& m, const std::string& where) {
    SCOPED_TRACE(where);
    EXPECT_GT(m.glyphsDark, 0.8) << "the text";
    EXPECT_GT(m.light.blue, 0.9f) << "white";
}

// The objects of a file as qpdf reads them ("obj:N G R" to {"value": ...}); null when it cannot.
foundation::DictionaryPtr objectsOf(const std::string& pdf) {
    const auto json = foundation::cast<foundation::Dictionary>(
        foundation::jsonObjectFromString(testsupport::commandOutput("qpdf --json " + pdf)));
    const auto qpdf = json ? json->objectForKeyAs<foundation::Array>("qpdf") : nullptr;
    return qpdf && qpdf->count() == 2 ? qpdf->objectAtIndexAs<foundation::Dictionary>(1) : nullptr;
}

// How the mouse changes the marker: dragged from its middle, or by a handle of its editor.
struct MarkerChange {
    const char* name;
    int handle;     // -1: dragged from its middle
    Point by;       // page units
    Rect expected;  // its Rect afterwards
    Rect vacated;   // where it no longer is; empty when nowhere
};
const MarkerChange kMarkerChanges[] = {
    // Dragged down and right over other lines.
    {"Moved", -1, {100, -168}, {160, 492, 240, 70}, kMarker},
    // Made larger by its bottom right handle.
    {"Resized", 4, {120, -84}, {60, 576, 360, 154}, {}},
};

void PrintTo(const MarkerChange& change, std::ostream* out) { *out << change.name; }

class BundledImagesWindow : public FileAppearanceWindow {
protected:
    void SetUp() override {
        FileAppearanceWindow::SetUp();
        linkBundleResources(LUMORA_RESOURCES_DIR);
    }
};

class MarkerWindow : public BundledImagesWindow, public ::testing::WithParamInterface<MarkerChange> {};

// A marker of another program that the mouse moved or resized keeps its own appearance, fitted into
// its new Rect: the window, a thumbnail and both exports (as pdftocairo draws them) show the text
// through its yellow at its new place, and the text on white where it was; the store holds the new
// Rect, and the annotated export writes it with the file's appearance.
TEST_P(MarkerWindow, AMarkerOfAnotherProgramKeepsItsAppearanceMovedOrResizedByTheMouse) {
    const MarkerChange& change = GetParam();
    ASSERT_TRUE(open("Marker.pdf", markerFile()));

    // Selected by a click on it, then dragged from its middle or by a handle; then the page clicked
    // where it is empty.
    const Point middle{kMarker.midX(), kMarker.midY()};
    clickAndWait(screen(middle));
    auto* editor = dynamic_cast<ZELEightControlPointAnnotationEditor*>(reader->activeAnnotationEditor());
    ASSERT_TRUE(editor);
    const Point at = screen(middle), to = screen({middle.x + change.by.x, middle.y + change.by.y});
    Point from = at;
    if (change.handle >= 0) {
        const ZELControlPoint* handle = editor->controlPoint(change.handle);
        ASSERT_TRUE(handle && handle->superview());
        from = handle->superview()->convertPointToView(handle->center(), nullptr);
    }
    drag(from, {from.x + to.x - at.x, from.y + to.y - at.y});
    clickAndWait(screen({500, 120}));
    ASSERT_FALSE(reader->activeAnnotationEditor());
    ASSERT_TRUE(settled());

    // The store holds the new Rect.
    const auto page = reader->document()->loadPage(0);
    ASSERT_TRUE(page);
    std::optional<Rect> stored;
    for (const auto& row : reader->document()->databaseAccessor()->annotationForPage(page->pageID()))
        if (const auto object = row->indirectObject(); object && object->num() == 6)
            stored = ZELRectFromPDFArray(foundation::cast<foundation::Array>(object->objectForKey("Rect")));
    ASSERT_TRUE(stored);
    const Rect now = stored->standardized();
    EXPECT_NEAR(now.minX(), change.expected.minX(), 1.5);
    EXPECT_NEAR(now.minY(), change.expected.minY(), 1.5);
    EXPECT_NEAR(now.maxX(), change.expected.maxX(), 1.5);
    EXPECT_NEAR(now.maxY(), change.expected.maxY(), 1.5);
    const Rect under = now.inset(4, 4), vacated = change.vacated.inset(4, 4);

    // Each picture against pdftocairo's drawing of the file at its size.
    struct Shot {
        std::string what;
        graphics::ImagePtr picture;
        PageInPicture page;
    };
    std::vector<Shot> shots(1, {"window"});
    shots[0].picture = windowPicture(shots[0].page);
    const auto thumbnail = reader->document()->newImageForThumbnailOfPageNumber(0, {612, 792});
    ASSERT_TRUE(thumbnail);
    shots.push_back({"thumbnail", thumbnail->image()});
    const std::string withAnnotations = annotated("Annotated.pdf");
    for (const std::string& exported : {withAnnotations, flattened("Flattened.pdf")})
        shots.push_back({exported, testsupport::peerPicture("pdftocairo", exported, 1, 612, 792)});
    for (Shot& shot : shots) {
        ASSERT_TRUE(shot.picture) << shot.what;
        const graphics::Image& picture = *shot.picture;
        if (shot.page.pixels.isEmpty())
            shot.page = {{0, 0, float(picture.pixelWidth()), float(picture.pixelHeight())}, {612, 792}};
        const int width = int(std::lround(shot.page.pixels.width())),
                  height = int(std::lround(shot.page.pixels.height()));
        const auto text = testsupport::peerPicture("pdftocairo", source, 1, width, height);
        ASSERT_TRUE(text);
        const PageInPicture inText{{0, 0, float(width), float(height)}, {612, 792}};
        expectMarked(markedIn(picture, shot.page, under, *text, inText), shot.what);
        if (!change.vacated.isEmpty())
            expectPlain(markedIn(picture, shot.page, vacated, *text, inText), shot.what + ", where it was");
    }

    // The annotated export writes the square with the file's appearance and the new Rect.
    const auto objects = objectsOf(withAnnotations);
    const auto entry = objects ? objects->objectForKeyAs<foundation::Dictionary>("obj:6 0 R") : nullptr;
    const auto square = entry ? entry->objectForKeyAs<foundation::Dictionary>("value") : nullptr;
    ASSERT_TRUE(square);
    const auto appearances = square->objectForKeyAs<foundation::Dictionary>("/AP");
    ASSERT_TRUE(appearances);
    const auto normal = appearances->objectForKeyAs<foundation::String>("/N");
    EXPECT_EQ(normal ? normal->value() : "(none)", "7 0 R") << "the file's appearance";
    const auto rect = square->objectForKeyAs<foundation::Array>("/Rect");
    ASSERT_TRUE(rect && rect->count() == 4);
    const float written[4] = {now.minX(), now.minY(), now.maxX(), now.maxY()};
    for (std::size_t i = 0; i < 4; ++i) {
        const auto n = rect->objectAtIndexAs<foundation::Number>(i);
        ASSERT_TRUE(n);
        EXPECT_NEAR(n->floatValue(), written[i], 0.01);
    }
}

INSTANTIATE_TEST_SUITE_P(Changes, MarkerWindow, ::testing::ValuesIn(kMarkerChanges),
                         [](const auto& info) { return std::string(info.param.name); });

// A stamp and a square of another program drawn only by appearances of their own: the stamp
// (without /Name) a green box crossed by a white line, the square (a blue /C, no fill) an orange
// box with a black diagonal. The program's own drawing would show a DRAFT label and a blue outline.
const Rect kFileStamp{60, 600, 140, 60}, kFileSquare{320, 600, 140, 60};
std::string copiesFile() {
    const auto form = [](const std::string& content) {
        return pdfobjects::stream("/Type /XObject /Subtype /Form /BBox [0 0 140 60]", content);
    };
    return textPageFile(testpdf::textAt(72, 700, "Copies"), "6 0 R 8 0 R", {
        "<< /Type /Annot /Subtype /Stamp /Rect [60 600 200 660] /F 4 /AP << /N 7 0 R >> >>",
        form("0 0.5 0 rg 0 0 140 60 re f 1 1 1 RG 6 w 10 10 m 130 50 l S"),
        "<< /Type /Annot /Subtype /Square /Rect [320 600 460 660] /C [0 0 1] /BS << /W 2 >> /F 4 "
        "/AP << /N 9 0 R >> >>",
        form("1 0.6 0 rg 0 0 140 60 re f 0 0 0 RG 4 w 0 0 m 140 60 l S"),
    });
}

class CopiesWindow : public BundledImagesWindow {
protected:
    void copyAndPaste(Rect original, Rect to) {
        ASSERT_NO_FATAL_FAILURE(copy(original));
        ASSERT_NO_FATAL_FAILURE(paste(to));
    }
    // The annotation at `original` clicked, Copy pressed in its menu, the page clicked where it is
    // empty.
    void copy(Rect original) {
        clickAndWait(screen({original.midX(), original.midY()}));
        ASSERT_TRUE(reader->activeAnnotationEditor());
        auto& menu = ui::MenuController::sharedMenuController();
        ASSERT_TRUE(turnUntil([&] { return menu.isMenuVisible(); }, 5));
        const auto items = menu.itemsToShow();
        const auto frames = menu.itemFrames();
        std::optional<Point> item;
        for (std::size_t i = 0; i < items.size() && i < frames.size(); ++i)
            if (items[i].action == "copyAnnotation:") item = Point{frames[i].midX(), frames[i].midY()};
        ASSERT_TRUE(item);
        clickAndWait(*item);
        clickAndWait(screen({560, 60}));
        ASSERT_FALSE(reader->activeAnnotationEditor());
    }
    // A long press at the middle of `to` and Paste in the popover it brings.
    void paste(Rect to) {
        const std::size_t before = reader->document()->loadPage(0)->annotations().size();
        auto* recent = longPress(*reader, *pageView(), screen({to.midX(), to.midY()}));
        ASSERT_TRUE(recent);
        ui::View* button = nullptr;
        for (const auto& sub : recent->view()->subviews())
            if (sub->tag() == ZELAnnotationToolTagPaste) button = sub.get();
        ASSERT_TRUE(button);
        clickWhenHittable(*button);
        ASSERT_TRUE(turnUntil([&] { return reader->document()->loadPage(0)->annotations().size() == before + 1; }, 10));
        ASSERT_TRUE(turnUntil([&] { return reader->popoverController() == nullptr; }, 10));
    }
};

// A copy of each, made with Copy in its menu and pasted by a long press lower on the page, looks
// as its original does (as pdftocairo draws the file) in the window, a thumbnail and both exports
// (drawn by pdftocairo and mutool), there and after the mouse moved it; the annotated export writes
// the copy with its original's appearance.
TEST_F(CopiesWindow, ACopyOfAStampOrSquareOfAnotherProgramLooksAsItsOriginal) {
    ASSERT_TRUE(open("Copies.pdf", copiesFile()));
    struct Copy {
        const char* what;
        Rect original, at;
    };
    std::vector<Copy> copies = {{"stamp", kFileStamp, kFileStamp.offset(0, -200)},
                                {"square", kFileSquare, kFileSquare.offset(0, -200)}};
    for (const Copy& copy : copies) {
        SCOPED_TRACE(copy.what);
        ASSERT_NO_FATAL_FAILURE(copyAndPaste(copy.original, copy.at));
    }
    ASSERT_TRUE(settled());

    const PageInPicture atOne{{0, 0, 612, 792}, {612, 792}};
    const auto file = testsupport::peerPicture("pdftocairo", source, 1, 612, 792);
    ASSERT_TRUE(file);
    const auto expectCopiesShown = [&](const std::string& when) {
        // The window and a thumbnail, each against pdftocairo's drawing of the file at its size.
        PageInPicture inWindow;
        const auto window = windowPicture(inWindow);
        ASSERT_TRUE(window);
        const auto thumbnail = reader->document()->newImageForThumbnailOfPageNumber(0, {612, 792});
        ASSERT_TRUE(thumbnail && thumbnail->image());
        const auto& cover = *thumbnail->image();
        const PageInPicture inCover{{0, 0, float(cover.pixelWidth()), float(cover.pixelHeight())}, {612, 792}};
        for (const auto& [what, picture, page] : {std::tuple{"window", static_cast<const graphics::Image*>(window.get()), inWindow},
                                                  std::tuple{"thumbnail", &cover, inCover}}) {
            const int width = int(std::lround(page.pixels.width())), height = int(std::lround(page.pixels.height()));
            const auto drawn = testsupport::peerPicture("pdftocairo", source, 1, width, height);
            ASSERT_TRUE(drawn);
            const PageInPicture inDrawn{{0, 0, float(width), float(height)}, {612, 792}};
            for (const Copy& copy : copies)
                EXPECT_LT(testsupport::meanDifferenceIn(*picture, page, copy.at, *drawn, inDrawn, copy.original), kAlike)
                    << when << ", " << what << ": " << copy.what;
        }
        // Both exports, by pdftocairo and mutool at 72 dpi.
        const std::string withAnnotations = annotated(when + "-annotated.pdf");
        for (const std::string& exported : {withAnnotations, flattened(when + "-flattened.pdf")})
            for (const char* program : {"pdftocairo", "mutool"}) {
                const auto drawn = testsupport::peerPicture(program, exported, 1, 612, 792);
                ASSERT_TRUE(drawn) << program;
                for (const Copy& copy : copies)
                    EXPECT_LT(testsupport::meanDifferenceIn(*drawn, atOne, copy.at, *file, atOne, copy.original), kAlike)
                        << when << ", " << exported << " by " << program << ": " << copy.what;
            }
        // The annotated export writes each copy with its original's appearance.
        const auto objects = objectsOf(withAnnotations);
        ASSERT_TRUE(objects);
        std::map<std::string, std::vector<std::string>> appearances;  // by subtype
        for (const auto& [key, value] : *objects) {
            const auto entry = foundation::cast<foundation::Dictionary>(value);
            const auto dict = entry ? entry->objectForKeyAs<foundation::Dictionary>("value") : nullptr;
            const auto* subtype = dict ? dict->textForKey("/Subtype") : nullptr;
            const auto ap = dict ? dict->objectForKeyAs<foundation::Dictionary>("/AP") : nullptr;
            const auto normal = ap ? ap->objectForKeyAs<foundation::String>("/N") : nullptr;
            if (subtype && (*subtype == "/Stamp" || *subtype == "/Square"))
                appearances[*subtype].push_back(normal ? normal->value() : "(none)");
        }
        EXPECT_EQ(appearances["/Stamp"], (std::vector<std::string>{"7 0 R", "7 0 R"})) << when;
        EXPECT_EQ(appearances["/Square"], (std::vector<std::string>{"9 0 R", "9 0 R"})) << when;
    };
    expectCopiesShown("Pasted");

    // Each copy clicked and dragged down 150 points, then the page clicked where it is empty.
    for (Copy& copy : copies) {
        const Point middle{copy.at.midX(), copy.at.midY()};
        clickAndWait(screen(middle));
        ASSERT_TRUE(reader->activeAnnotationEditor()) << copy.what;
        drag(screen(middle), screen({middle.x, middle.y - 150}));
        clickAndWait(screen({560, 60}));
        ASSERT_FALSE(reader->activeAnnotationEditor());
        copy.at = copy.at.offset(0, -150);
    }
    ASSERT_TRUE(settled());
    expectCopiesShown("Moved");
}

// Two files whose object 7 is an annotation's normal appearance: in the first a stamp's (named
// Approved; a red box with a white bar), in the second a square's (a green box). The stamp copied
// with Copy in its menu in the first document and pasted by a long press in the second takes
// nothing of the second by number: the window shows no green there but the program's drawing of
// the stamp, both exports show it as the window does (pdftocairo and mutool), and the annotated
// export writes an appearance of its own for it.
TEST_F(CopiesWindow, AStampPastedIntoAnotherDocumentTakesNothingOfItByNumber) {
    const auto file = [](const std::string& annot, const std::string& content) {
        return textPageFile(testpdf::textAt(72, 700, "Copies"), "6 0 R",
                            {annot, pdfobjects::stream("/Type /XObject /Subtype /Form /BBox [0 0 140 60]", content)});
    };
    ASSERT_TRUE(testpdf::write(bundle + "/PDFs/First.pdf",
                               file("<< /Type /Annot /Subtype /Stamp /Name /Approved /Rect [60 600 200 660] /F 4 "
                                    "/AP << /N 7 0 R >> >>",
                                    "1 0 0 rg 0 0 140 60 re f 1 g 10 25 120 10 re f")));
    ASSERT_TRUE(testpdf::write(bundle + "/PDFs/Second.pdf",
                               file("<< /Type /Annot /Subtype /Square /Rect [320 600 460 660] /C [0 0.6 0] /F 4 "
                                    "/AP << /N 7 0 R >> >>",
                                    "0 0.6 0 rg 0 0 140 60 re f")));
    launchInWindow(2, 60);
    const auto rowOf = [&](const std::string& name) {
        const auto& files = delegate->homeVC()->files();
        for (std::size_t i = 0; i < files.size(); ++i)
            if (files[i]->fileName() == name) return i;
        return files.size();
    };
    ASSERT_LT(rowOf("First"), 2u);
    reader = openFromHome(int(rowOf("First")));
    ASSERT_TRUE(reader && settled());
    ASSERT_NO_FATAL_FAILURE(copy({60, 600, 140, 60}));
    clickWhenHittable(*documentWindow()->libraryButton());
    ASSERT_TRUE(turnUntil([&] { return documentWindow() == nullptr; }, 10));
    row = rowOf("Second");
    ASSERT_LT(row, 2u);
    reader = openFromHome(int(row));
    ASSERT_TRUE(reader && settled());
    const Rect at{60, 300, 140, 60}, square{320, 600, 140, 60};
    ASSERT_NO_FATAL_FAILURE(paste(at));
    ASSERT_TRUE(settled());

    const auto greenIn = [](const graphics::Image& picture, const PageInPicture& page, Rect area) {
        int green = 0;
        testsupport::forEachPixelPair(picture, page, area, picture, page, area, [&](const graphics::RGBA& p, const graphics::RGBA&) {
            green += p.green > p.red + 0.3f && p.green > p.blue + 0.3f;
        });
        return green;
    };
    PageInPicture inWindow;
    const auto window = windowPicture(inWindow);
    ASSERT_TRUE(window);
    EXPECT_EQ(greenIn(*window, inWindow, at), 0);
    EXPECT_GT(greenIn(*window, inWindow, square), 100);
    const PageInPicture atOne{{0, 0, 612, 792}, {612, 792}};
    const std::string withAnnotations = annotated("Annotated.pdf");
    for (const std::string& exported : {withAnnotations, flattened("Flattened.pdf")})
        for (const char* program : {"pdftocairo", "mutool"}) {
            SCOPED_TRACE(exported + " by " + program);
            const auto drawn = testsupport::peerPicture(program, exported, 1, 612, 792);
            ASSERT_TRUE(drawn);
            EXPECT_EQ(greenIn(*drawn, atOne, at), 0);
            EXPECT_LT(testsupport::meanDifferenceIn(*drawn, atOne, at, *window, inWindow, at), kAlike);
        }
    const auto objects = objectsOf(withAnnotations);
    ASSERT_TRUE(objects);
    int stamps = 0;
    for (const auto& [key, value] : *objects) {
        const auto entry = foundation::cast<foundation::Dictionary>(value);
        const auto dict = entry ? entry->objectForKeyAs<foundation::Dictionary>("value") : nullptr;
        const auto* subtype = dict ? dict->textForKey("/Subtype") : nullptr;
        if (!subtype || *subtype != "/Stamp") continue;
        ++stamps;
        const auto ap = dict->objectForKeyAs<foundation::Dictionary>("/AP");
        const auto normal = ap ? ap->objectForKeyAs<foundation::String>("/N") : nullptr;
        ASSERT_TRUE(normal);
        EXPECT_NE(normal->value(), "7 0 R");
    }
    EXPECT_EQ(stamps, 1);
}

}  // namespace
}  // namespace apptest
