/*
 * Drives the text markup editor and the polygon and polyline editor through taps, drags, handle
 * moves, undo and redo, and checks the page, the undo stacks and the annotation's numbers. The
 * markup tests use a small PDF with two lines of text, whose glyph boxes give both the touch
 * points and the expected quads. The poly tests use the fixture's page, with vertices given in
 * editor points (y down) and stored in page space (y up). New annotations are marked empty and get
 * their page view from a first touch, while existing ones are put on the page before they are
 * opened.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "PDFEngines/DocumentTestPackage.h"
#include "PDFEngines/ZELPDFDocument.h"
#include "PDFEngines/ZELPDFEngine.h"
#include "PDFEngines/ZELPDFPage.h"
#include "components/pdfrenderer/TestPDF.h"
#include "editing/ZELEditorFactory.h"
#include "editing/ZELPolyAnnotationEditor.h"
#include "editing/ZELTextMarkAnnotationEditor.h"
#include "editing/builder/ZELAnnotationBuilder.h"
#include "editing/values/NumberReading.h"
#include "editing/values/ZELPDFRectValues.h"
#include "pageview/drawers/ZELBundleImage.h"
#include "platform/foundation/Values.h"
#include "support/TestSupport.h"
#include "platform/ui/MenuController.h"
#include "EditorFixture.h"
#include "EditorStandIns.h"

using editortest::LoggingPageView;
using S = ui::GestureRecognizerState;

namespace {

// Set during static initialisation, so images such as the control point's can be found once a test
// body asks for them; SetUp mentions the constant to keep it from counting as unused.
const bool kResources = (setenv("LUMORA_RESOURCES", LUMORA_RESOURCES_DIR, 1), true);
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kPageHeight = 792;

// Editor points (page view at zoom 1, unrotated) and page space.
graphics::Point onPage(graphics::Point p) { return {p.x, kPageHeight - p.y}; }
// The same sum as onPage, since turning y around twice gives it back; the two names say which way
// a point is going.
graphics::Point onEditor(graphics::Point p) { return {p.x, kPageHeight - p.y}; }

graphics::Rect rectOf(const ZELPDFAnnotationPtr& annotation) {
    return ZELRectFromPDFArray(foundation::cast<foundation::Array>(annotation->objectForKey("Rect")));
}

std::vector<float> numbersOf(const ZELPDFAnnotationPtr& annotation, const char* key) {
    std::vector<float> numbers;
    const auto array = foundation::cast<foundation::Array>(annotation->objectForKey(key));
    if (!array) return numbers;
    for (std::size_t i = 0; i < array->count(); ++i) numbers.push_back(values_detail::floatAt(*array, i));
    return numbers;
}

void expectNear(graphics::Rect actual, graphics::Rect expected, float tolerance) {
    EXPECT_NEAR(actual.minX(), expected.minX(), tolerance);
    EXPECT_NEAR(actual.minY(), expected.minY(), tolerance);
    EXPECT_NEAR(actual.maxX(), expected.maxX(), tolerance);
    EXPECT_NEAR(actual.maxY(), expected.maxY(), tolerance);
}

class Editors : public editortest::PageFixture {
protected:
    void SetUp() override {
        (void)kResources;
        PageFixture::SetUp();
    }
    // An editor for a new annotation gets the view's bounds but no view, so it must be given one
    // with assignPageViewAtTouchPoint before it takes gestures. The result is null if the
    // factory's editor isn't of the type asked for.
    template <class Editor>
    std::shared_ptr<Editor> open(const ZELPDFAnnotationPtr& annotation, bool isNew, LoggingPageView* view) {
        auto editor = std::dynamic_pointer_cast<Editor>(
            ZELEditorFactory::editorForAnnot(annotation, view->pageView().bounds(), isNew ? nullptr : view, isNew));
        if (editor) {
            editor->presentEditorInDocument(&controller);
            editor->layoutIfNeeded();
        }
        return editor;
    }
    bool isOn(const std::shared_ptr<ZELPDFPage>& target, const ZELPDFAnnotationPtr& annotation) {
        const auto all = target->annotations();
        return std::find(all.begin(), all.end(), annotation) != all.end();
    }
};

// --- text markup ---

const std::string kLine1 = "Hello world of text";
const std::string kLine2 = "second line here";

// Puts a page with known text in front of the controller in place of the fixture's page. Touch
// points and expected boxes come from the same glyph boxes, so no test relies on font measurements
// written down by hand.
class TextMarkupEditor : public Editors {
protected:
    void SetUp() override {
        Editors::SetUp();
        controller.pageViews = {&textView};
    }
    std::shared_ptr<ZELTextMarkAnnotationEditor> newMarkup(const char* subtype = "Highlight") {
        auto markup = ZELAnnotationBuilder::markupAnnotationWithRotate(0, graphics::Color::rgb(1, 1, 0, 1), subtype);
        markup->setIsEmpty(true);
        return open<ZELTextMarkAnnotationEditor>(markup, true, &textView);
    }
    // The box of `length` characters from `from` in the page text, page space.
    graphics::Rect boxOf(int from, int length) const {
        // Starts from the first glyph's box and joins the others to it, so length must be at least
        // 1 and from a valid index. Characters and boxes share one index, which fits here because
        // the test text is plain ASCII.
        graphics::Rect box = glyphs[std::size_t(from)];
        for (int i = from + 1; i < from + length; ++i) box = box.unionWith(glyphs[std::size_t(i)]);
        return box;
    }
    // Takes the first occurrence, so the word must be in the text and be meant at its first place:
    // "line" is found in the second line, "text" at the end of the first.
    graphics::Rect boxOf(const std::string& word) const { return boxOf(int(text.find(word)), int(word.size())); }
    // The editor point at the middle of a word.
    graphics::Point at(const std::string& word) const {
        const graphics::Rect box = boxOf(word);
        return onEditor({box.midX(), box.midY()});
    }
    std::vector<ZELPDFAnnotationPtr> markupsOnPage() {
        std::vector<ZELPDFAnnotationPtr> found;
        for (const auto& a : textPage->annotations())
            if (a->subtype() != "Link") found.push_back(a);
        return found;
    }

    // Members are initialised in the order of their declaration, and each of these builds on the
    // one before: package, document, page, view. The two strings are placed 50 points apart, at y
    // 700 and 650, to come out as separate lines.
    documenttest::Package textPackage{testpdf::build(
        {{.content = testpdf::textAt(72, 700, kLine1) + " " + testpdf::textAt(72, 650, kLine2)}})};
    std::shared_ptr<ZELPDFDocument> textDocument = textPackage.open();
    std::shared_ptr<ZELPDFPage> textPage = textDocument->loadPage(0);
    LoggingPageView textView{textPage};
    // Declared ahead of text because the initialiser of text fills it: extractTextFromPage returns
    // the characters and puts their boxes into glyphs. The other way round, the vector would be
    // written before its own construction.
    std::vector<graphics::Rect> glyphs;
    std::string text = textDocument->engine()->extractTextFromPage(0, "\n", &glyphs);
};

TEST_F(TextMarkupEditor, ATapMarksTheWordAndGoesOnWithABlankMarkup) {
    auto editor = newMarkup();
    ASSERT_TRUE(editor);
    ASSERT_TRUE(editor->assignPageViewAtTouchPoint(at("world")));
    // Fetched before the tap, because the tap commits this markup and puts a blank one in its
    // place; asking the editor afterwards would give the wrong annotation.
    const auto first = editor->annotation();
    editor->onTap(at("world"));

    ASSERT_EQ(markupsOnPage().size(), 1u);
    EXPECT_EQ(markupsOnPage()[0], first);
    const auto quads = ZELRectValuesFromQuadPoints(foundation::cast<foundation::Array>(first->objectForKey("QuadPoints")));
    ASSERT_EQ(quads.size(), 1u);
    expectNear(quads[0], boxOf("world"), 0.5f);
    expectNear(rectOf(first), boxOf("world"), 0.5f);
    EXPECT_TRUE(controller.undo.canUndo());
    EXPECT_EQ(controller.undo.undoStack().back()->action, ZELUndoActionAdded);

    // The editor goes on with a blank markup of the same kind and colour.
    const auto next = editor->annotation();
    EXPECT_NE(next, first);
    EXPECT_EQ(next->subtype(), "Highlight");
    EXPECT_FALSE(next->objectForKey("QuadPoints"));
    EXPECT_EQ(next->borderColor(), first->borderColor());
    EXPECT_EQ(editor->editorState(), 0);
    // True although the current markup is blank: undo here reaches the markup already committed,
    // not the one still to be made.
    EXPECT_TRUE(editor->canUndo());
}

TEST_F(TextMarkupEditor, ADragAcrossTwoLinesMakesOneMarkupWithAQuadPerLine) {
    for (const char* subtype : {"Underline", "StrikeOut", "Squiggly"}) {
        SCOPED_TRACE(subtype);
        // Clears what the earlier subtypes left on the page, which would otherwise spoil the count
        // of 1 below.
        for (const auto& a : markupsOnPage()) textPage->removeAnnotation(a);
        auto editor = newMarkup(subtype);
        const graphics::Point from = at("world"), to = at("line");
        ASSERT_TRUE(editor->assignPageViewAtTouchPoint(from));
        const auto markup = editor->annotation();
        editor->dragging(S::Began, from, {0, 0});
        // The selection runs from the first point to the newest one; the stop at "of" on the way
        // must leave no quad of its own.
        editor->dragging(S::Changed, at("of"), {0, 0});
        editor->dragging(S::Changed, to, {0, 0});
        editor->dragging(S::Ended, to, {0, 0});

        ASSERT_EQ(markupsOnPage().size(), 1u);
        EXPECT_EQ(markupsOnPage()[0], markup);
        const auto quads = ZELRectValuesFromQuadPoints(foundation::cast<foundation::Array>(markup->objectForKey("QuadPoints")));
        ASSERT_EQ(quads.size(), 2u);
        // From "world" to the end of the first line, and from the start of the second to "line".
        const int start = int(text.find("world"));
        // The first line has 19 characters and "world" starts at index 6, so 19 - 6 = 13 are left:
        // "world of text".
        expectNear(quads[0], boxOf(start, int(kLine1.size()) - 6), 0.5f);
        const int second = int(text.find(kLine2));
        expectNear(quads[1], boxOf(second, int(std::string("second line").size())), 0.5f);
        expectNear(rectOf(markup), quads[0].unionWith(quads[1]), 0.01f);
        editor->doDone();
    }
}

// The selection has already reached the second line when the gesture breaks off. Nothing of it may
// remain: no undo record, no QuadPoints, and the editor still holds the same annotation as before.
TEST_F(TextMarkupEditor, ACancelledOrFailedDragCommitsNothing) {
    for (const S end : {S::Cancelled, S::Failed}) {
        auto editor = newMarkup();
        ASSERT_TRUE(editor->assignPageViewAtTouchPoint(at("world")));
        const auto markup = editor->annotation();
        editor->dragging(S::Began, at("world"), {0, 0});
        editor->dragging(S::Changed, at("line"), {0, 0});
        editor->dragging(end, at("line"), {0, 0});
        EXPECT_TRUE(markupsOnPage().empty());
        EXPECT_FALSE(controller.undo.canUndo());
        EXPECT_EQ(editor->annotation(), markup);
        EXPECT_FALSE(markup->objectForKey("QuadPoints"));
        // Done adds nothing either.
        editor->doDone();
        EXPECT_TRUE(markupsOnPage().empty());
    }
}

// Presented to create, the editor reads the text of the pages shown before any gesture.
TEST_F(TextMarkupEditor, TheShownPagesTextIsReadBeforeTheFirstGesture) {
    auto editor = newMarkup();
    // The text arrives while the main run loop turns, so the test spins it until the page counts
    // as read and sends no touch before that.
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return editor->isPageTextRead(*textPage); }));
    ASSERT_TRUE(editor->assignPageViewAtTouchPoint(at("world")));
    editor->onTap(at("world"));
    ASSERT_EQ(markupsOnPage().size(), 1u);
    expectNear(rectOf(markupsOnPage()[0]), boxOf("world"), 0.5f);
}

TEST_F(TextMarkupEditor, ATapOnNoTextOrAtNoPointChangesNothing) {
    // A record made before the editor opened is never undone from the editor.
    auto before = ZELAnnotationBuilder::lineAnnotationWithStartPoint({10, 10}, {50, 50}, graphics::Color::rgb(0, 0, 1, 1), 1);
    textPage->addAnnotation(before);
    // Puts a record on the shared undo stack that isn't the editor's own. The editor's canUndo
    // must stay false and its doUndo do nothing, though the stack itself holds one entry.
    controller.undo.registerEditorCommit(before, textPage, true, nullptr);

    auto editor = newMarkup();
    for (graphics::Point p : {graphics::Point{500, 400}, graphics::Point{kNaN, 100}, graphics::Point{100, kNaN}}) {
        // The view is assigned at a finite point each time and just the gesture's own point
        // varies, so the refusal has to come from onTap and dragging.
        editor->assignPageViewAtTouchPoint({500, 400});
        editor->onTap(p);
        editor->dragging(S::Began, p, {0, 0});
        editor->dragging(S::Ended, p, {0, 0});
    }
    EXPECT_EQ(markupsOnPage().size(), 1u);  // the line only
    EXPECT_FALSE(editor->canUndo());
    editor->doUndo();
    EXPECT_TRUE(isOn(textPage, before));
    EXPECT_EQ(controller.undo.undoStack().size(), 1u);
}

TEST_F(TextMarkupEditor, UndoAndRedoStepThroughTheEditorsMarkups) {
    auto editor = newMarkup();
    std::vector<ZELPDFAnnotationPtr> made;
    for (const char* word : {"Hello", "world", "text"}) {
        ASSERT_TRUE(editor->assignPageViewAtTouchPoint(at(word)));
        made.push_back(editor->annotation());
        editor->onTap(at(word));
    }
    ASSERT_EQ(markupsOnPage().size(), 3u);
    for (int i = 0; i < 3; ++i) editor->doUndo();
    EXPECT_TRUE(markupsOnPage().empty());
    EXPECT_FALSE(editor->canUndo());
    EXPECT_TRUE(editor->canRedo());
    editor->doUndo();  // nothing more of this editor's to undo
    EXPECT_EQ(controller.undo.redoStack().size(), 3u);

    editor->doRedo();
    ASSERT_EQ(markupsOnPage().size(), 1u);
    // Undo went from the newest markup back, so redo starts with the oldest, "Hello", and puts the
    // same object back rather than a copy.
    EXPECT_EQ(markupsOnPage()[0], made[0]);
    EXPECT_TRUE(editor->canUndo());
    // A new markup ends what could be redone.
    editor->onTap(at("second"));
    EXPECT_FALSE(editor->canRedo());
    EXPECT_EQ(markupsOnPage().size(), 2u);
}

TEST_F(TextMarkupEditor, CancelTakesBackOnlyTheNewestMarkup) {
    auto editor = newMarkup();
    std::vector<ZELPDFAnnotationPtr> made;
    for (const char* word : {"Hello", "world", "text"}) {
        ASSERT_TRUE(editor->assignPageViewAtTouchPoint(at(word)));
        made.push_back(editor->annotation());
        editor->onTap(at(word));
    }
    // Each tap was committed by itself, so Cancel takes back the last commit, "text", and leaves
    // the two before it.
    editor->doCancel();
    const auto left = markupsOnPage();
    ASSERT_EQ(left.size(), 2u);
    EXPECT_TRUE(isOn(textPage, made[0]));
    EXPECT_TRUE(isOn(textPage, made[1]));
    EXPECT_FALSE(isOn(textPage, made[2]));
    EXPECT_EQ(controller.ended, 1);
}

TEST_F(TextMarkupEditor, AnExistingMarkupShowsNoMenuAndATapCommitsIt) {
    auto markup = ZELAnnotationBuilder::markupAnnotationWithRotate(0, graphics::Color::rgb(1, 1, 0, 1), "Highlight");
    const graphics::Rect box = boxOf("world");
    markup->setObject(ZELQuadPointsFromRects(std::vector<graphics::Rect>{box}), "QuadPoints");
    markup->setObject(ZELPDFArrayFromRect(box), "Rect");
    textPage->addAnnotation(markup);
    auto editor = open<ZELTextMarkAnnotationEditor>(markup, false, &textView);
    ASSERT_TRUE(editor);
    EXPECT_FALSE(ui::MenuController::sharedMenuController().isMenuVisible());
    // Drags do not touch its text.
    editor->dragging(S::Began, at("Hello"), {0, 0});
    editor->dragging(S::Ended, at("text"), {0, 0});
    EXPECT_EQ(ZELRectValuesFromQuadPoints(foundation::cast<foundation::Array>(markup->objectForKey("QuadPoints"))).size(), 1u);
    editor->onTap(at("world"));
    EXPECT_EQ(controller.ended, 1);
    EXPECT_TRUE(isOn(textPage, markup));
}

// A page inserted into the open document isn't in the file, so there is no text to select. Taps
// and drags at points that hit words on the text page must find nothing here, and without a
// selection nothing is committed.
TEST_F(TextMarkupEditor, APageNotInTheFileSelectsNothing) {
    const auto inserted = textDocument->insertNewPageAfter(0);
    ASSERT_TRUE(inserted && !inserted->isPageInPDFFile());
    LoggingPageView blankView{inserted};
    controller.pageViews = {&blankView};
    auto markup = ZELAnnotationBuilder::markupAnnotationWithRotate(0, graphics::Color::rgb(1, 1, 0, 1), "Highlight");
    markup->setIsEmpty(true);
    auto editor = open<ZELTextMarkAnnotationEditor>(markup, true, &blankView);
    ASSERT_TRUE(editor->assignPageViewAtTouchPoint(at("world")));
    editor->onTap(at("world"));
    editor->dragging(S::Began, at("world"), {0, 0});
    editor->dragging(S::Ended, at("line"), {0, 0});
    EXPECT_EQ(editor->textSelection(), nullptr);
    EXPECT_TRUE(inserted->annotations().empty());
    EXPECT_FALSE(editor->canUndo());
}

// --- polygons and polylines ---

class PolyEditor : public Editors {
protected:
    std::shared_ptr<ZELPolyAnnotationEditor> newPoly(bool polygon = true) {
        const auto colour = graphics::Color::rgb(1, 0, 0, 1);
        auto poly = polygon ? ZELAnnotationBuilder::polygonAnnotationWithColor(colour, 2)
                            : ZELAnnotationBuilder::polyLineAnnotationWithColor(colour, 2);
        poly->setIsEmpty(true);
        auto editor = open<ZELPolyAnnotationEditor>(poly, true, &pageView);
        if (editor) editor->assignPageViewAtTouchPoint({10, 10});
        return editor;
    }
    static void tapAll(ZELPolyAnnotationEditor& editor, const std::vector<graphics::Point>& points) {
        for (graphics::Point p : points) editor.onTap(p);
    }
    // An existing shape with vertices at these editor points, opened for editing.
    std::shared_ptr<ZELPolyAnnotationEditor> existing(const std::vector<graphics::Point>& points, bool polygon = true) {
        auto poly = polygon ? ZELAnnotationBuilder::polygonAnnotationWithColor(graphics::Color::rgb(0, 0, 1, 1), 1)
                            : ZELAnnotationBuilder::polyLineAnnotationWithColor(graphics::Color::rgb(0, 0, 1, 1), 1);
        // Vertices is a flat list of x and y in page space, so each editor point adds two numbers:
        // {100, 100} adds 100 and 692.
        auto vertices = foundation::Array::make();
        std::vector<graphics::Point> onPagePoints;
        for (graphics::Point p : points) {
            const graphics::Point q = onPage(p);
            onPagePoints.push_back(q);
            vertices->addObject(foundation::real(q.x));
            vertices->addObject(foundation::real(q.y));
        }
        poly->setObject(vertices, "Vertices");
        // The bare bounds of the vertices, without a margin. Tests on Rect therefore make an edit
        // first, so that they look at what the editor wrote.
        poly->setObject(ZELPDFArrayFromRect(ZELBoundingRectOfPoints(onPagePoints)), "Rect");
        page->addAnnotation(poly);
        return open<ZELPolyAnnotationEditor>(poly, false, &pageView);
    }
    std::vector<graphics::Point> verticesOf(const ZELPDFAnnotationPtr& annotation) {
        const auto numbers = numbersOf(annotation, "Vertices");
        std::vector<graphics::Point> points;
        for (std::size_t i = 0; i + 1 < numbers.size(); i += 2) points.push_back(onEditor({numbers[i], numbers[i + 1]}));
        return points;
    }
    // Counts a handle when it is both unhidden and in a view, so the editor may put away an undone
    // vertex's handle in either way.
    static int visibleHandles(const ZELPolyAnnotationEditor& editor) {
        return int(std::count_if(editor.controlPoints().begin(), editor.controlPoints().end(),
                                 [](const auto& h) { return !h->isHidden() && h->superview(); }));
    }
};

TEST_F(PolyEditor, TapsAddVerticesThatUndoAndRedoStepThrough) {
    auto editor = newPoly();
    ASSERT_TRUE(editor);
    tapAll(*editor, {{100, 100}, {200, 120}, {150, 250}});
    // y is turned around: 792 - 100 = 692, 792 - 120 = 672 and 792 - 250 = 542.
    EXPECT_EQ(numbersOf(editor->annotation(), "Vertices"),
              (std::vector<float>{100, 692, 200, 672, 150, 542}));
    EXPECT_EQ(visibleHandles(*editor), 3);
    EXPECT_FALSE(editor->annotation()->isEmpty());

    editor->doUndo();
    editor->doUndo();
    EXPECT_EQ(verticesOf(editor->annotation()).size(), 1u);
    EXPECT_EQ(visibleHandles(*editor), 1);
    EXPECT_TRUE(editor->canRedo());
    editor->doRedo();
    EXPECT_EQ(numbersOf(editor->annotation(), "Vertices"), (std::vector<float>{100, 692, 200, 672}));
    EXPECT_EQ(visibleHandles(*editor), 2);
    EXPECT_TRUE(editor->canRedo());
    // A new vertex clears what could be redone.
    editor->onTap({300, 300});
    EXPECT_FALSE(editor->canRedo());
    EXPECT_EQ(verticesOf(editor->annotation()).size(), 3u);
    // The Rect holds every vertex.
    const graphics::Rect rect = rectOf(editor->annotation());
    // The negative inset widens the Rect by half a point, so a vertex lying right on its edge
    // counts as inside.
    for (graphics::Point p : verticesOf(editor->annotation())) EXPECT_TRUE(rect.inset(-0.5f, -0.5f).contains(onPage(p)));
}

// Removing the last vertex makes the shape empty again, and Done then closes without a commit.
// Redo must clear that mark, or the restored shape would be lost at Done.
TEST_F(PolyEditor, UndoingEveryVertexLeavesNothingToCommit) {
    auto editor = newPoly(false);
    const auto shape = editor->annotation();
    tapAll(*editor, {{100, 100}, {200, 100}, {250, 150}, {300, 200}, {350, 150}, {400, 100}});
    for (int i = 0; i < 6; ++i) editor->doUndo();
    EXPECT_FALSE(editor->canUndo());
    EXPECT_TRUE(shape->isEmpty());
    editor->doDone();
    EXPECT_FALSE(isOn(page, shape));
    EXPECT_EQ(controller.commits, 0);

    // A redo brings the shape back, and Done then commits it.
    auto again = newPoly();
    tapAll(*again, {{100, 100}, {200, 100}});
    again->doUndo();
    again->doUndo();
    again->doRedo();
    EXPECT_FALSE(again->annotation()->isEmpty());
    const auto kept = again->annotation();
    again->doDone();
    EXPECT_TRUE(isOn(page, kept));
}

// A pan during creation does two things: it adds one more vertex, 6 + 1 = 7, and it ends creation,
// after which the vertices can no longer be undone one by one. In state 1 the same gesture moves
// the whole shape.
TEST_F(PolyEditor, APanEndsCreationAndVertexUndoWithIt) {
    auto editor = newPoly();
    tapAll(*editor, {{100, 100}, {200, 100}, {250, 150}, {300, 200}, {350, 150}, {400, 100}});
    editor->dragging(S::Began, {450, 300}, {0, 0});
    editor->dragging(S::Changed, {470, 320}, {20, 20});
    editor->dragging(S::Ended, {470, 320}, {20, 20});
    EXPECT_EQ(editor->editorState(), 1);
    EXPECT_EQ(verticesOf(editor->annotation()).size(), 7u);
    EXPECT_FALSE(editor->canUndo());
    EXPECT_FALSE(editor->canRedo());
    editor->doUndo();
    EXPECT_EQ(verticesOf(editor->annotation()).size(), 7u);

    // A pan now moves the whole shape.
    const auto before = verticesOf(editor->annotation());
    editor->dragging(S::Began, {300, 300}, {0, 0});
    editor->dragging(S::Changed, {310, 330}, {10, 30});
    editor->dragging(S::Ended, {310, 330}, {10, 30});
    const auto after = verticesOf(editor->annotation());
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
        EXPECT_NEAR(after[i].x, before[i].x + 10, 0.01);
        EXPECT_NEAR(after[i].y, before[i].y + 30, 0.01);
    }
}

// Each case moves one handle of the same four-cornered shape. A vertex close by wins: {112, 390}
// is about 15.6 from {100, 400}. Otherwise x and y are lined up separately with the neighbours:
// vertex 1 lies between 0 and 2, so {110, 290} takes x 100 from the one and y 300 from the other.
// {200, 200} is 100 away from both neighbours in x and in y, and stays.
TEST_F(PolyEditor, AMovedVertexSnapsOntoVerticesAndItsNeighboursLines) {
    struct Case {
        const char* what;
        std::size_t handle;
        graphics::Point target, expected;
    };
    // Vertices (editor points): 0 (100, 100), 1 (300, 100), 2 (300, 300), 3 (100, 400).
    for (const Case& c : {
             Case{"within 20 of another vertex: exactly on it", 2, {112, 390}, {100, 400}},
             Case{"15 right of vertex 1's x: lined up under it", 2, {315, 250}, {300, 250}},
             Case{"near the last one's horizontal: lined up", 3, {200, 290}, {200, 300}},
             Case{"near both neighbours' lines: on both", 1, {110, 290}, {100, 300}},
             Case{"far from everything: where it was put", 1, {200, 200}, {200, 200}},
         }) {
        SCOPED_TRACE(c.what);
        for (const auto& a : page->annotations()) page->removeAnnotation(a);
        auto editor = existing({{100, 100}, {300, 100}, {300, 300}, {100, 400}});
        ASSERT_EQ(editor->controlPoints().size(), 4u);
        auto& handle = *editor->controlPoints()[c.handle];
        editor->controlPointBegan(handle);
        editor->controlPointMoved(handle, c.target);
        editor->controlPointEnded(handle);
        const auto vertices = verticesOf(editor->annotation());
        ASSERT_EQ(vertices.size(), 4u);
        EXPECT_NEAR(vertices[c.handle].x, c.expected.x, 0.01);
        EXPECT_NEAR(vertices[c.handle].y, c.expected.y, 0.01);
        editor->dismissEditor();
    }
}

TEST_F(PolyEditor, TheRectStaysOnThePageAndIsNeverSmallerThanAHandle) {
    // Moved partly beyond the left and top edges: the vertices follow, the Rect stays inside.
    auto editor = existing({{50, 50}, {150, 50}, {100, 150}});
    editor->dragging(S::Began, {100, 100}, {0, 0});
    editor->dragging(S::Changed, {20, 40}, {-80, -60});
    editor->dragging(S::Ended, {20, 40}, {-80, -60});
    const auto vertices = verticesOf(editor->annotation());
    // {50, 50} moved by {-80, -60} is {-30, -10}: vertices may leave the page and aren't pulled
    // back with the Rect.
    EXPECT_NEAR(vertices[0].x, -30, 0.01);
    EXPECT_NEAR(vertices[0].y, -10, 0.01);
    const graphics::Rect rect = rectOf(editor->annotation());
    const graphics::Rect box = page->pageMediabox();
    EXPECT_GE(rect.minX(), box.minX() - 0.01);
    EXPECT_LE(rect.maxY(), box.maxY() + 0.01);
    // The width is still the shape's own 100. The vertices now run from x -30 to 70, so cutting
    // the Rect at the left edge would leave 70; it is pushed back inside instead.
    EXPECT_NEAR(rect.width(), 100, 0.01);
    editor->dismissEditor();

    // A flat polyline still gets a Rect one handle high.
    const auto handle = ZELBundleImage("ControlPoint");
    ASSERT_TRUE(handle);
    auto flat = existing({{100, 300}, {200, 300}, {300, 300}}, false);
    auto& end = *flat->controlPoints()[2];
    flat->controlPointBegan(end);
    // Moved along its own line, so the points still share one y and their bounding box has no
    // height; the minimum then comes from the control point image.
    flat->controlPointMoved(end, {350, 300});
    flat->controlPointEnded(end);
    EXPECT_NEAR(rectOf(flat->annotation()).height(), handle->size().height, 0.01);
    EXPECT_NEAR(rectOf(flat->annotation()).width(), 250, 0.01);
}

// The shape isn't closed by repeating its first point, so five vertices mean five handles and the
// last is a real corner. Treating it as a closing duplicate would lose a vertex on editing.
TEST_F(PolyEditor, AShapeFromAFileKeepsAllItsVertices) {
    // No repeated closing vertex; editing moves one and keeps the count.
    auto editor = existing({{100, 100}, {300, 100}, {300, 300}, {100, 300}, {50, 200}});
    ASSERT_EQ(editor->controlPoints().size(), 5u);
    auto& handle = *editor->controlPoints()[4];
    editor->controlPointBegan(handle);
    editor->controlPointMoved(handle, {40, 220});
    editor->controlPointEnded(handle);
    EXPECT_EQ(verticesOf(editor->annotation()).size(), 5u);
    const auto shape = editor->annotation();
    editor->onTap({200, 200});
    EXPECT_EQ(controller.commits, 1);
    EXPECT_EQ(verticesOf(shape).size(), 5u);
}

TEST_F(PolyEditor, PointsThatAreNotFiniteChangeNothing) {
    auto editor = newPoly();
    editor->onTap({kNaN, 100});
    editor->dragging(S::Began, {100, kNaN}, {0, 0});
    editor->dragging(S::Ended, {100, kNaN}, {0, 0});
    EXPECT_TRUE(editor->pointsList().empty());
    EXPECT_EQ(editor->editorState(), 0);
    EXPECT_FALSE(editor->annotation()->objectForKey("Vertices"));
    tapAll(*editor, {{100, 100}, {200, 200}});
    // This finite drag ends creation, as the pan does in the test above, so the handle move that
    // follows is tried on a finished shape.
    editor->dragging(S::Began, {300, 300}, {0, 0});
    editor->dragging(S::Ended, {300, 300}, {0, 0});
    auto& handle = *editor->controlPoints()[0];
    editor->controlPointMoved(handle, {kNaN, 5});
    EXPECT_EQ(verticesOf(editor->annotation())[0].x, 100);
}

}  // namespace
