// The annotation list and a comment thread in the desktop window, driven by pushed SDL events:
// a clicked entry opens its page with the annotation's editor; a reply is typed and posted,
// edited, and deleted after the confirmation, and the list follows each change.
#include <gtest/gtest.h>

#include <cstring>

#include "PDFEngines/annotation/ZELPDFAnnotation.h"
#include "editing/ZELAnnotationEditor.h"
#include "platform/ui/MenuController.h"
#include "platform/ui/Window.h"
#include "tests/app/delegate/AppTestSupport.h"
#include "tools/annotlist/ZELAnnotationCommentController.h"
#include "tools/annotlist/ZELAnnotationController.h"
#include "viewer/document/ZELDocumentController.h"
#include "viewer/panels/ZELLeftToolBarController.h"
#include "tests/platform/ui/FindController.h"

namespace {

// Drives the annotation list and a comment thread through real mouse and text events, checking the
// model after each step. The fixture adds helpers to the desktop window harness for clicking a
// view's centre, typing text and reading the list's comment line for the second group. The test is
// one long sequence in which each stage relies on the state left by the one before: the open page,
// its active editor, the thread and the selected row.
class AnnotationListWindow : public apptest::DesktopWindow {
protected:
    // Converting to a null view gives window points, which click() expects. Nothing here checks
    // that the view can be hit, so callers must first let animations finish.
    void clickView(ui::View& view) {
        click(view.convertPointToView({view.bounds().midX(), view.bounds().midY()}, nullptr));
        runFor(0.3);
    }
    // Hides the base class's typeText. The zeroed event and the copy of one byte less than the
    // buffer keep the text terminated; longer text is cut off.
    void typeText(const std::string& text) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        e.text.windowID = SDL_GetWindowID(sdl->sdlWindow());
        std::strncpy(e.text.text, text.c_str(), sizeof(e.text.text) - 1);
        sdltest::push(e);
        runFor(0.2);
    }
    // Needs at least two groups, since at(1) throws otherwise. A missing comment gives an empty
    // string, in which any search for text returns npos.
    std::string commentLine(ZELAnnotationController& list) {
        const auto line = list.data().at(1)->commentListAtIndex(0);
        return line ? *line : std::string();
    }
};

TEST_F(AnnotationListWindow, AClickedEntryOpensItsEditorAndTheThreadPostsEditsAndDeletes) {
    // SetUp clears the long-press tutorial key, so this has to run after it and before the reader
    // opens.
    skipReaderTips();
    std::vector<testpdf::Page> pages;
    for (int i = 0; i < 5; ++i) pages.push_back({.content = testpdf::textAt(72, 700, "Page " + std::to_string(i + 1))});
    pages[0].annots.push_back("<< /Type /Annot /Subtype /Circle /Rect [100 100 300 300] /C [1 0 0] >>");
    // This page has index 2 and is the second one with an annotation, so its list group is 1.
    // "look" becomes the thread's first comment.
    pages[2].annots.push_back("<< /Type /Annot /Subtype /Square /Rect [100 400 300 600] /C [0 0 1] /T (Ann) /Contents (look) >>");
    ASSERT_TRUE(testpdf::write(bundle + "/PDFs/Notes.pdf", testpdf::build(pages)));
    // An ASSERT inside a helper returns only from that helper; this wrapper stops the test as
    // well.
    ASSERT_NO_FATAL_FAILURE(launchInWindow(1));
    ZELDocumentController* reader = openFromHome();
    ASSERT_TRUE(reader);

    ZELLeftToolBarController* bar = reader->leftToolbarController();
    ASSERT_TRUE(bar);
    clickView(*bar->grabber());
    ASSERT_TRUE(turnUntil([&] { return bar->isShow(); }));
    runFor(0.4);
    clickView(*bar->panelButton(ZELLeftPanelAnnotations));
    auto* list = dynamic_cast<ZELAnnotationController*>(bar->panel(ZELLeftPanelAnnotations));
    ASSERT_TRUE(list);
    ASSERT_TRUE(turnUntil([&] { return !list->isLoadingData() && list->data().size() == 2; }));
    const std::string squareID = list->data()[1]->objectAtIndex(0)->objectID();

    ui::TableView* table = list->tableView();
    const graphics::Rect row = table->rectForRowAtIndexPath({1, 0});
    click(table->convertPointToView({row.midX(), row.midY()}, nullptr));
    // Pages count from zero: the square sits on the third page, so 2 is expected.
    ASSERT_TRUE(turnUntil([&] { return reader->currentPage() == 2 && reader->activeAnnotationEditor(); }));
    ASSERT_EQ(reader->activeAnnotationEditor()->annotation()->objectID(), squareID);

    reader->activeAnnotationEditor()->doShowComment();
    runFor(0.4);
    auto* thread = uitest::findController<ZELAnnotationCommentController>(*ui::Application::sharedApplication().keyWindow());
    ASSERT_TRUE(thread);
    ASSERT_EQ(thread->comments().size(), 1u);

    // Post a reply.
    clickView(*thread->noteTextView());
    typeText("typed reply");
    clickView(*thread->postButton());
    ASSERT_EQ(thread->comments().size(), 2u);
    EXPECT_NE(commentLine(*list).find("typed reply"), std::string::npos);
    // The list must already hold the reply without starting a reload.
    EXPECT_FALSE(list->isLoadingData());

    // Edit it: select the row, Edit, type, Post.
    thread->tableView()->layoutIfNeeded();
    // Row 0 is the original "look" and row 1 the posted reply.
    const graphics::Rect second = thread->tableView()->rectForRowAtIndexPath({0, 1});
    click(thread->tableView()->convertPointToView({second.origin.x + 20, second.midY()}, nullptr));
    runFor(0.3);
    auto* cell = dynamic_cast<ZELCommentCell*>(thread->tableView()->cellForRowAtIndexPath({0, 1}));
    ASSERT_TRUE(cell && cell->isEditingMode());
    clickView(cell->editButton());
    EXPECT_EQ(thread->editingIndex(), 1);
    // Editing starts from the existing text, so typing " again" after "typed reply" must give
    // "typed reply again".
    typeText(" again");
    clickView(*thread->postButton());
    const std::string* edited = foundation::textOf(thread->comments()[1]->objectForKey("Contents"));
    ASSERT_TRUE(edited);
    EXPECT_EQ(*edited, "typed reply again");
    EXPECT_NE(commentLine(*list).find("typed reply again"), std::string::npos);

    // Delete it after the confirmation; the edited row is still the selected one.
    cell = dynamic_cast<ZELCommentCell*>(thread->tableView()->cellForRowAtIndexPath({0, 1}));
    ASSERT_TRUE(cell && cell->isEditingMode());
    clickView(cell->deleteButton());
    ASSERT_TRUE(thread->deleteSheet() && thread->deleteSheet()->isVisible());
    clickView(*thread->deleteSheet()->buttonAtIndex(thread->deleteSheet()->destructiveButtonIndex()));
    EXPECT_EQ(thread->comments().size(), 1u);
    EXPECT_EQ(commentLine(*list).find("typed reply"), std::string::npos);

    // A click outside closes the thread; the editor ends with its menu before the window goes.
    click({5, 1015});
    runFor(0.3);
    // Searches afresh instead of using `thread`, which may dangle once the thread has closed.
    EXPECT_FALSE(uitest::findController<ZELAnnotationCommentController>(*ui::Application::sharedApplication().keyWindow()));
    reader->activeAnnotationEditorDoDone();
    ui::MenuController::sharedMenuController().setMenuVisible(false, false);
    runFor(0.3);
}

}  // namespace
