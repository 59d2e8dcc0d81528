#include "viewer/panels/ZELBookmarkEditorController.h"

#include <algorithm>

#include "PDFEngines/ZELPDFDocument.h"
#include "components/glyphs/ZELNamedImage.h"
#include "forms/links/ZELLinkActionGoTo.h"
#include "platform/foundation/Localization.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TableViewCell.h"
#include "viewer/panels/ZELOutlineTree.h"

ZELBookmarkEditorController::ZELBookmarkEditorController(std::shared_ptr<ZELPDFDocument> document,
                                                         std::shared_ptr<ZELOutline> root, int currentPage,
                                                         std::string title, int editMode)
    : document_(std::move(document)), rootOutline_(std::move(root)), currentPage_(currentPage), editMode_(editMode),
      bookmarkTitle_(std::move(title)) {
    showLevel();
}

ZELBookmarkEditorController::ZELBookmarkEditorController(ZELOutlineItem::ItemPtr entry, std::shared_ptr<ZELPDFDocument> document,
                                                         std::shared_ptr<ZELOutline> root, ZELOutlineItem::Items parents,
                                                         int editMode)
    : document_(std::move(document)), rootOutline_(std::move(root)), editMode_(editMode), parents_(std::move(parents)),
      editedOutline_(std::move(entry)) {
    // An entry whose page cannot be found opens showing no page.
    currentPage_ = editedOutline_ ? outlinetree::pageOfItem(document_.get(), *editedOutline_) : -1;
    if (!parents_.empty()) {
        const auto& kids = parents_.back()->kids();
        if (kids.size() == 1 && kids.front() == editedOutline_) parents_.pop_back();
    }
    showLevel();
}

ZELBookmarkEditorController::~ZELBookmarkEditorController() {
    if (tableview_) tableview_->setDataSource(nullptr), tableview_->setDelegate(nullptr);
    if (titleTextField_) titleTextField_->setDelegate(nullptr);
}

std::string ZELBookmarkEditorController::levelTitle() const {
    if (parents_.empty()) return foundation::localizedString("Root Bookmark");
    return parents_.back()->title().value_or("");
}

std::string ZELBookmarkEditorController::parentLabelText() const {
    if (selectedRow_ >= 0 && selectedRow_ < static_cast<int>(outlines_.size()))
        return outlines_[static_cast<size_t>(selectedRow_)]->title().value_or("");
    return levelTitle();
}

// The candidates of the path's level, the entry itself left out; when editing, the entry's
// own parent is the choice wherever its row is, on screen or not.
void ZELBookmarkEditorController::showLevel() {
    outlines_ = outlinetree::levelFor(rootOutline_.get(), parents_);
    selectedRow_ = -1;
    if (!isEditing() || !editedOutline_) return;
    outlines_.erase(std::remove(outlines_.begin(), outlines_.end(), editedOutline_), outlines_.end());
    const auto parent = std::find(outlines_.begin(), outlines_.end(), editedOutline_->parent());
    if (parent != outlines_.end()) selectedRow_ = static_cast<int>(parent - outlines_.begin());
}

void ZELBookmarkEditorController::loadView() {
    const graphics::Size size = ui::Screen::mainScreen().bounds().size;
    const float W = size.width, H = size.height;
    const float m = 30;
    auto root = std::make_shared<ui::View>(graphics::Rect(0, 0, W, H));
    root->setAutoresizesSubviews(true);
    root->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    root->setBackgroundColor(graphics::Color::gray(0.94f));

    auto label = [&](const char* text, graphics::Rect frame) {
        auto l = std::make_shared<ui::Label>(frame);
        l->setText(foundation::localizedString(text));
        l->setFont(graphics::Font("Helvetica-Bold", 17));
        l->setBackgroundColor(graphics::Color::clear());
        root->addSubview(l);
        return l;
    };
    auto titleLabel = label("Title", graphics::Rect(m, 10, 50, 30));
    targetLabel_ = label("Go to", graphics::Rect(m, 50, 50, 35));
    const float fieldX = m + 50 + 5;
    const float fieldWidth = W - fieldX - (40 + 2 * m);
    titleTextField_ = std::make_shared<ui::TextField>(graphics::Rect(fieldX, 10, fieldWidth, 30));
    titleTextField_->setBorderStyle(ui::TextBorderStyle::RoundedRect);
    titleTextField_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
    titleTextField_->setText(isEditing() && editedOutline_ ? editedOutline_->title().value_or("") : bookmarkTitle_);
    titleTextField_->setDelegate(this);
    root->addSubview(titleTextField_);
    pageTextField_ = std::make_shared<ui::TextField>(graphics::Rect(fieldX, 10 + 30 + 13, fieldWidth, 30));
    pageTextField_->setBorderStyle(ui::TextBorderStyle::RoundedRect);
    pageTextField_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
    pageTextField_->setEnabled(false);
    root->addSubview(pageTextField_);
    updatePageField();

    changePageButton_ = ui::Button::buttonWithType(ui::ButtonType::Custom);
    changePageButton_->setFrame(graphics::Rect(W - m - 35, 10 + 30 + 10, 35, 35));
    changePageButton_->setAutoresizingMask(ui::ViewAutoresizingFlexibleLeftMargin);
    if (!ZELSetButtonImage(*changePageButton_, "page_edit")) changePageButton_->setTitle(std::string("..."), ui::ControlStateNormal);
    changePageButton_->addHandler([this](ui::Control&) { doChangePage(); }, ui::ControlEventTouchUpInside);
    root->addSubview(changePageButton_);

    const float tableY = targetLabel_->frame().maxY() + 5;
    tableview_ = std::make_shared<ui::TableView>(graphics::Rect(0, tableY, W, H - tableY), ui::TableViewStyle::Grouped);
    tableview_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    tableview_->setBackgroundColor(graphics::Color::clear());
    auto header = std::make_shared<ui::View>(graphics::Rect(0, 0, W, 30));
    backLevelButton_ = ui::Button::buttonWithType(ui::ButtonType::Custom);
    backLevelButton_->setFrame(graphics::Rect(m, 0, 30, 30));
    if (!ZELSetButtonImage(*backLevelButton_, "bookmark-up")) backLevelButton_->setTitle(std::string("^"), ui::ControlStateNormal);
    backLevelButton_->setEnabled(false);
    backLevelButton_->addHandler([this](ui::Control&) { doBackLevel(); }, ui::ControlEventTouchUpInside);
    header->addSubview(backLevelButton_);
    parentTitle_ = std::make_shared<ui::Label>(graphics::Rect(m + 35, 0, W - m - 35 - m, 30));
    parentTitle_->setTextColor(graphics::Color::gray(0.47f));
    parentTitle_->setBackgroundColor(graphics::Color::clear());
    parentTitle_->setText(parentLabelText());
    header->addSubview(parentTitle_);
    tableview_->setTableHeaderView(header);
    tableview_->setDataSource(this);
    tableview_->setDelegate(this);
    root->addSubview(tableview_);
    (void)titleLabel;

    auto cancel = std::make_shared<ui::BarButtonItem>(foundation::localizedString("Cancel"), ui::BarButtonItemStyle::Bordered);
    cancel->setHandler([this](ui::BarButtonItem&) { doCancel(); });
    auto done = std::make_shared<ui::BarButtonItem>(foundation::localizedString("Done"), ui::BarButtonItemStyle::Done);
    done->setHandler([this](ui::BarButtonItem&) { doDone(); });
    navigationItem().setLeftBarButtonItem(cancel);
    navigationItem().setRightBarButtonItem(done);
    setTitle(foundation::localizedString(isEditing() ? "Edit bookmark" : "Add bookmark"));
    setView(root);
}

void ZELBookmarkEditorController::viewDidAppear(bool) {
    if (titleTextField_) titleTextField_->becomeFirstResponder();
}

bool ZELBookmarkEditorController::textFieldShouldReturn(ui::TextField& field) {
    field.resignFirstResponder();
    return true;
}

void ZELBookmarkEditorController::updatePageField() {
    if (!pageTextField_) return;
    if (currentPage_ < 0) pageTextField_->setText("");  // no page: nothing rather than 0
    else pageTextField_->setText(foundation::localizedString("Page") + " " + std::to_string(currentPage_ + 1));
}

int ZELBookmarkEditorController::numberOfRowsInSection(ui::TableView&, int) {
    if (backLevelButton_) backLevelButton_->setEnabled(!parents_.empty());
    if (parentTitle_) parentTitle_->setText(parentLabelText());
    return static_cast<int>(outlines_.size());
}

std::shared_ptr<ui::TableViewCell> ZELBookmarkEditorController::cellForRowAtIndexPath(ui::TableView& table, ui::IndexPath indexPath) {
    auto cell = table.dequeueReusableCellWithIdentifier("Cell");
    if (!cell) cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "Cell");
    if (indexPath.row < 0 || indexPath.row >= static_cast<int>(outlines_.size())) return cell;
    const auto& item = outlines_[static_cast<size_t>(indexPath.row)];
    cell->textLabel().setText(item->title().value_or(""));
    cell->textLabel().setNumberOfLines(0);
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::Gray);
    const bool onlyKidIsEntry = isEditing() && item->kids().size() == 1 && item->kids().front() == editedOutline_;
    cell->setAccessoryType(item->hasKids() && !onlyKidIsEntry ? ui::TableViewCellAccessoryType::DetailDisclosureButton
                                                              : ui::TableViewCellAccessoryType::None);
    if (indexPath.row == selectedRow_) table.selectRowAtIndexPath(indexPath, false, ui::TableViewScrollPosition::None);
    return cell;
}

void ZELBookmarkEditorController::didSelectRowAtIndexPath(ui::TableView& table, ui::IndexPath indexPath) {
    if (indexPath.row < 0 || indexPath.row >= static_cast<int>(outlines_.size())) return;
    const auto& item = outlines_[static_cast<size_t>(indexPath.row)];
    if (isEditing() && item == editedOutline_) {
        table.deselectRowAtIndexPath(indexPath, false);
        return;
    }
    if (indexPath.row == selectedRow_) {
        table.deselectRowAtIndexPath(indexPath, false);
        selectedRow_ = -1;
        if (parentTitle_) parentTitle_->setText(levelTitle());
        return;
    }
    selectedRow_ = indexPath.row;
    if (parentTitle_) parentTitle_->setText(item->title().value_or(""));
}

void ZELBookmarkEditorController::refreshLevel() {
    showLevel();
    if (tableview_) tableview_->reloadData();
}

void ZELBookmarkEditorController::accessoryButtonTappedForRowWithIndexPath(ui::TableView& table, ui::IndexPath indexPath) {
    if (indexPath.row < 0 || indexPath.row >= static_cast<int>(outlines_.size())) return;
    const auto item = outlines_[static_cast<size_t>(indexPath.row)];
    if (item == editedOutline_) return;
    parents_.push_back(item);
    refreshLevel();
    table.setContentOffset({0, 0});
}

void ZELBookmarkEditorController::doBackLevel() {
    if (!parents_.empty()) parents_.pop_back();
    refreshLevel();
}

void ZELBookmarkEditorController::doChangePage() {
    auto grid = std::make_shared<ZELPageManagementController>(document_, 1);
    grid->setThumbSize({150, 200});
    grid->setSelectedPage(currentPage_);
    grid->setDelegate(this);
    presentViewController(std::make_shared<ui::NavigationController>(grid), true);
}

void ZELBookmarkEditorController::pageManagementControllerDidSelectPage(int page) {
    if (page < 0) return;
    currentPage_ = page;
    pickedPage_ = page;
    updatePageField();
}

void ZELBookmarkEditorController::doDone() {
    const auto title = outlinetree::trimmedTitle(titleTextField_ ? titleTextField_->text() : bookmarkTitle_);
    if (!title) {
        alert_ = ui::AlertView::make("", foundation::localizedString("Please input bookmark title"), nullptr,
                                     foundation::localizedString("OK"));
        alert_->show();
        return;
    }
    const ZELOutlineItem::ItemPtr chosen =
        selectedRow_ >= 0 && selectedRow_ < static_cast<int>(outlines_.size()) ? outlines_[static_cast<size_t>(selectedRow_)] : nullptr;
    if (!isEditing()) {
        rootOutline_ = outlinetree::createEntry(rootOutline_, parents_, chosen, *title, std::max(0, currentPage_));
    } else if (editedOutline_ && rootOutline_) {
        outlinetree::editEntry(*rootOutline_, parents_, editedOutline_, chosen, *title, pickedPage_);
    }
    if (document_ && rootOutline_) {
        if (editMode_ == ZELBookmarkEditModeCreateBookmark || editMode_ == ZELBookmarkEditModeEditBookmark)
            document_->updateBookmark(rootOutline_);
        else
            document_->updateOutline(rootOutline_);
    }
    auto* delegate = delegate_;
    auto root = rootOutline_;
    auto parents = parents_;
    const int mode = editMode_;
    if (presentingViewController() || (parentViewController() && parentViewController()->presentingViewController()))
        dismissViewControllerAnimated(true);
    if (delegate) delegate->bookmarkEditorControllerDidDone(root, parents, mode);
}

void ZELBookmarkEditorController::doCancel() {
    if (presentingViewController() || (parentViewController() && parentViewController()->presentingViewController()))
        dismissViewControllerAnimated(true);
}
