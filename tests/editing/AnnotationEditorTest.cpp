/*
 * Drives the annotation editors the way a user would, from the factory's choice of editor to the
 * undo record a finished edit leaves. A new annotation starts in state 0 and joins the page when
 * it is committed, while an existing one starts in state 1 and is changed in place, so cancelling
 * has to put its old dictionary back. Gestures arrive as Began, Changed and Ended, and a creating
 * drag must first find its page view. The page view logs its calls and the controller keeps the
 * undo stack, so tests can check order as well as result.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "PDFEngines/DocumentTestPackage.h"
#include "PDFEngines/ZELPDFPage.h"
#include "PDFEngines/model/ZELIndirectObject.h"
#include "components/pdfrenderer/TestPDF.h"
#include "editing/ZELEditorFactory.h"
#include "editing/ZELFreeTextAnnotationEditor.h"
#include "editing/ZELEightControlPointAnnotationEditor.h"
#include "editing/ZELLineAnnotationEditor.h"
#include "editing/ZELSoundAnnotationEditor.h"
#include "editing/ZELStickyNoteEditor.h"
#include "editing/builder/ZELAnnotationBuilder.h"
#include "editing/values/ZELPDFRectValues.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/Number.h"
#include "platform/foundation/Values.h"
#include "platform/ui/Application.h"
#include "platform/ui/HeadlessHost.h"
#include "platform/ui/MenuController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "platform/ui/Pasteboard.h"
#include "support/TestSupport.h"
#include "EditorFixture.h"
#include "EditorStandIns.h"

using documenttest::Package;
using editortest::Controller;
using editortest::LoggingPageView;
using S = ui::GestureRecognizerState;

namespace {

// Set while globals are initialised, so the variable is in the environment before a test body
// runs. The comma expression turns the call into a value that can initialise a constant.
const bool kResources = (setenv("LUMORA_RESOURCES", LUMORA_RESOURCES_DIR, 1), true);

// Null data becomes an empty string, so dictionaries can be compared before and after an edit
// without a null check.
std::string bytesOf(const foundation::DataPtr& data) {
    return data ? std::string(data->bytes().begin(), data->bytes().end()) : "";
}

// Reads the stored rectangle in page coordinates, where y grows upwards. The editor's
// annotRectOnView() is in view coordinates, where y grows downwards, so the two can't be compared
// directly.
graphics::Rect rectOf(const ZELPDFAnnotationPtr& annotation) {
    return ZELRectFromPDFArray(foundation::cast<foundation::Array>(annotation->objectForKey("Rect")));
}

// Rectangles pass through float conversions between page and view, so they are compared within
// 0.01 and not exactly.
void expectRect(graphics::Rect actual, graphics::Rect expected) {
    EXPECT_NEAR(actual.minX(), expected.minX(), 0.01);
    EXPECT_NEAR(actual.minY(), expected.minY(), 0.01);
    EXPECT_NEAR(actual.width(), expected.width(), 0.01);
    EXPECT_NEAR(actual.height(), expected.height(), 0.01);
}

class Editor : public editortest::PageFixture {
protected:
    void SetUp() override {
        (void)kResources;
        PageFixture::SetUp();
        // The pasteboard is shared by the process; an annotation copied by one test must not be
        // found by the next.
        ui::Pasteboard::generalPasteboard().clear();
    }

    std::shared_ptr<ZELShapeAnnotationEditor> open(const ZELPDFAnnotationPtr& annotation, bool isNew) {
        // A new annotation gets no page view, since its first touch picks one. The factory returns
        // the base type, so the result here is null if the editor is not of the shape kind, and
        // then nothing is presented.
        auto editor = std::dynamic_pointer_cast<ZELShapeAnnotationEditor>(
            ZELEditorFactory::editorForAnnot(annotation, pageView.pageView().bounds(), isNew ? nullptr : &pageView, isNew));
        if (editor) {
            editor->presentEditorInDocument(&controller);
            editor->layoutIfNeeded();
        }
        return editor;
    }
    std::shared_ptr<ZELShapeAnnotationEditor> newSquare() {
        // The zero rectangle is what makes the square still empty: finished without a drag, it is
        // not added to the page.
        return open(ZELAnnotationBuilder::shapeAnnotationWithRect(graphics::Rect::zero(), graphics::Color::rgb(1, 0, 0, 1),
                                                                   2, "Square"),
                    true);
    }
    // A creating drag from `from` to `to`, in the editor's coordinates.
    static void drag(ZELAnnotationEditor& editor, graphics::Point from, graphics::Point to) {
        // The assertion returns from this helper only and not from the test that called it, so the
        // calling test goes on after a failure here.
        ASSERT_TRUE(editor.assignPageViewAtTouchPoint(from));
        editor.dragging(S::Began, from, {0, 0});
        // The last argument is the whole distance since Began, not the step since the last event.
        // Ended repeats it and moves nothing further.
        editor.dragging(S::Changed, to, {to.x - from.x, to.y - from.y});
        editor.dragging(S::Ended, to, {to.x - from.x, to.y - from.y});
    }
    // A square already on the page, opened for editing.
    std::shared_ptr<ZELShapeAnnotationEditor> existingSquare(graphics::Rect rect = {100, 500, 80, 60}) {
        existing = ZELAnnotationBuilder::shapeAnnotationWithRect(rect, graphics::Color::rgb(0, 0, 1, 1), 1, "Square");
        // Added before the editor opens, so it counts as already on the page. The member holds
        // only the latest square; a second call replaces it.
        page->addAnnotation(existing);
        return open(existing, false);
    }
    bool onPage(const ZELPDFAnnotationPtr& annotation) {
        const auto all = page->annotations();
        // Compares pointers, so a copy with equal contents doesn't count as being on the page.
        return std::find(all.begin(), all.end(), annotation) != all.end();
    }

    ZELPDFAnnotationPtr existing;
};

}  // namespace

TEST(EditorFactory, PicksTheEditorBySubtype) {
    struct Case {
        const char* subtype;
        const char* editor;  // empty: none
    };
    for (const Case& c : {Case{"Square", "shape"}, Case{"Circle", "shape"}, Case{"Sound", "sound"}, Case{"Line", "line"},
                          Case{"Text", "note"}, Case{"FreeText", "free text"}, Case{"Caret", ""}, Case{"Widget", ""}}) {
        SCOPED_TRACE(c.subtype);
        const auto editor = ZELEditorFactory::editorForAnnot(ZELPDFAnnotation::makeWithSubtype(c.subtype), {}, nullptr, true);
        // The casts are tried in turn and the first match names the kind. A null editor, as for
        // Caret and Widget, fails each of them and ends as the empty name.
        const std::string kind = std::dynamic_pointer_cast<ZELShapeAnnotationEditor>(editor)   ? "shape"
                                 : std::dynamic_pointer_cast<ZELSoundAnnotationEditor>(editor) ? "sound"
                                 : std::dynamic_pointer_cast<ZELLineAnnotationEditor>(editor)  ? "line"
                                 : std::dynamic_pointer_cast<ZELStickyNoteEditor>(editor)      ? "note"
                                 : std::dynamic_pointer_cast<ZELFreeTextAnnotationEditor>(editor) ? "free text"
                                                                                               : "";
        EXPECT_EQ(kind, c.editor);
        if (editor) { EXPECT_EQ(editor->editorState(), 0); }
    }
    // The same subtype, but not new: it opens in state 1, ready to be adjusted, where a new one
    // waits in state 0 for its creating drag.
    EXPECT_EQ(ZELEditorFactory::editorForAnnot(ZELPDFAnnotation::makeWithSubtype("Square"), {}, nullptr, false)->editorState(), 1);
}

TEST_F(Editor, ACreatingDragMakesASquareThatDoneAddsToThePageForUndo) {
    auto editor = newSquare();
    ASSERT_TRUE(editor);
    EXPECT_EQ(controller.active, editor.get());
    // The first event puts handle 4 up and left of handle 0: they flip at once.
    ASSERT_TRUE(editor->assignPageViewAtTouchPoint({100, 100}));
    editor->dragging(S::Began, {100, 100}, {0, 0});
    // Began alone already marks the annotation to be added on finishing; the size comes with the
    // later events.
    EXPECT_TRUE(editor->shouldAddAnnotationWhenDone());
    editor->dragging(S::Changed, {200, 160}, {100, 60});
    editor->dragging(S::Ended, {200, 160}, {100, 60});
    // The finished drag moves the editor on to adjusting, although the annotation stays new until
    // it is committed.
    EXPECT_EQ(editor->editorState(), 1);
    EXPECT_TRUE(editor->isNew());
    // From (100, 100) to (200, 160) gives 100 by 60, the same rectangle although the handles
    // changed places on the way.
    expectRect(editor->annotRectOnView(), {100, 100, 100, 60});
    EXPECT_FALSE(editor->controlPoint(4)->isHidden());

    editor->doDone();
    EXPECT_TRUE(onPage(editor->annotation()));
    EXPECT_EQ(controller.active, nullptr);
    // Finishing clears the active editor, reports the end once and takes the view away. The one
    // undo step says "added", so undoing it would remove the square.
    EXPECT_EQ(controller.ended, 1);
    EXPECT_FALSE(editor->superview());
    ASSERT_EQ(controller.undo.undoStack().size(), 1u);
    EXPECT_EQ(controller.undo.undoStack().back()->action, ZELUndoActionAdded);
    // The page view drew it in the editing layer while it was made, then in its own layer.
    EXPECT_EQ(pageView.log.back(), "background");
    EXPECT_EQ(pageView.drawer_, nullptr);
}

TEST_F(Editor, AnEmptyOrUnchangedAnnotationCommitsNothing) {
    auto fresh = newSquare();
    // No drag took place, so the rectangle is still empty and finishing leaves no invisible square
    // behind on the page.
    fresh->doDone();
    EXPECT_TRUE(page->annotations().empty());

    auto editor = existingSquare();
    // The saved dictionary serves as a fingerprint. Opening and finishing must not touch a single
    // byte of it, or a mere look would count as a change to undo.
    const std::string before = bytesOf(existing->saveAnnotation());
    editor->doDone();
    EXPECT_EQ(bytesOf(existing->saveAnnotation()), before);
    EXPECT_TRUE(controller.undo.undoStack().empty());
    EXPECT_EQ(controller.commits, 0);
}

TEST_F(Editor, MovingAnExistingSquareStoresItAndUndoRestoresTheDictionary) {
    auto editor = existingSquare();
    const std::string before = bytesOf(existing->saveAnnotation());
    const graphics::Rect start = editor->annotRectOnView();
    // Starts in the middle of the square, away from the handles, so the drag moves it and doesn't
    // resize it.
    editor->dragging(S::Began, {start.midX(), start.midY()}, {0, 0});
    editor->dragging(S::Changed, {start.midX() + 30, start.midY() + 20}, {30, 20});
    editor->dragging(S::Ended, {start.midX() + 30, start.midY() + 20}, {30, 20});
    expectRect(editor->annotRectOnView(), {start.minX() + 30, start.minY() + 20, start.width(), start.height()});
    // Only the last five calls are compared, because opening the editor has logged some before.
    // The border is shown and updated during the move and hidden at its end.
    const std::vector<std::string> protocol(pageView.log.end() - 5, pageView.log.end());
    // The first change takes the square out of its ordinary layer.
    EXPECT_EQ(protocol, (std::vector<std::string>{"show border", "border", "hide border", "drawer", "redraw"}));
    editor->doDone();
    const std::string after = bytesOf(existing->saveAnnotation());
    ASSERT_NE(after, before);
    ASSERT_EQ(controller.undo.undoStack().size(), 1u);
    // Undo and redo work on the same annotation object, which is why its bytes can be read again
    // through the old pointer.
    controller.undo.undo();
    EXPECT_EQ(bytesOf(existing->saveAnnotation()), before);
    controller.undo.redo();
    EXPECT_EQ(bytesOf(existing->saveAnnotation()), after);
}

TEST_F(Editor, CancelRestoresAnExistingAnnotationAndLeavesANewOneOffThePage) {
    auto editor = existingSquare();
    const std::string before = bytesOf(existing->saveAnnotation());
    editor->controlPointBegan(*editor->controlPoint(4));
    editor->controlPointMoved(*editor->controlPoint(4), {400, 400});
    editor->controlPointEnded(*editor->controlPoint(4));
    // Handle moves write to the dictionary at once, long before finishing. Without this check the
    // comparison after the cancel could pass with nothing to restore.
    ASSERT_NE(bytesOf(existing->saveAnnotation()), before);
    editor->doCancel();
    EXPECT_EQ(bytesOf(existing->saveAnnotation()), before);
    EXPECT_TRUE(onPage(existing));
    EXPECT_EQ(pageView.log.back(), "background");

    auto fresh = newSquare();
    drag(*fresh, {50, 50}, {90, 90});
    // A new square was never on the page, so cancelling only has to drop it, and no undo step is
    // left.
    fresh->doCancel();
    EXPECT_FALSE(onPage(fresh->annotation()));
    EXPECT_TRUE(controller.undo.undoStack().empty());
    EXPECT_FALSE(fresh->superview());
}

TEST_F(Editor, DeleteRecordsTheRemovalAndUndoBringsItBack) {
    auto editor = existingSquare();
    editor->doDelete();
    EXPECT_FALSE(onPage(existing));
    EXPECT_FALSE(editor->superview());
    ASSERT_EQ(controller.undo.undoStack().size(), 1u);
    // The record keeps the removed annotation, so undoing can put the very same object back, which
    // the pointer comparison below confirms.
    EXPECT_EQ(controller.undo.undoStack().back()->action, ZELUndoActionRemoved);
    controller.undo.undo();
    EXPECT_TRUE(onPage(existing));
}

TEST_F(Editor, TheEditMenuCopiesCutsDeletesOrIsIgnoredOnlyForAnExistingAnnotation) {
    auto& menu = ui::MenuController::sharedMenuController();
    auto fresh = newSquare();
    // The menu belongs to annotations already on the page. A new one is still waiting for its drag
    // and brings up none.
    EXPECT_FALSE(menu.isMenuVisible());
    fresh->doCancel();

    struct Case {
        const char* action;
        bool pasted, removed;
    };
    // Cut is copy and delete together. Copy fills the pasteboard and leaves the square, delete
    // does the opposite, and ignoring does neither.
    for (const Case& c : {Case{"copyAnnotation:", true, false}, Case{"cutAnnotation:", true, true},
                          Case{"deleteAnnotation:", false, true}, Case{"ignoreMenu:", false, false}}) {
        SCOPED_TRACE(c.action);
        ui::Pasteboard::generalPasteboard().clear();
        auto editor = existingSquare();
        ASSERT_TRUE(menu.isMenuVisible());
        std::vector<std::string> actions;
        for (const auto& item : menu.menuItems()) actions.push_back(item.action);
        EXPECT_EQ(actions,
                  (std::vector<std::string>{"copyAnnotation:", "cutAnnotation:", "deleteAnnotation:", "ignoreMenu:"}));
        // Sent without a target, so the action has to find its handler through the responder
        // chain, as a tap on the menu item does.
        EXPECT_TRUE(ui::Responder::sendAction(c.action, nullptr, nullptr));
        const auto bytes = ui::Pasteboard::generalPasteboard().dataForPasteboardType(kZELAnnotationPasteboardType);
        EXPECT_EQ(bytes.has_value() && !bytes->empty(), c.pasted);
        if (c.pasted) {
            // The pasteboard holds a keyed archive of the object. Unpacking it and comparing the
            // ID shows that it is this square and not just some bytes.
            const auto object = std::dynamic_pointer_cast<ZELIndirectObject>(
                foundation::KeyedUnarchiver::unarchiveObjectWithData(foundation::Data(*bytes)));
            ASSERT_TRUE(object);
            EXPECT_EQ(object->objectID(), existing->objectID());
        }
        EXPECT_EQ(onPage(existing), !c.removed);
        // After copying or ignoring, the square and its editor remain, so the editor is finished
        // here. Cutting and deleting need no such call for the menu to be gone.
        if (!c.removed) editor->doDone();
        EXPECT_FALSE(menu.isMenuVisible());
    }
}

TEST_F(Editor, LockingHidesTheHandlesStopsMovingAndIsStored) {
    auto editor = existingSquare();
    // Puts the handles in place and shows them, so the check after locking sees them really
    // disappear.
    editor->updateControlPointLocation();
    ASSERT_FALSE(editor->controlPoint(0)->isHidden());
    const graphics::Rect start = editor->annotRectOnView();
    editor->doLockAnnotation();
    EXPECT_TRUE(editor->controlPoint(0)->isHidden());
    editor->dragging(S::Began, {start.midX(), start.midY()}, {0, 0});
    // While locked, both ways of changing the rectangle are ignored, moving the whole square and
    // pulling a handle.
    editor->dragging(S::Changed, {start.midX() + 50, start.midY()}, {50, 0});
    editor->controlPointMoved(*editor->controlPoint(4), {500, 500});
    expectRect(editor->annotRectOnView(), start);
    editor->doDone();
    auto reopened = open(existing, false);
    // The lock is read from the annotation itself by a new editor, so finishing must have stored
    // it. The same call then unlocks it again and brings back the handles.
    EXPECT_TRUE(reopened->isLocked());
    reopened->doLockAnnotation();
    EXPECT_FALSE(reopened->controlPoint(0)->isHidden());
    reopened->doDone();
}

TEST_F(Editor, OnlyKindsThatGoOnAfterAStyleChangeStartABlankAnnotation) {
    struct Case {
        const char* subtype;
        bool continues;
    };
    for (const Case& c : {Case{"Highlight", true}, Case{"Ink", true}, Case{"Stamp", true}, Case{"Square", false},
                          Case{"Line", false}, Case{"FreeText", false}, Case{"Link", false}, Case{"PolyLine", false}}) {
        SCOPED_TRACE(c.subtype);
        auto annotation = ZELPDFAnnotation::makeWithSubtype(c.subtype);
        annotation->setIsNew(true);
        annotation->setIsEmpty(true);
        // Built directly and never presented, because the question depends only on the
        // annotation's subtype and its empty flag.
        ZELAnnotationEditor editor({0, 0, 612, 792}, annotation, &pageView, true);
        EXPECT_FALSE(editor.shouldCreateNewAnnot());  // still empty
        annotation->setIsEmpty(false);
        EXPECT_EQ(editor.shouldCreateNewAnnot(), c.continues);
    }

    // Going on: the finished markup joins the page for undo; a blank one of the same style follows.
    auto markup = ZELAnnotationBuilder::textMarkupAnnotation(ZELPDFArrayFromRect({10, 10, 50, 10}), "Highlight",
                                                             foundation::Array::make({foundation::real(1)}), nullptr, 0);
    // Puts the markup in the state a finished creating drag leaves: new, but no longer empty. Were
    // it still empty, there would be nothing to go on from.
    markup->setIsNew(true);
    markup->setIsEmpty(false);
    auto editor = std::make_shared<ZELAnnotationEditor>(graphics::Rect{0, 0, 612, 792}, markup, &pageView, true);
    editor->presentEditorInDocument(&controller);
    // Commits the current annotation and then swaps in the blank one, so the editor must be asked
    // for its annotation again afterwards.
    editor->createNewAnnot();
    EXPECT_TRUE(onPage(markup));
    ASSERT_EQ(controller.undo.undoStack().size(), 1u);
    const auto blank = editor->annotation();
    ASSERT_NE(blank, markup);
    EXPECT_TRUE(blank->isEmpty());
    // The blank takes over the style but neither identity nor place: the color array is equal,
    // while object ID and Rect are missing until it is drawn and added.
    EXPECT_TRUE(blank->objectID().empty());
    EXPECT_FALSE(blank->objectForKey("Rect"));
    EXPECT_EQ(blank->objectForKey("C")->description(), markup->objectForKey("C")->description());
    EXPECT_EQ(editor->editorState(), 0);
    // Closes the editor without committing, as the blank has nothing worth keeping.
    editor->dismissEditor();
}

TEST_F(Editor, ARedrawAskedTwiceWithinATenthOfASecondDrawsOnceAndDismissingDropsIt) {
    auto editor = existingSquare();
    pageView.log.clear();
    editor->doRedrawAnnotation();
    clock.advance(0.05);
    // The second request starts the wait of 0.1 seconds again at 0.05, so drawing is due at 0.15.
    // At 0.13 nothing has been drawn, and at 0.16 it has happened exactly once.
    editor->doRedrawAnnotation();
    clock.advance(0.08);
    EXPECT_EQ(std::count(pageView.log.begin(), pageView.log.end(), "editing"), 0);
    clock.advance(0.03);
    EXPECT_EQ(std::count(pageView.log.begin(), pageView.log.end(), "editing"), 1);

    editor->doRedrawAnnotation();
    EXPECT_TRUE(editor->hasPendingRedraw());
    editor->doCancel();
    // Cancelling logs calls of its own, so the log is emptied after it. The 0.2 seconds below are
    // longer than the wait, so a surviving request would show up.
    pageView.log.clear();
    clock.advance(0.2);
    EXPECT_TRUE(pageView.log.empty());
}

// A tap ending the editor of a square made smaller than a handle in it grows the square and
// commits; one only selected is left as it is, and nothing is committed.
TEST_F(Editor, ATapOnASquareSmallerThanAHandleGrowsItOnlyWhenChangedThere) {
    for (bool changed : {true, false}) {
        SCOPED_TRACE(changed ? "changed in the editor" : "only selected");
        // Both passes run in one test and share the controller, so the first pass's undo step must
        // not be counted in the second.
        controller.undo.removeAllActions();
        auto editor = existingSquare(changed ? graphics::Rect{100, 500, 40, 30} : graphics::Rect{100, 500, 4, 30});
        const auto before = existing->saveAnnotation();
        // Narrows the square from 40 to 4 after the editor has opened, so the dictionary differs
        // from the one it started with. In the other pass the square is that narrow from the start
        // and counts as unchanged.
        if (changed) existing->setObject(ZELPDFArrayFromRect({100, 500, 4, 30}), "Rect");
        editor->onTap({0, 0});
        const graphics::Rect now = rectOf(existing);
        EXPECT_NEAR(now.minX(), 100, 0.01);
        EXPECT_NEAR(now.minY(), 500, 0.01);
        // Only the side smaller than the handle grows, here from 4 to 13. The height of 30 is
        // already larger and stays, and so does the lower left corner in page coordinates.
        EXPECT_NEAR(now.width(), changed ? 13 : 4, 0.01);  // the handle image's width at zoom 1
        EXPECT_NEAR(now.height(), 30, 0.01);
        EXPECT_EQ(controller.undo.undoStack().size(), changed ? 1u : 0u);
        if (!changed) EXPECT_EQ(existing->saveAnnotation()->bytes(), before->bytes());
    }
}

TEST_F(Editor, HandlesMoveTheirEdgesAndFlipWhenTheyCross) {
    auto editor = existingSquare();
    const graphics::Rect r = editor->annotRectOnView();
    struct Case {
        int handle;
        graphics::Point by;
        graphics::Rect expected;
    };
    // A handle in the middle of an edge moves that edge alone: handle 1 is on the left and ignores
    // the 40 downwards, handle 3 is at the bottom and ignores the 25 sideways. Handle 6 is the top
    // right corner, so -8 in y raises the top and adds 8 to the height.
    const Case cases[] = {
        {1, {-10, 40}, {r.minX() - 10, r.minY(), r.width() + 10, r.height()}},
        {3, {25, 15}, {r.minX(), r.minY(), r.width(), r.height() + 15}},
        {6, {12, -8}, {r.minX(), r.minY() - 8, r.width() + 12, r.height() + 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.handle);
        // The rectangle is set back directly in the dictionary after each case, so the handles
        // have to be placed anew before a center is read.
        editor->updateControlPointLocation();
        const graphics::Rect now = editor->annotRectOnView();
        auto* handle = editor->controlPoint(c.handle);
        const graphics::Point at = handle->center();
        editor->controlPointBegan(*handle);
        editor->controlPointMoved(*handle, {at.x + c.by.x, at.y + c.by.y});
        editor->controlPointEnded(*handle);
        expectRect(editor->annotRectOnView(), c.expected);
        // Back where it was for the next case.
        existing->setObject(ZELPDFArrayFromRect(editor->rectFromViewBounds(now)), "Rect");
    }

    // Handle 4 dragged up and left across handle 0: the rectangle stays normalised and the same
    // handle, now under index 0, follows the finger.
    editor->updateControlPointLocation();
    // Kept as a pointer, because its index changes when edges cross.
    ZELControlPoint* dragged = editor->controlPoint(4);
    editor->controlPointBegan(*dragged);
    editor->controlPointMoved(*dragged, {r.minX() - 40, r.minY() - 30});
    EXPECT_EQ(editor->controlPoint(0), dragged);
    // A second move after the flip: the handle must now pull the top left corner, or the rectangle
    // would jump back to its old side.
    editor->controlPointMoved(*dragged, {r.minX() - 50, r.minY() - 35});
    editor->controlPointEnded(*dragged);
    const graphics::Rect flipped = editor->annotRectOnView();
    // The stored rectangle must have positive sides even though the drag went through zero.
    EXPECT_GT(rectOf(existing).width(), 0);
    EXPECT_GT(rectOf(existing).height(), 0);
    EXPECT_NEAR(flipped.minX(), r.minX() - 50, 0.01);
    EXPECT_NEAR(flipped.minY(), r.minY() - 35, 0.01);
    EXPECT_EQ(dragged->center(), (graphics::Point{flipped.minX(), flipped.minY()}));
}

TEST_F(Editor, TheRectangleStaysOnThePageAndIsCutToItWhenLarger) {
    auto editor = existingSquare();
    const graphics::Rect box = page->pageMediabox();
    editor->updateControlPointLocation();
    // Moved past the top-left corner: same size, inside.
    const graphics::Rect r = editor->annotRectOnView();
    editor->dragging(S::Began, {r.midX(), r.midY()}, {0, 0});
    // Far past the top left corner in view coordinates. The square stops at the page's left and
    // upper edge, and since y grows upwards on the page, the upper edge is maxY.
    editor->dragging(S::Changed, {r.midX() - 500, r.midY() - 900}, {-500, -900});
    editor->dragging(S::Ended, {r.midX() - 500, r.midY() - 900}, {-500, -900});
    const graphics::Rect moved = rectOf(existing);
    EXPECT_NEAR(moved.width(), 80, 0.01);
    EXPECT_NEAR(moved.minX(), box.minX(), 0.01);
    EXPECT_NEAR(moved.maxY(), box.maxY(), 0.01);
    // Handle 4 dragged far past the bottom-right: no larger than the page, and on it.
    editor->updateControlPointLocation();
    auto* handle = editor->controlPoint(4);
    // Pulls the bottom right corner far off the page. Here the square can't be shifted back at
    // full size, so it is cut down instead.
    editor->controlPointMoved(*handle, {3000, 3000});
    const graphics::Rect big = rectOf(existing);
    EXPECT_LE(big.width(), box.width() + 0.01);
    EXPECT_LE(big.height(), box.height() + 0.01);
    // The negative inset widens the page box by 0.01 on each side, which leaves room for rounding.
    EXPECT_TRUE(box.inset(-0.01f, -0.01f).contains(big));
}

TEST_F(Editor, ATouchOffEveryPageStartsNothingAndANewPageTakesOverWithItsRotation) {
    // Two page views on the canvas, the second page turned by 90 degrees.
    controller.canvas_ = std::make_shared<ui::View>(graphics::Rect{0, 0, 1000, 2000});
    // Placed 900 down the canvas, so a touch at y 950 falls on this page and one at y 100 on the
    // first.
    LoggingPageView turned(document->loadPage(1), {0, 900});
    controller.canvas_->addSubview(pageView.view_);
    controller.canvas_->addSubview(turned.view_);
    controller.pageViews = {&pageView, &turned};

    auto editor = newSquare();
    EXPECT_EQ(editor->superview(), controller.canvas_.get());
    // A touch beside both pages finds no page view, and the editor must stay without one and not
    // take the nearest.
    EXPECT_FALSE(editor->assignPageViewAtTouchPoint({-50, -50}));
    EXPECT_EQ(editor->pageView(), nullptr);
    drag(*editor, {100, 100}, {150, 150});
    EXPECT_EQ(editor->pageView(), &pageView);
    // The first page isn't turned, so no rotation is written.
    EXPECT_FALSE(editor->annotation()->objectForKey("Rotate"));

    // A touch on the other page commits the square on its page and goes on with a blank one.
    const auto first = editor->annotation();
    first->setIsNew(true);
    ASSERT_TRUE(editor->assignPageViewAtTouchPoint({50, 950}));
    EXPECT_EQ(editor->pageView(), &turned);
    EXPECT_TRUE(onPage(first));
    ASSERT_NE(editor->annotation(), first);
    EXPECT_TRUE(editor->annotation()->isEmpty());
    // Turned pages leave their angle in the new annotation, so it can be drawn upright for the
    // reader of that page.
    const auto rotate = foundation::cast<foundation::Number>(editor->annotation()->objectForKey("Rotate"));
    ASSERT_TRUE(rotate);
    EXPECT_EQ(rotate->intValue(), 90);
    // Only the finished square was recorded; the blank on the second page isn't on the undo stack.
    EXPECT_EQ(controller.undo.undoStack().size(), 1u);
    editor->dismissEditor();
}

TEST_F(Editor, TheCommentThreadOpensAtTheAnnotationAndADeleteThereRemovesIt) {
    auto editor = existingSquare();
    editor->doShowComment();
    EXPECT_EQ(controller.threadOf, existing);
    // The thread opens at the stored rectangle converted to the editor's coordinates and rounded
    // to whole points.
    expectRect(controller.threadRect, editor->convertFromPageRect(rectOf(existing)).integral());
    // The call the comment thread makes when the user deletes there. It has to close the thread,
    // take the annotation off the page and record one undo step, just as deleting in the editor
    // does.
    editor->annotationCommentDidDeleteAnnotation();
    EXPECT_EQ(controller.threadOf, nullptr);
    EXPECT_FALSE(onPage(existing));
    EXPECT_EQ(controller.undo.undoStack().size(), 1u);
}
