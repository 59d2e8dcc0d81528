// The comment thread: posting the first comment as the annotation's own text, replies, editing
// a reply (stored at once), deleting with the confirmation, and the text box and note rules.
#include <gtest/gtest.h>

#include "PDFEngines/ZELPDFPage.h"
#include "PDFEngines/annotation/ZELPDFAnnotation.h"
#include "app/util/Util.h"
#include "platform/foundation/String.h"
#include "tools/annotlist/AnnotListTestSupport.h"
#include "tools/annotlist/ZELAnnotationCommentController.h"

namespace {

std::string text(const ZELPDFAnnotation& annotation, const char* key) {
    const auto value = foundation::cast<foundation::String>(annotation.objectForKey(key));
    return value ? value->value() : std::string();
}

class DeleteRecorder : public ZELAnnotationCommentControllerDelegate {
public:
    void annotationCommentDidDeleteAnnotation(const std::shared_ptr<ZELPDFAnnotation>& annotation) override {
        deleted.push_back(annotation);
        if (onDelete) onDelete();
    }
    std::vector<std::shared_ptr<ZELPDFAnnotation>> deleted;
    std::function<void()> onDelete;
};

class CommentThread : public annotlisttest::PanelFixture {
protected:
    void SetUp() override {
        annotlisttest::PanelFixture::SetUp();
        annotlisttest::Layout layout;
        layout.pages.resize(1);
        auto& annots = layout.pages[0].annots;
        annots.push_back("<< /Type /Annot /Subtype /Square /Rect [10 10 60 60] >>");
        annots.push_back("<< /Type /Annot /Subtype /FreeText /Rect [100 100 200 150] /Contents (box) /DA (/Helv 12 Tf 0 g) >>");
        annots.push_back("<< /Type /Annot /Subtype /Text /Rect [300 300 320 320] /T (Ann) /Contents (lonely) >>");
        annots.push_back("<< /Type /Annot /Subtype /Text /Rect [400 400 420 420] /T (Ann) /Contents (asked)"
                         " /CreationDate (D:20240101120000Z) >>");
        annots.push_back("<< /Type /Annot /Subtype /Text /Rect [0 0 0 0] /T (Bob) /Contents (answered) /IRT " + layout.ref(0, 3) +
                         " /CreationDate (D:20240102120000Z) >>");
        open(testpdf::build(layout.pages));
        page = document->loadPage(0);
        for (const auto& annotation : page->graphicAnnotations()) byText[text(*annotation, "Contents")] = annotation;
        square = page->graphicAnnotations().front();
    }
    std::shared_ptr<ZELAnnotationCommentController> thread(const std::shared_ptr<ZELPDFAnnotation>& annotation) {
        auto made = std::make_shared<ZELAnnotationCommentController>(page, annotation);
        made->setDelegate(&recorder);
        made->setDisplayTimeZone("UTC");
        window->addSubview(made->view()->shared_from_this());
        made->tableView()->layoutIfNeeded();
        return made;
    }
    void type(ZELAnnotationCommentController& t, const std::string& words) {
        t.noteTextView()->setText(words);
        t.doPost();
    }
    // The page's annotations as the store now holds them.
    std::vector<std::shared_ptr<ZELPDFAnnotation>> stored() { return document->loadPage(0)->annotations(); }
    std::shared_ptr<ZELPDFAnnotation> storedWithID(const std::string& id) {
        for (const auto& annotation : stored())
            if (annotation->objectID() == id) return annotation;
        return nullptr;
    }

    std::shared_ptr<ZELPDFPage> page;
    std::map<std::string, std::shared_ptr<ZELPDFAnnotation>> byText;
    std::shared_ptr<ZELPDFAnnotation> square;
    DeleteRecorder recorder;
};

TEST_F(CommentThread, FirstPostIsTheAnnotationsOwnTextTheNextAReply) {
    documenttest::PostCounter adds(ZELPDFPage::kAddAnnotationNotification, document.get());
    std::string dateWhenPosted;
    auto token = foundation::NotificationCenter::defaultCenter().addObserverForName(
        ZELPDFPage::kAddAnnotationNotification, document.get(),
        [&](const foundation::Notification&) { dateWhenPosted = text(*square, "CreationDate"); });
    auto t = thread(square);
    EXPECT_TRUE(t->comments().empty());
    type(*t, "  first words \n");
    ASSERT_EQ(t->comments().size(), 1u);
    EXPECT_EQ(t->comments()[0], square);
    EXPECT_EQ(text(*square, "Contents"), "first words");
    EXPECT_EQ(text(*square, "T"), Util::getAuthor());
    EXPECT_FALSE(dateWhenPosted.empty());  // dated before the list hears of it
    EXPECT_EQ(text(*storedWithID(square->objectID()), "Contents"), "first words");  // stored at once

    type(*t, "second");
    ASSERT_EQ(t->comments().size(), 2u);
    const auto reply = t->comments()[1];
    EXPECT_EQ(reply->subtype(), "Text");
    EXPECT_EQ(storedWithID(reply->objectID()) != nullptr, true);
    EXPECT_EQ(adds.count, 2);
    EXPECT_EQ(t->tableView()->numberOfRowsInSection(0), 2);
    EXPECT_TRUE(t->noteTextView()->text().empty());

    // White space alone changes nothing.
    type(*t, " \n\t");
    EXPECT_EQ(t->comments().size(), 2u);
    EXPECT_EQ(adds.count, 2);
}

TEST_F(CommentThread, AnEditedReplyIsStoredAtOnceAndSurvivesReopening) {
    auto asked = byText.at("asked");
    auto t = thread(asked);
    ASSERT_EQ(t->comments().size(), 2u);
    EXPECT_EQ(t->commentOfAnnotationAtIndex(1), "answered");
    EXPECT_EQ(t->dateOfCommentAtIndex(0).find("Jan 1, 2024"), 0u);
    EXPECT_FALSE(t->dateOfCommentAtIndex(0).find("12:00") == std::string::npos);
    auto* cell = dynamic_cast<ZELCommentCell*>(t->tableView()->cellForRowAtIndexPath({0, 1}));
    ASSERT_TRUE(cell);
    t->tableView()->selectRowAtIndexPath(ui::IndexPath{0, 1}, false, ui::TableViewScrollPosition::None);
    t->didSelectRowAtIndexPath(*t->tableView(), {0, 1});
    EXPECT_TRUE(cell->isEditingMode());
    t->commentCellDidTapEditButton(*cell, {0, 1});
    EXPECT_EQ(t->editingIndex(), 1);
    EXPECT_EQ(t->noteTextView()->text(), "answered");
    type(*t, "answered again");
    EXPECT_EQ(t->editingIndex(), -1);
    EXPECT_EQ(t->comments().size(), 2u);
    const std::string id = t->comments()[1]->objectID();
    t.reset();
    page.reset();
    byText.clear();
    square.reset();

    document.reset();
    document = package->open();
    ASSERT_TRUE(document);
    EXPECT_EQ(text(*storedWithID(id), "Contents"), "answered again");
}

TEST_F(CommentThread, DeletingAsksFirstAndFollowsTheNoteRules) {
    // A reply: removed from the page after "Delete"; "Cancel" changes nothing.
    auto asked = byText.at("asked");
    auto t = thread(asked);
    auto* cell = dynamic_cast<ZELCommentCell*>(t->tableView()->cellForRowAtIndexPath({0, 1}));
    ASSERT_TRUE(cell);
    t->commentCellDidTapDeleteButton(*cell, {0, 1});
    ASSERT_TRUE(t->deleteSheet());
    EXPECT_EQ(t->deleteSheet()->title(), "Do you want to delete this comment?");
    t->actionSheetClickedButtonAtIndex(*t->deleteSheet(), 1);
    EXPECT_EQ(t->comments().size(), 2u);
    const std::string replyID = t->comments()[1]->objectID();
    documenttest::PostCounter deletes(ZELPDFPage::kDeleteAnnotationNotification, document.get());
    t->actionSheetClickedButtonAtIndex(*t->deleteSheet(), t->deleteSheet()->destructiveButtonIndex());
    EXPECT_EQ(t->comments().size(), 1u);
    EXPECT_FALSE(storedWithID(replyID));
    EXPECT_EQ(deletes.count, 2);  // the page's, then the thread's

    // The note's own text with no reply left: the note goes through the delegate, which may
    // drop the thread while its handler still runs.
    std::weak_ptr<ZELAnnotationCommentController> weak = t;
    recorder.onDelete = [&] { t.reset(); };
    auto* keep = t.get();
    cell = dynamic_cast<ZELCommentCell*>(t->tableView()->cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(cell);
    keep->commentCellDidTapDeleteButton(*cell, {0, 0});
    keep->actionSheetClickedButtonAtIndex(*keep->deleteSheet(), keep->deleteSheet()->destructiveButtonIndex());
    ASSERT_EQ(recorder.deleted.size(), 1u);
    EXPECT_EQ(recorder.deleted[0], asked);
    EXPECT_TRUE(weak.expired());
    recorder.onDelete = nullptr;

    // A square keeps itself and loses its text.
    square->setObject(foundation::str("words"), "Contents");
    auto s = thread(square);
    ASSERT_EQ(s->comments().size(), 1u);
    auto* squareCell = dynamic_cast<ZELCommentCell*>(s->tableView()->cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(squareCell);
    s->commentCellDidTapDeleteButton(*squareCell, {0, 0});
    s->actionSheetClickedButtonAtIndex(*s->deleteSheet(), s->deleteSheet()->destructiveButtonIndex());
    EXPECT_EQ(recorder.deleted.size(), 1u);
    EXPECT_FALSE(square->objectForKey("Contents"));
    EXPECT_TRUE(storedWithID(square->objectID()));
}

TEST_F(CommentThread, ATextBoxNeverShowsItsOwnTextAndItsFirstPostIsAReply) {
    auto box = byText.at("box");
    auto t = thread(box);
    EXPECT_TRUE(t->comments().empty());
    type(*t, "about the box");
    ASSERT_EQ(t->comments().size(), 1u);
    EXPECT_NE(t->comments()[0], box);
    EXPECT_EQ(text(*box, "Contents"), "box");
    EXPECT_EQ(page->loadCommentForAnnotation(box).size(), 1u);
}

}  // namespace
