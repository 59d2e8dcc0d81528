// The free-text editor: boxes and callouts made by a tap or a drag, their handles, the derived
// Rect, CL, RD and LE, typing in place, styling, remembered settings, commit and undo.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/settings/UserDefaultsKeys.h"
#include "editing/ZELEditorFactory.h"
#include "editing/ZELFreeTextAnnotationEditor.h"
#include "editing/builder/ZELAnnotationBuilder.h"
#include "editing/values/ZELPDFFontValues.h"
#include "editing/values/ZELPDFRectValues.h"
#include "pageview/drawers/ZELFreeTextDrawer.h"
#include "platform/foundation/Number.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Values.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Device.h"
#include "platform/ui/HeadlessHost.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Toolbar.h"
#include "tools/colorpicker/ZELColorPickerViewController.h"
#include "tools/toolbar/ZELAnnotToolbarController.h"
#include "EditorFixture.h"

using graphics::Point;
using graphics::Rect;
using S = ui::GestureRecognizerState;

namespace {

// Set while the file's statics are initialised, before the tests run. The comma expression
// discards setenv's result and yields true, and the overwrite argument of 1 replaces a value
// already in the environment. SetUp refers to the constant so that it counts as used.
const bool kResources = (setenv("LUMORA_RESOURCES", LUMORA_RESOURCES_DIR, 1), true);

// The tolerance of 0.01 absorbs float rounding from converting between view and page space, while
// half-point differences such as 87.5 against 88 still fail.
void expectPoint(Point actual, Point expected) {
    EXPECT_NEAR(actual.x, expected.x, 0.01) << "x";
    EXPECT_NEAR(actual.y, expected.y, 0.01) << "y";
}

// Reads an annotation array as floats. A missing key or a value that is not an array gives an
// empty vector, and entries that are not numbers are skipped, so a malformed array shows up as a
// size mismatch in expectNumbers.
std::vector<float> numbers(const ZELPDFAnnotationPtr& annotation, const char* key) {
    std::vector<float> out;
    if (auto array = foundation::cast<foundation::Array>(annotation->objectForKey(key)))
        for (std::size_t i = 0; i < array->count(); ++i)
            if (auto n = foundation::cast<foundation::Number>(array->objectAtIndex(i))) out.push_back(n->floatValue());
    return out;
}

// The size assertion returns from this helper before the loop can index past the shorter vector.
// It does not end the calling test, which carries on with its next line.
void expectNumbers(const std::vector<float>& actual, const std::vector<float>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) EXPECT_NEAR(actual[i], expected[i], 0.01) << "entry " << i;
}

// An absent key, a value of another type and an empty string all come back as "", so comparing
// with "" does not tell them apart.
std::string text(const ZELPDFAnnotationPtr& annotation, const char* key) {
    auto s = foundation::cast<foundation::String>(annotation->objectForKey(key));
    return s ? s->value() : "";
}

// Shared setup for the editor tests. Expected geometry is mostly worked out in view points with y
// down, while the annotation stores page points with y up, so a view y of 100 appears in Rect or
// CL as 792 - 100 = 692.
class FreeText : public editortest::PageFixture {
protected:
    void SetUp() override {
        (void)kResources;
        PageFixture::SetUp();
        // Keyboard state and user defaults are global and outlive a test. Clearing both keeps a
        // font, size, colour or alignment remembered in one test from becoming the starting style
        // in the next.
        ui::Keyboard::reset();
        auto& defaults = foundation::UserDefaults::standardUserDefaults();
        for (const char* key : {settings::kZELFreeTextLastFontName, settings::kZELFreeTextLastFontSize,
                                settings::kZELFreeTextLastFontColor, settings::kZELFreeTextLastFontAlignment,
                                settings::kZELCalloutLastFontName, settings::kZELCalloutLastFontSize,
                                settings::kZELCalloutLastFontColor, settings::kZELCalloutLastFontAlignment})
            defaults.removeObjectForKey(key);
    }

    // Opens the editor the way the document does. An existing annotation gets its page view at
    // once, while a new one is created without a page and receives it from the first tap or from
    // assignPageViewAtTouchPoint. The result is null if the factory returns no free-text editor,
    // so callers that may meet that case assert on it.
    std::shared_ptr<ZELFreeTextAnnotationEditor> open(const ZELPDFAnnotationPtr& annotation, bool isNew) {
        auto editor = std::dynamic_pointer_cast<ZELFreeTextAnnotationEditor>(
            ZELEditorFactory::editorForAnnot(annotation, pageView.pageView().bounds(), isNew ? nullptr : &pageView, isNew));
        if (editor) {
            editor->presentEditorInDocument(&controller);
            // Lays the handles out now, because tests read their centres straight after opening.
            editor->layoutIfNeeded();
        }
        return editor;
    }
    // Starts from an empty rectangle and empty text; the gesture that follows supplies the
    // geometry.
    std::shared_ptr<ZELFreeTextAnnotationEditor> newBox(bool callout) {
        return open(callout ? ZELAnnotationBuilder::freeTextCalloutAnnotationWithRect({}, std::nullopt, 1, "")
                            : ZELAnnotationBuilder::textAnnotationWithRect({}, std::nullopt, 0, ""),
                    true);
    }
    bool onPage(const ZELPDFAnnotationPtr& annotation) {
        // Keeps one container for the whole search, since begin and end must belong to the same
        // object.
        const auto all = page->annotations();
        return std::find(all.begin(), all.end(), annotation) != all.end();
    }
    // View points at zoom 1 to the page's user space (612 x 792, y up).
    static Point toPage(Point p) { return {p.x, 792 - p.y}; }
};

// One tap must place the box, write the annotation's derived entries and begin typing. The box
// starts 10 to the left of the tap in both cases; the plain box reaches 12.5 above it, while the
// callout's box lies 27.5 below so that the tapped point can be the arrow tip.
TEST_F(FreeText, ATapAt100MakesTheDefaultBoxAndCallout) {
    struct Case {
        bool callout;
        Rect box;  // view points
    };
    for (const Case& c : {Case{false, {90, 87.5f, 250, 50}}, Case{true, {90, 127.5f, 250, 30}}}) {
        SCOPED_TRACE(c.callout ? "callout" : "box");
        auto editor = newBox(c.callout);
        ASSERT_TRUE(editor);
        editor->onTap({100, 100});
        // Handles are numbered from the top left corner down the left side and round: 0 top left,
        // 1 left, 2 bottom left, 3 bottom, 4 bottom right, 5 right, 6 top right, 7 top. Checking 0
        // and 4 therefore fixes the whole box.
        ASSERT_TRUE(editor->textBoxControlPoint(4));
        expectPoint(editor->textBoxControlPoint(0)->center(), {c.box.minX(), c.box.minY()});
        expectPoint(editor->textBoxControlPoint(4)->center(), {c.box.maxX(), c.box.maxY()});
        expectPoint(editor->textBoxControlPoint(3)->center(), {c.box.midX(), c.box.maxY()});
        const auto annotation = editor->annotation();
        // Fresh settings: Helvetica 12 in red, left aligned.
        EXPECT_EQ(text(annotation, "DA"), "/Helvetica 12 Tf 1.000000 0.000000 0.000000 rg");
        EXPECT_EQ(foundation::cast<foundation::Number>(annotation->objectForKey("Q"))->intValue(), 0);
        ASSERT_TRUE(editor->textView());
        EXPECT_TRUE(editor->textView()->isFirstResponder());
        if (!c.callout) {
            // Rect is left, bottom, right, top in page space. The box's lower view edge is 87.5 +
            // 50 = 137.5, so it becomes the smaller page y, 654.5.
            expectNumbers(numbers(annotation, "Rect"), {90, 792 - 137.5f, 340, 792 - 87.5f});
            EXPECT_FALSE(annotation->objectForKey("CL"));
        } else {
            expectPoint(editor->arrowControlPoint(0)->center(), {100, 100});
            // The knee sits above the middle of the box, at x = 90 + 250 / 2 = 215 and 10 above
            // its top edge, y = 127.5 - 10 = 117.5. Its handle exists but stays hidden, unlike the
            // tip's.
            expectPoint(editor->arrowControlPoint(1)->center(), {215, 117.5f});
            EXPECT_FALSE(editor->arrowControlPoint(0)->isHidden());
            EXPECT_TRUE(editor->arrowControlPoint(1)->isHidden());
            // Rect spans the box, tip and knee; the knee above the box attaches at the top centre.
            expectNumbers(numbers(annotation, "Rect"), {90, 792 - 157.5f, 340, 792 - 100});
            // CL runs from tip to knee to attachment point. The last pair is the box's top centre:
            // view (215, 127.5) becomes page y 792 - 127.5 = 664.5.
            expectNumbers(numbers(annotation, "CL"), {100, 692, 215, 674.5f, 215, 664.5f});
            // RD holds the insets from Rect to the text box as left, bottom, right, top. Only the
            // top differs here, because Rect reaches up to the tip at 100 while the box begins at
            // 127.5.
            expectNumbers(numbers(annotation, "RD"), {0, 0, 0, 27.5f});
            EXPECT_EQ(annotation->objectForKey("LE")->description().find("OpenArrow") != std::string::npos, true);
        }
        editor->doCancel();
    }
}

// With a box open, a tap outside does two jobs: it finishes the current annotation and starts
// another in the same editor. Finishing depends on the content, since text is committed with an
// undo step and an empty box is dropped.
TEST_F(FreeText, TypedTextIsStoredAndATapOutsideStartsTheNextBox) {
    auto editor = newBox(false);
    editor->onTap({100, 100});
    // Kept in a local because the editor's annotation is replaced by the next tap.
    const auto first = editor->annotation();
    // The text mixes accented letters, Japanese and a symbol, so a store limited to a single-byte
    // encoding would fail the comparison below.
    editor->textView()->insertText("Grüße, 日本語 ✓");
    editor->onTap({100, 400});
    EXPECT_EQ(text(first, "Contents"), "Grüße, 日本語 ✓");
    EXPECT_TRUE(onPage(first));
    EXPECT_TRUE(controller.undo.canUndo());
    // The next box is open at the new tap.
    ASSERT_NE(editor->annotation(), first);
    ASSERT_TRUE(editor->textView());
    expectPoint(editor->textBoxControlPoint(0)->center(), {90, 387.5f});
    // Left empty, it leaves neither an annotation nor an undo step.
    const auto second = editor->annotation();
    // Counted before the tap that closes the empty box, so a commit made for it would show as a
    // difference.
    const int commits = controller.commits;
    editor->onTap({100, 600});
    EXPECT_FALSE(onPage(second));
    EXPECT_EQ(controller.commits, commits);
    editor->doCancel();  // the third box, opened by that tap
    EXPECT_EQ(page->annotations().size(), 1u);
    // A single undo must remove the first box. If either empty box had recorded a step, this undo
    // would have consumed that one and left the first box on the page.
    controller.undo.undo();
    EXPECT_FALSE(onPage(first));
}

// Growth must keep the left, right and top edges in place. In page space the top is entry 3 and
// the bottom entry 1, so growing downwards makes entry 1 smaller.
TEST_F(FreeText, TypingGrowsTheBoxDownOnly) {
    auto editor = newBox(false);
    editor->onTap({100, 100});
    const float width = editor->textView()->frame().width();
    const auto before = numbers(editor->annotation(), "Rect");
    for (int i = 0; i < 12; ++i) editor->textView()->insertText("line of text\n");
    const auto after = numbers(editor->annotation(), "Rect");
    EXPECT_FLOAT_EQ(editor->textView()->frame().width(), width);
    EXPECT_NEAR(after[0], before[0], 0.01);
    EXPECT_NEAR(after[2], before[2], 0.01);
    EXPECT_NEAR(after[3], before[3], 1.0);  // the top stays
    EXPECT_LT(after[1], before[1] - 50);     // the bottom moved down the page
    // The view is kept about 10 points taller than its content; the tolerance of 1.5 leaves room
    // for rounding of the measured text height.
    EXPECT_NEAR(editor->textView()->frame().height(), editor->textView()->contentSize().height + 10, 1.5);
    editor->doDone();
}

// Follows a style change through the size control, the DA string, the text view and the remembered
// defaults, then checks where those defaults apply: a new callout picks them up, and restyling an
// annotation that already exists leaves them alone.
TEST_F(FreeText, StylingWritesDAAndRemembersOnlyForNewBoxes) {
    auto editor = newBox(true);
    editor->onTap({100, 100});
    // Size: 12 + 20 stops at 30; the minus stops at 5.
    for (int i = 0; i < 20; ++i) editor->fontSizeChanged(2);
    EXPECT_FLOAT_EQ(editor->fontSize(), 30);
    EXPECT_EQ(editor->sizeControl()->titleForSegmentAtIndex(1), "30");
    for (int i = 0; i < 40; ++i) editor->fontSizeChanged(0);
    EXPECT_FLOAT_EQ(editor->fontSize(), 5);
    editor->fontSizeChanged(2);
    // "Chalkboard SE" is written as a PDF name and read back at its size.
    editor->selectFontAtIndex(4);
    // A grey colour has a single component, but DA is written with the three-component rg
    // operator, so 0.6 is repeated for red, green and blue.
    editor->colorPickerDidChangeColor(graphics::Color::gray(0.6f));
    editor->doChangeTextAlignment(2);
    const auto annotation = editor->annotation();
    // A space would end a PDF name, so it is written as the escape #20. The size is 6: the lower
    // limit of 5 plus the one step made after it.
    EXPECT_EQ(text(annotation, "DA"), "/Chalkboard#20SE 6 Tf 0.600000 0.600000 0.600000 rg");
    const auto font = ZELFontFromDAString(text(annotation, "DA"));
    EXPECT_EQ(font.fontName(), "Chalkboard SE");
    EXPECT_FLOAT_EQ(font.pointSize(), 6);
    EXPECT_EQ(editor->textView()->textAlignment(), graphics::TextAlignment::Right);
    EXPECT_EQ(foundation::cast<foundation::Number>(annotation->objectForKey("Q"))->intValue(), 2);
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    EXPECT_EQ(defaults.stringForKey(settings::kZELCalloutLastFontName)->value(), "Chalkboard SE");
    EXPECT_FLOAT_EQ(defaults.floatForKey(settings::kZELCalloutLastFontSize), 6);
    EXPECT_EQ(defaults.integerForKey(settings::kZELCalloutLastFontAlignment), 2);
    // Callouts and plain boxes remember their styles under separate keys, so styling a callout
    // must leave the plain box's font unset.
    EXPECT_FALSE(defaults.stringForKey(settings::kZELFreeTextLastFontName));
    // Without text doDone would drop the callout, and it is reopened below as an existing
    // annotation.
    editor->textView()->insertText("x");
    editor->doDone();

    // The next callout starts from the remembered settings; an existing one changes none.
    auto next = newBox(true);
    next->onTap({100, 300});
    EXPECT_EQ(text(next->annotation(), "DA"), "/Chalkboard#20SE 6 Tf 0.600000 0.600000 0.600000 rg");
    next->doCancel();
    auto existing = open(annotation, false);
    existing->doEditText();
    existing->selectFontAtIndex(0);
    EXPECT_EQ(defaults.stringForKey(settings::kZELCalloutLastFontName)->value(), "Chalkboard SE");
    existing->doCancel();
}

// Dragging a handle moves only the edges it belongs to. The limits differ by handle, so the
// expected boxes come from the minimum size in one case and from the page edges in the others.
TEST_F(FreeText, HandlesResizeWithinTheMediaBoxAndTheMinimumSize) {
    auto existingBox = [&] {
        auto annotation = ZELAnnotationBuilder::textAnnotationWithRect({100, 500, 200, 100}, std::nullopt, 0, "text");
        page->addAnnotation(annotation);
        return open(annotation, false);
    };
    struct Case {
        const char* what;
        int handle;
        Point target;
        // For the shrink case the target leaves 10 by 8 points, which is raised to 50 by 20 with
        // the top left corner fixed. Handle 3 may take the bottom to 192 + 600 = 792, the page
        // edge, but handle 2 stops at 192 + 580 = 772. Handle 6 stops at x = 100 + 462 = 562, 50
        // short of the right edge.
        Rect box;  // view points after the move
    };
    // The box spans (100, 192) to (300, 292) in view points.
    const Case cases[] = {
        {"shrunk below the minimum", 4, {110, 200}, {100, 192, 50, 20}},
        {"handle 3 reaches the bottom edge", 3, {200, 900}, {100, 192, 200, 600}},
        {"handle 2 stops H above it", 2, {120, 900}, {120, 192, 180, 580}},
        {"handle 0 to the top left corner", 0, {-50, -50}, {0, 0, 300, 292}},
        {"handle 6 near the right edge", 6, {700, 150}, {100, 150, 462, 142}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new annotation for each case keeps one case's resize from becoming the next one's
        // starting box.
        auto editor = existingBox();
        auto* handle = editor->textBoxControlPoint(c.handle);
        ASSERT_TRUE(handle);
        editor->controlPointBegan(*handle);
        editor->controlPointMoved(*handle, c.target);
        editor->controlPointEnded(*handle);
        expectPoint(editor->textBoxControlPoint(0)->center(), {c.box.minX(), c.box.minY()});
        expectPoint(editor->textBoxControlPoint(4)->center(), {c.box.maxX(), c.box.maxY()});
        const auto rect = numbers(editor->annotation(), "Rect");
        // The stored Rect must match the handles after the drag; the y values swap roles, since
        // the view's lower edge is the smaller page y.
        expectNumbers(rect, {c.box.minX(), 792 - c.box.maxY(), c.box.maxX(), 792 - c.box.minY()});
        editor->doCancel();
    }
}

// A move that would cross the page edge is refused as a whole rather than clamped, so the box
// stays at its last accepted place.
TEST_F(FreeText, AMoveThatWouldLeaveThePageDoesNotMove) {
    auto annotation = ZELAnnotationBuilder::textAnnotationWithRect({20, 600, 100, 50}, std::nullopt, 0, "t");
    page->addAnnotation(annotation);
    auto editor = open(annotation, false);
    editor->dragging(S::Began, {50, 170}, {});
    // The touch moves 30 right and 20 down. From Rect {20, 600, 120, 650} that gives {50, 580,
    // 150, 630}, the page y falling because the view's y points down.
    editor->dragging(S::Changed, {80, 190}, {});
    expectNumbers(numbers(annotation, "Rect"), {50, 580, 150, 630});
    // From a left edge of 50 this step would lead to -10. Clamping would have put the edge at 0,
    // so an unchanged 50 shows that the step was ignored.
    editor->dragging(S::Changed, {20, 190}, {});  // 60 left would cross the left edge
    expectNumbers(numbers(annotation, "Rect"), {50, 580, 150, 630});
    editor->dragging(S::Ended, {20, 190}, {});
    editor->doDone();
    EXPECT_TRUE(controller.undo.canUndo());
}

TEST_F(FreeText, TheKneeChoosesTheAttachmentSideWithThePageRotation) {
    // swapPosition turns the four attachment handles along the array, one place to the right for
    // each -90 degrees, so that the side is chosen as the reader sees the rotated page. 450 is 90
    // after a full turn, the same as -270, and must give the same order.
    EXPECT_EQ(ZELFreeTextAnnotationEditor::swapPosition({1, 7, 5, 3}, -90), (std::array<float, 4>{3, 1, 7, 5}));
    EXPECT_EQ(ZELFreeTextAnnotationEditor::swapPosition({1, 7, 5, 3}, -180), (std::array<float, 4>{5, 3, 1, 7}));
    EXPECT_EQ(ZELFreeTextAnnotationEditor::swapPosition({1, 7, 5, 3}, -270), (std::array<float, 4>{7, 5, 3, 1}));
    EXPECT_EQ(ZELFreeTextAnnotationEditor::swapPosition({1, 7, 5, 3}, 450), (std::array<float, 4>{7, 5, 3, 1}));

    struct Case {
        const char* what;
        Point tip;          // view points; the box spans (200, 300) to (300, 340)
        // The names are sides of the box as seen in the view: 7 is the top centre, 3 the bottom, 5
        // the right and 1 the left.
        int attachHandle;   // the text-box handle the leader ends at
    };
    const Case cases[] = {
        {"above", {250, 100}, 7},
        {"below", {250, 500}, 3},
        {"right", {500, 320}, 5},
        {"left", {50, 320}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto annotation = ZELAnnotationBuilder::freeTextCalloutAnnotationWithRect({200, 452, 100, 40}, std::nullopt, 1, "t");
        // Gives the callout a starting leader in page points: tip (250, 600), knee (250, 502) and
        // an end at (250, 492), the top centre of the box. The below, right and left cases must
        // move that end to another side.
        annotation->setObject(foundation::Array::make({foundation::real(250), foundation::real(600), foundation::real(250),
                                                       foundation::real(502), foundation::real(250), foundation::real(492)}),
                              "CL");
        page->addAnnotation(annotation);
        auto editor = open(annotation, false);
        ASSERT_TRUE(editor->arrowControlPoint(0));
        // The tip moves; the knee follows by the tip rule and the leader ends at the side.
        editor->controlPointBegan(*editor->arrowControlPoint(0));
        editor->controlPointMoved(*editor->arrowControlPoint(0), c.tip);
        editor->controlPointEnded(*editor->arrowControlPoint(0));
        const auto cl = numbers(annotation, "CL");
        ASSERT_EQ(cl.size(), 6u);
        // The expected end is taken from the handle itself and converted to page space. For the
        // tip above, handle 7 at view (250, 300) gives (250, 492).
        const Point attach = toPage(editor->textBoxControlPoint(c.attachHandle)->center());
        EXPECT_NEAR(cl[4], attach.x, 0.01);
        EXPECT_NEAR(cl[5], attach.y, 0.01);
        expectPoint({cl[0], cl[1]}, toPage(c.tip));
        editor->doCancel();
    }
}

// RD is in the order left, bottom, right, top, and the four different values here would reveal a
// swap. Rect covers 192 to 292 in the view, so the top inset of 40 moves the upper edge to 232 and
// the bottom inset of 10 moves the lower edge to 282.
TEST_F(FreeText, RDInsetsTheTextBox) {
    auto annotation = ZELAnnotationBuilder::textAnnotationWithRect({100, 500, 200, 100}, std::nullopt, 0, "t");
    annotation->setObject(foundation::Array::make({foundation::real(2), foundation::real(10), foundation::real(3),
                                                   foundation::real(40)}),
                          "RD");
    page->addAnnotation(annotation);
    auto editor = open(annotation, false);
    const Rect box = editor->getTextBoxBoundRectOnView();
    EXPECT_FLOAT_EQ(box.minX(), 102);
    EXPECT_FLOAT_EQ(box.minY(), 192 + 40);
    EXPECT_FLOAT_EQ(box.maxX(), 297);
    EXPECT_FLOAT_EQ(box.maxY(), 292 - 10);
    // A plain box keeps its RD, and its size, when moved.
    editor->dragging(S::Began, {150, 250}, {});
    editor->dragging(S::Changed, {160, 250}, {});
    editor->dragging(S::Ended, {160, 250}, {});
    expectNumbers(numbers(annotation, "RD"), {2, 10, 3, 40});
    // The whole Rect shifts by 10 and keeps its width of 200. Writing the inset text box back as
    // Rect would shrink the annotation with each move.
    expectNumbers(numbers(annotation, "Rect"), {110, 500, 310, 600});
    editor->doCancel();
}

// A drag takes its two corners from the touch, in contrast to the default size that a tap gives.
TEST_F(FreeText, ADragMakesABoxAndCancelDiscardsTheTypedText) {
    auto editor = newBox(false);
    // A new editor has no page yet and dragging works in page view coordinates, so the page is
    // assigned before the gesture begins.
    ASSERT_TRUE(editor->assignPageViewAtTouchPoint({100, 100}));
    editor->dragging(S::Began, {100, 100}, {});
    editor->dragging(S::Changed, {260, 180}, {});
    editor->dragging(S::Ended, {260, 180}, {});
    expectPoint(editor->textBoxControlPoint(0)->center(), {100, 100});
    expectPoint(editor->textBoxControlPoint(4)->center(), {260, 180});
    expectNumbers(numbers(editor->annotation(), "Rect"), {100, 612, 260, 692});
    // Without a rich-text editor the text is typed in place.
    ASSERT_TRUE(editor->textView());
    editor->textView()->insertText("gone");
    // Held here so the annotation can still be inspected after the cancel.
    const auto annotation = editor->annotation();
    editor->doCancel();
    EXPECT_EQ(text(annotation, "Contents"), "");
    EXPECT_FALSE(onPage(annotation));
}

// Both passes use the same annotation, cancel first. The second pass can only find "before" in the
// text view if the first one stored nothing.
TEST_F(FreeText, AnExistingBoxKeepsItsTextOnCancelAndStoresItOnDone) {
    auto annotation = ZELAnnotationBuilder::textAnnotationWithRect({100, 500, 200, 100}, std::nullopt, 0, "before");
    page->addAnnotation(annotation);
    for (bool done : {false, true}) {
        auto editor = open(annotation, false);
        editor->doEditText();
        ASSERT_TRUE(editor->textView());
        EXPECT_EQ(editor->textView()->text(), "before");
        editor->textView()->setText("after");
        if (done) editor->doDone();
        else editor->doCancel();
        EXPECT_EQ(text(annotation, "Contents"), done ? "after" : "before");
    }
    // One undo is enough to return to the old text after Done.
    controller.undo.undo();
    EXPECT_EQ(text(annotation, "Contents"), "before");
}

// The property toolbar holds the editor as its base class; its opacity and colour reach the
// text view open over the box.
TEST_F(FreeText, ToolbarStyleChangesReachTheOpenTextView) {
    auto annotation = ZELAnnotationBuilder::textAnnotationWithRect({100, 500, 200, 100}, std::nullopt, 0, "styled");
    page->addAnnotation(annotation);
    auto editor = open(annotation, false);
    editor->doEditText();
    ASSERT_TRUE(editor->textView());
    ZELAnnotToolbarController toolbar(*editor, 0);
    // The toolbar gives opacity as a percentage, so 40 must reach the view as an alpha of 0.4.
    toolbar.appearancePickerDidSelectOpacity(40);
    toolbar.appearancePickerDidSelectColor(graphics::Color::rgb(0, 0, 1), 0);
    EXPECT_NEAR(editor->textView()->alpha(), 0.4, 0.01);
    const auto colour = editor->textView()->textColor().toRGB();
    EXPECT_NEAR(colour.red, 0, 0.01);
    EXPECT_NEAR(colour.blue, 1, 0.01);
    editor->doCancel();
}

// With the font or colour popover open beside the box, typing, Backspace and the edit keys still
// reach the box, and what they made is stored on Done.
TEST_F(FreeText, TheBoxTakesTheKeysBesideItsFontAndColourPopovers) {
    // The colour picker is created through this hook on the controller; the callback passed to it
    // carries colour changes back.
    controller.colorPicker = [](const std::optional<graphics::Color>& color, std::function<void(const graphics::Color&)> changed) {
        return std::make_shared<ZELColorPickerViewController>(color, std::move(changed));
    };
    // The document screen's view, where the styling bar and the popovers' buttons live, shown whole.
    controller.view_->setFrame(window->bounds());
    window->addSubview(controller.view_);
    auto editor = newBox(false);
    editor->onTap({100, 100});
    // Lets half a second of simulated time pass so that the animations settle before the bar is
    // looked up and laid out.
    ui::HeadlessHost::advance(0.5);  // the styling bar comes up with the keyboard
    ASSERT_TRUE(editor->textView() && editor->stylingBar());
    window->layoutIfNeeded();
    // Types through the host, so the text takes the route real key input does. Calling insertText
    // on the view would skip the focus handling that this test is about.
    ASSERT_TRUE(host->typeText("Ab"));
    using Edit = ui::HeadlessHost::EditKey;
    // Starting from "Ab", the first step types c, deletes it and adds d; pasting the copied "Abd"
    // over its own selection changes nothing, and "!" gives "Abd!". The second step adds e, cuts
    // everything, pastes "Abd!e" twice and ends with "?". The text carries over from one step to
    // the next.
    const struct {
        const char* button;
        std::vector<std::string> typed;  // text, or the edit key's name
        const char* text;
    } steps[] = {{"Font", {"c", "Backspace", "d", "SelectAll", "Copy", "Paste", "!"}, "Abd!"},
                 {"Color", {"e", "SelectAll", "Cut", "Paste", "Paste", "?"}, "Abd!eAbd!e?"}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.button);
        ui::View* button = nullptr;
        for (const auto& item : editor->stylingBar()->items())
            if (item->title() == step.button) button = &item->view();
        ASSERT_TRUE(button);
        // The host taps in window coordinates, so the button's bounds are converted out of the bar
        // first.
        const Rect r = button->convertRectToView(button->bounds(), nullptr);
        host->tap({r.midX(), r.midY()});
        ui::HeadlessHost::advance(0.5);
        ASSERT_TRUE(editor->popoverController() && editor->popoverController()->isPopoverVisible());
        for (const std::string& typed : step.typed) {
            const std::map<std::string, Edit> edits{{"Backspace", Edit::Backspace}, {"SelectAll", Edit::SelectAll},
                                                    {"Copy", Edit::Copy}, {"Cut", Edit::Cut}, {"Paste", Edit::Paste}};
            // Names found in the map are pressed as edit keys and everything else is typed. Each
            // must report that it was handled, which shows that the popover has not taken the
            // keys.
            if (auto edit = edits.find(typed); edit != edits.end()) EXPECT_TRUE(host->pressKey(edit->second)) << typed;
            else EXPECT_TRUE(host->typeText(typed)) << typed;
        }
        EXPECT_EQ(editor->textView()->text(), step.text);
        EXPECT_TRUE(editor->popoverController() && editor->popoverController()->isPopoverVisible());
        // Escape closes only the popover. The text view stays open, and the next step goes on
        // typing into it.
        EXPECT_TRUE(host->pressKey(ui::Key::Escape));
        EXPECT_FALSE(editor->popoverController() && editor->popoverController()->isPopoverVisible());
    }
    const auto annotation = editor->annotation();
    editor->doDone();
    EXPECT_EQ(text(annotation, "Contents"), "Abd!eAbd!e?");
}

// The popover size depends on the device idiom and, on a phone only, on the orientation: the pad
// keeps 200 by 360 either way, while the phone drops from 150 to 70 in height when turned.
TEST_F(FreeText, TheColourPickerIsSmallerOnAPhoneAndSmallestInLandscape) {
    controller.colorPicker = [](const std::optional<graphics::Color>& color, std::function<void(const graphics::Color&)> changed) {
        return std::make_shared<ZELColorPickerViewController>(color, std::move(changed));
    };
    auto annotation = ZELAnnotationBuilder::textAnnotationWithRect({100, 500, 200, 100}, std::nullopt, 0, "text");
    page->addAnnotation(annotation);
    auto editor = open(annotation, false);
    struct Case {
        ui::UserInterfaceIdiom idiom;
        ui::DeviceOrientation orientation;
        graphics::Size size;
    };
    const Case cases[] = {
        {ui::UserInterfaceIdiom::Pad, ui::DeviceOrientation::Portrait, {200, 360}},
        {ui::UserInterfaceIdiom::Pad, ui::DeviceOrientation::LandscapeLeft, {200, 360}},
        {ui::UserInterfaceIdiom::Phone, ui::DeviceOrientation::Portrait, {200, 150}},
        {ui::UserInterfaceIdiom::Phone, ui::DeviceOrientation::LandscapeLeft, {200, 70}},
        {ui::UserInterfaceIdiom::Phone, ui::DeviceOrientation::LandscapeRight, {200, 70}},
    };
    for (const Case& c : cases) {
        // Idiom and orientation are set before the picker is opened, since the size is expected to
        // follow the state at that moment.
        ui::Device::currentDevice().setUserInterfaceIdiom(c.idiom);
        ui::Device::currentDevice().setOrientation(c.orientation);
        editor->openColorPicker(nullptr);
        ASSERT_TRUE(editor->popoverController());
        auto* picker = editor->popoverController()->contentViewController();
        EXPECT_EQ(editor->popoverController()->popoverContentSize(), c.size) << int(c.idiom) << " " << int(c.orientation);
        picker->view();  // loaded: the picker keeps the size it was given
        EXPECT_EQ(picker->contentSizeForViewInPopover(), c.size) << int(c.idiom) << " " << int(c.orientation);
        // Dismissed without animation so that the next case opens its own popover with a newly
        // chosen size.
        editor->popoverController()->dismissPopoverAnimated(false);
    }
    // The current device is shared by the process, so a phone in landscape left behind here would
    // affect later tests.
    ui::Device::currentDevice().resetToDefaults();
    editor->doCancel();
}

// flattenHTML is static and needs neither a page nor an editor, hence the plain TEST. It strips
// the XML declaration and the body tags and keeps what is between them; two bodies are joined, and
// a body tag that never closes is returned unchanged.
TEST(FreeTextHTML, FlattenKeepsTheInnerHTML) {
    struct Case {
        const char* rc;
        const char* inner;
    };
    const Case cases[] = {
        {"<?xml version=\"1.0\"?><body xmlns=\"x\" style=\"a:b\"><p>Hi <b>you</b></p></body>", "<p>Hi <b>you</b></p>"},
        {"<body><p>a &gt; b</p></body>", "<p>a &gt; b</p>"},  // no declaration: nothing else removed
        {"<p>x > y</p>", "<p>x > y</p>"},                      // no tags to remove: every ">" stays
        {"<?xml version=\"1.0\"?><body><p>1</p></body><body><p>2</p></body>", "<p>1</p><p>2</p>"},
        {"<body unterminated", "<body unterminated"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(ZELFreeTextAnnotationEditor::flattenHTML(c.rc), c.inner) << c.rc;
}

// Rich text is edited as the fragment inside the body and wrapped again when stored. The
// declaration and the body's style must survive the round trip, and Contents must receive the
// plain version.
TEST_F(FreeText, RichTextIsStoredWithTheExistingBodyTag) {
    auto annotation = ZELAnnotationBuilder::textAnnotationWithRect({100, 500, 200, 100}, std::nullopt, 0, "old");
    annotation->setObject(foundation::str("<?xml version=\"1.0\"?><body style=\"color:#ff0000\"><p>old</p></body>"), "RC");
    page->addAnnotation(annotation);
    auto editor = open(annotation, false);
    EXPECT_EQ(editor->getCurrentHTMLText(), "<p>old</p>");
    editor->updateTextContentForAnnotation("new", std::string("<p><b>new</b></p>"));
    EXPECT_EQ(text(annotation, "RC"), "<?xml version=\"1.0\"?><body style=\"color:#ff0000\"><p><b>new</b></p></body>");
    EXPECT_EQ(text(annotation, "Contents"), "new");
    EXPECT_EQ(controller.active, nullptr);  // stored and finished

    // Plain text reaches the rich-text editor as text.
    auto plain = ZELAnnotationBuilder::textAnnotationWithRect({100, 300, 200, 100}, std::nullopt, 0, "<b>p</b> & \"q\"\nr");
    page->addAnnotation(plain);
    auto second = open(plain, false);
    // Without RC the editor starts from Contents, so markup characters are escaped and the line
    // break becomes a br tag. Unescaped, the typed "<b>" would turn into formatting.
    EXPECT_EQ(second->getCurrentHTMLText(), "&lt;b&gt;p&lt;/b&gt; &amp; &quot;q&quot;<br>r");
    second->updateTextContentForAnnotation("p", std::string("<p>p</p>"));
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    // There was no body tag to reuse, so the editor supplies its own.
    EXPECT_EQ(text(plain, "RC").rfind("<?xml version=\"1.0\"?><body  xmlns=\"http://www.w3.org/1999/xhtml\"", 0), 0u);
}

// Beginning to type shows the keyboard, which gives the editor a frame to work with and brings up
// the styling bar.
TEST_F(FreeText, TheKeyboardScrollsTheBoxAboveTheStylingBar) {
    auto editor = newBox(false);
    editor->onTap({100, 100});
    ASSERT_TRUE(editor->textView());
    // The keyboard notifications arrived with the text view becoming first responder.
    EXPECT_TRUE(ui::Keyboard::isVisible());
    EXPECT_FALSE(editor->keyboardFrame().isEmpty());
    ASSERT_TRUE(editor->stylingBar());
    // The bar is placed in the document controller's view rather than inside the editor, so
    // finishing has to remove it explicitly.
    EXPECT_EQ(editor->stylingBar()->superview(), &controller.view());
    editor->doDone();
    EXPECT_FALSE(editor->stylingBar());
}

}  // namespace
