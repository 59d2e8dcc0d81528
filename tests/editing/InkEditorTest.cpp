// The ink editor, the page-wide eraser and the lasso on a logging page view at zoom 1: strokes,
// widths, undo and commits; erasing and selecting strokes across annotations with their undo,
// cancel and the store.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <set>

#include "PDFEngines/geometry/ZELGeometry.h"
#include "editing/ZELEditorFactory.h"
#include "editing/ZELGlobalErase.h"
#include "editing/ZELGlobalLasso.h"
#include "editing/ZELInkAnnotationEditor.h"
#include "editing/builder/ZELAnnotationBuilder.h"
#include "editing/values/ZELPDFRectValues.h"
#include "pageview/drawers/ZELInkDrawer.h"
#include "platform/foundation/Number.h"
#include "platform/foundation/Values.h"
#include "EditorFixture.h"

using S = ui::GestureRecognizerState;
using graphics::Point;
using graphics::Rect;

namespace {

// The comma expression runs setenv while the file's globals are initialised, before any test body,
// and replaces a value already in the environment. The constant is true whatever setenv returns.
const bool kResources = (setenv("LUMORA_RESOURCES", LUMORA_RESOURCES_DIR, 1), true);
constexpr float kPageHeight = 792;

// An editor point (page view at zoom 1, unrotated) in page space, and back.
Point onPage(Point p) { return {p.x, kPageHeight - p.y}; }

// Items that are not numbers are skipped without leaving a gap, so the result can be shorter than
// the array and later values move down. A value that is not an array gives an empty list.
std::vector<float> numbers(const foundation::ObjectPtr& value) {
    std::vector<float> out;
    if (const auto array = foundation::cast<foundation::Array>(value))
        for (const auto& item : *array)
            if (const auto n = foundation::cast<foundation::Number>(item)) out.push_back(n->floatValue());
    return out;
}

// The strokes (or width lists) under `key`, each as its numbers.
std::vector<std::vector<float>> lists(const ZELPDFAnnotationPtr& annotation, const char* key) {
    // An item that is not an array still adds an empty list, so index i here is index i in the
    // annotation. An empty result does not show that the key holds an empty list; a test that
    // cares must look at the key itself.
    std::vector<std::vector<float>> out;
    if (const auto array = foundation::cast<foundation::Array>(annotation->objectForKey(key)))
        for (const auto& item : *array) out.push_back(numbers(item));
    return out;
}

Rect rectOf(const ZELPDFAnnotationPtr& annotation) {
    return ZELRectFromPDFArray(foundation::cast<foundation::Array>(annotation->objectForKey("Rect")));
}

void expectNear(const std::vector<float>& actual, const std::vector<float>& expected, float tolerance = 0.001f) {
    // The size check must come first, as the loop indexes both lists by the size of `actual`.
    // Being an ASSERT inside a helper, it leaves this function alone, and the calling test goes on
    // after a mismatch.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << "at " << i;
}

// A stroke through the editor points, in page space.
foundation::ArrayPtr stroke(std::initializer_list<Point> points) {
    // Coordinates go in flat, x before y, with y turned over by onPage: the editor point (100,
    // 100) is stored as 100, 692.
    auto out = foundation::Array::make();
    for (const Point p : points) {
        const Point q = onPage(p);
        out->addObject(foundation::real(q.x));
        out->addObject(foundation::real(q.y));
    }
    return out;
}

// An Ink annotation on the page with the given strokes (and one width list per stroke).
ZELPDFAnnotationPtr inkOn(ZELPDFPage& page, std::vector<foundation::ArrayPtr> strokes, bool withWidths = false) {
    // The widths double as labels: every point of stroke i gets the width i + 1, so the first
    // stroke carries 1s and the third 3s. After a test has reordered or removed strokes, a width
    // list still tells which stroke it came with.
    auto ink = ZELAnnotationBuilder::inkAnnotationWithColor(graphics::Color::rgb(0, 0, 1, 1), 2);
    auto list = foundation::Array::make();
    auto widths = foundation::Array::make();
    for (size_t i = 0; i < strokes.size(); ++i) {
        list->addObject(strokes[i]);
        auto w = foundation::Array::make();
        for (size_t k = 0; k < strokes[i]->count() / 2; ++k) w->addObject(foundation::real(float(i + 1)));
        widths->addObject(w);
    }
    ink->setObject(list, "InkList");
    if (withWidths) ink->setObject(widths, "InkWidthList");
    // This rectangle spans 612 by 792 whatever the strokes cover. It is not the strokes' box until
    // an editor writes one, which the lasso's move test checks on the second annotation.
    ink->setObject(ZELPDFArrayFromRect({0, 0, 612, 792}), "Rect");
    page.addAnnotation(ink);
    return ink;
}

class InkTest : public editortest::PageFixture {
protected:
    void SetUp() override {
        (void)kResources;
        PageFixture::SetUp();
    }
    // An existing annotation is opened with the fixture's page view. A new one gets none and takes
    // its page later, from assignPageViewAtTouchPoint. If the factory makes another kind of editor
    // the cast gives null, nothing is presented, and the caller has to check the result.
    template <class Editor>
    std::shared_ptr<Editor> open(const ZELPDFAnnotationPtr& annotation, bool isNew) {
        auto editor = std::dynamic_pointer_cast<Editor>(
            ZELEditorFactory::editorForAnnot(annotation, pageView.pageView().bounds(), isNew ? nullptr : &pageView, isNew));
        if (editor) {
            editor->presentEditorInDocument(&controller);
            editor->layoutIfNeeded();
        }
        return editor;
    }
    // Makes black ink of line width 2 that is marked empty, the state the editor's first mark has
    // to clear. The annotation is not added to the page here; tests look for it there after Done
    // or a change of page.
    std::shared_ptr<ZELInkAnnotationEditor> newInk(bool realistic) {
        auto ink = ZELAnnotationBuilder::inkAnnotationWithColor(graphics::Color::rgb(0, 0, 0, 1), 2);
        ink->setIsEmpty(true);
        auto editor = open<ZELInkAnnotationEditor>(ink, true);
        if (editor) editor->setRealisticMode(realistic);
        return editor;
    }
    // A drag through `points`, each event with its velocity (points per second).
    static void draw(ZELAnnotationEditor& editor, const std::vector<std::pair<Point, float>>& events) {
        // The page is chosen from the first point alone, before the Began event. This call is also
        // what takes an editor on to another page when a drag starts over a different page view.
        ASSERT_TRUE(editor.assignPageViewAtTouchPoint(events.front().first));
        for (size_t i = 0; i < events.size(); ++i) {
            // The velocity is set ahead of the event it belongs to, so that the editor has this
            // event's speed, not the last one's, when dragging() runs. It lies wholly along x, so
            // its length is the given number for the speeds used here.
            editor.setDragVelocity({events[i].second, 0});
            // The first event is Began, the last Ended and those between Changed. Two events
            // therefore give a drag without a single Changed, and a lone event would begin a drag
            // that never ends, so callers pass at least two.
            const S state = i == 0 ? S::Began : i + 1 == events.size() ? S::Ended : S::Changed;
            editor.dragging(state, events[i].first, {0, 0});
        }
    }
    static void swipe(ZELAnnotationEditor& editor, std::vector<Point> points) {
        std::vector<std::pair<Point, float>> events;
        for (const Point p : points) events.push_back({p, 0});
        draw(editor, events);
    }
    // Looks for this very object in the open page's list, which says nothing about the store.
    // Tests of the store open the package again and read the annotations from there.
    bool isOnPage(const ZELPDFAnnotationPtr& annotation) {
        const auto all = page->annotations();
        return std::find(all.begin(), all.end(), annotation) != all.end();
    }
};

}  // namespace

TEST(InkWidthFactor, FollowsTheSpeedClampedAndSmoothed) {
    struct Case {
        float speed;
        bool zoom;
        float previous, expected;
    };
    for (const Case& c : {
             Case{0, false, -1, 0.7f},
             Case{0, true, -1, 0.56f},
             Case{150, false, -1, 1.0f},
             Case{300, false, -1, 0.5f},
             Case{3000, false, -1, 0.5f},
             Case{50, false, -1, 1.5f},
             Case{10, false, -1, 1.5f},
             Case{100, true, -1, 0.8f},
             Case{400, true, -1, 0.4f},
             Case{50, true, -1, 1.2f},
             Case{300, false, 1.0f, 0.2f * 0.5f + 0.8f},
             Case{std::numeric_limits<float>::infinity(), false, -1, 0.7f},
         }) {
        SCOPED_TRACE(testing::Message() << c.speed << (c.zoom ? " zoom" : "") << " after " << c.previous);
        EXPECT_NEAR(ZELInkWidthFactor(c.speed, c.zoom, c.previous), c.expected, 1e-5);
    }
}

// open() returns null when the editor is of another class, so each line checks the class the
// factory picks for that kind of annotation, besides checking that it makes one at all.
TEST_F(InkTest, TheFactoryMakesTheInkEraserAndLassoEditors) {
    EXPECT_TRUE(open<ZELInkAnnotationEditor>(ZELAnnotationBuilder::inkAnnotationWithColor(graphics::Color::rgb(0, 0, 0, 1), 2), true));
    EXPECT_TRUE(open<ZELGlobalErase>(ZELAnnotationBuilder::eraseAnnotation(), true));
    EXPECT_TRUE(open<ZELGlobalLasso>(ZELAnnotationBuilder::lassoAnnotation(), true));
}

// The distance filter counts from the last point kept: b lies 1.4 from a and is dropped, c lies
// exactly 1.5 from a and stays. Realistic ink stores its first point twice, so four kept points
// give five pairs of coordinates and five widths. In the two-event cases the lift at b adds no
// point either.
TEST_F(InkTest, StrokesKeepPointsBeyondTheFilterAndRealisticWidthsFromTheSpeed) {
    // Page points of the editor points.
    const Point a{100, 100}, b{101.4f, 100}, c{101.5f, 100}, d{110, 100}, e{120, 100};
    const Point pa = onPage(a), pc = onPage(c), pd = onPage(d), pe = onPage(e);
    struct Case {
        const char* what;
        bool realistic;
        std::vector<std::pair<Point, float>> events;
        std::vector<float> ink, widths;
    };
    const float w0 = 1.0f;                          // 150 pt/s
    const float w1 = 0.2f * 0.5f + 0.8f * w0;       // 300 pt/s after w0
    const float w2 = 0.2f * 1.5f + 0.8f * w1;       // 50 pt/s
    const float w3 = 0.2f * 0.7f + 0.8f * w2;       // still
    for (const Case& k : {
             Case{"normal: 1.4 dropped, 1.5 kept, end kept after three points", false,
                  {{a, 150}, {b, 300}, {c, 300}, {d, 50}, {e, 0}},
                  {pa.x, pa.y, pc.x, pc.y, pd.x, pd.y, pe.x, pe.y},
                  {}},
             Case{"realistic: doubled first point, blended widths", true,
                  {{a, 150}, {b, 300}, {c, 300}, {d, 50}, {e, 0}},
                  {pa.x, pa.y, pa.x, pa.y, pc.x, pc.y, pd.x, pd.y, pe.x, pe.y},
                  {w0, w0, 0.2f * 0.5f + 0.8f * w0, 0, 0}},
             Case{"normal: no accepted move keeps only the first point", false, {{a, 150}, {b, 150}}, {pa.x, pa.y}, {}},
             Case{"realistic: no accepted move keeps A A", true, {{a, 150}, {b, 150}}, {pa.x, pa.y, pa.x, pa.y},
                  {w0, w0}},
         }) {
        SCOPED_TRACE(k.what);
        auto editor = newInk(k.realistic);
        ASSERT_TRUE(editor);
        draw(*editor, k.events);
        const auto ink = lists(editor->annotation(), "InkList");
        ASSERT_EQ(ink.size(), 1u);
        expectNear(ink[0], k.ink);
        if (!k.realistic) {
            // The key itself must be absent, which lists() could not tell from an empty list. An
            // annotation that has width lists opens as realistic, as the resizing test shows.
            EXPECT_FALSE(editor->annotation()->objectForKey("InkWidthList"));
            continue;
        }
        const auto widths = lists(editor->annotation(), "InkWidthList");
        ASSERT_EQ(widths.size(), 1u);
        // One width for each point: the stroke holds two numbers a point, so its count is halved.
        ASSERT_EQ(widths[0].size(), ink[0].size() / 2);
        // Each width is a fifth of the factor for its own speed plus four fifths of the width
        // before it: c gets 0.1 + 0.8 = 0.9, d gets 0.3 + 0.72 = 1.02 and e gets 0.14 + 0.816 =
        // 0.956. The dropped point b does not enter the blend although it came at 300 too; had it
        // done so, c would be 0.1 + 0.72 = 0.82.
        if (k.events.size() > 2) {
            // Point c at 300 pt/s after the doubled first point, d at 50, e still.
            const float wc = 0.2f * 0.5f + 0.8f * w0;
            const float wd = 0.2f * 1.5f + 0.8f * wc;
            const float we = 0.2f * 0.7f + 0.8f * wd;
            expectNear(widths[0], {w0, w0, wc, wd, we});
            // CA is the annotation's opacity in PDF; realistic ink has to be stored fully opaque.
            const auto ca = foundation::cast<foundation::Number>(editor->annotation()->objectForKey("CA"));
            EXPECT_TRUE(ca && ca->floatValue() == 1);
        } else {
            expectNear(widths[0], k.widths);
        }
        (void)w2, (void)w3;
    }
}

// The dot is one point stored twice, here 50, 732, 50, 732, as 792 - 60 = 732. Its widths are 1,
// not the 0.7 that a speed of zero gives in a drag. No drag comes first, so the test has to assign
// the page view itself, and doing that must not yet count as a mark.
TEST_F(InkTest, ATapAddsADotAndTheFirstMarkReportsTheAnnotationCreated) {
    auto editor = newInk(true);
    ASSERT_TRUE(editor->assignPageViewAtTouchPoint({50, 60}));
    EXPECT_TRUE(editor->annotation()->isEmpty());
    editor->onTap({50, 60});
    const Point p = onPage({50, 60});
    EXPECT_EQ(lists(editor->annotation(), "InkList"), (std::vector<std::vector<float>>{{p.x, p.y, p.x, p.y}}));
    EXPECT_EQ(lists(editor->annotation(), "InkWidthList"), (std::vector<std::vector<float>>{{1, 1}}));
    EXPECT_FALSE(editor->annotation()->isEmpty());
    EXPECT_TRUE(editor->isCreated());
    EXPECT_TRUE(editor->canUndo());
}

// Strokes and width lists are separate arrays that belong together by index, so every undo and
// redo has to change both. The empty mark has to follow as well, since Done must add nothing for
// ink whose strokes are all undone.
TEST_F(InkTest, StrokeUndoAndRedoKeepTheListsInStepAndUndoingAllCommitsNothing) {
    auto editor = newInk(true);
    auto annotation = editor->annotation();
    draw(*editor, {{{100, 100}, 150}, {{120, 100}, 150}, {{140, 100}, 150}, {{160, 100}, 150}});
    draw(*editor, {{{100, 200}, 150}, {{120, 200}, 150}, {{140, 200}, 150}, {{160, 200}, 150}});
    ASSERT_EQ(lists(annotation, "InkList").size(), 2u);
    // lists() copies the numbers out of the arrays, so this snapshot stays as it is while the undo
    // and redo below change the annotation.
    const auto both = lists(annotation, "InkList");

    editor->doUndo();
    EXPECT_EQ(lists(annotation, "InkList").size(), 1u);
    EXPECT_EQ(lists(annotation, "InkWidthList").size(), 1u);
    EXPECT_TRUE(editor->canRedo());
    editor->doRedo();
    EXPECT_EQ(lists(annotation, "InkList"), both);
    EXPECT_EQ(lists(annotation, "InkWidthList").size(), 2u);
    EXPECT_FALSE(editor->canRedo());

    // A new stroke after an undo empties the redo list.
    editor->doUndo();
    draw(*editor, {{{100, 300}, 150}, {{140, 300}, 150}, {{160, 300}, 150}});
    EXPECT_FALSE(editor->canRedo());

    // Everything undone: the lists are empty and Done adds nothing to the page.
    while (editor->canUndo()) editor->doUndo();
    EXPECT_TRUE(lists(annotation, "InkList").empty());
    EXPECT_TRUE(lists(annotation, "InkWidthList").empty());
    EXPECT_TRUE(annotation->isEmpty());
    // A redo from nothing must clear the empty mark again. The undo after it returns to no
    // strokes, so that Done is tested on ink that was drawn, undone, redone and undone once more.
    editor->doRedo();
    EXPECT_FALSE(annotation->isEmpty());
    editor->doUndo();
    editor->doDone();
    EXPECT_FALSE(isOnPage(annotation));
    EXPECT_EQ(controller.commits, 0);
}

// The second draw() starts at y = 900, inside the view placed at y = 800, and its page assignment
// makes the editor commit the first page's ink. The editor then carries on with a new annotation,
// whose lists and undo steps start from nothing.
TEST_F(InkTest, DrawingOnAnotherPageCommitsTheInkThereAndGoesOnBlank) {
    // The second page's view below the first.
    editortest::LoggingPageView second{document->loadPage(1), {0, 800}};
    window->addSubview(second.view_);
    // The controller is given the plain address of this local view, so `second` has to stay alive
    // for as long as the editor looks up page views. It is declared before the editor for that
    // reason and goes after it.
    controller.pageViews = {&pageView, &second};
    auto editor = newInk(true);
    auto first = editor->annotation();
    draw(*editor, {{{100, 100}, 150}, {{102, 110}, 150}, {{100, 120}, 150}, {{100, 130}, 150}});
    draw(*editor, {{{100, 900}, 150}, {{120, 900}, 150}, {{140, 900}, 150}});
    ASSERT_TRUE(isOnPage(first));
    EXPECT_EQ(controller.commits, 1);
    // Stored with the rectangle Done gives: the strokes' box widened to 10, grown by the line width.
    const Rect box = ZELInkDrawer(first).drawBoundingBox();
    // The stroke's x runs from 100 to 102, so its box stays under 10 wide even with the drawer's
    // margin of 2 on each side. It is widened to 10 and then grown by the line width 2 on both
    // sides, giving 14. The height is over 10 already and is only grown, hence minY - 2.
    EXPECT_NEAR(rectOf(first).width(), 10 + 4, 0.01);
    EXPECT_NEAR(rectOf(first).minY(), box.minY() - 2, 0.01);
    auto next = editor->annotation();
    ASSERT_NE(next, first);
    EXPECT_EQ(editor->page(), second.page());
    EXPECT_EQ(lists(next, "InkList").size(), 1u);
    EXPECT_EQ(lists(next, "InkWidthList").size(), 1u);
    EXPECT_EQ(lists(first, "InkList").size(), 1u);
    // This undo takes back the one stroke on the second page. After it nothing may be left to
    // undo, and the first page keeps its stroke.
    editor->doUndo();
    EXPECT_FALSE(editor->canUndo());  // the first page's strokes are not undone from here
    EXPECT_EQ(lists(first, "InkList").size(), 1u);
    editor->doCancel();
}

// Undoing every stroke marks the ink as empty, and the next stroke has to clear that mark.
// Otherwise the change of page would take the annotation for blank and the stroke would be lost
// without a commit.
TEST_F(InkTest, InkDrawnAfterUndoingEveryStrokeIsCommittedWhenThePageChanges) {
    editortest::LoggingPageView second{document->loadPage(1), {0, 800}};
    window->addSubview(second.view_);
    controller.pageViews = {&pageView, &second};
    auto editor = newInk(false);
    auto first = editor->annotation();
    draw(*editor, {{{100, 100}, 150}, {{120, 100}, 150}, {{140, 100}, 150}, {{160, 100}, 150}});
    editor->doUndo();
    draw(*editor, {{{100, 200}, 150}, {{120, 200}, 150}, {{140, 200}, 150}, {{160, 200}, 150}});
    EXPECT_FALSE(first->isEmpty());
    draw(*editor, {{{100, 900}, 150}, {{120, 900}, 150}, {{140, 900}, 150}});
    ASSERT_TRUE(isOnPage(first));
    EXPECT_EQ(controller.commits, 1);
    ASSERT_EQ(lists(first, "InkList").size(), 1u);
    // Tells which of the two strokes was kept: y = 200 in the editor is 592 on the page, while the
    // undone stroke at y = 100 would give 692.
    EXPECT_NEAR(lists(first, "InkList")[0][1], onPage({100, 200}).y, 0.01);
    editor->doCancel();
}

TEST_F(InkTest, DoneStoresAtLeastTenByTenGrownByTheLineWidth) {
    auto editor = newInk(false);
    auto annotation = editor->annotation();
    // A vertical stroke 6 points wide in x (after the drawer's margin of the line width 2 each side).
    draw(*editor, {{{100, 100}, 150}, {{102, 150}, 150}, {{100, 200}, 150}, {{100, 250}, 150}});
    const Rect box = ZELInkDrawer(annotation).drawBoundingBox();
    // Guards the test's own premise: with a box 10 or more wide the minimum would not come into
    // play and the checks below would test nothing.
    ASSERT_LT(box.width(), 10);
    editor->doDone();
    ASSERT_TRUE(isOnPage(annotation));
    const Rect r = rectOf(annotation);
    // The widened box starts 5 to the left of the drawer's box and is 10 wide. A box from 98 to
    // 104 becomes 93 to 103, and growing it by the line width 2 gives 91 to 105.
    EXPECT_NEAR(r.minX(), box.minX() - 5 - 2, 0.01);
    EXPECT_NEAR(r.width(), 10 + 4, 0.01);
    EXPECT_NEAR(r.minY(), box.minY() - 2, 0.01);
    EXPECT_NEAR(r.height(), box.height() + 4, 0.01);
}

// Each coordinate goes to the new origin plus its old offset times new size / old size. In the
// first case x = 110 becomes 100 + 10 * 100 / 50 = 120. In the second the 5 by 5 target is first
// raised to 20 by 20, so x = 150 becomes 10 + 50 * 0.4 = 30. A height that was 4 already is not
// raised when it is merely moved, and a width of 0 uses scale 1 instead of dividing by it.
TEST_F(InkTest, ResizingMapsEveryPointKeepsTheWidthsAndAMinimumSize) {
    struct Case {
        const char* what;
        Rect from, to, expected;
        std::vector<float> ink, mapped;
    };
    for (const Case& c : {
             Case{"double the width, move up", {100, 100, 50, 50}, {100, 200, 100, 50}, {100, 200, 100, 50},
                  {110, 110, 150, 150}, {120, 210, 200, 250}},
             Case{"5 by 5 grows to 20 by 20", {100, 100, 50, 50}, {10, 10, 5, 5}, {10, 10, 20, 20},
                  {100, 100, 150, 125}, {10, 10, 30, 20}},
             Case{"a thin rectangle moved keeps its height", {100, 100, 200, 4}, {130, 300, 200, 4}, {130, 300, 200, 4},
                  {110, 102, 290, 102}, {140, 302, 320, 302}},
             Case{"a zero-width rectangle scales x by 1", {100, 100, 0, 50}, {130, 100, 40, 100}, {130, 100, 40, 100},
                  {100, 100, 100, 150}, {130, 100, 130, 200}},
         }) {
        SCOPED_TRACE(c.what);
        auto ink = ZELAnnotationBuilder::inkAnnotationWithColor(graphics::Color::rgb(0, 0, 0, 1), 2);
        auto list = foundation::Array::make();
        auto points = foundation::Array::make();
        for (float v : c.ink) points->addObject(foundation::real(v));
        list->addObject(points);
        ink->setObject(list, "InkList");
        // These two factors do two jobs: their presence makes the editor open as realistic, and
        // they must come through the resize unscaled.
        auto widths = foundation::Array::make({foundation::Array::make({foundation::real(0.6f), foundation::real(0.9f)})});
        ink->setObject(widths, "InkWidthList");
        ink->setObject(ZELPDFArrayFromRect(c.from), "Rect");
        page->addAnnotation(ink);
        auto editor = open<ZELInkAnnotationEditor>(ink, false);
        ASSERT_TRUE(editor);
        EXPECT_TRUE(editor->isRealistic());
        editor->updateAnnotationRect(c.to);
        const auto mapped = lists(ink, "InkList");
        ASSERT_EQ(mapped.size(), 1u);
        expectNear(mapped[0], c.mapped);
        EXPECT_EQ(rectOf(ink), c.expected);
        EXPECT_EQ(lists(ink, "InkWidthList"), (std::vector<std::vector<float>>{{0.6f, 0.9f}}));
        // Compares the two as pointers: the editor's stroke list has to be the array the
        // annotation holds, not a copy with equal numbers.
        EXPECT_EQ(editor->strokeList(), ink->objectForKey("InkList"));
        editor->doCancel();
        // Clears the page for the next case, which adds an annotation of its own.
        page->removeAnnotation(ink);
    }
}

// --- the page-wide eraser ---

TEST(EraseInkStrokes, DropsTheStrokesWhoseDrawnLineTheSwipeComesNearWithTheirWidths) {
    // A swipe along y = 100 from x = 0 to x = 300 (page space, straight), over ink of line width
    // 2: a stroke goes when the swipe comes within 4 of its drawn line's edge.
    const std::vector<Point> swipe{{0, 100}, {100, 100}, {200, 100}, {300, 100}};
    // The swipe's box counts every point as one unit wide and high, so x runs from 0 to 301 and y
    // from 100 to 101. The random test below builds its bounds in the same way.
    const Rect bounds{0, 100, 301, 1};
    struct Case {
        const char* what;
        std::vector<std::vector<float>> strokes;
        std::vector<float> factors;  // the width factor of every point of each stroke
        std::vector<size_t> kept;
    };
    // With line width 2 and factor f the reach is 4 + 2 * f / 2 = 4 + f. A stroke 8 away goes with
    // factor 5 (reach 9) and stays with factor 1 (reach 5). Past the swipe's end at x = 300, the
    // stroke 3 away goes and the one 6.5 away stays. The crossing cases have all their points well
    // out of reach, so a test of points alone would miss them.
    for (const Case& c : {
             Case{"a point on the swipe, and an untouched stroke", {{50, 50, 50, 100.5f, 50, 150}, {50, 300, 60, 310}}, {1, 1}, {1}},
             Case{"an end near a swipe point", {{100, 100.5f, 120, 400}}, {1}, {}},
             Case{"crossed between its two points", {{150, 50, 150, 150}}, {1}, {}},
             Case{"crossed between its points, far from each", {{140, 40, 150, 75, 160, 125, 170, 160}}, {1}, {}},
             Case{"the same line 8 away, 10 wide and 2 wide", {{100, 108, 200, 108}, {100, 108, 200, 108}}, {5, 1}, {1}},
             Case{"beyond the swipe's end, 3 and 6.5 away", {{303, 50, 303, 150}, {306.5f, 50, 306.5f, 150}}, {1, 1}, {1}},
             Case{"every stroke touched", {{10, 100, 20, 100}, {250, 100, 260, 100}}, {1, 1}, {}},
             Case{"nothing touched", {{10, 500, 20, 500}}, {1}, {0}},
         }) {
        SCOPED_TRACE(c.what);
        auto ink = ZELAnnotationBuilder::inkAnnotationWithColor(graphics::Color::rgb(0, 0, 0, 1), 2);
        auto list = foundation::Array::make();
        auto widths = foundation::Array::make();
        std::vector<std::vector<float>> widthLists;
        for (size_t i = 0; i < c.strokes.size(); ++i) {
            auto s = foundation::Array::make();
            for (float v : c.strokes[i]) s->addObject(foundation::real(v));
            list->addObject(s);
            widthLists.emplace_back(c.strokes[i].size() / 2, c.factors[i]);
            auto w = foundation::Array::make();
            for (float f : widthLists.back()) w->addObject(foundation::real(f));
            widths->addObject(w);
        }
        ink->setObject(list, "InkList");
        ink->setObject(widths, "InkWidthList");
        const bool changed = ZELEraseInkStrokes(ink, swipe, bounds);
        // The return value has to say whether a stroke went, since "nothing touched" must count as
        // no change.
        EXPECT_EQ(changed, c.kept.size() != c.strokes.size());
        const auto left = lists(ink, "InkList");
        const auto leftWidths = lists(ink, "InkWidthList");
        ASSERT_EQ(left.size(), c.kept.size());
        ASSERT_EQ(leftWidths.size(), c.kept.size());
        for (size_t i = 0; i < c.kept.size(); ++i) {
            // The kept strokes stay in their old order with their numbers untouched, and each
            // keeps the width list it had.
            EXPECT_EQ(left[i], c.strokes[c.kept[i]]);
            EXPECT_EQ(leftWidths[i], widthLists[c.kept[i]]);
        }
        // The same arrays stay in the annotation.
        EXPECT_EQ(ink->objectForKey("InkList"), list);
    }
}

namespace {

// Projects p onto the line through a and b and holds the foot within the segment. For a = (0, 0)
// and b = (10, 0), p = (5, 3) gives t = 0.5 and distance 3, while p = (13, 4) gives t = 1 and the
// distance 5 to b. When a equals b, t is 0, which avoids a division by zero and leaves the
// distance to that point.
float distanceToSegment(Point p, Point a, Point b) {
    const float dx = b.x - a.x, dy = b.y - a.y, length2 = dx * dx + dy * dy;
    const float t = length2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / length2, 0.0f, 1.0f) : 0.0f;
    return std::hypot(a.x + t * dx - p.x, a.y + t * dy - p.y);
}

// The least distance between two polylines (a single point counts as a segment of no length);
// once it is known to lie below `near` or above `far`, any distance on that side.
float distanceBetween(const std::vector<Point>& one, const std::vector<Point>& other, float near, float far) {
    const auto box = [](const std::vector<Point>& points) {
        Rect r = Rect::null();
        for (const Point p : points) r = r.unionWith({p.x, p.y, 0, 0});
        return r;
    };
    const Rect a = box(one), b = box(other);
    const float gapX = std::max({0.0f, a.minX() - b.maxX(), b.minX() - a.maxX()});
    const float gapY = std::max({0.0f, a.minY() - b.maxY(), b.minY() - a.maxY()});
    // The gap between the two boxes can never exceed the real distance. Once it is above `far` the
    // answer's side is settled, and the pairwise search can be skipped.
    if (std::hypot(gapX, gapY) > far) return std::hypot(gapX, gapY);
    float best = std::numeric_limits<float>::infinity();
    for (size_t i = 0; i < one.size(); ++i)
        for (size_t k = 0; k < other.size(); ++k) {
            // Index 0 pairs the first point with itself, a segment of no length, which is how a
            // polyline of one point takes part. From index 1 on these are the real pieces.
            const Point a = one[i > 0 ? i - 1 : 0], b = one[i], c = other[k > 0 ? k - 1 : 0], d = other[k];
            if (ZELSegmentsIntersect(a, b, c, d)) return 0;
            // Two segments that do not cross are nearest at an end of one of them, so the four
            // distances from an end to the other segment are enough. The crossing test above is
            // needed because such ends can all be far from a crossing.
            best = std::min({best, distanceToSegment(a, c, d), distanceToSegment(b, c, d), distanceToSegment(c, a, b),
                             distanceToSegment(d, a, b)});
            if (best < near) return best;
        }
    return best;
}

// The centre of what the ink drawer draws for a stroke, in short straight pieces: its path for
// ink of one width, its samples for realistic ink.
std::vector<Point> drawnCentre(const ZELInkDrawer& drawer, const std::vector<float>& stroke, bool realistic) {
    const auto points = ZELInkDrawer::verticesToPointArray(stroke);
    // Strokes of one or two points are taken as they are for both kinds of ink, with no smoothing.
    if (points.size() <= 2) return points;
    std::vector<Point> out;
    if (realistic) {
        // Only the sample positions are used here, so every width is passed as 1; the caller adds
        // the real width through the reach.
        for (const LinePoint& s : ZELInkDrawer::calculateSmoothedPoints(stroke, std::vector<float>(points.size(), 1), 1))
            out.push_back(s.pos);
        return out;
    }
    Point at{};
    const auto path = drawer.createDrawBezierPathRefWithPoints(stroke);
    for (const auto& e : path->elements()) {
        using T = graphics::Path::ElementType;
        // Cuts the curve into 16 straight pieces with the quadratic Bézier formula. Counting
        // starts at 1 because t = 0 is the end of the piece before, which is in the list already.
        if (e.type == T::QuadCurveTo)
            for (int i = 1; i <= 16; ++i) {
                const float t = float(i) / 16, u = 1 - t;
                out.push_back({u * u * at.x + 2 * t * u * e.points[0].x + t * t * e.points[1].x,
                               u * u * at.y + 2 * t * u * e.points[0].y + t * t * e.points[1].y});
            }
        else if (e.type == T::MoveTo || e.type == T::LineTo)
            out.push_back(e.points[0]);
        // The next curve starts where this element ended, so `at` has to move on after every
        // element, straight ones included.
        at = out.back();
    }
    return out;
}

}  // namespace

TEST(EraseInkStrokes, FindsTheStrokesWhoseDrawnLineTheWholePathComesNear) {
    // Random strokes of both kinds of ink and random swipes, against the distance from the whole
    // path to the centre of what the drawer draws, measured piece by piece. Strokes within a
    // third of a point of the reach may go either way.
    uint32_t seed = 7;
    // A small generator with a fixed seed, so every run sees the same strokes and swipes. The
    // unsigned product wraps, and the upper 24 bits over 2^24 give a fraction from 0 to just below
    // 1. Adding or moving a call to it changes every value drawn afterwards.
    const auto rnd = [&](float lo, float hi) {
        seed = seed * 1664525u + 1013904223u;
        return lo + (hi - lo) * float(seed >> 8) / float(1u << 24);
    };
    // A random path of n points, each at most `step` from the last in x and in y; it may leave the
    // starting area. Braced lists are evaluated left to right, so x is drawn before y on every
    // compiler.
    const auto walk = [&](int n, float step, float area) {
        std::vector<Point> out{{rnd(0, area), rnd(0, area)}};
        while (int(out.size()) < n) out.push_back({out.back().x + rnd(-step, step), out.back().y + rnd(-step, step)});
        return out;
    };
    size_t hits = 0, misses = 0;
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        // Odd rounds use realistic ink with width lists, even rounds ink of one width. For the
        // latter line.widths stays empty and the factor is 1.
        const bool realistic = round % 2 == 1;
        const float lineWidth = rnd(0.5f, 6);
        auto ink = ZELAnnotationBuilder::inkAnnotationWithColor(graphics::Color::rgb(0, 0, 0, 1), lineWidth);
        const ZELInkDrawer drawer(ink);
        const auto path = walk(int(rnd(2, 40)), 12, 120);
        Rect bounds = Rect::null();
        for (const Point p : path) bounds = bounds.unionWith({p.x, p.y, 1, 1});
        ZELInkLine line{lineWidth, {}};
        std::vector<foundation::ObjectPtr> strokes;
        std::vector<float> reach;
        std::vector<std::vector<Point>> centres;
        for (size_t i = 0; i < 40; ++i) {
            const auto points = walk(int(rnd(1, 30)), 15, 120);
            std::vector<float> flat;
            for (const Point p : points) flat.insert(flat.end(), {p.x, p.y});
            auto numbers = foundation::Array::make();
            for (float v : flat) numbers->addObject(foundation::real(v));
            strokes.push_back(numbers);
            float factor = 1;
            if (realistic) {
                factor = rnd(0.2f, 3);
                auto widths = foundation::Array::make();
                // The first point gets the full factor and the rest half of it, so the stroke's
                // width varies. The reach below goes by the full one: with line width 4 and factor
                // 3 it is 4 + 4 * 3 / 2 = 10.
                for (size_t k = 0; k < points.size(); ++k) widths->addObject(foundation::real(k == 0 ? factor : factor / 2));
                line.widths.push_back(widths);
            }
            reach.push_back(4 + lineWidth * factor / 2);
            centres.push_back(drawnCentre(drawer, flat, realistic));
        }
        const auto found = ZELInkStrokesHit(strokes, line, path, bounds);
        for (size_t i = 0; i < strokes.size(); ++i) {
            // The limits passed in are the ones compared below, so a distance cut short by the
            // helper still falls on the right side. For a reach of 10, a stroke at 9.7 or nearer
            // must be found, one at 10.3 or farther must not, and those between are not judged.
            const float d = distanceBetween(centres[i], path, reach[i] - 0.3f, reach[i] + 0.3f);
            const bool hit = std::find(found.begin(), found.end(), i) != found.end();
            if (d <= reach[i] - 0.3f) EXPECT_TRUE(hit) << "stroke " << i << " at " << d << " of " << reach[i];
            if (d >= reach[i] + 0.3f) EXPECT_FALSE(hit) << "stroke " << i << " at " << d << " of " << reach[i];
            hits += d <= reach[i] - 0.3f;
            misses += d >= reach[i] + 0.3f;
        }
    }
    // Without these counts the test could pass on rounds in which nearly every stroke lay on one
    // side of the reach. There are 30 rounds of 40 strokes, 1200 in all.
    EXPECT_GT(hits, 150u) << misses;  // the rounds do hit strokes, and miss others
    EXPECT_GT(misses, 150u) << hits;
}

TEST_F(InkTest, ErasingInTwoPassesUndoAndCancelLeaveTheStoreAsItWas) {
    // Five vertical strokes at x = 100, 150, ..., 300 through y = 150, in two annotations, one with widths.
    const auto at = [](float x) { return stroke({{x, 100}, {x, 150}, {x, 200}}); };
    auto first = inkOn(*page, {at(100), at(150), at(200)}, true);
    auto second = inkOn(*page, {at(250), at(300)});
    const auto before1 = lists(first, "InkList");
    const auto before2 = lists(second, "InkList");
    auto eraser = open<ZELGlobalErase>(ZELAnnotationBuilder::eraseAnnotation(), true);
    ASSERT_TRUE(eraser);
    // Checked after every step that changes the first annotation, the one with widths, because a
    // stroke removed or restored without its width list would shift the widths of the strokes
    // after it.
    const auto parallel = [&] {
        EXPECT_EQ(lists(first, "InkList").size(), lists(first, "InkWidthList").size());
    };

    // Pass 1 crosses the first two strokes, pass 2 the fourth.
    swipe(*eraser, {{80, 150}, {100, 150}, {150, 150}, {170, 150}});
    // The eraser has taken in both annotations, although this swipe comes near strokes of the
    // first one alone.
    ASSERT_EQ(eraser->inkAnnotations().size(), 2u);
    EXPECT_TRUE(eraser->isErasing());
    // The spinner shows over the swipe until it is applied.
    const auto& spinner = eraser->activityIndicator();
    EXPECT_TRUE(spinner.isAnimating());
    EXPECT_FALSE(spinner.isHidden());
    EXPECT_EQ(spinner.superview(), eraser.get());
    // The last subview is drawn on top, so the spinner is not hidden by the eraser's other views.
    EXPECT_EQ(eraser->subviews().back().get(), &spinner);
    // The swipe runs from x = 80 to 170 at y = 150. With each point counted as one unit wide and
    // high its box is 80 to 171 by 150 to 151, whose middle is (125.5, 150.5).
    EXPECT_NEAR(spinner.center().x, 125.5, 0.01);
    EXPECT_NEAR(spinner.center().y, 150.5, 0.01);
    // Erasing waits for a short pause after the lift, and moving the test clock past it applies
    // the swipe. The strokes at 100 and 150 go; the one at 200 is 30 beyond the swipe's end.
    clock.advance(0.2);
    EXPECT_FALSE(spinner.isAnimating());
    EXPECT_TRUE(spinner.isHidden());
    EXPECT_EQ(lists(first, "InkList").size(), 1u);
    parallel();
    swipe(*eraser, {{240, 150}, {250, 150}, {260, 150}});
    clock.advance(0.2);
    EXPECT_EQ(lists(second, "InkList").size(), 1u);
    EXPECT_TRUE(std::find(pageView.log.begin(), pageView.log.end(), "graphic") != pageView.log.end());

    // One undo brings back the fourth stroke only.
    eraser->doUndo();
    EXPECT_EQ(lists(second, "InkList"), before2);
    EXPECT_EQ(lists(first, "InkList").size(), 1u);
    parallel();
    EXPECT_TRUE(eraser->canRedo());

    // A swipe that touches nothing records no step and keeps redo.
    swipe(*eraser, {{500, 600}, {520, 600}});
    // The pause has to pass here too: the redo list must survive the moment the swipe is applied,
    // not just the lift.
    clock.advance(0.2);
    EXPECT_TRUE(eraser->canRedo());
    eraser->doUndo();
    EXPECT_FALSE(eraser->canUndo());
    EXPECT_EQ(lists(first, "InkList"), before1);

    // Cancel: the five strokes are back in memory and, reopened, from the store.
    eraser->doCancel();
    EXPECT_EQ(lists(first, "InkList"), before1);
    EXPECT_EQ(lists(second, "InkList"), before2);
    parallel();
    eraser.reset();
    // Opens the package again, so the count comes from what was written and not from the objects
    // the eraser worked on.
    auto again = package.open()->loadPage(0);
    size_t strokes = 0;
    for (const auto& a : again->annotations())
        if (a->type() == ZELPDFAnnotationTypeInk) strokes += lists(a, "InkList").size();
    EXPECT_EQ(strokes, 5u);
}

// The tap is sent right onto a stroke and must still leave no undo step. Done writes the remaining
// stroke to the store, and the eraser's own annotation, a mere carrier for the tool, must not end
// up on the page.
TEST_F(InkTest, DoneWritesTheErasedInkAndATapDoesNothing) {
    auto ink = inkOn(*page, {stroke({{100, 100}, {100, 150}, {100, 200}}), stroke({{300, 100}, {300, 150}, {300, 200}})});
    auto eraser = open<ZELGlobalErase>(ZELAnnotationBuilder::eraseAnnotation(), true);
    ASSERT_TRUE(eraser->assignPageViewAtTouchPoint({100, 150}));
    eraser->onTap({100, 150});
    EXPECT_FALSE(eraser->canUndo());
    swipe(*eraser, {{80, 150}, {100, 150}, {120, 150}});
    clock.advance(0.2);
    eraser->doDone();
    EXPECT_FALSE(isOnPage(eraser->annotation()));
    auto again = package.open()->loadPage(0);
    for (const auto& a : again->annotations())
        if (a->type() == ZELPDFAnnotationTypeInk) { EXPECT_EQ(lists(a, "InkList").size(), 1u); }
}

// An annotation a swipe leaves with no stroke leaves the page and the store whole, with its reply,
// and a later swipe there finds nothing; the eraser's undo and redo move both in one step, Cancel
// brings both back, and after Done one undo of the document does.
TEST_F(InkTest, AnAnnotationLeftWithNoStrokeLeavesThePageWithItsReply) {
    auto ink = inkOn(*page, {stroke({{100, 100}, {100, 150}, {100, 200}})});
    auto other = inkOn(*page, {stroke({{300, 100}, {300, 150}, {300, 200}})});
    auto reply = ZELAnnotationBuilder::noteAnnotationWithRect(Rect::zero(), "a reply", ink->annotRef());
    page->addAnnotation(reply);
    const auto strokes = lists(ink, "InkList");
    // The annotations a fresh open of the store finds on the page.
    const auto stored = [&] {
        // Every call opens the store afresh, so shown() compares the page in memory and the stored
        // page after each step and not just at the end.
        std::set<std::string> ids;
        for (const auto& a : package.open()->loadPage(0)->annotations()) ids.insert(a->objectID());
        return ids;
    };
    const std::set<std::string> all{ink->objectID(), other->objectID(), reply->objectID()}, erased{other->objectID()};
    const auto shown = [&](bool on) {
        EXPECT_EQ(isOnPage(ink), on);
        EXPECT_EQ(isOnPage(reply), on);
        EXPECT_TRUE(isOnPage(other));
        // Holds in both states: an annotation that loses its last stroke is taken off the page
        // with its lists as they were, which is what lets undo put it back whole.
        EXPECT_EQ(lists(ink, "InkList"), strokes);
        EXPECT_EQ(stored(), on ? all : erased);
    };
    const std::vector<Point> across{{80, 150}, {100, 150}, {120, 150}};

    auto eraser = open<ZELGlobalErase>(ZELAnnotationBuilder::eraseAnnotation(), true);
    swipe(*eraser, across);
    clock.advance(0.2);
    shown(false);
    // The same swipe again, now over ink that is gone. It must not record a step, or the single
    // undo below would not bring the ink back and canUndo() would still be true after it.
    swipe(*eraser, across);
    clock.advance(0.2);
    eraser->doUndo();
    shown(true);
    EXPECT_FALSE(eraser->canUndo());
    eraser->doRedo();
    shown(false);
    eraser->doCancel();
    shown(true);
    // A cancelled session must leave nothing behind in the document's own undo list.
    EXPECT_FALSE(controller.undo.canUndo());

    eraser = open<ZELGlobalErase>(ZELAnnotationBuilder::eraseAnnotation(), true);
    swipe(*eraser, across);
    clock.advance(0.2);
    eraser->doDone();
    shown(false);
    // This is the document's undo, not the eraser's: Done has turned the whole session into one
    // step there, which covers the ink and its reply together.
    controller.undo.undo();
    shown(true);
    controller.undo.redo();
    shown(false);
}

// 110 strokes of 200 points make 22,000 points on the page. Each stroke is an annotation of its
// own, so erasing one takes its annotation off the page.
TEST_F(InkTest, OnAPageWithMuchInkTheSwipeIsSearchedInTheBackgroundAndCancelDropsTheSearch) {
    // 110 vertical strokes of 200 points at x = 20, 25, ..., 565 from y = 100 to 299.
    std::vector<ZELPDFAnnotationPtr> inks;
    std::vector<std::vector<std::vector<float>>> before;
    for (int k = 0; k < 110; ++k) {
        auto points = foundation::Array::make();
        for (int i = 0; i < 200; ++i) {
            const Point p = onPage({float(20 + 5 * k), float(100 + i)});
            points->addObject(foundation::real(p.x));
            points->addObject(foundation::real(p.y));
        }
        inks.push_back(inkOn(*page, {points}, true));
        before.push_back(lists(inks.back(), "InkList"));
    }
    // Across y = 200 from x = 10 to 301: the strokes up to x = 305, within 4 of the edge of
    // their 2-point line, go; the others stay.
    std::vector<Point> across;
    // The width factor is 1, so a stroke's reach is 4 + 2 / 2 = 5. The last point at x = 301 is 4
    // from the stroke at 305, which goes, and 9 from the one at 310, which stays. That erases the
    // 58 strokes from 20 to 305.
    for (int x = 10; x <= 300; x += 10) across.push_back({float(x), 200});
    across.push_back({301, 200});

    // Cancelled while it is searched: the spinner stops and the late answer changes nothing.
    auto cancelled = open<ZELGlobalErase>(ZELAnnotationBuilder::eraseAnnotation(), true);
    swipe(*cancelled, across);
    cancelled->eraseNow(across.back());
    // eraseNow starts without waiting for the pause. If the work were finished on return, there
    // would be no running search to cancel and the rest of this part would show nothing.
    ASSERT_TRUE(cancelled->isApplying());
    EXPECT_TRUE(cancelled->activityIndicator().isAnimating());
    cancelled->doCancel();
    EXPECT_FALSE(cancelled->isApplying());
    EXPECT_FALSE(cancelled->activityIndicator().isAnimating());
    // The condition is never true, so the loop runs for the full 0.3 seconds and gives an answer
    // from the cancelled search time to arrive.
    testsupport::spinMainRunLoopUntil([] { return false; }, 0.3);
    for (size_t k = 0; k < inks.size(); ++k) EXPECT_EQ(lists(inks[k], "InkList"), before[k]);

    // Applied when the search answers.
    auto eraser = open<ZELGlobalErase>(ZELAnnotationBuilder::eraseAnnotation(), true);
    swipe(*eraser, across);
    eraser->eraseNow(across.back());
    ASSERT_TRUE(eraser->isApplying());
    EXPECT_TRUE(eraser->activityIndicator().isAnimating());
    // Here the real main run loop has to turn, as the answer comes from a background search;
    // moving the test clock would not bring it.
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return !eraser->isErasing(); }));
    EXPECT_FALSE(eraser->activityIndicator().isAnimating());
    EXPECT_TRUE(eraser->canUndo());
    // Each annotation holds one stroke: an erased one leaves the page whole.
    for (size_t k = 0; k < inks.size(); ++k) {
        EXPECT_EQ(isOnPage(inks[k]), 20 + 5 * k > 305) << "x = " << 20 + 5 * k;
        EXPECT_EQ(lists(inks[k], "InkList"), before[k]);
    }
}

// --- the lasso ---

class LassoTest : public InkTest {
protected:
    // The swipe draws a square from (100, 100) to (200, 200) that ends one unit from its start.
    // The stroke from x = 150 to 260 crosses its right side, so it must not be selected. The ink
    // has to be on the page before the swipe, and `original` has to be read before it, because
    // selecting reorders the lists.
    void SetUp() override {
        InkTest::SetUp();
        // A: two strokes inside the lasso and one crossing its outline; B: one inside, one far.
        a = inkOn(*page, {stroke({{110, 110}, {120, 120}}), stroke({{130, 110}, {140, 130}}),
                          stroke({{150, 150}, {260, 150}})}, true);
        b = inkOn(*page, {stroke({{160, 120}, {170, 130}}), stroke({{400, 400}, {410, 410}})});
        original = lists(a, "InkList");
        lasso = open<ZELGlobalLasso>(ZELAnnotationBuilder::lassoAnnotation(), true);
        swipe(*lasso, {{100, 100}, {200, 100}, {200, 200}, {100, 200}, {100, 101}});
    }
    ZELPDFAnnotationPtr a, b;
    std::vector<std::vector<float>> original;  // a's strokes before the lasso
    std::shared_ptr<ZELGlobalLasso> lasso;
};

TEST_F(LassoTest, SelectsWholeStrokesAcrossAnnotationsAndPutsThemLast) {
    ASSERT_EQ(lasso->lassoElements().size(), 2u);
    EXPECT_EQ(lasso->lassoElements()[0].insideLassoInkVertices.size(), 2u);
    EXPECT_EQ(lasso->lassoElements()[0].outsideLassoInkVertices.size(), 1u);
    EXPECT_EQ(lasso->lassoElements()[1].insideLassoInkVertices.size(), 1u);
    // Unselected first, selected last; the widths follow.
    const auto inkA = lists(a, "InkList");
    ASSERT_EQ(inkA.size(), 3u);
    EXPECT_EQ(inkA[0], numbers(stroke({{150, 150}, {260, 150}})));
    // The widths are inkOn's labels, so 3, 1, 2 means that the crossing third stroke moved to the
    // front and the two selected ones follow in their old order.
    EXPECT_EQ(lists(a, "InkWidthList"), (std::vector<std::vector<float>>{{3, 3}, {1, 1}, {2, 2}}));
    EXPECT_EQ(lists(b, "InkList")[1], numbers(stroke({{160, 120}, {170, 130}})));
    ASSERT_TRUE(lasso->lassoControlPoint(0));
    EXPECT_FALSE(lasso->lassoControlPoint(0)->isHidden());
    // Selecting has changed the order of the strokes in the annotations, but that must not be
    // offered as a step to undo.
    EXPECT_FALSE(lasso->canUndo());
    // The spinner shows over the lasso while the selection is prepared.
    const auto& spinner = lasso->activityIndicator();
    EXPECT_TRUE(spinner.isAnimating());
    EXPECT_EQ(lasso->subviews().back().get(), &spinner);
    EXPECT_NEAR(spinner.center().x, 150, 0.01);
    EXPECT_NEAR(spinner.center().y, 150, 0.01);
    // After the pause the lasso's layers take the ink.
    clock.advance(0.2);
    EXPECT_FALSE(spinner.isAnimating());
    EXPECT_TRUE(lasso->needRedrawWhenCancel());
    EXPECT_EQ(pageView.log.back(), "graphic");
}

// The tap comes before the pause has passed, so it has to call off the pending preparation. The
// clock is then moved past the pause to show that nothing fires late and takes the ink from the
// page.
TEST_F(LassoTest, ATapBeforeTheSelectionIsPreparedLeavesTheInkWithThePage) {
    lasso->onTap({300, 300});
    EXPECT_FALSE(lasso->activityIndicator().isAnimating());
    clock.advance(0.2);
    EXPECT_FALSE(lasso->needRedrawWhenCancel());
    EXPECT_TRUE(std::find(pageView.log.begin(), pageView.log.end(), "border drawers") == pageView.log.end());
}

TEST_F(LassoTest, MovingAndScalingAreUndoneOneByOne) {
    // Read after the selection, so index 0 is the crossing stroke and 1 and 2 are the selected
    // ones. Comparing with `original` would pair up the wrong strokes.
    const auto start = lists(a, "InkList");
    const auto startB = lists(b, "InkList");
    // Move by (10, 5) editor points: page (10, -5).
    swipe(*lasso, {{150, 150}, {155, 152}, {160, 155}});
    const auto moved = lists(a, "InkList");
    EXPECT_EQ(moved[0], start[0]);  // the crossing stroke stays
    // The drag starts inside the selection and so moves it. Editor y grows downwards and page y
    // upwards, so 5 down is -5: the point (110, 682) goes to (120, 677).
    expectNear(moved[1], {start[1][0] + 10, start[1][1] - 5, start[1][2] + 10, start[1][3] - 5});
    expectNear(lists(b, "InkList")[1], {startB[1][0] + 10, startB[1][1] - 5, startB[1][2] + 10, startB[1][3] - 5});
    EXPECT_NEAR(lasso->lassoPoints()[0].x, onPage({110, 105}).x, 0.01);
    EXPECT_NEAR(lasso->lassoControlPoint(0)->center().x, 110, 0.01);
    // Around both of its strokes: the moved one and the far one.
    EXPECT_NEAR(rectOf(b).minX(), 170, 3);
    EXPECT_NEAR(rectOf(b).maxX(), 410, 3);

    // Handle 4 dragged right so the lasso's width doubles (100 -> 200).
    auto* handle = lasso->lassoControlPoint(4);
    const Point corner = handle->center();
    const float left = lasso->lassoControlPoint(0)->center().x;
    lasso->controlPointBegan(*handle);
    // After the move the lasso runs from x = 110 to 210, so the handle goes from 210 to 310 and
    // the width from 100 to 200. Handle 0's side stays put: a point at x = 140 is 30 from it and
    // ends 60 from it, at 170.
    lasso->controlPointMoved(*handle, {corner.x + (corner.x - left), corner.y});
    const auto scaled = lists(a, "InkList");
    for (size_t i = 0; i < scaled[2].size(); i += 2)
        EXPECT_NEAR(scaled[2][i] - left, 2 * (moved[2][i] - left), 0.01);
    EXPECT_EQ(scaled[0], start[0]);

    // Undo the scale alone, then the move.
    lasso->doUndo();
    for (size_t i = 0; i < 3; ++i) expectNear(lists(a, "InkList")[i], moved[i]);
    lasso->doUndo();
    // Compared within a tolerance because moving back adds and subtracts floats.
    for (size_t i = 0; i < 3; ++i) expectNear(lists(a, "InkList")[i], start[i]);
    EXPECT_EQ(lists(b, "InkList"), startB);
    EXPECT_FALSE(lasso->canUndo());
    EXPECT_TRUE(lasso->lassoPoints().empty());  // undo ends the selection
}

// The 5 by 5 minimum holds when the dragged corner stops short of the opposite one and while it is
// pulled across it. Throughout, handle 0 must stay the upper left corner and handle 4 the lower
// right.
TEST_F(LassoTest, ATapEndsTheSelectionAndHandlesStayOrderedAndAtLeastFiveUnits) {
    auto* handle = lasso->lassoControlPoint(4);
    const Point c0 = lasso->lassoControlPoint(0)->center();
    lasso->controlPointBegan(*handle);
    // Nearly onto handle 0: the box keeps 5 by 5.
    lasso->controlPointMoved(*handle, {c0.x + 2, c0.y + 2});
    auto box = [&] { return ZELRectFromTwoPoints(lasso->lassoControlPoint(0)->center(), lasso->lassoControlPoint(4)->center()); };
    EXPECT_NEAR(box().width(), 5, 0.01);
    EXPECT_NEAR(box().height(), 5, 0.01);
    // Then across it, step by step, up and left: the handles swap roles and stay ordered.
    for (int step = 1; step <= 10; ++step) {
        // Looked up again in each step, because the handles swap roles during the crossing and the
        // control at index 4 need not be the one it was before.
        auto* dragged = lasso->lassoControlPoint(4);
        const Point at = dragged->center();
        lasso->controlPointMoved(*dragged, {at.x - 3, at.y - 3});
        const Point p0 = lasso->lassoControlPoint(0)->center();
        const Point p4 = lasso->lassoControlPoint(4)->center();
        EXPECT_LE(p0.x, p4.x);
        EXPECT_LE(p0.y, p4.y);
        EXPECT_GE(box().width(), 5 - 0.01);
        EXPECT_GE(box().height(), 5 - 0.01);
    }

    lasso->onTap({150, 150});
    EXPECT_TRUE(lasso->lassoPoints().empty());
    // A drag where the selection was draws a new lasso.
    swipe(*lasso, {{150, 150}, {160, 160}});
    // The two points of this drag and no others: it has started a new outline where, with the
    // selection still alive, it would have moved the ink.
    EXPECT_EQ(lasso->lassoPoints().size(), 2u);
}

// `original` has the order from before the lasso, so Cancel must take back the regrouping of the
// strokes as well as the move.
TEST_F(LassoTest, CancelPutsThePageInkBackInMemoryAndStore) {
    swipe(*lasso, {{150, 150}, {160, 160}, {170, 170}});
    lasso->doCancel();
    EXPECT_EQ(lists(a, "InkList"), original);
    lasso.reset();
    auto again = package.open()->loadPage(0);
    bool found = false;
    for (const auto& x : again->annotations())
        if (x->objectID() == a->objectID()) {
            // The reopened page has objects of its own, so the annotation is found by its ID and
            // its strokes are compared by value.
            EXPECT_EQ(lists(x, "InkList"), original);
            found = true;
        }
    // Without this the test would pass when the annotation is missing from the store, since the
    // loop would then compare nothing.
    EXPECT_TRUE(found);
}
