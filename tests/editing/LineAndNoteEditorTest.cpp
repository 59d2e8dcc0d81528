/*
 * Drives the line, square and sticky note editors with scripted gestures and reads the results
 * from the annotation's dictionary, the page and the test controller. A test builds an annotation,
 * opens it through the editor factory, sends touches in editor points (y down) and compares Rect,
 * L or Contents, the first two in page space (y up). A new annotation is opened without a page
 * view, so its test assigns one at a touch point first; an existing one gets its view on opening.
 * A full drag is sent as Began, Changed and Ended, with the translation counted from its start.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "PDFEngines/DocumentTestPackage.h"
#include "PDFEngines/ZELPDFPage.h"
#include "PDFEngines/model/ZELNameObject.h"
#include "components/pdfrenderer/TestPDF.h"
#include "editing/ZELEditorFactory.h"
#include "editing/ZELEightControlPointAnnotationEditor.h"
#include "editing/ZELLineAnnotationEditor.h"
#include "editing/ZELStickyNoteEditor.h"
#include "editing/builder/ZELAnnotationBuilder.h"
#include "editing/values/ZELPDFRectValues.h"
#include "pageview/drawers/ZELBundleImage.h"
#include "platform/foundation/Number.h"
#include "platform/foundation/Values.h"
#include "platform/ui/Application.h"
#include "platform/ui/HeadlessHost.h"
#include "platform/ui/MenuController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "support/TestSupport.h"
#include "EditorFixture.h"
#include "EditorStandIns.h"

using documenttest::Package;
using editortest::Controller;
using editortest::LoggingPageView;
using S = ui::GestureRecognizerState;

namespace {

// Set during static initialisation, so the path is in place before a test body loads an image. The
// 1 lets setenv replace a value already in the environment, and the comma expression drops its
// result and yields true.
const bool kResources = (setenv("LUMORA_RESOURCES", LUMORA_RESOURCES_DIR, 1), true);
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kPageHeight = 792;

// A page view at a chosen zoom.
struct ZoomedPageView : LoggingPageView {
    ZoomedPageView(std::shared_ptr<ZELPDFPage> shown, float zoom) : LoggingPageView(std::move(shown)), zoom_(zoom) {}
    // Both zooms return the same value, so a test can't tell which of the two an editor reads.
    float realZoom() const override { return zoom_; }
    float virtualZoom() const override { return zoom_; }
    float zoom_;
};

graphics::Rect rectOf(const ZELPDFAnnotationPtr& annotation) {
    return ZELRectFromPDFArray(foundation::cast<foundation::Array>(annotation->objectForKey("Rect")));
}

// "L" as two points in page space.
std::pair<graphics::Point, graphics::Point> lineOf(const ZELPDFAnnotationPtr& annotation) {
    // A missing or malformed L comes back as NaN points. EXPECT_NEAR fails on NaN, so it can't
    // pass by accident, as zeros could where {0, 0} is expected.
    const auto l = foundation::cast<foundation::Array>(annotation->objectForKey("L"));
    if (!l || l->count() != 4) return {{kNaN, kNaN}, {kNaN, kNaN}};
    auto at = [&](size_t i) { return l->objectAtIndexAs<foundation::Number>(i)->floatValue(); };
    return {{at(0), at(1)}, {at(2), at(3)}};
}

// A point of the editor (page view at zoom 1, unrotated) in page space.
graphics::Point onPage(graphics::Point p) { return {p.x, kPageHeight - p.y}; }

void expectPoint(graphics::Point actual, graphics::Point expected) {
    EXPECT_NEAR(actual.x, expected.x, 0.01);
    EXPECT_NEAR(actual.y, expected.y, 0.01);
}

// Shared by the line, square and note tests: open presents an editor, and isOnPage compares
// pointers, so an equal copy on the page doesn't count.
class EditorTest : public editortest::PageFixture {
protected:
    void SetUp() override {
        (void)kResources;
        PageFixture::SetUp();
    }
    // Gives null when the factory's editor isn't of the type asked for. For a new annotation the
    // factory gets the view's bounds but no view, so gestures need assignPageViewAtTouchPoint
    // first. Without a view argument the fixture's own pageView is used.
    template <class Editor>
    std::shared_ptr<Editor> open(const ZELPDFAnnotationPtr& annotation, bool isNew, LoggingPageView* view = nullptr) {
        if (!view) view = &pageView;
        auto editor = std::dynamic_pointer_cast<Editor>(
            ZELEditorFactory::editorForAnnot(annotation, view->pageView().bounds(), isNew ? nullptr : view, isNew));
        if (editor) {
            editor->presentEditorInDocument(&controller);
            // Layout is forced at once because tests read handle centres straight after opening.
            editor->layoutIfNeeded();
        }
        return editor;
    }
    bool isOnPage(const ZELPDFAnnotationPtr& annotation) {
        const auto all = page->annotations();
        return std::find(all.begin(), all.end(), annotation) != all.end();
    }

};

class LineEditor : public EditorTest {
protected:
    std::shared_ptr<ZELLineAnnotationEditor> newLine() {
        // Both ends lie at the page origin, so an L still holding four zeros shows that no drag
        // has been accepted.
        return open<ZELLineAnnotationEditor>(
            ZELAnnotationBuilder::lineAnnotationWithStartPoint({0, 0}, {0, 0}, graphics::Color::rgb(1, 0, 0, 1), 2), true);
    }
    // A line on the page from `from` to `to` (editor points), opened for editing.
    std::shared_ptr<ZELLineAnnotationEditor> existingLine(graphics::Point from, graphics::Point to) {
        auto line = ZELAnnotationBuilder::lineAnnotationWithStartPoint(onPage(from), onPage(to),
                                                                      graphics::Color::rgb(0, 0, 1, 1), 1);
        page->addAnnotation(line);
        return open<ZELLineAnnotationEditor>(line, false);
    }
    // Changed and Ended carry the same translation from the start, so the end event must not add a
    // further move. A failing ASSERT leaves just this helper, not the test that called it.
    static void drag(ZELAnnotationEditor& editor, graphics::Point from, graphics::Point to) {
        ASSERT_TRUE(editor.assignPageViewAtTouchPoint(from));
        editor.dragging(S::Began, from, {0, 0});
        editor.dragging(S::Changed, to, {to.x - from.x, to.y - from.y});
        editor.dragging(S::Ended, to, {to.x - from.x, to.y - from.y});
    }
};

}  // namespace

// Runs one drag per case through a fresh editor. An end within 20 of the start's x or y takes over
// that coordinate; where the lengths of dx and dy differ by less than 40, y is placed dx away from
// the start. For {200, 230}, dx is 100 and dy 130, a difference of 30, so y becomes 100 + 100 =
// 200. For {200, 260} the difference is 60 and the point stays.
TEST_F(LineEditor, ADrawingDragSnapsItsEndAndWritesL) {
    // Always from (100, 100), editor points (y down).
    struct Case {
        const char* what;
        graphics::Point to, end;
    };
    for (const Case& c : {
             Case{"near vertical: x lines up", {110, 300}, {100, 300}},
             Case{"near horizontal: y lines up", {300, 115}, {300, 100}},
             Case{"near diagonal below: y follows dx", {200, 230}, {200, 200}},
             Case{"near diagonal above", {40, 45}, {40, 40}},
             Case{"off every direction: kept", {200, 260}, {200, 260}},
             Case{"steep but beyond 20: kept", {130, 300}, {130, 300}},
             // Both axes snap, then the zero difference makes it diagonal with y going up by dx.
             Case{"short drag: straight above at distance dx", {105, 110}, {100, 95}},
             Case{"drag back to the start", {100, 100}, {100, 100}},
         }) {
        SCOPED_TRACE(c.what);
        auto editor = newLine();
        ASSERT_TRUE(editor);
        drag(*editor, {100, 100}, c.to);
        // State 1 goes with a finished drag; the next test still finds 0 after a drag that ended
        // off the editor.
        EXPECT_EQ(editor->editorState(), 1);
        expectPoint(editor->endPoint(), c.end);
        const auto [start, end] = lineOf(editor->annotation());
        expectPoint(start, onPage({100, 100}));
        expectPoint(end, onPage(c.end));
        editor->dismissEditor();
    }
    // The snapping itself, for a fixed end that is not at the origin of a drag.
    // The thresholds are strict.
    expectPoint(ZELSnapLineEnd({50, 50}, {69.9f, 150}), {50, 150});
    // An offset of exactly 20 isn't snapped, and with dx 20 and dy 100 the difference of 80 rules
    // out the diagonal too.
    expectPoint(ZELSnapLineEnd({50, 50}, {70, 150}), {70, 150});
    expectPoint(ZELSnapLineEnd({0, 0}, {100, 139.9f}), {100, 100});
    // 100 against 140 is a difference of exactly 40, so the point is kept, while 139.9 still gave
    // a diagonal.
    expectPoint(ZELSnapLineEnd({0, 0}, {100, 140}), {100, 140});
}

TEST_F(LineEditor, DrawingIgnoresTouchesOffTheEditorAndDoneCommitsTheLine) {
    auto editor = newLine();
    ASSERT_TRUE(editor->assignPageViewAtTouchPoint({100, 100}));
    const graphics::Rect bounds = editor->bounds();
    editor->dragging(S::Began, {100, 100}, {0, 0});
    editor->dragging(S::Changed, {250, 400}, {150, 300});
    // Beyond the right edge the line stops following, the end event included: still drawing.
    editor->dragging(S::Changed, {bounds.maxX() + 50, 400}, {0, 0});
    editor->dragging(S::Ended, {bounds.maxX() + 50, 400}, {0, 0});
    EXPECT_EQ(editor->editorState(), 0);
    // {250, 400} lies 150 across and 300 down from the start, too far off the snapping directions
    // to be altered, so this is the last accepted point unchanged.
    expectPoint(editor->endPoint(), {250, 400});
    // The next drag starts the line anew.
    drag(*editor, {300, 300}, {500, 305});
    EXPECT_EQ(editor->editorState(), 1);
    expectPoint(lineOf(editor->annotation()).first, onPage({300, 300}));
    expectPoint(lineOf(editor->annotation()).second, onPage({500, 300}));
    const auto line = editor->annotation();
    editor->doDone();
    EXPECT_TRUE(isOnPage(line));
    EXPECT_EQ(controller.commits, 1);
    EXPECT_FALSE(editor->shouldContinuousAnnotating());
}

// The missing superview is how the test sees that the editor has closed. The annotation is fetched
// before the tap, while the editor is still open.
TEST_F(LineEditor, ATapBeforeAnyDragClosesTheEditorAndAddsNothing) {
    auto editor = newLine();
    ASSERT_TRUE(editor->assignPageViewAtTouchPoint({100, 100}));
    const auto line = editor->annotation();
    editor->onTap({100, 100});
    EXPECT_FALSE(editor->superview());
    EXPECT_FALSE(isOnPage(line));
    EXPECT_EQ(controller.commits, 0);
}

// Compares the Rects of two equal lines, one of them with line endings. Both are panned one point
// to the right so that the editor writes a fresh Rect; with equal pans the two boxes can be
// compared directly.
TEST_F(LineEditor, TheRectHoldsTheLineItsWidthAndItsEndings) {
    auto plain = existingLine({100, 300}, {400, 300});
    plain->dragging(S::Began, {0, 0}, {0, 0});
    plain->dragging(S::Changed, {0, 0}, {1, 0});
    plain->dragging(S::Ended, {0, 0}, {1, 0});
    const graphics::Rect bare = rectOf(plain->annotation());
    plain->dismissEditor();

    auto arrows = existingLine({100, 300}, {400, 300});
    // LE is set before the pan, so the Rect written by the pan has to take both endings in.
    arrows->annotation()->setObject(
        foundation::Array::make({ZELNameObject::make("ClosedArrow"), ZELNameObject::make("Circle")}), "LE");
    arrows->dragging(S::Began, {0, 0}, {0, 0});
    arrows->dragging(S::Changed, {0, 0}, {1, 0});
    arrows->dragging(S::Ended, {0, 0}, {1, 0});
    const graphics::Rect withEndings = rectOf(arrows->annotation());
    const auto [start, end] = lineOf(arrows->annotation());
    // The limit is 0.99 rather than the line's width of 1, to leave room for rounding. The line is
    // horizontal, so start.y serves for both ends.
    for (const graphics::Rect& r : {bare, withEndings}) {
        // Both ends lie inside with at least the line's width to spare.
        EXPECT_LE(r.minX(), std::min(start.x, end.x) - 0.99f);
        EXPECT_GE(r.maxX(), std::max(start.x, end.x) + 0.99f);
        EXPECT_LE(r.minY(), start.y - 0.99f);
        EXPECT_GE(r.maxY(), start.y + 0.99f);
    }
    // The arrow head and the circle widen the box across the line.
    EXPECT_GT(withEndings.height(), bare.height());
    EXPECT_TRUE(withEndings.contains(bare));
}

TEST_F(LineEditor, EndHandlesMoveOneEndWithSnappingWithinTheEditor) {
    auto editor = existingLine({100, 100}, {300, 100});
    ASSERT_TRUE(editor);
    ASSERT_TRUE(editor->startControlPoint() && editor->endControlPoint());
    EXPECT_FALSE(editor->endControlPoint()->isHidden());
    expectPoint(editor->startControlPoint()->center(), {100, 100});
    expectPoint(editor->endControlPoint()->center(), {300, 100});

    // The end handle snaps against the start: dx 205 and dy 190 differ by less than 40.
    editor->controlPointBegan(*editor->endControlPoint());
    editor->controlPointMoved(*editor->endControlPoint(), {305, 290});
    editor->controlPointEnded(*editor->endControlPoint());
    // y follows dx down from the start: 100 + 205 = 305.
    expectPoint(lineOf(editor->annotation()).second, onPage({305, 305}));
    // The start handle snaps against the end: within 20 of its x.
    editor->controlPointMoved(*editor->startControlPoint(), {290, 600});
    expectPoint(lineOf(editor->annotation()).first, onPage({305, 600}));
    // Targets off the editor or not finite change nothing.
    const auto before = lineOf(editor->annotation());
    // Two targets lie past the right and left edges, and two have one coordinate that isn't
    // finite, which is enough to refuse the whole point.
    for (graphics::Point target : {graphics::Point{editor->bounds().maxX() + 10, 100}, graphics::Point{-5, 100},
                                   graphics::Point{kNaN, 100}, graphics::Point{100, kInf}}) {
        editor->controlPointMoved(*editor->startControlPoint(), target);
        expectPoint(lineOf(editor->annotation()).first, before.first);
    }
    editor->doDone();
    EXPECT_EQ(controller.commits, 1);
    expectPoint(lineOf(page->annotations().front()).second, onPage({305, 305}));
}

// The translation is in editor points, so -40 moves the line up: {100, 100} goes to {130, 60},
// which is y 732 in page space. Both ends shift alike and the end handle follows.
TEST_F(LineEditor, APanMovesTheWholeLineUnlessLocked) {
    auto editor = existingLine({100, 100}, {300, 200});
    editor->dragging(S::Began, {150, 150}, {0, 0});
    editor->dragging(S::Changed, {180, 110}, {30, -40});
    EXPECT_EQ(pageView.log.back(), "border");
    editor->dragging(S::Ended, {180, 110}, {30, -40});
    EXPECT_NE(std::find(pageView.log.begin(), pageView.log.end(), "hide border"), pageView.log.end());
    auto [start, end] = lineOf(editor->annotation());
    expectPoint(start, onPage({130, 60}));
    expectPoint(end, onPage({330, 160}));
    expectPoint(editor->endControlPoint()->center(), {330, 160});

    // Locking hides both handles and must stop the pan and the handle move alike, even a move sent
    // straight to the editor for a hidden handle.
    editor->doLockAnnotation();
    EXPECT_TRUE(editor->startControlPoint()->isHidden());
    EXPECT_TRUE(editor->endControlPoint()->isHidden());
    editor->dragging(S::Began, {150, 150}, {0, 0});
    editor->dragging(S::Changed, {250, 150}, {100, 0});
    editor->dragging(S::Ended, {250, 150}, {100, 0});
    editor->controlPointMoved(*editor->endControlPoint(), {500, 500});
    std::tie(start, end) = lineOf(editor->annotation());
    expectPoint(start, onPage({130, 60}));
    expectPoint(end, onPage({330, 160}));
}

TEST_F(LineEditor, GesturesWithPointsThatAreNotFiniteChangeNothing) {
    // Drawing: nothing is created.
    auto editor = newLine();
    ASSERT_TRUE(editor->assignPageViewAtTouchPoint({100, 100}));
    editor->dragging(S::Began, {kNaN, 100}, {0, 0});
    // The rest of that drag has no start to draw from.
    editor->dragging(S::Changed, {200, 200}, {0, 0});
    editor->dragging(S::Ended, {200, 200}, {0, 0});
    expectPoint(lineOf(editor->annotation()).first, {0, 0});
    expectPoint(lineOf(editor->annotation()).second, {0, 0});
    EXPECT_EQ(editor->editorState(), 0);
    // Mid-drag: the end stays where it was.
    editor->dragging(S::Began, {100, 100}, {0, 0});
    editor->dragging(S::Changed, {200, 260}, {100, 160});
    // One infinite or NaN coordinate is enough to refuse an event. Three in a row must not disturb
    // the last good end, {200, 260}, which no snapping rule alters.
    for (graphics::Point bad : {graphics::Point{kInf, 300}, graphics::Point{300, -kInf}, graphics::Point{kNaN, kNaN}})
        editor->dragging(S::Changed, bad, {0, 0});
    expectPoint(lineOf(editor->annotation()).second, onPage({200, 260}));
    editor->dismissEditor();

    // Moving: a translation that is not finite leaves the line.
    auto existing = existingLine({100, 100}, {300, 200});
    existing->dragging(S::Began, {150, 150}, {0, 0});
    // Just x is NaN here; the finite 10 must not be applied by itself.
    existing->dragging(S::Changed, {150, 150}, {kNaN, 10});
    existing->dragging(S::Ended, {150, 150}, {kNaN, 10});
    expectPoint(lineOf(existing->annotation()).first, onPage({100, 100}));
    existing->onTap({kNaN, kNaN});
    EXPECT_EQ(controller.commits, 0);
}

// The pan and the handle move each get one bad number. The rectangle {100, 500, 80, 60} covers
// editor y 232 to 292, so the drag at {150, 250} starts inside it.
TEST_F(EditorTest, ASquareRefusesPointsThatAreNotFinite) {
    auto editor = open<ZELShapeAnnotationEditor>(ZELAnnotationBuilder::shapeAnnotationWithRect(
                                                     {100, 500, 80, 60}, graphics::Color::rgb(1, 0, 0, 1), 2, "Square"),
                                                 false);
    page->addAnnotation(editor->annotation());
    const graphics::Rect before = rectOf(editor->annotation());
    editor->dragging(S::Began, {150, 250}, {0, 0});
    editor->dragging(S::Changed, {150, 250}, {kInf, 0});
    editor->controlPointMoved(*editor->controlPoint(4), {kNaN, 300});
    const graphics::Rect after = rectOf(editor->annotation());
    // Compared exactly, since refused gestures must leave the stored numbers as they were rather
    // than write close ones.
    EXPECT_EQ(after.minX(), before.minX());
    EXPECT_EQ(after.maxY(), before.maxY());
    EXPECT_EQ(after.width(), before.width());
}

namespace {

class StickyNote : public EditorTest {
protected:
    ZELPDFAnnotationPtr blankNote() { return ZELAnnotationBuilder::noteAnnotationWithRect(graphics::Rect::zero(), ""); }
    std::shared_ptr<ZELStickyNoteEditor> existingNote(const std::string& text) {
        auto note = ZELAnnotationBuilder::noteAnnotationWithRect({100, 600, 24, 24}, text);
        page->addAnnotation(note);
        return open<ZELStickyNoteEditor>(note, false);
    }
    std::string contents(const ZELPDFAnnotationPtr& note) {
        // Tells a missing Contents from an empty one, which matters when empty text is stored on
        // purpose.
        const std::string* text = foundation::textOf(note->objectForKey("Contents"));
        return text ? *text : "<none>";
    }
};

}  // namespace

// The icon keeps its size on screen, so the Rect shrinks as the zoom grows. A tap at {120, 80}
// gives the centre {60, 752} at zoom 2 and {240, 632} at zoom 0.5.
TEST_F(StickyNote, ATapPlacesTheIconSizedAtTheZoomAndOpensTheText) {
    const auto icon = ZELBundleImage("comment");
    ASSERT_TRUE(icon);
    for (float zoom : {1.0f, 2.0f, 0.5f}) {
        SCOPED_TRACE(zoom);
        ZoomedPageView zoomed(page, zoom);
        window->addSubview(zoomed.view_);
        // The controller outlives each pass, so its page list and counter are set afresh;
        // otherwise the count of 1 below would hold for the first zoom alone.
        controller.pageViews = {&zoomed};
        controller.notePresented = 0;
        auto editor = open<ZELStickyNoteEditor>(blankNote(), true, &zoomed);
        ASSERT_TRUE(editor);
        ASSERT_TRUE(editor->assignPageViewAtTouchPoint({120, 80}));
        editor->onTap({120, 80});
        const graphics::Rect rect = rectOf(editor->annotation());
        EXPECT_NEAR(rect.width(), icon->size().width / zoom, 0.01);
        EXPECT_NEAR(rect.height(), icon->size().height / zoom, 0.01);
        EXPECT_NEAR(rect.midX(), 120 / zoom, 0.01);
        EXPECT_NEAR(rect.midY(), kPageHeight - 80 / zoom, 0.01);
        // The text editor opens once, with the keyboard, for a new note.
        EXPECT_EQ(controller.notePresented, 1);
        EXPECT_TRUE(controller.noteKeyboard);
        EXPECT_EQ(editor->editorState(), 1);
        editor->dismissEditor();
        zoomed.view_->removeFromSuperview();
    }
}

// Follows a note through two Dones: the one in the text editor stores the text and keeps the note
// editor active, and finishEditing then puts the note on the page. Empty text must be stored too,
// not dropped.
TEST_F(StickyNote, DoneInTheTextStoresItAndTheToolbarsDoneCommits) {
    for (const std::string text : {"Grüße, 日本語", ""}) {
        SCOPED_TRACE(text);
        auto editor = open<ZELStickyNoteEditor>(blankNote(), true);
        ASSERT_TRUE(editor->assignPageViewAtTouchPoint({200, 200}));
        // A drag places the note on its first event and opens the text at its end.
        editor->dragging(S::Began, {200, 200}, {0, 0});
        editor->dragging(S::Changed, {260, 260}, {60, 60});
        EXPECT_EQ(controller.noteText, nullptr);
        editor->dragging(S::Ended, {260, 260}, {60, 60});
        // The centre stays at the 200 of Began; the move to 260 doesn't carry the note along.
        EXPECT_NEAR(rectOf(editor->annotation()).midX(), 200, 0.01);
        ASSERT_EQ(controller.noteText, editor.get());
        EXPECT_EQ(controller.noteText->getCurrentText(), "");
        // Done: the text editor closes first, then the text is stored; the note editor stays.
        controller.noteText->textViewEditingFinish();
        // Contents takes the first argument; the markup in the second must not end up there.
        editor->updateTextContentForAnnotation(text, "<p>ignored</p>");
        EXPECT_EQ(controller.noteText, nullptr);
        EXPECT_EQ(contents(editor->annotation()), text);
        EXPECT_EQ(controller.active, editor.get());
        const auto note = editor->annotation();
        editor->finishEditing();
        EXPECT_TRUE(isOnPage(note));
        EXPECT_EQ(contents(page->annotations().back()), text);
    }
    EXPECT_EQ(controller.commits, 2);
}

// createNewAnnot stands between two notes of one editor: it commits the placed note, closes its
// text and goes back to state 0 with a blank annotation. The page view is kept, so the second tap
// needs no new assignment.
TEST_F(StickyNote, AStyleChangeCommitsThePlacedNoteAndTheNextTapPlacesAnother) {
    auto editor = open<ZELStickyNoteEditor>(blankNote(), true);
    ASSERT_TRUE(editor->assignPageViewAtTouchPoint({200, 200}));
    editor->onTap({200, 200});
    editor->updateTextContentForAnnotation("first", "");
    const auto first = editor->annotation();
    ASSERT_TRUE(editor->shouldCreateNewAnnot());
    editor->createNewAnnot();
    EXPECT_TRUE(isOnPage(first));
    EXPECT_EQ(controller.noteText, nullptr);
    EXPECT_EQ(editor->editorState(), 0);
    EXPECT_NE(editor->annotation(), first);
    // The blank note opens its own text editor when placed.
    editor->onTap({300, 300});
    EXPECT_EQ(controller.notePresented, 2);
    EXPECT_EQ(controller.noteText, editor.get());
    EXPECT_EQ(editor->getCurrentText(), "");
    EXPECT_NEAR(rectOf(editor->annotation()).midX(), 300, 0.01);
}

TEST_F(StickyNote, CancelDropsANewNoteAndRestoresAnExistingOne) {
    auto fresh = open<ZELStickyNoteEditor>(blankNote(), true);
    ASSERT_TRUE(fresh->assignPageViewAtTouchPoint({200, 200}));
    fresh->onTap({200, 200});
    const auto dropped = fresh->annotation();
    controller.noteText->textEditingCancelled();
    EXPECT_FALSE(isOnPage(dropped));
    EXPECT_EQ(controller.noteText, nullptr);

    auto editor = existingNote("before");
    // An existing note opens its text at once, without the keyboard.
    ASSERT_EQ(controller.noteText, editor.get());
    EXPECT_FALSE(controller.noteKeyboard);
    EXPECT_EQ(editor->getCurrentText(), "before");
    // Moves the note and then changes its text, so Cancel has both to restore. The translation of
    // {50, 50} by itself would leave the Rect at x 150 and y 550.
    editor->dragging(S::Began, {0, 0}, {0, 0});
    editor->dragging(S::Changed, {0, 0}, {50, 50});
    editor->dragging(S::Ended, {0, 0}, {50, 50});
    editor->updateTextContentForAnnotation("after", "");
    editor->textEditingCancelled();
    EXPECT_EQ(contents(editor->annotation()), "before");
    EXPECT_NEAR(rectOf(editor->annotation()).minX(), 100, 0.01);
    EXPECT_NEAR(rectOf(editor->annotation()).minY(), 600, 0.01);
}

TEST_F(StickyNote, AnExistingNoteMovesFromItsCentreUnlessLocked) {
    auto editor = existingNote("hello");
    const graphics::Rect before = rectOf(editor->annotation());
    // Opened without a placing touch: the move starts from the note's centre on screen.
    editor->dragging(S::Began, {400, 400}, {0, 0});
    // The touch at {400, 400} isn't taken as the start. The expected point is the note's page
    // centre, {112, 612}, turned into editor space: {112, 180}.
    expectPoint(editor->startPoint(), {before.midX(), kPageHeight - before.midY()});
    editor->dragging(S::Changed, {430, 360}, {30, -40});
    editor->dragging(S::Ended, {430, 360}, {30, -40});
    const graphics::Rect moved = rectOf(editor->annotation());
    EXPECT_NEAR(moved.midX(), before.midX() + 30, 0.01);
    EXPECT_NEAR(moved.midY(), before.midY() + 40, 0.01);
    EXPECT_NE(std::find(pageView.log.begin(), pageView.log.end(), "hide border"), pageView.log.end());

    editor->doLockAnnotation();
    for (graphics::Point t : {graphics::Point{100, 100}, graphics::Point{kNaN, 0}}) {
        editor->dragging(S::Began, {0, 0}, {0, 0});
        editor->dragging(S::Changed, {0, 0}, t);
        editor->dragging(S::Ended, {0, 0}, t);
    }
    EXPECT_NEAR(rectOf(editor->annotation()).midX(), moved.midX(), 0.01);
    editor->doLockAnnotation();
    editor->dragging(S::Began, {0, 0}, {0, 0});
    // No Ended follows: the Changed event by itself must already leave the Rect untouched.
    editor->dragging(S::Changed, {0, 0}, {kNaN, 5});
    EXPECT_NEAR(rectOf(editor->annotation()).midX(), moved.midX(), 0.01);
}
