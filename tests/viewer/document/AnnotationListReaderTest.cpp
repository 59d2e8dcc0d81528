// The annotation list and the comment thread in the reader: a tapped entry opens its page with
// the annotation's editor; a reply posted and edited in the thread shows in the list without a
// rescan and is there after the document is opened again.
#include <gtest/gtest.h>

#include <cstdlib>

#include "PDFEngines/ZELPDFDocument.h"
#include "PDFEngines/ZELPDFPage.h"
#include "PDFEngines/annotation/ZELPDFAnnotation.h"
#include "editing/ZELAnnotationEditor.h"
#include "platform/foundation/String.h"
#include "tools/annotlist/ZELAnnotationCommentController.h"
#include "tools/annotlist/ZELAnnotationController.h"
#include "viewer/document/ReaderTestSupport.h"
#include "viewer/document/ZELDocumentHostController.h"
#include "viewer/panels/ZELLeftToolBarController.h"
#include "tests/platform/ui/FindController.h"

namespace {

std::string contents(const ZELPDFAnnotation& annotation) {
    const auto text = foundation::cast<foundation::String>(annotation.objectForKey("Contents"));
    return text ? text->value() : std::string();
}

class AnnotationListReader : public readertest::ReaderWindowTest {
protected:
    void SetUp() override {
        unsetenv("LUMORA_CLOUD");
        setUpHomeAndWindow(testsupport::makeTempDirectory("home"));
    }
    void TearDown() override {
        closeReader();
        dismissAlertsAndSettle(0.2);
        closeWindow();
    }
    void open(const std::string& package) {
        host = std::make_shared<ZELDocumentHostController>(package, "Doc");
        root->presentViewController(host, false);
        ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return host->hasPage(); }, 30));
    }
    void closeReader() {
        if (host) host->setDelegate(nullptr), host->done();
        host.reset();
        testsupport::spinMainRunLoopUntil([] { return false; }, 0.3);
    }
    ZELDocumentController& reader() { return *host->reader(); }
    void tapView(ui::View& view) { input->tap(view.convertPointToView({view.bounds().midX(), view.bounds().midY()}, nullptr)); }

    std::shared_ptr<ZELDocumentHostController> host;
};

TEST_F(AnnotationListReader, AnEntryOpensItsEditorAndTheThreadsRepliesFollowAndLast) {
    std::vector<testpdf::Page> pages;
    for (int i = 0; i < 6; ++i) pages.push_back({.content = testpdf::textAt(72, 700, "Page " + std::to_string(i + 1))});
    pages[1].annots.push_back("<< /Type /Annot /Subtype /Circle /Rect [100 100 300 300] /C [1 0 0] >>");
    pages[3].annots.push_back("<< /Type /Annot /Subtype /Square /Rect [100 400 300 600] /C [0 0 1] /T (Ann) /Contents (look here) >>");
    const std::string package = importPDF(testpdf::build(pages), "Notes");
    open(package);

    ZELLeftToolBarController* bar = reader().leftToolbarController();
    ASSERT_TRUE(bar);
    input->tap(bar->grabber()->convertPointToView({7, 30}, nullptr));
    testsupport::spinMainRunLoopUntil([] { return false; }, 0.4);
    ASSERT_TRUE(bar->panelButton(ZELLeftPanelAnnotations) && !bar->panelButton(ZELLeftPanelAnnotations)->isHidden());
    tapView(*bar->panelButton(ZELLeftPanelAnnotations));
    auto* list = dynamic_cast<ZELAnnotationController*>(bar->panel(ZELLeftPanelAnnotations));
    ASSERT_TRUE(list);
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return !list->isLoadingData() && list->data().size() == 2; }, 30));
    const std::string squareID = list->data()[1]->objectAtIndex(0)->objectID();

    // Tap the square's row: page 4 shows with the square's editor.
    ui::TableView* table = list->tableView();
    testsupport::spinMainRunLoopUntil([] { return false; }, 0.2);
    const graphics::Rect row = table->rectForRowAtIndexPath({1, 0});
    table->scrollToRowAtIndexPath({1, 0}, ui::TableViewScrollPosition::Top, false);
    testsupport::spinMainRunLoopUntil([] { return false; }, 0.2);
    input->tap(table->convertPointToView({row.midX(), row.midY()}, nullptr));
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil(
        [&] { return reader().currentPage() == 3 && reader().activeAnnotationEditor(); }, 10));
    ZELAnnotationEditor* editor = reader().activeAnnotationEditor();
    ASSERT_EQ(editor->annotation()->objectID(), squareID);

    // Its thread: the square's own text, then a reply, edited.
    editor->doShowComment();
    testsupport::spinMainRunLoopUntil([] { return false; }, 0.3);
    auto* thread = uitest::findController<ZELAnnotationCommentController>(*window);
    ASSERT_TRUE(thread);
    ASSERT_EQ(thread->comments().size(), 1u);
    thread->noteTextView()->setText("a reply");
    tapView(*thread->postButton());
    ASSERT_EQ(thread->comments().size(), 2u);
    EXPECT_FALSE(list->isQueuedReload());
    EXPECT_FALSE(list->isLoadingData());
    ASSERT_TRUE(list->data()[1]->commentListAtIndex(0));
    EXPECT_NE(list->data()[1]->commentListAtIndex(0)->find("a reply"), std::string::npos);
    const std::string replyID = thread->comments()[1]->objectID();

    thread->commentCellDidTapEditButton(*static_cast<ZELCommentCell*>(thread->tableView()->cellForRowAtIndexPath({0, 1})),
                                        {0, 1});
    thread->noteTextView()->setText("an edited reply");
    tapView(*thread->postButton());
    EXPECT_NE(list->data()[1]->commentListAtIndex(0)->find("an edited reply"), std::string::npos);

    closeReader();
    open(package);
    auto page = reader().document()->loadPage(3);
    std::string stored;
    for (const auto& annotation : page->annotations())
        if (annotation->objectID() == replyID) stored = contents(*annotation);
    EXPECT_EQ(stored, "an edited reply");
}

}  // namespace
