// Text markups, polygons and sticky notes made in the desktop window (SDL's offscreen driver)
// by pushed mouse and text events on the real document screen; then the annotated export read
// back by qpdf, pdftotext, pdftocairo and mutool.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <string>

#include "PDFEngines/ZELPDFDocument.h"
#include "PDFEngines/ZELPDFPage.h"
#include "PDFEngines/model/ZELNameObject.h"
#include "editing/ZELAnnotationEditor.h"
#include "editing/ZELLineAnnotationEditor.h"
#include "editing/ZELPolyAnnotationEditor.h"
#include "editing/ZELTextMarkAnnotationEditor.h"
#include "editing/values/NumberReading.h"
#include "editing/values/ZELPDFRectValues.h"
#include "pageview/ZELPDFPageView.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/String.h"
#include "platform/graphics/Image.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/Window.h"
#include "tests/app/delegate/AppTestSupport.h"
#include "tests/pageview/PageViewTestSupport.h"
#include "viewer/document/ZELDocumentController.h"
#include "viewer/document/ZELDocumentHostController.h"

namespace apptest {
namespace {

using graphics::Point;
using graphics::Rect;

using pageviewtest::runCommand;
using pageviewtest::wordBoxes;

// QuadPoints holds eight numbers for each marked quadrilateral, so the number of boxes returned
// tells how many pieces a markup has. The test expects one piece for a word and one for a phrase
// on a single line.
std::vector<Rect> quadsOf(const ZELPDFAnnotationPtr& a) {
    return ZELRectValuesFromQuadPoints(foundation::cast<foundation::Array>(a->objectForKey("QuadPoints")));
}

// Reads both the arrays of live annotations and those of qpdf's parsed JSON, as both arrive as
// foundation objects. Null or anything that is not an array gives an empty vector, which is why
// callers check the size before they index.
std::vector<float> numbersOf(const foundation::ObjectPtr& value) {
    std::vector<float> out;
    if (const auto array = foundation::cast<foundation::Array>(value))
        for (std::size_t i = 0; i < array->count(); ++i) out.push_back(values_detail::floatAt(*array, i));
    return out;
}

// Compares the four edges rather than origin and size, so a box that is shifted and one that is
// stretched fail on different lines. Both boxes must be in the same space; the tolerance is in its
// units.
void expectWithin(Rect actual, Rect expected, float tolerance) {
    EXPECT_NEAR(actual.minX(), expected.minX(), tolerance);
    EXPECT_NEAR(actual.minY(), expected.minY(), tolerance);
    EXPECT_NEAR(actual.maxX(), expected.maxX(), tolerance);
    EXPECT_NEAR(actual.maxY(), expected.maxY(), tolerance);
}

// The box of the pixels in `area` that pass `keep`.
template <class Keep>
std::optional<Rect> pixelBox(const graphics::Image& image, Rect area, Keep keep) {
    // The limits start inverted, so the first kept pixel sets all four of them. If none is kept,
    // x1 stays -1, and that is the test for an empty result below.
    int x0 = INT32_MAX, y0 = INT32_MAX, x1 = -1, y1 = -1;
    // The area is cut to the image, so one that reaches past an edge reads no pixel outside it.
    // Its far edges are exclusive and its fractions are dropped.
    for (int y = std::max(0, int(area.minY())); y < std::min(image.pixelHeight(), int(area.maxY())); ++y)
        for (int x = std::max(0, int(area.minX())); x < std::min(image.pixelWidth(), int(area.maxX())); ++x) {
            if (!keep(image.pixel(x, y))) continue;
            x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        }
    if (x1 < 0) return std::nullopt;
    // x1 and y1 are the last kept pixels themselves, hence the 1 added: columns 10 to 14 make a
    // width of 5.
    return Rect(float(x0), float(y0), float(x1 - x0 + 1), float(y1 - y0 + 1));
}
// The highlight tint: brighter green than blue (text and paper are grey).
bool tinted(graphics::RGBA p) { return p.green - p.blue > 0.15f; }
// One channel below 0.9 is enough, so coloured strokes count as well as dark ones. White paper and
// the faintest edge pixels of a smoothed stroke do not.
bool inked(graphics::RGBA p) { return p.red < 0.9f || p.green < 0.9f || p.blue < 0.9f; }

// The page height in points, the same 792 as in the page box written by make.js. It turns page
// coordinates, which grow upwards, into picture rows, which grow downwards.
constexpr float kPageHeight = 792;

// Runs the tests on a one-page document made by mutool, with eight different words on two lines.
// Tests name a word or a page point, screen() turns it into a window point for the mouse events,
// and the results are read back from the page's annotations. Nothing that goes through pageView()
// works until open() has succeeded.
class MarkupWindow : public DesktopWindow {
protected:
    // The document has to lie in the bundle before open() launches the window and opens it from
    // the home screen. A failed assertion here keeps the test body from running.
    void SetUp() override {
        DesktopWindow::SetUp();
        skipReaderTips();
        linkBundleResources(LUMORA_RESOURCES_DIR);
        source = bundle + "/PDFs/Words.pdf";
        // The stream is a temporary, so the script is flushed and closed at the end of this
        // statement, before mutool reads it. The second line of text has its baseline at 700 - 40
        // = 660.
        std::ofstream(bundle + "/make.js") << R"(
var doc = new PDFDocument();
var font = doc.addSimpleFont(new Font("Helvetica"));
var res = doc.newDictionary(); res.Font = doc.newDictionary(); res.Font.F1 = font;
doc.insertPage(-1, doc.addPage([0, 0, 612, 792], 0, res,
  "BT /F1 20 Tf 72 700 Td (Alpha Bravo Charlie Delta) Tj 0 -40 Td (Echo Foxtrot Golf Hotel) Tj ET"));
doc.save(scriptArgs[0]);
)";
        ASSERT_TRUE(testsupport::run("mutool run " + bundle + "/make.js " + source));
        // The boxes are measured in the finished file by a tool outside the app, so the app's
        // markups are compared with an independent result.
        words = wordBoxes(source, kPageHeight);
        // Without this check a word that was not found would go unnoticed, since indexing the map
        // with an absent key adds a default box.
        ASSERT_EQ(words.size(), 8u);
    }

    // Gives the reader once page 1 has its tiled image, or null on any failure. It returns a
    // value, so it cannot use ASSERT itself; callers wrap it in ASSERT_TRUE.
    ZELDocumentController* open() {
        launchInWindow(1);
        // A fatal failure inside launchInWindow() ends only that function, so it has to be asked
        // for here before going on.
        if (HasFatalFailure()) return nullptr;
        reader = openFromHome();
        if (!reader || !turnUntil([&] {
                // The page view is fetched again on each turn, as it may not be there yet on the
                // first ones.
                ZELPDFPageView* v = reader->pageViewForPageNumber(0);
                return v && v->imageView()->tiledImage();
            }))
            return nullptr;
        return reader;
    }
    // Looked up on each call instead of being kept, so the tests do not hold on to a view across
    // changes of the document screen. The reader must be set.
    ZELPDFPageView* pageView() const { return reader->pageViewForPageNumber(0); }
    std::shared_ptr<ZELPDFPage> page() const { return pageView()->page(); }
    // A page point on the screen.
    Point screen(Point pagePoint) const {
        // An empty box at the page point is taken through the page view to window coordinates, and
        // its middle is the point wanted. The result holds for the present zoom and scroll
        // position, so it is worked out just before the event that uses it.
        const Rect r = pageView()->convertRectToView(pageView()->convertPageRectToScreenRect(Rect(pagePoint, {0, 0})), nullptr);
        return {r.midX(), r.midY()};
    }
    // An unknown word would give the middle of a default box instead of an error, so the spelling
    // must match the text in make.js.
    Point middleOf(const std::string& word) { return screen({words[word].midX(), words[word].midY()}); }
    void type(const std::string& text) { typeText(text); }
    // Keeps the order of the page's own list; the highlight test relies on it when it takes index
    // 1 for the second markup.
    std::vector<ZELPDFAnnotationPtr> annotations(const std::string& subtype) const {
        std::vector<ZELPDFAnnotationPtr> found;
        for (const auto& a : page()->annotations())
            if (a->subtype() == subtype) found.push_back(a);
        return found;
    }
    // Null both when no editor is open and when the open one is of another kind, so a plain truth
    // check also proves that the right tool was started.
    template <class Editor>
    Editor* active() const {
        return dynamic_cast<Editor*>(reader->activeAnnotationEditor());
    }
    // The note text view on show (the first responder) and the bar item titled so.
    static ui::TextView* noteText() { return dynamic_cast<ui::TextView*>(ui::Responder::firstResponder()); }
    // Searches depth first and returns the first text view met, the root included. It finds a
    // reopened note without asking which view has the keyboard focus.
    static ui::TextView* findTextView(ui::View& root) {
        if (auto* text = dynamic_cast<ui::TextView*>(&root)) return text;
        for (const auto& sub : root.subviews())
            if (auto* found = findTextView(*sub)) return found;
        return nullptr;
    }
    // The bar is looked for among the siblings of the text view. A missing title is recorded as a
    // failure and {0, 0} is returned, because a function with a result cannot stop the test with
    // ASSERT.
    Point barItem(ui::TextView& text, const std::string& title) {
        for (const auto& sub : text.superview()->subviews())
            if (auto* bar = dynamic_cast<ui::Toolbar*>(sub.get()))
                for (const auto& item : bar->items())
                    if (item->title() == title) {
                        ui::View& v = item->view();
                        const Rect r = v.convertRectToView(v.bounds(), nullptr);
                        return {r.midX(), r.midY()};
                    }
        ADD_FAILURE() << "no " << title;
        return {0, 0};
    }

    // Path of the untouched input document; its extracted text is compared with that of the
    // export.
    std::string source;
    // Word boxes in page points with y growing upwards, keyed by the word. Each word occurs once
    // in the text, so no key hides another.
    std::map<std::string, Rect> words;
    // Not owned; null until open() has set it.
    ZELDocumentController* reader = nullptr;
};

// One long session on one page: every step adds to the same document, and the export at the end is
// checked against all of them. The Bravo highlight, the polygon and its vertices are therefore
// kept from their steps down to the picture comparison.
TEST_F(MarkupWindow, MarkupsPolygonsAndNotesAreMadeAndExportedAsShown) {
    ASSERT_TRUE(open());
    const std::string textBefore = runCommand("pdftotext -f 1 -l 1 " + source + " -");

    // Highlight: a word by a click, a phrase by a drag; undo and redo of the drag.
    reader->toolBarDidCallActionAtIndex(-4);
    ASSERT_TRUE(active<ZELTextMarkAnnotationEditor>());
    clickAndWait(middleOf("Bravo"));
    // The markup appears only after the event loop has handled the click, hence the wait. It is an
    // ASSERT because the next line takes the first element.
    ASSERT_TRUE(turnUntil([&] { return annotations("Highlight").size() == 1; }, 5));
    const auto bravo = annotations("Highlight")[0];
    ASSERT_EQ(quadsOf(bravo).size(), 1u);
    // One point is allowed between the app's own text measuring and that of the outside tool.
    expectWithin(quadsOf(bravo)[0], words["Bravo"], 1);
    drag(middleOf("Charlie"), middleOf("Delta"));
    ASSERT_TRUE(turnUntil([&] { return annotations("Highlight").size() == 2; }, 5));
    const auto phrase = annotations("Highlight")[1];
    ASSERT_EQ(quadsOf(phrase).size(), 1u);
    // The drag runs from the middle of one word to the middle of the next, yet both words must be
    // marked whole: the expected box is the union of the two.
    expectWithin(quadsOf(phrase)[0], words["Charlie"].unionWith(words["Delta"]), 1);
    active<ZELTextMarkAnnotationEditor>()->doUndo();
    EXPECT_EQ(annotations("Highlight").size(), 1u);
    active<ZELTextMarkAnnotationEditor>()->doRedo();
    EXPECT_EQ(annotations("Highlight").size(), 2u);

    // Underline and strike-out by clicks, each undone and redone.
    const struct {
        // Both words stand on the second line, 40 points below "Bravo", so these marks stay out of
        // the area in which the highlight's pixels are measured later.
        int tag;
        const char* subtype;
        const char* word;
    } marks[] = {{-3, "Underline", "Echo"}, {-2, "StrikeOut", "Golf"}};
    for (const auto& mark : marks) {
        const std::string subtype = mark.subtype, word = mark.word;
        SCOPED_TRACE(subtype);
        reader->toolBarDidCallActionAtIndex(mark.tag);
        clickAndWait(middleOf(word));
        ASSERT_TRUE(turnUntil([&] { return annotations(subtype).size() == 1; }, 5));
        expectWithin(quadsOf(annotations(subtype)[0])[0], words[word], 1);
        // The editor is fetched through active() for each call, which follows the change of tool
        // made at the top of the loop.
        active<ZELTextMarkAnnotationEditor>()->doUndo();
        EXPECT_TRUE(annotations(subtype).empty());
        active<ZELTextMarkAnnotationEditor>()->doRedo();
        EXPECT_EQ(annotations(subtype).size(), 1u);
    }

    // Polygon: six clicks, each undone, Done: nothing.
    // Wide angles only: the window joins strokes with mitres, the export's appearance does not.
    const std::vector<Point> six = {{100, 300}, {200, 330}, {300, 300}, {330, 200}, {250, 120}, {120, 150}};
    // Each click once it would reach the editor (the chrome still hides as the tool opens), and
    // the next once the vertex is in: a busy machine may take the first tap past the time a
    // second one would have to come to make a double tap.
    const auto clickSix = [&](ZELPolyAnnotationEditor& editor) {
        for (std::size_t k = 0; k < six.size(); ++k) {
            ASSERT_TRUE(turnUntilHittable(editor, screen(six[k])));
            clickAndWait(screen(six[k]));
            // The list is flat, x and y in turn, so k + 1 vertices make 2 * (k + 1) numbers: 2
            // after the first click, 12 after the sixth.
            ASSERT_TRUE(turnUntil([&] { return editor.pointsList().size() == 2 * (k + 1); }, 5)) << "click " << k;
        }
    };
    reader->toolBarDidCallActionAtIndex(7);
    auto* poly = active<ZELPolyAnnotationEditor>();
    ASSERT_TRUE(poly);
    clickSix(*poly);
    EXPECT_EQ(poly->pointsList().size(), 12u);
    // One undo for each vertex. That nothing is left to undo afterwards shows that a click makes
    // exactly one step.
    for (int i = 0; i < 6; ++i) poly->doUndo();
    EXPECT_FALSE(poly->canUndo());
    poly->doDone();
    runFor(0.2);
    // Done on a polygon without vertices must leave no annotation behind; the export's count of
    // one polygon depends on this too.
    EXPECT_TRUE(annotations("Polygon").empty());

    // Six clicks and a drag: creation ends and Undo is off; a vertex moved near another lands on it.
    reader->toolBarDidCallActionAtIndex(7);
    ASSERT_TRUE(active<ZELPolyAnnotationEditor>());
    clickSix(*active<ZELPolyAnnotationEditor>());
    // The drag runs to the left of the six points, clear of the shape. It adds a vertex of its
    // own, which is why seven control points are expected below.
    drag(screen({60, 230}), screen({70, 215}));
    // Fetched again rather than reusing the earlier pointer, since the tool was reopened after the
    // first polygon was closed.
    poly = active<ZELPolyAnnotationEditor>();
    ASSERT_TRUE(poly);
    EXPECT_EQ(poly->editorState(), 1);
    EXPECT_FALSE(poly->canUndo());
    ASSERT_EQ(poly->controlPoints().size(), 7u);
    // A control point's centre is in the coordinates of its superview, so the conversion starts
    // there. Both positions are read before the drag moves anything.
    const Point target = poly->controlPoints()[0]->superview()->convertPointToView(poly->controlPoints()[0]->center(), nullptr);
    const Point from = poly->controlPoints()[1]->superview()->convertPointToView(poly->controlPoints()[1]->center(), nullptr);
    // Let go 12 to the right and 8 below the first vertex, about 14 points away, which is near
    // enough to snap. Without snapping the two vertices would differ and the checks below would
    // fail.
    drag(from, {target.x + 12, target.y + 8});
    const auto polygon = poly->annotation();
    // A copy of the numbers taken after the snap: seven vertices make 14 values, with the second
    // vertex at indices 2 and 3. The export is compared with this copy.
    const auto vertices = numbersOf(polygon->objectForKey("Vertices"));
    ASSERT_EQ(vertices.size(), 14u);
    EXPECT_NEAR(vertices[2], vertices[0], 0.01);
    EXPECT_NEAR(vertices[3], vertices[1], 0.01);
    poly->doDone();
    runFor(0.2);
    ASSERT_EQ(annotations("Polygon").size(), 1u);

    // A note: placed by a click, non-ASCII text typed, Done; reopened by a click, the text kept.
    const std::string greeting = "Grüße, 日本語";
    reader->toolBarDidCallActionAtIndex(5);
    clickAndWait(screen({450, 500}));
    ASSERT_TRUE(turnUntil([&] { return noteText() != nullptr; }, 5));
    type(greeting);
    EXPECT_EQ(noteText()->text(), greeting);
    clickAndWait(barItem(*noteText(), "Done"));
    ASSERT_TRUE(reader->activeAnnotationEditor());
    // Done has already stored the text in the annotation while its editor is still open, so it is
    // read through the editor here and from the page's list after the next click.
    EXPECT_EQ(foundation::cast<foundation::String>(reader->activeAnnotationEditor()->annotation()->objectForKey("Contents"))->value(),
              greeting);
    // A click beside it commits the note and closes its editor.
    clickAndWait(screen({300, 450}));
    // Both conditions are needed: the note must be in the page's list and its editor gone, or the
    // next click would not test reopening.
    ASSERT_TRUE(turnUntil([&] { return annotations("Text").size() == 1 && !reader->activeAnnotationEditor(); }, 5));
    const auto note = annotations("Text")[0];
    EXPECT_EQ(foundation::cast<foundation::String>(note->objectForKey("Contents"))->value(), greeting);
    // The click goes to the middle of the note's stored Rect, so the test need not know how the
    // icon lies around the point first clicked.
    const Rect noteRect = ZELRectFromPDFArray(foundation::cast<foundation::Array>(note->objectForKey("Rect")));
    clickAndWait(screen({noteRect.midX(), noteRect.midY()}));
    ASSERT_TRUE(turnUntil([&] { return reader->activeAnnotationEditor() != nullptr; }, 5));
    // The search starts at the window, since the note's text view need not lie inside the page
    // view.
    ui::TextView* reopened = findTextView(*reader->view()->window());
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->text(), greeting);
    clickAndWait(barItem(*reopened, "Done"));
    runFor(0.3);

    // The window's picture: the highlight of "Bravo" and the polygon.
    runFor(0.8);
    // The pixels are read after the pending redraw, so that the picture includes the last change.
    sdl->redrawIfNeeded();
    const auto shown = sdl->readPixels();
    ASSERT_TRUE(shown);
    // Pixels of the picture for each point of the window: 2 if 1000 points are read back as 2000
    // pixels.
    const float scale = float(shown->pixelWidth()) / ui::Screen::mainScreen().bounds().width();
    const Rect pageOnScreen = pageView()->imageView()->convertRectToView(pageView()->imageView()->bounds(), nullptr);
    // Window points for each page point, as the page is 612 wide: shown 918 wide, the zoom is 1.5.
    const float zoom = pageOnScreen.width() / 612;
    // A page box to pixels of the window, and to pixels of a 72 dpi rendering.
    auto inWindow = [&](Rect r) {
        // Page y grows upwards and window y downwards, so the top left corner of the box is at
        // minX and maxY.
        const Point a = screen({r.minX(), r.maxY()});
        return Rect(a.x * scale, a.y * scale, r.width() * zoom * scale, r.height() * zoom * scale);
    };
    // Undoes the steps of inWindow. With scale 2, zoom 1.5 and the page's left edge at 100, page x
    // 72 is shown at 100 + 108 = 208, which is pixel 416; back again, 416 / 2 / 1.5 - 100 / 1.5 =
    // 72.
    auto inPicture = [&](Rect seen) {  // window pixels to page points from the top left
        return Rect(seen.minX() / scale / zoom - pageOnScreen.minX() / zoom, seen.minY() / scale / zoom - pageOnScreen.minY() / zoom,
                    seen.width() / scale / zoom, seen.height() / scale / zoom);
    };
    // The negative inset widens the box by 8 points on each side, so that a mark drawn too large
    // or out of place is seen as such instead of being cut off at the expected edge.
    const Rect bravoArea = words["Bravo"].inset(-8, -8);
    const Rect polygonArea = ZELRectFromPDFArray(foundation::cast<foundation::Array>(polygon->objectForKey("Rect"))).inset(-8, -8);
    // The highlight is found by its tint, because the letters under it would also count as ink.
    // Around the polygon the paper is blank, so any ink there is the polygon's.
    const auto bravoSeen = pixelBox(*shown, inWindow(bravoArea), tinted);
    const auto polygonSeen = pixelBox(*shown, inWindow(polygonArea), inked);
    // Written before the assertion below, so the picture is there to look at even when that fails.
    if (const char* dir = std::getenv("LUMORA_SCREENSHOTS")) shown->writePNG(std::string(dir) + "/markups.png");
    ASSERT_TRUE(bravoSeen && polygonSeen) << "scale " << scale << " zoom " << zoom << " bravo "
                                          << inWindow(bravoArea).minX() << "," << inWindow(bravoArea).minY() << " "
                                          << bool(bravoSeen) << " polygon " << inWindow(polygonArea).minX() << ","
                                          << inWindow(polygonArea).minY() << " " << bool(polygonSeen);

    // The export: every annotation with its values, the text unchanged, drawn where the window did.
    const std::string folder = testsupport::makeTempDirectory("export");
    const std::string out = folder + "/annotated.pdf";
    ASSERT_TRUE(reader->document()->saveAs(out, false));
    EXPECT_EQ(runCommand("pdftotext -f 1 -l 1 " + out + " -"), textBefore);
    const auto json = foundation::cast<foundation::Dictionary>(foundation::jsonObjectFromString(runCommand("qpdf --json " + out)));
    ASSERT_TRUE(json);
    std::map<std::string, int> kinds;
    const auto qpdf = json->objectForKeyAs<foundation::Array>("qpdf");
    // In qpdf's JSON this array holds a header first and the map of objects second, hence the
    // index 1 below.
    ASSERT_TRUE(qpdf && qpdf->count() == 2);
    const auto objects = qpdf->objectAtIndexAs<foundation::Dictionary>(1);
    for (const auto& key : objects->allKeys()) {
        const auto entry = objects->objectForKeyAs<foundation::Dictionary>(key);
        // Stream objects have no "value" entry, so they give null here and are passed over; the
        // annotations are plain dictionaries.
        const auto value = entry ? entry->objectForKeyAs<foundation::Dictionary>("value") : nullptr;
        const auto subtype = value ? value->objectForKeyAs<foundation::String>("/Subtype") : nullptr;
        if (!subtype) continue;
        ++kinds[subtype->value()];
        if (subtype->value() == "/Polygon") {
            // The sizes are compared first, so the loop cannot index past the shorter list. The
            // 0.01 leaves room for rounding when the numbers are written as decimals.
            const auto written = numbersOf(value->objectForKey("/Vertices"));
            ASSERT_EQ(written.size(), vertices.size());
            for (std::size_t i = 0; i < written.size(); ++i) EXPECT_NEAR(written[i], vertices[i], 0.01) << i;
        }
        if (subtype->value() == "/Text") {
            const auto contents = value->objectForKeyAs<foundation::String>("/Contents");
            ASSERT_TRUE(contents);
            // Searched for rather than compared, since qpdf puts a "u:" prefix before text
            // strings.
            EXPECT_NE(contents->value().find("Grüße, 日本語"), std::string::npos) << contents->value();
            // With the icon the window draws as its appearance.
            const auto ap = value->objectForKeyAs<foundation::Dictionary>("/AP");
            EXPECT_TRUE(ap && ap->objectForKey("/N")) << "a note without its appearance";
        }
        if (subtype->value() == "/StrikeOut") {
            const auto quads = numbersOf(value->objectForKey("/QuadPoints"));
            // Eight numbers are a single quadrilateral, and the first of them is its left edge.
            ASSERT_EQ(quads.size(), 8u);
            EXPECT_NEAR(quads[0], words["Golf"].minX(), 1);
        }
    }
    // Exact counts, so a markup that undo and redo had left twice would show up here, as would an
    // empty polygon left from the first attempt. A missing kind counts as 0.
    EXPECT_EQ(kinds["/Highlight"], 2);
    EXPECT_EQ(kinds["/Underline"], 1);
    EXPECT_EQ(kinds["/StrikeOut"], 1);
    EXPECT_EQ(kinds["/Polygon"], 1);
    EXPECT_EQ(kinds["/Text"], 1);

    // At 72 dpi one pixel is one page point, so boxes in the pictures compare directly with page
    // measures. Two separate renderers are used, so the drawing does not depend on how one of them
    // treats annotations.
    ASSERT_TRUE(testsupport::run("pdftocairo -png -r 72 -f 1 -l 1 -singlefile " + out + " " + folder + "/cairo"));
    ASSERT_TRUE(testsupport::run("mutool draw -q -r 72 -o " + folder + "/mu.png " + out + " 1"));
    for (const char* file : {"/cairo.png", "/mu.png"}) {
        SCOPED_TRACE(file);
        const auto picture = graphics::Image::fromFile(folder + file);
        ASSERT_TRUE(picture);
        // Flips a page box into picture rows: a box whose top is at y = 720 starts at row 792 -
        // 720 = 72.
        auto pageArea = [](Rect r) { return Rect(r.minX(), kPageHeight - r.maxY(), r.width(), r.height()); };
        const auto bravoDrawn = pixelBox(*picture, pageArea(bravoArea), tinted);
        const auto polygonDrawn = pixelBox(*picture, pageArea(polygonArea), inked);
        ASSERT_TRUE(bravoDrawn && polygonDrawn);
        // Both boxes are in page points from the top left by now; 2 points are allowed for the
        // smoothing and rounding of the different renderers.
        expectWithin(*bravoDrawn, inPicture(*bravoSeen), 2);
        expectWithin(*polygonDrawn, inPicture(*polygonSeen), 2);
    }
}

TEST_F(MarkupWindow, LinesSnapTheirEndsAndDrawTheirEndingsAsExported) {
    ASSERT_TRUE(open());
    struct Drag {
        const char* what;
        Point from, to;  // page points
        const char* startEnding;
        const char* endEnding;
    };
    // The drags are about 3, 3 and 2 degrees off their directions, for example 10 up over 200
    // across. All six endings differ, so a swapped pair or one taken from another line would be
    // noticed.
    const Drag drags[] = {
        {"near horizontal", {100, 500}, {300, 510}, "OpenArrow", "ClosedArrow"},
        {"near vertical", {400, 600}, {412, 400}, "Circle", "Square"},
        {"near 45 degrees", {100, 350}, {250, 190}, "Diamond", "ROpenArrow"},
    };
    // Filled in the order of drags, so one index serves both lists in the checks after the export.
    std::vector<ZELPDFAnnotationPtr> lines;
    for (const Drag& d : drags) {
        SCOPED_TRACE(d.what);
        reader->toolBarDidCallActionAtIndex(0);
        auto* editor = active<ZELLineAnnotationEditor>();
        ASSERT_TRUE(editor);
        auto le = foundation::Array::make();
        le->addObject(ZELNameObject::make(d.startEnding));
        le->addObject(ZELNameObject::make(d.endEnding));
        // Set before the drag, on the annotation the editor already holds when the tool opens. The
        // first name belongs to the start of the line, the second to its end.
        editor->annotation()->setObject(le, "LE");
        drag(screen(d.from), screen(d.to), 40);
        ASSERT_EQ(editor->editorState(), 1);
        const auto l = numbersOf(editor->annotation()->objectForKey("L"));
        ASSERT_EQ(l.size(), 4u);
        // The drag starts where the pan was recognised, a move or two from the press; the end is
        // snapped to it.
        EXPECT_NEAR(l[0], d.from.x, 12);
        EXPECT_NEAR(l[1], d.from.y, 12);
        if (std::string(d.what) == "near horizontal") { EXPECT_FLOAT_EQ(l[1], l[3]); }
        if (std::string(d.what) == "near vertical") { EXPECT_FLOAT_EQ(l[0], l[2]); }
        // Only the lengths are compared, because this line runs downwards: x grows by about as
        // much as y falls.
        if (std::string(d.what) == "near 45 degrees") { EXPECT_NEAR(std::fabs(l[2] - l[0]), std::fabs(l[3] - l[1]), 0.01); }
        lines.push_back(editor->annotation());
        // Done for the first line alone, so the other two reach the export with their snapped
        // ends.
        if (lines.size() == 1) {
            // The end handle moved where nothing snaps.
            ZELControlPoint* end = editor->endControlPoint();
            const Point from = end->superview()->convertPointToView(end->center(), nullptr);
            // Seen from a start near (100, 500) this is 150 across and 80 down, about 28 degrees,
            // well away from both the horizontal and the diagonal.
            const Point target = screen({250, 420});
            drag(from, target);
            const auto moved = numbersOf(editor->annotation()->objectForKey("L"));
            EXPECT_NEAR(moved[2], 250, 2);
            EXPECT_NEAR(moved[3], 420, 2);
            // l was copied before the handle moved, so this shows that the start stayed where it
            // was.
            EXPECT_FLOAT_EQ(moved[0], l[0]);
            EXPECT_FLOAT_EQ(moved[1], l[1]);
        }
        editor->doDone();
        runFor(0.3);
    }
    ASSERT_EQ(annotations("Line").size(), 3u);

    runFor(0.8);
    sdl->redrawIfNeeded();
    const auto shown = sdl->readPixels();
    ASSERT_TRUE(shown);
    const float scale = float(shown->pixelWidth()) / ui::Screen::mainScreen().bounds().width();
    const Rect pageOnScreen = pageView()->imageView()->convertRectToView(pageView()->imageView()->bounds(), nullptr);
    const float zoom = pageOnScreen.width() / 612;
    const std::string folder = testsupport::makeTempDirectory("export");
    const std::string out = folder + "/lines.pdf";
    ASSERT_TRUE(reader->document()->saveAs(out, false));
    const auto json = foundation::cast<foundation::Dictionary>(foundation::jsonObjectFromString(runCommand("qpdf --json " + out)));
    ASSERT_TRUE(json);
    int written = 0;
    const auto objects = json->objectForKeyAs<foundation::Array>("qpdf")->objectAtIndexAs<foundation::Dictionary>(1);
    for (const auto& key : objects->allKeys()) {
        const auto entry = objects->objectForKeyAs<foundation::Dictionary>(key);
        const auto value = entry ? entry->objectForKeyAs<foundation::Dictionary>("value") : nullptr;
        const auto subtype = value ? value->objectForKeyAs<foundation::String>("/Subtype") : nullptr;
        if (!subtype || subtype->value() != "/Line") continue;
        const auto l = numbersOf(value->objectForKey("/L"));
        for (std::size_t i = 0; i < lines.size(); ++i) {
            // Read from the live annotation after all edits, so the first line is expected with
            // its moved end.
            const auto expected = numbersOf(lines[i]->objectForKey("L"));
            // qpdf's objects need not come in the order of the drags, so a written line is matched
            // by its start. The three starts lie far apart, so no line fits two of them.
            if (l.size() != 4 || std::fabs(l[0] - expected[0]) > 0.01 || std::fabs(l[1] - expected[1]) > 0.01) continue;
            ++written;
            for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR(l[k], expected[k], 0.01);
            const auto le = value->objectForKeyAs<foundation::Array>("/LE");
            ASSERT_TRUE(le && le->count() == 2);
            EXPECT_EQ(le->objectAtIndexAs<foundation::String>(0)->value(), std::string("/") + drags[i].startEnding);
            EXPECT_EQ(le->objectAtIndexAs<foundation::String>(1)->value(), std::string("/") + drags[i].endEnding);
        }
    }
    // Fails if a line is lost or written twice, which the checks inside the loop would not notice.
    EXPECT_EQ(written, 3);

    ASSERT_TRUE(testsupport::run("pdftocairo -png -r 72 -f 1 -l 1 -singlefile " + out + " " + folder + "/cairo"));
    ASSERT_TRUE(testsupport::run("mutool draw -q -r 72 -o " + folder + "/mu.png " + out + " 1"));
    for (const char* file : {"/cairo.png", "/mu.png"}) {
        const auto picture = graphics::Image::fromFile(folder + file);
        ASSERT_TRUE(picture);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            SCOPED_TRACE(std::string(file) + " " + drags[i].what);
            // Widened by 4 points on each side, so that ink from an ending that reaches past the
            // Rect still counts.
            const Rect area = ZELRectFromPDFArray(foundation::cast<foundation::Array>(lines[i]->objectForKey("Rect"))).inset(-4, -4);
            const Point corner = screen({area.minX(), area.maxY()});
            const auto seen = pixelBox(*shown, Rect(corner.x * scale, corner.y * scale, area.width() * zoom * scale,
                                                    area.height() * zoom * scale), inked);
            // The same area in the 72 dpi picture, where only the y axis has to be flipped.
            const auto drawn = pixelBox(*picture, Rect(area.minX(), kPageHeight - area.maxY(), area.width(), area.height()), inked);
            ASSERT_TRUE(seen && drawn);
            // Window pixels back to page points from the top left, by the same arithmetic as
            // inPicture in the test above.
            const Rect seenOnPage(seen->minX() / scale / zoom - pageOnScreen.minX() / zoom,
                                  seen->minY() / scale / zoom - pageOnScreen.minY() / zoom, seen->width() / scale / zoom,
                                  seen->height() / scale / zoom);
            // The extent of the ink includes the endings, so an arrow or a square drawn at another
            // size than in the window fails here even if the line itself is right.
            expectWithin(*drawn, seenOnPage, 2);
        }
    }
}

}  // namespace
}  // namespace apptest
