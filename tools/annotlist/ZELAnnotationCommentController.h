#pragma once
// The comment thread of one annotation: its own text (unless it is a text box) and its
// replies, separate notes on the same page whose "IRT" names it (or a reply to it), with a
// field to post a new comment or change one, and Delete after a confirmation. Every change is
// stored at once through the page and announced with the document's "ADD_ANNOTATION" or
// "DELETE_ANNOTATION". Comment texts are plain text. Main thread only.
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Notification.h"
#include "platform/foundation/NotificationToken.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextView.h"
#include "viewer/base/ZELBaseViewController.h"

class ZELPDFAnnotation;
class ZELPDFPage;
class ZELCommentCell;

class ZELAnnotationCommentControllerDelegate {
public:
    virtual ~ZELAnnotationCommentControllerDelegate() = default;
    // The only comment of a note was deleted: the note itself goes.
    virtual void annotationCommentDidDeleteAnnotation(const std::shared_ptr<ZELPDFAnnotation>& annotation) = 0;
    // The thread stored a change of the annotation's own comment.
    virtual void annotationCommentDidStoreAnnotation(const std::shared_ptr<ZELPDFAnnotation>& /*annotation*/) {}
};

class ZELCommentCellDelegate {
public:
    virtual ~ZELCommentCellDelegate() = default;
    virtual void commentCellDidTapEditButton(ZELCommentCell& cell, ui::IndexPath indexPath) = 0;
    virtual void commentCellDidTapDeleteButton(ZELCommentCell& cell, ui::IndexPath indexPath) = 0;
};

// A row: author, text and date; Edit and Delete while the row is selected.
class ZELCommentCell : public ui::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "cell";
    ZELCommentCell();

    ui::Label& authorLabel() const { return *authorLabel_; }
    ui::Label& descriptionLabel() const { return *descriptionLabel_; }
    ui::Label& dateLabel() const { return *dateLabel_; }
    ui::View& editingView() const { return *editingView_; }
    ui::Button& editButton() const { return *editButton_; }
    ui::Button& deleteButton() const { return *deleteButton_; }
    bool isEditingMode() const { return editingMode_; }
    void setEditingMode(bool editing);
    void setDelegate(ZELCommentCellDelegate* delegate) { delegate_ = delegate; }
    std::optional<ui::IndexPath> indexPathInTableView() const;

    void layoutSubviews() override;

private:
    std::shared_ptr<ui::Label> authorLabel_, descriptionLabel_, dateLabel_;
    std::shared_ptr<ui::View> editingView_;
    std::shared_ptr<ui::Button> editButton_, deleteButton_;
    bool editingMode_ = false;
    ZELCommentCellDelegate* delegate_ = nullptr;  // not owned
};

class ZELAnnotationCommentController : public ZELBaseViewController,
                                       public ui::TableViewDataSource,
                                       public ui::TableViewDelegate,
                                       public ui::ActionSheetDelegate,
                                       public ZELCommentCellDelegate {
public:
    // The page is not owned; the thread does nothing once it is gone.
    ZELAnnotationCommentController(const std::shared_ptr<ZELPDFPage>& page, std::shared_ptr<ZELPDFAnnotation> annotation);
    ~ZELAnnotationCommentController() override;

    void setDelegate(ZELAnnotationCommentControllerDelegate* delegate) { delegate_ = delegate; }
    ZELAnnotationCommentControllerDelegate* delegate() const { return delegate_; }
    const std::shared_ptr<ZELPDFAnnotation>& annotation() const { return annotation_; }
    void setAnnotation(std::shared_ptr<ZELPDFAnnotation> annotation) { annotation_ = std::move(annotation); }
    const std::shared_ptr<ui::PopoverController>& popoverController() const { return popoverController_; }
    void setPopoverController(std::shared_ptr<ui::PopoverController> popover) { popoverController_ = std::move(popover); }

    void loadView() override;
    void doPost();
    void doCancel();
    void doDone();
    void scrollTableViewToBottom();

    std::string commentOfAnnotationAtIndex(int row) const;
    std::string authorOfComment(int row) const;
    // The creation date with its time; "" without one.
    std::string dateOfCommentAtIndex(int row) const;
    // The time zone dates are shown in; empty for the local one.
    void setDisplayTimeZone(std::string zone) { displayTimeZone_ = std::move(zone); }

    const std::vector<std::shared_ptr<ZELPDFAnnotation>>& comments() const { return commentArr_; }
    int editingIndex() const { return editingIndex_; }
    ui::TableView* tableView() const { return tableview_.get(); }
    ui::TextView* noteTextView() const { return noteTV_.get(); }
    ui::Button* postButton() const { return postButton_.get(); }
    ui::Button* cancelButton() const { return cancelButton_.get(); }
    ui::ActionSheet* deleteSheet() const { return deleteSheet_.get(); }

    // ui::TableViewDataSource, ui::TableViewDelegate
    int numberOfRowsInSection(ui::TableView&, int) override { return static_cast<int>(commentArr_.size()); }
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& table, ui::IndexPath indexPath) override;
    bool canEditRowAtIndexPath(ui::TableView&, ui::IndexPath) override { return false; }
    std::optional<float> heightForRowAtIndexPath(ui::TableView&, ui::IndexPath indexPath) override;
    std::optional<ui::IndexPath> willSelectRowAtIndexPath(ui::TableView& table, ui::IndexPath indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView& table, ui::IndexPath indexPath) override;
    void didDeselectRowAtIndexPath(ui::TableView& table, ui::IndexPath indexPath) override;
    // ui::ActionSheetDelegate
    void actionSheetClickedButtonAtIndex(ui::ActionSheet& sheet, int buttonIndex) override;
    // ZELCommentCellDelegate
    void commentCellDidTapEditButton(ZELCommentCell& cell, ui::IndexPath indexPath) override;
    void commentCellDidTapDeleteButton(ZELCommentCell& cell, ui::IndexPath indexPath) override;

private:
    void post(const char* name);
    void deselectSelectedRow(bool animated);
    void dropDeleteSheet();
    void keyboardWillShow(const foundation::Notification& note);
    void keyboardWillHide(const foundation::Notification& note);

    std::weak_ptr<ZELPDFPage> page_;
    std::shared_ptr<ZELPDFAnnotation> annotation_;
    std::vector<std::shared_ptr<ZELPDFAnnotation>> commentArr_;
    ZELAnnotationCommentControllerDelegate* delegate_ = nullptr;  // not owned
    std::shared_ptr<ui::TableView> tableview_;
    std::shared_ptr<ui::TextView> noteTV_;
    std::shared_ptr<ui::Button> postButton_, cancelButton_;
    std::shared_ptr<ui::ActionSheet> deleteSheet_;
    int editingIndex_ = -1;
    graphics::Rect originalViewFrame_;
    std::shared_ptr<ui::PopoverController> popoverController_;
    std::string displayTimeZone_;
    std::vector<foundation::NotificationToken> observations_;
};
