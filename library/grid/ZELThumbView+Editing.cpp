// The editing side of the library grid: new items, rename requests, delete, copy, move and
// drag-and-drop.
#include <stdlib.h>

#include <algorithm>
#include <cmath>

#include "ZUDLib/Common/ZUDAppHelper.h"
#include "ZUDLib/Common/ZUDLoadingView.h"
#include "app/util/Util.h"
#include "library/grid/ZELLibraryThumbItemView.h"
#include "library/grid/ZELThumbView.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Paths.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/LongPressGestureRecognizer.h"
#include "platform/ui/Screen.h"
#include "store/library/ZELFileManager.h"

namespace {

// Copies the records themselves, not just the pointers, so another thread can read or change them
// without touching the ones the grid shows. The order is kept, which lets results be matched by
// index. A null item is not allowed.
std::vector<ZELEntityFilePtr> detachedCopies(const std::vector<ZELEntityFilePtr>& items) {
    std::vector<ZELEntityFilePtr> out;
    out.reserve(items.size());
    for (const auto& item : items) out.push_back(std::make_shared<ZELEntityFile>(*item));
    return out;
}

// A file name made of the typed name: one path component, never "." or "..".
std::string blankFileName(const std::string& name) {
    // Slashes and zero bytes become "-", so "a/b" gives "a-b.pdf". An empty name, "." and ".."
    // fall back to "New Document.pdf". The extension is added without looking for one, so "x.pdf"
    // becomes "x.pdf.pdf".
    std::string out;
    for (char c : name) out += c == '/' || c == '\0' ? '-' : c;
    if (out.empty() || out == "." || out == "..") out = "New Document";
    return out + ".pdf";
}

}  // namespace

void ZELThumbView::sortData() { sortFiles(data_, sortType_); }

// After a change of the library: Recent reads its short list at once, a folder is listed in
// the background so the main thread never waits on a large folder.
void ZELThumbView::reloadAfterChange() {
    if (documentType_ == ZELLibraryListRecent) {
        updateData();
        return;
    }
    // The grid first shows the list as it stands in memory, for example after a batch has taken
    // items out; the background listing then brings it in line with the disk.
    if (gridView_) gridView_->reloadData();
    listInBackground(getCurrentParentID(), gridView_);
}

// --- new items ---

void ZELThumbView::addNewFolderWithName(const std::string& name) {
    auto manager = fileManager();
    auto folder = manager ? manager->addNewFolderWithName(name, getCurrentParentID()) : nullptr;
    // When the folder could not be made, the list and the grid stay as they were.
    if (!folder) return;
    data_.push_back(folder);
    sortData();
    if (gridView_) gridView_->reloadData();
}

void ZELThumbView::addNewBlankPageWithName(const std::string& name) {
    auto manager = fileManager();
    const std::string blank = ZUDAppHelper::pathForResource(kBlankResource, "pdf");
    if (!manager) return;
    // Checked before anything is created on disk, so this way out has nothing to clean up.
    if (blank.empty()) {
        ui::AlertView::showWithBlocks(
            foundation::localizedString("Lumora Pro"),
            foundation::withArgument(foundation::localizedString("No new document: %@ is missing from the application's resources."),
                                     std::string(kBlankResource) + ".pdf"),
            foundation::localizedString("Dismiss"), {}, [](int) {}, [] {});
        return;
    }
    // A private folder of its own, so nothing else in the temporary folder is touched or read.
    std::string pattern = foundation::temporaryDirectory() + "/blank-XXXXXX";
    // mkdtemp creates only the last component and fails when its parent is missing, so the
    // temporary folder has to exist first.
    foundation::createDirectoryAtPath(foundation::temporaryDirectory());
    // mkdtemp writes the unique name over the X's in place. From here on the pattern string holds
    // the real folder's path, and it is used for the file path, for the import and for the
    // removal; a null result means that no folder was made.
    const char* made = ::mkdtemp(pattern.data());
    const std::string fileName = blankFileName(name);
    const std::string path = made ? pattern + "/" + fileName : std::string();
    auto invalid = [fileName](ZELFileManager::ImportFailure failure) {
        ui::AlertView::showWithBlocks(foundation::localizedString("Lumora Pro"),
                                      ZELFileManager::importFailureMessage(failure, fileName),
                                      foundation::localizedString("Dismiss"), {}, [](int) {}, [] {});
    };
    // A folder that could not be made and a copy that failed are both reported as an invalid
    // import. The folder is removed only if it was made.
    if (!made || !foundation::copyItemAtPath(blank, path)) {
        if (made) foundation::removeItemAtPath(pattern);
        invalid(ZELFileManager::ImportFailure::Invalid);
        return;
    }
    auto folder = manager->fileWithPath(getCurrentParentID());
    auto loading = ZUDLoadingView::defaultLoadingView();
    loading->loadingTitle(foundation::localizedString("Please wait...")).show();
    std::weak_ptr<ui::View> alive = weak_from_this();
    manager->importFileFromPath(path, folder, [this, alive, loading, invalid, folder = pattern](
                                                  ZELEntityFilePtr item, ZELFileManager::ImportFailure failure) {
        // The loading view and the private folder are dealt with first, before the result or the
        // view is looked at, so they go away after a failed import and also when the grid was
        // closed meanwhile.
        loading->close();
        foundation::removeItemAtPath(folder);
        if (!item) return invalid(failure);
        // Only from here on is the view itself used. If it is gone, the imported document stays in
        // the library and is simply not opened.
        if (!alive.lock()) return;
        data_.push_back(item);
        sortData();
        if (!gridView_) return;
        gridView_->reloadData();
        // Sorting has moved the new item away from the end, so its index must be looked up again.
        auto it = std::find(data_.begin(), data_.end(), item);
        const int index = static_cast<int>(it - data_.begin());
        // The new document at the top of the view, then opened from its cell.
        graphics::Rect rect = gridView_->rectForItemAtIndex(index);
        // Keeps the offset within the scrollable range. With the item at 900, an inset of 10,
        // content 1200 high and a view 500 high, min(890, 700) gives 700; content only 300 high
        // gives -200, which the outer max turns into 0.
        const float top = std::max(0.0f, std::min(rect.minY() - gridView_->minEdgeInsets().top,
                                                  gridView_->contentSize().height - gridView_->bounds().size.height));
        gridView_->setContentOffset({gridView_->contentOffset().x, top}, false);
        // Layout is forced so that the grid can set up the cells at the new offset before the
        // document's cell is asked for on the next line.
        gridView_->layoutIfNeeded();
        openFile(item, gridView_->cellForItemAtIndex(index));
    });
}

// --- rename ---

void ZELThumbView::showRenameViewWithThumbItem(ZELThumbItemView& cell, int index) {
    if (index < 0 || index >= getCountOfFiles()) return;
    const auto& file = data_[static_cast<std::size_t>(index)];
    // The old path is kept because the record will hold the new one when didRenameItem runs, and
    // the selection still lists the item under the old one.
    renamingPath_ = file->path();
    if (delegate_) delegate_->ZELThumbViewOnRename(*this, cell, file);
}

void ZELThumbView::didRenameItem(const std::string& newPath) {
    // The selection is kept as paths, so a renamed item would drop out of it without this
    // exchange. It relies on showRenameViewWithThumbItem having stored the old path.
    std::replace(selectedPaths_.begin(), selectedPaths_.end(), renamingPath_, newPath);
    renamingPath_.clear();
    // The cell showing the item follows it, so the cover made at its new place reaches it.
    for (std::size_t i = 0; gridView_ && i < data_.size(); ++i) {
        // The records are expected to hold the new path already; the item is found by that, not by
        // the index given when the rename began, since the list may have been sorted since.
        if (data_[i]->path() != newPath) continue;
        auto* cell = gridView_->cellForItemAtIndex(static_cast<int>(i));
        // An index may have no cell at the moment, and a cell's content may be of another kind;
        // both cases are passed over.
        if (auto* content = cell ? dynamic_cast<ZELLibraryThumbItemView*>(cell->contentView().get()) : nullptr)
            content->itemMoved(data_[i]);
    }
}

// --- delete ---

void ZELThumbView::thumbviewDoDelete() {
    Util::displayConfirmWithMessage(foundation::localizedString("Do you want to delete selected items?"), this,
                                    kDeleteAlertTag);
}

// Moves or deletes the items on a background queue and then brings the list up to date on the main
// one. The target folder matters only for a move; any other action deletes. The call does nothing
// when there is no manager, no item or other work still running, and in that case no delegate
// callback comes either.
void ZELThumbView::runBatch(int action, std::vector<ZELEntityFilePtr> items, std::string folder) {
    auto manager = fileManager();
    if (!manager || items.empty() || working_) return;
    working_ = true;
    // Each batch gets a flag of its own, shared with the worker. A cancel therefore reaches the
    // batch it was meant for and cannot carry over into the next one, which starts with a fresh
    // false.
    auto cancel = batchCancel_ = std::make_shared<std::atomic<bool>>(false);
    if (delegate_) delegate_->ZELThumbViewOnStartingBatch(*this, action, static_cast<int>(items.size()));
    std::weak_ptr<ui::View> alive = weak_from_this();
    ZELThumbViewDelegate* delegate = delegate_;
    // The worker has records of its own: the list's items stay the main thread's.
    foundation::DispatchQueue::globalQueue()->async(
        [this, alive, delegate, manager, action, cancel, folder, items = detachedCopies(items)] {
            std::vector<std::string> paths, gone, kept;
            // Paths are noted before any work is done, because the list is later searched for the
            // old paths, whatever a move does to the worker's records.
            for (const auto& item : items) paths.push_back(item->path());
            // Sorts each result into gone or kept, reports progress on the worker's thread, and
            // answers false once a cancel has been asked for. The move hands it to the manager as
            // a callback; the delete loop ignores the answer because its own condition reads the
            // flag.
            auto finished = [&](std::size_t index, bool done) {
                if (done) gone.push_back(paths[index]);
                else kept.push_back(items[index]->fileName());
                if (delegate) delegate->ZELThumbViewOnFinishingCopyAndMoveAnItem(*this);
                return !cancel->load();
            };
            if (action == ZELThumbViewBatchMove) {
                if (!cancel->load()) manager->moveFiles(items, folder, finished);
            } else {
                for (std::size_t i = 0; i < items.size() && !cancel->load(); ++i)
                    finished(i, manager->deleteFileWithFileID(paths[i]));
            }
            foundation::DispatchQueue::mainQueue()->async([this, alive, action, gone = std::move(gone), kept = std::move(kept)] {
                // An item that could not be removed or moved stays listed, and the reader is told.
                if (!kept.empty()) {
                    const std::string format = action == ZELThumbViewBatchMove ? "Could not move \"%@\"." : "Could not delete \"%@\".";
                    std::string message;
                    for (const auto& name : kept)
                        message += foundation::withArgument(foundation::localizedString(format), name) + "\n";
                    // Shown before the view is checked, so failures are reported even if the grid
                    // has been closed. All names go into one message, a line for each.
                    Util::displayAlertWithMessage(message, 0);
                }
                if (!alive.lock()) return;
                // Compared by path because the worker had copies, whose pointers match nothing in
                // the list. With five items deleted and a cancel after the second, the last three
                // are in neither result list: they stay listed and cause no message.
                std::erase_if(data_, [&](const ZELEntityFilePtr& f) {
                    return std::find(gone.begin(), gone.end(), f->path()) != gone.end();
                });
                // Released only after the removed items have left the list, so no new batch can
                // start on items that are already gone.
                working_ = false;
                selectedPaths_.clear();
                reloadAfterChange();
                if (delegate_) delegate_->ZELThumbViewOnFinishingCopyAndMoveFiles(*this);
            });
        });
}

// --- copy and move ---

void ZELThumbView::copyFilesToFolder(const std::string& folder) {
    // One engine is made on first use and then reused. For a reused one, refreshData must come
    // before the folder and the items are set, because it clears both; its refusal means that a
    // run is on, and then nothing of that run is disturbed.
    if (!copyFileManager_) {
        copyFileManager_ = ZELCopyFileManager::make();
        copyFileManager_->setDelegate(this);
    } else if (!copyFileManager_->refreshData()) {
        return;  // a copy still runs
    }
    copyFileManager_->setParentID(folder);
    for (auto& item : getSelectedList()) copyFileManager_->arrCopiedFiles().push_back(item);
    copyFileManager_->setFileManager(fileManager());
    // Takes the engine's answer, so the view does not stay marked as busy when no run was started.
    working_ = copyFileManager_->startCopyingFiles();
}

// This and the other engine callbacks arrive on the engine's thread and are passed straight on, so
// the view's delegate has to move to the main thread itself before it touches any views.
void ZELThumbView::ZELCopyFileManagerOnCountingItems(ZELCopyFileManager&, int documents) {
    if (delegate_) delegate_->ZELThumbViewOnCountingCopiedItems(*this, documents);
}

void ZELThumbView::ZELCopyFileManagerOnStartCopyingAnItem(ZELCopyFileManager&, const std::string& itemName, int fileType) {
    if (delegate_) delegate_->ZELThumbViewOnStartingCopyAndMoveAnItem(*this, itemName, fileType);
}

void ZELThumbView::ZELCopyFileManagerFinishingCopyAndMoveAnItem(ZELCopyFileManager&) {
    if (delegate_) delegate_->ZELThumbViewOnFinishingCopyAndMoveAnItem(*this);
}

// The end of a run is told in two steps: the finish callback at once on the engine's thread, then,
// on the main queue and after the list has been refreshed, the report with the counts and names.
void ZELThumbView::ZELCopyFileManagerOnFinishingCopyAndMoveFiles(ZELCopyFileManager& engine) {
    if (delegate_) delegate_->ZELThumbViewOnFinishingCopyAndMoveFiles(*this);
    std::weak_ptr<ui::View> alive = weak_from_this();
    // The results are read here, with the finish callback in progress, and captured as values; the
    // main-queue block then needs nothing from the engine, which may be refreshed for another run.
    foundation::DispatchQueue::mainQueue()->async(
        [this, alive, copied = engine.copiedCount(), failed = engine.failedItems(), leftOut = engine.leftOutItems()] {
            if (!alive.lock()) return;
            working_ = false;
            selectedPaths_.clear();
            reloadAfterChange();
            if (delegate_) delegate_->ZELThumbViewOnCopyReport(*this, copied, failed, leftOut);
        });
}

void ZELThumbView::moveFilesToFolder(const std::string& folder) {
    auto items = getSelectedList();
    // Moving items into the folder they are already in, or moving nothing, ends at once. The
    // finish callback is still sent, so a delegate waiting for the end of the operation gets it.
    if (folder == getCurrentParentID() || items.empty()) {
        selectedPaths_.clear();
        updateData();
        if (delegate_) delegate_->ZELThumbViewOnFinishingCopyAndMoveFiles(*this);
        return;
    }
    runBatch(ZELThumbViewBatchMove, std::move(items), folder);
}

// Sets the flag of whichever operation is running without having to know which one it is. Work
// stops between items, not in the middle of one. A leftover flag does no harm later: the engine's
// is cleared by refreshData, and a batch makes a new one.
void ZELThumbView::cancelCopyingFiles() {
    if (copyFileManager_) copyFileManager_->cancelCopyingFiles();
    if (batchCancel_) batchCancel_->store(true);
}

// --- drag and drop ---

bool ZELThumbView::gestureRecognizerShouldBegin(ui::GestureRecognizer& recognizer) {
    // Only the long press is held to conditions; other recognizers may always begin.
    if (&recognizer != longPress_.get()) return true;
    // A drag ends in a change of the list by index, so none may start while items are being
    // selected or while a copy or batch is going to change that list.
    if (isEditing_ || working_ || !gridView_) return false;
    startDraggingPoint_ = recognizer.locationInView(gridView_.get());
    // A press on the empty space between or below the items does not start a drag.
    return gridView_->itemPositionFromLocation(startDraggingPoint_) >= 0;
}

void ZELThumbView::longGestureUpdated(ui::GestureRecognizer& recognizer) {
    if (!gridView_) return;
    auto& grid = *gridView_;
    switch (recognizer.state()) {
    case ui::GestureRecognizerState::Began: {
        // With scrolling off, the finger moves the picture and not the grid; the grid is scrolled
        // in steps by the code below instead. Every way the gesture can end switches it on again.
        grid.setScrollEnabled(false);
        startDraggingPoint_ = recognizer.locationInView(&grid);
        const int index = grid.itemPositionFromLocation(startDraggingPoint_);
        auto* cell = index >= 0 ? grid.cellForItemAtIndex(index) : nullptr;
        if (!cell) return;
        scrollAnchor_ = index;
        // The start point stays fixed for finding the dragged item at the end, while this second
        // point moves along with each scroll step.
        anchorDraggingPoint_ = startDraggingPoint_;
        pointingCell_ = std::static_pointer_cast<ui::GridViewCell>(cell->shared_from_this());
        // Takes away a picture left from an earlier drag, so that two are never on screen.
        if (imagetoPan_) imagetoPan_->removeFromSuperview();
        auto* content = dynamic_cast<ZELThumbItemView*>(cell->contentView().get());
        ui::ImageView* thumb = content ? content->imageThumb() : nullptr;
        imagetoPan_ = std::make_shared<ui::ImageView>(thumb ? thumb->image() : nullptr);
        imagetoPan_->setContentMode(ui::ViewContentModeScaleAspectFit);
        imagetoPan_->setOpaque(false);
        imagetoPan_->setClipsToBounds(false);
        auto& layer = imagetoPan_->layer();
        // The layer is drawn once at screen scale and reused as a bitmap, which spares working out
        // the shadow again for every movement of the finger.
        layer.setShouldRasterize(true);
        layer.setRasterizationScale(ui::Screen::mainScreen().scale());
        layer.setShadowColor(graphics::Color::black());
        layer.setShadowOpacity(0.7f);
        layer.setShadowOffset({0, 1});
        layer.setShadowRadius(2);
        // The picture starts exactly over the thumbnail, converted into this view's coordinates
        // because it becomes a subview here and not of the cell; it then glides to the finger.
        // Without a thumbnail it covers the whole cell.
        imagetoPan_->setFrame(thumb ? thumb->convertRectToView(thumb->bounds(), this)
                                    : cell->convertRectToView(cell->bounds(), this));
        addSubview(imagetoPan_);
        cell->setHidden(true);
        const graphics::Point finger = recognizer.locationInView(this);
        auto image = imagetoPan_;
        ui::View::animate(0.2, [image, finger] { image->setCenter(finger); });
        return;
    }
    case ui::GestureRecognizerState::Changed: {
        if (!imagetoPan_) return;
        currentDraggingPoint_ = recognizer.locationInView(this);
        // The finger is read twice: in this view's coordinates to place the picture, and in the
        // grid's to measure how far it has gone since the last scroll step.
        const graphics::Point g = recognizer.locationInView(&grid);
        const int d = static_cast<int>(g.y - anchorDraggingPoint_.y);
        const float h = imagetoPan_->frame().size.height;
        // A step needs more than the picture's own height of travel. With a height of 100 and the
        // anchor at y 200, a finger at 310 moves the target index on by 3, held to the last item:
        // from 18 of 20 items it goes to 19, not 21.
        if (static_cast<float>(std::abs(d)) > h && d >= 1) {
            scrollAnchor_ = std::min(scrollAnchor_ + 3, getCountOfFiles() - 1);
            // The anchor moves to the finger, so the next step takes another full height of
            // travel; otherwise each small movement would scroll again.
            anchorDraggingPoint_ = g;
        } else if (static_cast<float>(std::abs(d)) > h && d <= -1) {
            scrollAnchor_ = std::max(scrollAnchor_ - 3, 0);
            anchorDraggingPoint_ = g;
        }
        imagetoPan_->setCenter(currentDraggingPoint_);
        grid.scrollToObjectAtIndex(scrollAnchor_, true);
        return;
    }
    case ui::GestureRecognizerState::Ended: {
        grid.setScrollEnabled(true);
        endDraggingPoint_ = recognizer.locationInView(&grid);
        const int target = grid.itemPositionFromLocation(endDraggingPoint_);
        const int dragged = grid.itemPositionFromLocation(startDraggingPoint_);
        // Dropping on empty space or back on the item itself changes nothing. The items are known
        // by position, so the list must not have been reordered during the drag.
        if (imagetoPan_ && target >= 0 && dragged >= 0 && target != dragged) dropItem(dragged, target);
        endDragging();
        return;
    }
    case ui::GestureRecognizerState::Cancelled:
    case ui::GestureRecognizerState::Failed:
        grid.setScrollEnabled(true);
        // A gesture that is cancelled or fails puts everything back as an ordinary end does, but
        // drops nothing.
        endDragging();
        return;
    default: return;
    }
}

// An item dropped on a folder moves into it; dropped on a document, both go into a new folder made
// beside that document. The two indices refer to the list as it was before the drop.
void ZELThumbView::dropItem(int dragged, int target) {
    auto manager = fileManager();
    if (!manager || dragged >= getCountOfFiles() || target >= getCountOfFiles()) return;
    auto item = data_[static_cast<std::size_t>(dragged)];
    auto onto = data_[static_cast<std::size_t>(target)];
    if (onto->isDirectory()) {
        // When the move fails, the list and the grid are left as they were.
        if (!manager->moveFile(item, onto->path())) return;
        // The target is redrawn before the dragged item is taken out, while its index still holds:
        // with item 2 dropped on 5, the folder would be at 4 after the removal.
        gridView_->reloadObjectAtIndex(target);
        data_.erase(data_.begin() + dragged);
        gridView_->removeObjectAtIndex(dragged, true);
    } else {
        auto folder = manager->addNewFolderWithName(foundation::localizedString(kNewFolderName), onto->parentPath());
        // Neither item has been moved at this point, so giving up here leaves both in place.
        if (!folder) return;
        manager->moveFile(onto, folder->path());
        manager->moveFile(item, folder->path());
        // Two items left the list and a folder joined it, so the list is read anew instead of
        // being patched by index.
        updateData();
    }
    // The cells after the dragged one carry their new positions.
    for (int i = dragged; i < gridView_->numberOfItems(); ++i)
        if (auto* cell = gridView_->cellForItemAtIndex(i))
            if (auto* content = dynamic_cast<ZELThumbItemView*>(cell->contentView().get())) content->setIndex(i);
}

void ZELThumbView::endDragging() {
    // The cell is held weakly, as the grid may have let it go during the drag; if it still exists
    // it must be shown again, because it was hidden when the drag began.
    if (auto cell = pointingCell_.lock()) cell->setHidden(false);
    pointingCell_.reset();
    // Moving the pointer out empties the member at once, so a late movement is ignored and a new
    // drag can begin during the fade. The animation blocks keep the picture alive until it has
    // been removed. Nothing is animated when no picture was made.
    auto image = std::move(imagetoPan_);
    if (!image) return;
    ui::View::animate(
        0.3,
        [image] {
            image->setAlpha(0);
            image->setTransform(graphics::AffineTransform::makeScale(0.01f, 0.01f));
        },
        [image](bool) { image->removeFromSuperview(); });
}
