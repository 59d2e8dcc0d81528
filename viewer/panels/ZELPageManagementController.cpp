/*
 * Shows the pages of a document as a grid of thumbnails, either to pick one page (mode 1) or to
 * delete, reorder and insert pages. The grid, the document and currentData_ are kept in step by
 * position, so a grid index is also the page number. An edit stops the thumbnail manager, changes
 * the document and currentData_, drops cached pictures whose positions have shifted, updates the
 * labels and restarts the manager. Finished thumbnails arrive by notification and are put into the
 * cell of their page. Edits reach the document at once, which is why Cancel is disabled after
 * them.
 */
#include "viewer/panels/ZELPageManagementController.h"

#include <algorithm>

#include "PDFEngines/ZELPDFDocument.h"
#include "app/services/ZELAnalyticsClient.h"
#include "app/util/Util.h"
#include "pageview/drawers/ZELBundleImage.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Number.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Screen.h"
#include "store/thumbnails/ZELPageThumbnailManager.h"
#include "viewer/panels/ZELThumbnailView.h"

namespace {

bool isPad() { return ui::Device::currentDevice().userInterfaceIdiom() == ui::UserInterfaceIdiom::Pad; }

}  // namespace

ZELPageManagementController::ZELPageManagementController(std::shared_ptr<ZELPDFDocument> document, int mode)
    : document_(std::move(document)), mode_(mode) {
    setTitle(foundation::localizedString(mode == 1 ? "Select Destination Page" : "Page Management"));
    // A negative page count is treated as an empty document. Three pages give currentData_ the
    // values 0, 1, 2.
    const int pages = document_ ? std::max(0, document_->pageCount()) : 0;
    for (int i = 0; i < pages; ++i) currentData_.push_back(i);
    ZELPageThumbnailManager* manager = document_ ? document_->pageThumbManager() : nullptr;
    if (!manager) return;
    // The handler captures this, so the destructor must remove the observation. It listens to this
    // document's manager only, and uses the page number directly as a grid index.
    createObservation_ = foundation::NotificationCenter::defaultCenter().addObserverForName(
        ZELPageThumbnailManager::kCreateNotification, manager, [this](const foundation::Notification& note) {
            if (!note.userInfo()) return;
            auto page = note.userInfo()->objectForKeyAs<foundation::Number>("page");
            auto image = note.userInfo()->objectForKeyAs<ZELImageValue>("image");
            ZELThumbItemView* item = page ? itemView(page->intValue()) : nullptr;
            if (!item || !image) return;
            item->imageThumb()->setImage(image->image());
            item->hideActivityIndicator();
        });
}

// The grid and the template list are shared objects that may outlive this controller, so their raw
// pointers back to it are cleared here.
ZELPageManagementController::~ZELPageManagementController() {
    createObservation_.remove();
    delegate_ = nullptr;
    if (templates_) templates_->setDelegate(nullptr);
    if (gridView_) gridView_->setDataSource(nullptr), gridView_->setActionDelegate(nullptr), gridView_->setSortingDelegate(nullptr);
}

void ZELPageManagementController::viewWillDisappear(bool) {
    if (popoverController_) popoverController_->dismissPopoverAnimated(false);
    popoverController_.reset();
}

// The manager gets the same size that is used here to look up and remove cached pictures; with
// different sizes the lookups would miss what it makes.
void ZELPageManagementController::setThumbSize(graphics::Size size) {
    thumbSize_ = size;
    if (document_ && document_->pageThumbManager()) document_->pageThumbManager()->setThumbSize(size);
}

void ZELPageManagementController::loadView() {
    const graphics::Rect frame = ui::Screen::mainScreen().bounds();
    auto root = std::make_shared<ui::View>(graphics::Rect({}, frame.size));
    root->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    root->setAutoresizesSubviews(true);
    root->setBackgroundColor(graphics::Color::gray(0.5f));
    gridView_ = std::make_shared<ui::GridView>(root->bounds());
    gridView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    gridView_->setBackgroundColor(graphics::Color::clear());
    const float gap = isPad() ? 15 : 8;
    gridView_->setItemSpacing(gap);
    gridView_->setMinEdgeInsets({gap, gap, gap, gap});
    gridView_->setCenterGrid(false);
    gridView_->setDataSource(this);
    gridView_->setActionDelegate(this);
    // Without a sorting delegate, picking a destination page cannot reorder the document.
    if (mode_ == 0) gridView_->setSortingDelegate(this);
    root->addSubview(gridView_);

    cancelButton_ = std::make_shared<ui::BarButtonItem>(ui::BarButtonSystemItem::Cancel);
    cancelButton_->setHandler([this](ui::BarButtonItem&) { doCancel(); });
    doneButton_ = std::make_shared<ui::BarButtonItem>(foundation::localizedString("Done"), ui::BarButtonItemStyle::Done);
    doneButton_->setHandler([this](ui::BarButtonItem&) { doDone(); });
    if (mode_ == 1) {
        // Nothing preselected: the first page, never none.
        if (selectedPage_ < 0 || selectedPage_ >= static_cast<int>(currentData_.size())) selectedPage_ = currentData_.empty() ? -1 : 0;
        navigationItem().setLeftBarButtonItem(cancelButton_);
    } else {
        addButton_ = std::make_shared<ui::BarButtonItem>(ui::BarButtonSystemItem::Add);
        addButton_->setHandler([this](ui::BarButtonItem&) { doAdd(); });
        trashButton_ = std::make_shared<ui::BarButtonItem>(ui::BarButtonSystemItem::Trash);
        trashButton_->setHandler([this](ui::BarButtonItem&) { doTrash(); });
        navigationItem().setLeftBarButtonItems({cancelButton_, addButton_, trashButton_});
    }
    navigationItem().setRightBarButtonItem(doneButton_);
    setView(root);
    // The selection has to be settled before this, because cells take their highlight from
    // selectedPage_ as they are built.
    gridView_->reloadData();
    if (selectedPage_ >= 0) gridView_->scrollToObjectAtIndex(selectedPage_, false);
}

void ZELPageManagementController::viewDidAppear(bool) {
    if (document_ && document_->pageThumbManager()) document_->pageThumbManager()->restartFromCurrentPositon();
}

graphics::Size ZELPageManagementController::sizeForItemsInGridView(ui::GridView&) {
    return isPad() ? graphics::Size{230, 300} : graphics::Size{90, 140};
}

// Answers null when the grid has no cell for the index, so callers test the result. A cell built
// later takes its label, colour and picture from cellForItemAtIndex instead.
ZELThumbItemView* ZELPageManagementController::itemView(int index) const {
    ui::GridViewCell* cell = gridView_ ? gridView_->cellForItemAtIndex(index) : nullptr;
    return cell ? dynamic_cast<ZELThumbItemView*>(cell->contentView().get()) : nullptr;
}

std::shared_ptr<ui::GridViewCell> ZELPageManagementController::cellForItemAtIndex(ui::GridView& grid, int index) {
    ZELPageThumbnailManager* manager = document_ ? document_->pageThumbManager() : nullptr;
    // Tells the manager which part of the grid is being loaded, so its position follows the
    // scrolling.
    if (manager) manager->updateCurrentPosition(grid.firstLoadedIndex());
    auto cell = grid.dequeueReusableCellWithIdentifier("page");
    const graphics::Size size = sizeForItemsInGridView(grid);
    // Only the parts that are the same for all pages are set up here. Whatever depends on the page
    // is set below for new and reused cells alike.
    if (!cell) {
        cell = std::make_shared<ui::GridViewCell>("page");
        cell->setDeleteButtonIcon(ZELBundleImage("page_close"));
        cell->setDeleteButtonOffset({-15, -15});
        auto item = std::make_shared<ZELThumbItemView>(graphics::Rect({}, size));
        item->setBackgroundColor(graphics::Color::clear());
        item->layer().setMasksToBounds(false);
        item->layer().setCornerRadius(8);
        item->pageManagementLayoutForPageIndexLableWithSize(size);
        cell->setContentView(item);
    }
    auto* item = static_cast<ZELThumbItemView*>(cell->contentView().get());
    item->setBackgroundColor(index == selectedPage_ ? ZELThumbnailSelectionColor() : graphics::Color::clear());
    item->lblFileName()->setText(std::to_string(index + 1));
    // A reused cell still holds the picture of its former page, which would otherwise show until
    // the new one arrives.
    item->imageThumb()->setImage(nullptr);
    item->setIndex(index);
    // A negative entry marks a page appended since the last renumbering, and its grid index stands
    // in for it: with 0, 1, 2, -1, index 3 reads page 3.
    const int p = currentData_[static_cast<size_t>(index)] < 0 ? index : currentData_[static_cast<size_t>(index)];
    if (manager && manager->thumbnailExistForPage(p, thumbSize_)) {
        item->imageThumb()->setImage(
            graphics::Image::fromFile(manager->cacheImagePathForPageNo(p, thumbSize_), ui::Screen::mainScreen().scale()));
        item->hideActivityIndicator();
    } else {
        // The indicator stays until the create notification for this page brings the image.
        item->showActivityIndicator();
    }
    return cell;
}

void ZELPageManagementController::highlight(int index, bool on) {
    if (ZELThumbItemView* item = itemView(index))
        item->setBackgroundColor(on ? ZELThumbnailSelectionColor() : graphics::Color::clear());
}

void ZELPageManagementController::relabelFrom(int index) {
    for (int i = std::max(0, index); i < static_cast<int>(currentData_.size()); ++i)
        if (ZELThumbItemView* item = itemView(i)) item->lblFileName()->setText(std::to_string(i + 1)), item->setIndex(i);
}

void ZELPageManagementController::didTapOnItemAtIndex(ui::GridView&, int index) {
    highlight(selectedPage_, false);
    selectedPage_ = index;
    highlight(index, true);
}

// Cached pictures are looked up by page position, so after a shift they would show the wrong
// pages. Deleting one of five pages passes 5 as the previous count: positions 0 to 4 are cleared,
// and currentData_ becomes 0 to 3.
void ZELPageManagementController::renumberThumbnails(size_t previousCount) {
    ZELPageThumbnailManager* manager = document_ ? document_->pageThumbManager() : nullptr;
    // Positions past the new count too: a page inserted there later must not find them.
    const size_t count = std::max(previousCount, currentData_.size());
    for (size_t i = 0; i < count; ++i)
        if (manager) manager->removeThumbCacheForPage(static_cast<int>(i), thumbSize_);
    for (size_t i = 0; i < currentData_.size(); ++i) currentData_[i] = static_cast<int>(i);
}

// --- deleting ---

void ZELPageManagementController::doTrash() {
    if (!gridView_) return;
    // The button toggles delete mode; doAdd does nothing while it is on.
    gridView_->setEditing(!gridView_->isEditing(), true);
    if (document_ && document_->pageThumbManager()) document_->pageThumbManager()->start();
}

void ZELPageManagementController::processDeleteActionForItemAtIndex(ui::GridView& grid, int index) {
    if (grid.numberOfItems() <= 1) {
        Util::displayAlertWithMessage(foundation::localizedString("The document has only one page. Can't not delete this page"),
                                      kOnlyOnePageAlertTag);
        return;
    }
    // The answer comes later through the alert callback, so the index is kept until then.
    lastDeleteItemIndexAsked_ = index;
    confirmation_ = ui::AlertView::make(foundation::localizedString("Lumora Pro"),
                                        foundation::localizedString("Are you sure you want to delete this item?"), this,
                                        foundation::localizedString("Cancel"), {foundation::localizedString("Delete")});
    confirmation_->setDestructiveButtonIndex(1);
    confirmation_->show();
}

void ZELPageManagementController::alertViewClickedButtonAtIndex(ui::AlertView& alert, int buttonIndex) {
    // Button 1 is Delete, the one marked destructive. Answers from other alerts, such as the one
    // for a single page, are ignored.
    if (&alert != confirmation_.get() || buttonIndex != 1) return;
    deleteConfirmed();
}

void ZELPageManagementController::deleteConfirmed() {
    const int index = lastDeleteItemIndexAsked_;
    // The index was stored when the question was asked, so it is checked again against the current
    // pages, and the last page is still kept.
    if (!document_ || index < 0 || index >= static_cast<int>(currentData_.size()) || currentData_.size() <= 1) return;
    ZELAnalyticsClient::logEvent("DeletePage");
    // The selection follows its page: with page 4 selected, deleting page 1 makes it 3. Deleting
    // the selected page itself leaves the index, which then means the page that followed.
    if (index < selectedPage_) --selectedPage_;
    ZELPageThumbnailManager* manager = document_->pageThumbManager();
    if (manager) manager->stop();
    document_->deletePage(index);
    currentData_.erase(currentData_.begin() + index);
    // The entry is already erased, so one is added to get the count before the deletion.
    renumberThumbnails(currentData_.size() + 1);
    isNeedToUpdateThumbnail_ = true;
    if (cancelButton_) cancelButton_->setEnabled(false);
    // currentData_ is already up to date here, since cells built during the removal read it.
    if (gridView_) gridView_->removeObjectAtIndex(index, true);
    // The cast turns -1 into a huge number, so this covers both a selection past the end and no
    // selection: with four pages left, either becomes 3.
    if (static_cast<unsigned>(selectedPage_) >= currentData_.size()) selectedPage_ = static_cast<int>(currentData_.size()) - 1;
    relabelFrom(index);
    highlight(selectedPage_, true);
    if (manager) manager->start();
}

// --- moving ---

void ZELPageManagementController::didStartMovingCell(ui::GridView&, ui::GridViewCell& cell) {
    highlight(selectedPage_, false);
    selectedPage_ = -1;
    // -1 means that no move has been reported yet in this drag.
    oldIndex_ = newIndex_ = -1;
    if (auto content = cell.contentView()) {
        ui::View::animate(0.3, [&] { content->setBackgroundColor(graphics::Color::rgb(1, 0.5f, 0)); });
        content->layer().setShadowOpacity(0.7f);
    }
    if (document_ && document_->pageThumbManager()) document_->pageThumbManager()->stop();
}

void ZELPageManagementController::moveItemAtIndex(ui::GridView&, int from, int to) {
    isNeedToUpdateThumbnail_ = true;
    // One drag can report several moves. Only the first start is kept, with the latest target: 2
    // to 3, then 3 to 4, ends as 2 to 4.
    if (oldIndex_ == -1) oldIndex_ = from;
    newIndex_ = to;
}

void ZELPageManagementController::didEndMovingCell(ui::GridView&, ui::GridViewCell& cell) {
    const int count = static_cast<int>(currentData_.size());
    // A drag that ends where it began changes nothing. currentData_ has no entries without a
    // document, so passing the range check also means document_ is set.
    if (newIndex_ != oldIndex_ && oldIndex_ >= 0 && newIndex_ >= 0 && oldIndex_ < count && newIndex_ < count) {
        ZELAnalyticsClient::logEvent("ReorderPage");
        document_->pushPagesFrom(oldIndex_, newIndex_);
        const int moved = currentData_[static_cast<size_t>(oldIndex_)];
        // Moving 0 to 2 turns 0, 1, 2, 3 into 1, 2, 0, 3, in step with the document. The
        // renumbering then makes the values equal to the positions again.
        currentData_.erase(currentData_.begin() + oldIndex_);
        currentData_.insert(currentData_.begin() + newIndex_, moved);
        renumberThumbnails(currentData_.size());
        if (cancelButton_) cancelButton_->setEnabled(false);
        selectedPage_ = newIndex_;
        // Pages between the two positions shift in either direction, so labels are redone from the
        // start.
        relabelFrom(0);
    }
    if (auto content = cell.contentView()) {
        ui::View::animate(0.3, [&] { content->setBackgroundColor(ZELThumbnailSelectionColor()); });
        content->layer().setShadowOpacity(0);
    }
    oldIndex_ = newIndex_ = -1;
    if (document_ && document_->pageThumbManager()) document_->pageThumbManager()->start();
}

// --- inserting ---

void ZELPageManagementController::doAdd() {
    if (!gridView_ || gridView_->isEditing()) return;
    if (popoverController_) popoverController_->dismissPopoverAnimated(false);
    templates_ = std::make_shared<ZELInsertPageOptionController>();
    templates_->setDelegate(this);
    auto navigation = std::make_shared<ui::NavigationController>(templates_);
    popoverController_ = std::make_shared<ui::PopoverController>(navigation);
    popoverController_->setPopoverContentSize(templates_->contentSizeForViewInPopover());
    if (addButton_) popoverController_->presentPopoverFromBarButtonItem(*addButton_, ui::PopoverArrowDirectionAny, true);
}

void ZELPageManagementController::insertPage(const std::string& background) {
    if (!document_) return;
    ZELAnalyticsClient::logEvent("InsertPage");
    ZELPageThumbnailManager* manager = document_->pageThumbManager();
    if (manager) manager->stop();
    isNeedToUpdateThumbnail_ = true;
    if (cancelButton_) cancelButton_->setEnabled(false);
    int at;
    // Without a valid selection the page goes to the end. No existing page shifts, so the cached
    // pictures stay and the new entry remains -1.
    if (selectedPage_ < 0 || selectedPage_ >= static_cast<int>(currentData_.size())) {
        if (!document_->insertNewPageAfter(document_->pageCount() - 1, background)) return;
        currentData_.push_back(-1);
        at = static_cast<int>(currentData_.size()) - 1;
    } else {
        highlight(selectedPage_, false);
        if (!document_->insertNewPageAfter(selectedPage_, background)) return;
        at = selectedPage_ + 1;
        // With page 1 of 0, 1, 2 selected, the list becomes 0, 1, -1, 2, and the renumbering turns
        // it into 0 to 3, with the new page at 2.
        currentData_.insert(currentData_.begin() + at, -1);
        renumberThumbnails(currentData_.size());
    }
    // Set before the grid inserts the cell, so a cell built during the insertion already has the
    // selection colour.
    selectedPage_ = at;
    if (gridView_) {
        gridView_->insertObjectAtIndex(at, true);
        gridView_->scrollToObjectAtIndex(at, true);
    }
    highlight(at, true);
    relabelFrom(at);
    if (manager) manager->restartFromCurrentPositon();
    if (popoverController_) popoverController_->dismissPopoverAnimated(true);
    popoverController_.reset();
}

// --- leaving ---

void ZELPageManagementController::dismiss() {
    // The screen may be presented itself or sit inside a navigation controller that is; otherwise
    // there is nothing to dismiss.
    if (presentingViewController() || (parentViewController() && parentViewController()->presentingViewController()))
        dismissViewControllerAnimated(true);
}

void ZELPageManagementController::doCancel() { dismiss(); }

void ZELPageManagementController::doDone() {
    if (mode_ == 1) {
        // The page reported is -1 when the document has no pages, so the delegate must expect
        // that.
        if (delegate_) delegate_->pageManagementControllerDidSelectPage(selectedPage_);
        dismiss();
        return;
    }
    ZELPageThumbnailManager* manager = document_ ? document_->pageThumbManager() : nullptr;
    if (manager) manager->stop();
    // In delete mode Done only ends that mode; a further press closes the screen.
    if (gridView_ && gridView_->isEditing()) {
        gridView_->setEditing(false, true);
        return;
    }
    if (manager) {
        // During the edits only pictures of thumbSize_ were dropped. On leaving, the whole cache
        // is cleared and the manager begins again from the first page.
        if (isNeedToUpdateThumbnail_) {
            manager->removeAllThumbCache();
            manager->updateCurrentPosition(0);
        }
        manager->restartFromCurrentPositon();
    }
    dismiss();
}
