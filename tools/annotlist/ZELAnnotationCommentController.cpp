#include "tools/annotlist/ZELAnnotationCommentController.h"

#include <algorithm>

#include "PDFEngines/ZELPDFDocument.h"
#include "PDFEngines/ZELPDFPage.h"
#include "PDFEngines/annotation/ZELPDFAnnotation.h"
#include "app/services/ZELAnalyticsClient.h"
#include "app/util/Util.h"
#include "editing/builder/ZELAnnotationBuilder.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RelativeDateFormatter.h"
#include "platform/foundation/String.h"
#include "platform/foundation/Values.h"
#include "platform/graphics/Font.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/NavigationItem.h"
#include "tools/annotlist/ZELAnnotationListModel.h"

namespace {

std::string stringEntry(const ZELPDFAnnotation& annotation, std::string_view key) {
    const auto text = foundation::cast<foundation::String>(annotation.objectForKey(key));
    return text ? text->value() : std::string();
}

bool isPad() { return ui::Device::currentDevice().userInterfaceIdiom() == ui::UserInterfaceIdiom::Pad; }

std::shared_ptr<ui::Button> makeButton(const std::string& title, graphics::Color titleColor, graphics::Color background,
                                       graphics::Color border) {
    auto button = ui::Button::buttonWithType(ui::ButtonType::Custom);
    button->setTitle(foundation::localizedString(title), ui::ControlStateNormal);
    button->setTitleColor(titleColor, ui::ControlStateNormal);
    button->titleLabel().setFont(graphics::Font::boldSystemFont(14));
    button->setBackgroundColor(background);
    button->layer().setBorderColor(border);
    button->layer().setBorderWidth(1);
    button->layer().setCornerRadius(4);
    return button;
}

}  // namespace

// --- the cell ---

ZELCommentCell::ZELCommentCell() : ui::TableViewCell(ui::TableViewCellStyle::Subtitle, kReuseIdentifier) {
    setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    auto label = [this](graphics::Font font, graphics::Color color) {
        auto made = std::make_shared<ui::Label>();
        made->setFont(std::move(font));
        made->setTextColor(color);
        made->setBackgroundColor(graphics::Color::clear());
        contentView().addSubview(made);
        return made;
    };
    authorLabel_ = label(graphics::Font::boldSystemFont(14), graphics::Color::gray(0.45f));
    descriptionLabel_ = label(graphics::Font::systemFont(14), graphics::Color::gray(0.25f));
    descriptionLabel_->setNumberOfLines(0);
    dateLabel_ = label(graphics::Font::systemFont(13), graphics::Color::gray(2 / 3.0f));

    editingView_ = std::make_shared<ui::View>();
    editingView_->setHidden(true);
    const graphics::Color grey193 = graphics::Color::gray(193 / 255.0f);
    editButton_ = makeButton("Edit", graphics::Color::black(), graphics::Color::rgb(228 / 255.0f, 228 / 255.0f, 227 / 255.0f), grey193);
    editButton_->setFrame(graphics::Rect(0, 0, 60, 30));
    editButton_->addHandler(
        [this](ui::Control&) {
            if (auto path = indexPathInTableView(); path && delegate_) delegate_->commentCellDidTapEditButton(*this, *path);
        },
        ui::ControlEventTouchUpInside);
    deleteButton_ = makeButton("Delete", graphics::Color::black(), graphics::Color::rgb(1, 0, 0), grey193);
    deleteButton_->setFrame(graphics::Rect(65, 0, 60, 30));
    deleteButton_->addHandler(
        [this](ui::Control&) {
            if (auto path = indexPathInTableView(); path && delegate_) delegate_->commentCellDidTapDeleteButton(*this, *path);
        },
        ui::ControlEventTouchUpInside);
    editingView_->addSubview(editButton_);
    editingView_->addSubview(deleteButton_);
    contentView().addSubview(editingView_);
}

void ZELCommentCell::setEditingMode(bool editing) {
    if (editing == editingMode_) return;
    editingMode_ = editing;
    editingView_->setHidden(!editing);
}

std::optional<ui::IndexPath> ZELCommentCell::indexPathInTableView() const {
    for (ui::View* view = superview(); view; view = view->superview())
        if (auto* table = dynamic_cast<ui::TableView*>(view)) return table->indexPathForCell(this);
    return std::nullopt;
}

void ZELCommentCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    const graphics::Rect r = contentView().bounds().inset(5, 5);
    authorLabel_->setFrame(graphics::Rect(r.origin.x, r.origin.y, r.size.width, 15));
    dateLabel_->setFrame(graphics::Rect(r.origin.x, r.maxY() - 15, r.size.width, 15));
    descriptionLabel_->setFrame(graphics::Rect(r.origin.x, r.origin.y + 18, r.size.width, std::max(0.0f, r.size.height - 36)));
    editingView_->setFrame(graphics::Rect(r.maxX() - 125, 10, 125, 30));
}

// --- the thread ---

ZELAnnotationCommentController::ZELAnnotationCommentController(const std::shared_ptr<ZELPDFPage>& page,
                                                               std::shared_ptr<ZELPDFAnnotation> annotation)
    : page_(page), annotation_(std::move(annotation)) {
    setTitle(foundation::localizedString("Comments"));
    if (page && annotation_) commentArr_ = page->loadCommentForAnnotation(annotation_);
    if (annotation_ && !(annotation_->subtype() == "FreeText") && !stringEntry(*annotation_, "Contents").empty())
        commentArr_.insert(commentArr_.begin(), annotation_);
}

ZELAnnotationCommentController::~ZELAnnotationCommentController() {
    observations_.clear();
    delegate_ = nullptr;
    dropDeleteSheet();
    if (tableview_) tableview_->setDataSource(nullptr), tableview_->setDelegate(nullptr);
}

void ZELAnnotationCommentController::loadView() {
    const float W = 320, H = 398;
    setContentSizeForViewInPopover({W, H});
    auto root = std::make_shared<ui::View>(graphics::Rect(0, 0, W, H));
    root->setAutoresizesSubviews(true);
    root->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight |
                              ui::ViewAutoresizingFlexibleTopMargin | ui::ViewAutoresizingFlexibleBottomMargin);
    root->setBackgroundColor(graphics::Color::black().withAlpha(0.2f));

    tableview_ = std::make_shared<ui::TableView>(graphics::Rect(0, 0, W, H - 100));
    tableview_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight |
                                    ui::ViewAutoresizingFlexibleTopMargin);
    tableview_->setDataSource(this);
    tableview_->setDelegate(this);
    root->addSubview(tableview_);

    auto panel = std::make_shared<ui::View>(graphics::Rect(0, H - 100, W, 100));
    panel->setBackgroundColor(graphics::Color::gray(239 / 255.0f));
    panel->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleTopMargin);
    noteTV_ = std::make_shared<ui::TextView>(graphics::Rect(5, 5, W - 10, 50));
    noteTV_->setFont(graphics::Font::systemFont(15));
    noteTV_->layer().setBorderWidth(1);
    noteTV_->layer().setBorderColor(graphics::Color::rgb(184 / 255.0f, 185 / 255.0f, 188 / 255.0f));
    noteTV_->setContentInset({5, 0, 5, 0});
    noteTV_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleLeftMargin);
    panel->addSubview(noteTV_);
    postButton_ = makeButton("Post", graphics::Color::white(), graphics::Color::rgb(55 / 255.0f, 61 / 255.0f, 71 / 255.0f),
                             graphics::Color::black());
    postButton_->setFrame(graphics::Rect(W - 65, 65, 60, 30));
    postButton_->setAutoresizingMask(ui::ViewAutoresizingFlexibleLeftMargin);
    postButton_->addHandler([this](ui::Control&) { doPost(); }, ui::ControlEventTouchUpInside);
    panel->addSubview(postButton_);
    cancelButton_ = makeButton("Cancel", graphics::Color::gray(83 / 255.0f),
                               graphics::Color::rgb(228 / 255.0f, 228 / 255.0f, 227 / 255.0f), graphics::Color::gray(193 / 255.0f));
    cancelButton_->setFrame(graphics::Rect(W - 130, 65, 60, 30));
    cancelButton_->setAutoresizingMask(ui::ViewAutoresizingFlexibleLeftMargin);
    cancelButton_->addHandler([this](ui::Control&) { doCancel(); }, ui::ControlEventTouchUpInside);
    panel->addSubview(cancelButton_);
    root->addSubview(panel);
    setView(root);

    editingIndex_ = -1;
    auto done = std::make_shared<ui::BarButtonItem>(foundation::localizedString("Done"), ui::BarButtonItemStyle::Bordered);
    done->setHandler([this](ui::BarButtonItem&) { doDone(); });
    navigationItem().setLeftBarButtonItem(done);

    auto& center = foundation::NotificationCenter::defaultCenter();
    observations_.clear();
    observations_.push_back(center.addObserverForName(ui::KeyboardWillShowNotification, nullptr,
                                                      [this](const foundation::Notification& note) { keyboardWillShow(note); }));
    observations_.push_back(center.addObserverForName(ui::KeyboardWillHideNotification, nullptr,
                                                      [this](const foundation::Notification& note) { keyboardWillHide(note); }));
}

void ZELAnnotationCommentController::keyboardWillShow(const foundation::Notification& note) {
    if (isPad() || !isViewLoaded() || !view()->window()) return;
    const graphics::Rect keyboard = ui::Keyboard::rectFromUserInfo(note.userInfo().get(), ui::KeyboardFrameEndUserInfoKey);
    const graphics::Rect covered = view()->convertRectFromView(keyboard, nullptr).intersection(view()->bounds());
    originalViewFrame_ = view()->frame();
    graphics::Rect frame = originalViewFrame_;
    frame.size.height -= covered.isNull() ? 0 : covered.size.height;
    ui::View::animate(ui::Keyboard::durationFromUserInfo(note.userInfo().get()), [this, frame] { view()->setFrame(frame); });
    scrollTableViewToBottom();
}

void ZELAnnotationCommentController::keyboardWillHide(const foundation::Notification& note) {
    if (isPad() || !isViewLoaded() || originalViewFrame_.isEmpty()) return;
    const graphics::Rect frame = originalViewFrame_;
    ui::View::animate(ui::Keyboard::durationFromUserInfo(note.userInfo().get()), [this, frame] { view()->setFrame(frame); });
    scrollTableViewToBottom();
}

// --- rows ---

std::string ZELAnnotationCommentController::commentOfAnnotationAtIndex(int row) const {
    return row >= 0 && row < int(commentArr_.size()) ? stringEntry(*commentArr_[std::size_t(row)], "Contents") : std::string();
}

std::string ZELAnnotationCommentController::authorOfComment(int row) const {
    return row >= 0 && row < int(commentArr_.size()) ? stringEntry(*commentArr_[std::size_t(row)], "T") : std::string();
}

std::string ZELAnnotationCommentController::dateOfCommentAtIndex(int row) const {
    if (row < 0 || row >= int(commentArr_.size())) return {};
    const auto date = Util::dateFromPDFString(stringEntry(*commentArr_[std::size_t(row)], "CreationDate"));
    return date ? foundation::displayDateTimeString(*date, displayTimeZone_) : std::string();
}

std::shared_ptr<ui::TableViewCell> ZELAnnotationCommentController::cellForRowAtIndexPath(ui::TableView& table,
                                                                                        ui::IndexPath path) {
    auto cell = std::dynamic_pointer_cast<ZELCommentCell>(table.dequeueReusableCellWithIdentifier(ZELCommentCell::kReuseIdentifier));
    if (!cell) cell = std::make_shared<ZELCommentCell>();
    cell->setDelegate(this);
    cell->descriptionLabel().setText(ZELAnnotationListDisplayText(commentOfAnnotationAtIndex(path.row)));
    cell->descriptionLabel().setFont(path.row == 0 ? graphics::Font::boldSystemFont(14) : graphics::Font::systemFont(14));
    cell->authorLabel().setText(ZELAnnotationListDisplayText(authorOfComment(path.row)));
    cell->dateLabel().setText(dateOfCommentAtIndex(path.row));
    cell->editButton().setTag(path.row);
    cell->deleteButton().setTag(path.row);
    const auto selected = table.indexPathForSelectedRow();
    cell->setEditingMode(selected && *selected == path);
    cell->setNeedsLayout();
    return cell;
}

std::optional<float> ZELAnnotationCommentController::heightForRowAtIndexPath(ui::TableView& table, ui::IndexPath path) {
    const std::string text = ZELAnnotationListDisplayText(commentOfAnnotationAtIndex(path.row));
    if (text.empty()) return 46.0f;
    return graphics::Font::systemFont(14).sizeOfString(text, table.bounds().size.width).height + 46;
}

std::optional<ui::IndexPath> ZELAnnotationCommentController::willSelectRowAtIndexPath(ui::TableView& table,
                                                                                      ui::IndexPath path) {
    // A tap on the selected row takes it out of editing.
    if (const auto selected = table.indexPathForSelectedRow(); selected && *selected == path) {
        table.deselectRowAtIndexPath(path, true);
        didDeselectRowAtIndexPath(table, path);
        return std::nullopt;
    }
    return path;
}

void ZELAnnotationCommentController::didSelectRowAtIndexPath(ui::TableView& table, ui::IndexPath path) {
    for (ui::TableViewCell* cell : table.visibleCells())
        if (auto* comment = dynamic_cast<ZELCommentCell*>(cell)) comment->setEditingMode(table.indexPathForCell(cell) == path);
}

void ZELAnnotationCommentController::didDeselectRowAtIndexPath(ui::TableView& table, ui::IndexPath path) {
    if (auto* cell = dynamic_cast<ZELCommentCell*>(table.cellForRowAtIndexPath(path))) cell->setEditingMode(false);
}

void ZELAnnotationCommentController::deselectSelectedRow(bool animated) {
    if (!tableview_) return;
    if (const auto selected = tableview_->indexPathForSelectedRow()) {
        tableview_->deselectRowAtIndexPath(*selected, animated);
        didDeselectRowAtIndexPath(*tableview_, *selected);
    }
}

void ZELAnnotationCommentController::scrollTableViewToBottom() {
    if (!tableview_ || commentArr_.empty()) return;
    tableview_->scrollToRowAtIndexPath({0, int(commentArr_.size()) - 1}, ui::TableViewScrollPosition::Bottom, true);
}

// --- actions ---

void ZELAnnotationCommentController::post(const char* name) {
    const auto page = page_.lock();
    const auto document = page ? page->document() : nullptr;
    if (!document) return;
    foundation::NotificationCenter::defaultCenter().postNotificationName(
        name, document.get(), foundation::Dictionary::make({{"page", foundation::integer(page->pageNumber())}}));
}

void ZELAnnotationCommentController::doPost() {
    ZELAnalyticsClient::logEvent("AccessMakeIRTComment");
    auto keep = shared_from_this();
    const auto page = page_.lock();
    const std::string text = noteTV_ ? Util::trimString(noteTV_->text()) : std::string();
    if (!text.empty() && page && annotation_) {
        if (noteTV_) noteTV_->resignFirstResponder();
        const auto now = foundation::str(Util::PDFDateStringFromDate(*foundation::Date::now()));
        if (editingIndex_ < 0) {
            if (!commentArr_.empty() || (annotation_->subtype() == "FreeText")) {
                auto reply = ZELAnnotationBuilder::noteAnnotationWithRect(graphics::Rect::zero(), text, annotation_->annotRef());
                page->addAnnotation(reply);  // stores it and posts "ADD_ANNOTATION"
                commentArr_.push_back(reply);
            } else {
                // The first comment of an annotation is its own text, stored at once.
                annotation_->setObject(foundation::str(text), "Contents");
                annotation_->setObject(now, "CreationDate");
                annotation_->setObject(now, "M");
                if (stringEntry(*annotation_, "T").empty()) annotation_->setObject(foundation::str(Util::getAuthor()), "T");
                page->updateAnnotation(annotation_, false);
                if (delegate_) delegate_->annotationCommentDidStoreAnnotation(annotation_);
                commentArr_.push_back(annotation_);
                post(ZELPDFPage::kAddAnnotationNotification);
            }
            if (tableview_) {
                tableview_->insertRowsAtIndexPaths({{0, int(commentArr_.size()) - 1}}, ui::TableViewRowAnimation::Fade);
                scrollTableViewToBottom();
            }
        } else if (editingIndex_ < int(commentArr_.size())) {
            const int row = editingIndex_;
            const auto& comment = commentArr_[std::size_t(row)];
            comment->setObject(foundation::str(text), "Contents");
            comment->setObject(now, "M");
            page->updateAnnotation(comment, false);
            if (comment == annotation_ && delegate_) delegate_->annotationCommentDidStoreAnnotation(annotation_);
            post(ZELPDFPage::kAddAnnotationNotification);
            if (tableview_) {
                tableview_->reloadRowsAtIndexPaths({{0, row}}, ui::TableViewRowAnimation::Fade);
                tableview_->scrollToRowAtIndexPath({0, row}, ui::TableViewScrollPosition::None, true);
            }
            editingIndex_ = -1;
        }
    }
    if (noteTV_) noteTV_->setText({});
}

void ZELAnnotationCommentController::doCancel() {
    if (noteTV_) {
        noteTV_->setText({});
        noteTV_->resignFirstResponder();
    }
    editingIndex_ = -1;
    deselectSelectedRow(true);
}

void ZELAnnotationCommentController::doDone() {
    if (popoverController_) {
        popoverController_->dismissPopoverAnimated(true);
        return;
    }
    if (presentingViewController() || navigationController()) {
        if (auto* navigation = navigationController()) navigation->dismissViewControllerAnimated(true);
        else dismissViewControllerAnimated(true);
    }
}

void ZELAnnotationCommentController::commentCellDidTapEditButton(ZELCommentCell&, ui::IndexPath path) {
    if (path.row < 0 || path.row >= int(commentArr_.size())) return;
    editingIndex_ = path.row;
    if (!noteTV_) return;
    noteTV_->setText(commentOfAnnotationAtIndex(path.row));
    noteTV_->becomeFirstResponder();
}

void ZELAnnotationCommentController::dropDeleteSheet() {
    // A sheet still up must not report to a thread that is gone or to the wrong row.
    if (auto old = std::move(deleteSheet_)) {
        old->setDelegate(nullptr);
        if (old->isVisible()) old->dismissWithClickedButtonIndex(old->cancelButtonIndex(), false);
    }
}

void ZELAnnotationCommentController::commentCellDidTapDeleteButton(ZELCommentCell& cell, ui::IndexPath path) {
    if (!isViewLoaded()) return;
    dropDeleteSheet();
    auto sheet = std::make_shared<ui::ActionSheet>(foundation::localizedString("Do you want to delete this comment?"), this,
                                                   std::nullopt, foundation::localizedString("Delete"),
                                                   std::vector<std::string>{foundation::localizedString("Cancel")});
    sheet->setActionSheetStyle(ui::ActionSheetStyle::BlackTranslucent);
    sheet->setTag(path.row);
    deleteSheet_ = sheet;
    if (isPad()) {
        const graphics::Rect frame = cell.deleteButton().superview()->convertRectToView(cell.deleteButton().frame(), view());
        sheet->showFromRect(frame, view(), true);
    } else {
        sheet->showInView(view()->superview() ? view()->superview() : view());
    }
}

void ZELAnnotationCommentController::actionSheetClickedButtonAtIndex(ui::ActionSheet& sheet, int buttonIndex) {
    if (buttonIndex != sheet.destructiveButtonIndex()) return;
    // The delegate may close the thread and drop the page meanwhile: both stay until the end.
    auto keep = shared_from_this();
    const auto page = page_.lock();
    const int row = sheet.tag();
    if (!page || row < 0 || row >= int(commentArr_.size())) return;
    const auto comment = commentArr_[std::size_t(row)];
    if (comment == annotation_) {
        if (annotation_->subtype() == "Text" && commentArr_.size() < 2 && delegate_) {
            // The note goes whole, with its text, so that an undo brings both back.
            delegate_->annotationCommentDidDeleteAnnotation(annotation_);
        } else {
            annotation_->removeObjectForKey("Contents");
            if (annotation_->subtype() == "Text" && commentArr_.size() >= 2)
                annotation_->setObject(foundation::str(""), "Contents");
            if (annotation_->hasChange()) {
                page->updateAnnotation(annotation_, false);
                if (delegate_) delegate_->annotationCommentDidStoreAnnotation(annotation_);
            }
        }
    } else {
        page->removeAnnotation(comment);  // deletes it from the store and posts "DELETE_ANNOTATION"
    }
    commentArr_.erase(commentArr_.begin() + row);
    deselectSelectedRow(true);
    if (tableview_) tableview_->deleteRowsAtIndexPaths({{0, row}}, ui::TableViewRowAnimation::Right);
    editingIndex_ = -1;
    post(ZELPDFPage::kDeleteAnnotationNotification);
}
