/*
 * Shows the library as a scrolling grid of thumbnails, either one folder of documents at a time or
 * the recent files, and turns taps into folder moves, selections or an opened PDF. The list of
 * entries on show feeds the grid's data source callbacks, so code that replaces the list reloads
 * the grid afterwards. Folder depth is kept in parallel stacks of paths, titles and parent
 * listings. Listings made on a background queue carry a generation number, and one overtaken by a
 * newer refresh is dropped on arrival. Selection is remembered by path, which lets it outlive a
 * relisting that yields new entry objects.
 */
#include "library/grid/ZELThumbView.h"

#include <algorithm>

#include "PDFEngines/ZELPDFEngine.h"
#include "ZUDLib/Common/ZUDLoadingView.h"
#include "app/services/ZELRatingPrompt.h"
#include "app/settings/UserDefaultsKeys.h"
#include "app/util/Util.h"
#include "library/grid/ZELLibraryThumbItemView.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Process.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/LongPressGestureRecognizer.h"
#include "store/library/ZELFileManager.h"
#include "store/library/ZELManagedDocument.h"
#include "store/files/iCloudExtension.h"

namespace {

bool isPad() { return ui::Device::currentDevice().userInterfaceIdiom() == ui::UserInterfaceIdiom::Pad; }

}  // namespace

ZELThumbView::ZELThumbView(graphics::Rect frame) : ui::View(frame) {}

// The download alert holds this view as its delegate and can outlive it while shown elsewhere, so
// the link is cut here to keep a late button press from reaching a destroyed object.
ZELThumbView::~ZELThumbView() {
    if (loadingView_) loadingView_->setDelegate(nullptr);
}

// Setup runs after make_shared, not in the constructor, so a shared owner already exists. The
// background listings and timers rely on that: weak_from_this on an object without a shared owner
// yields an empty pointer, and their results would be discarded.
std::shared_ptr<ZELThumbView> ZELThumbView::make(graphics::Rect frame, int documentType) {
    auto view = std::make_shared<ZELThumbView>(frame);
    view->setUp(documentType);
    return view;
}

// The order matters: the sort type, the root path and the grid must be in place before the closing
// updateData, which lists the root folder with that sort type and reloads that grid. Without a
// file manager the root path is an empty string and the list stays empty.
void ZELThumbView::setUp(int documentType) {
    documentType_ = documentType;
    ZELLibraryThumbItemView::preparePlaceholders();
    ZELLibraryThumbItemView::prepareFonts();
    sortType_ = static_cast<int>(
        foundation::UserDefaults::standardUserDefaults().integerForKey(settings::kZELLastSortingOption));
    auto manager = fileManager();
    arrRootIDs_ = {manager ? manager->rootPath() : std::string()};
    arrRootTitles_ = {kRootTitle};
    setOpaque(true);
    gridView_ = makeGrid(bounds());
    addSubview(gridView_);
    longPress_ = std::make_shared<ui::LongPressGestureRecognizer>([this](ui::GestureRecognizer& g) { longGestureUpdated(g); });
    longPress_->setMinimumPressDuration(0.5);
    longPress_->setDelegate(this);
    addGestureRecognizer(longPress_);
    updateData();
}

std::shared_ptr<ZELFileManager> ZELThumbView::fileManager() {
    if (!fileManager_) fileManager_ = ZELFileManager::defaultManager();
    return fileManager_;
}

graphics::Size ZELThumbView::itemSize() { return isPad() ? graphics::Size{230, 300} : graphics::Size{100, 150}; }

// Sides are chosen so that whole cells fill the row with zero item spacing. With itemSize 100
// wide, a 320-wide portrait screen less 10 on each side leaves 300, three columns; on a pad, 1024
// less 52 on each side leaves 920, exactly four cells of 230. Changing itemSize means revisiting
// these numbers.
ui::EdgeInsets ZELThumbView::edgeInsetsForOrientation(ui::InterfaceOrientation orientation) {
    if (isPad()) return ui::isPortrait(orientation) ? ui::EdgeInsets{30, 30, 30, 30} : ui::EdgeInsets{30, 52, 30, 52};
    if (ui::isPortrait(orientation)) return {20, 10, 20, 10};
    const float side = Util::isIphone5() ? 30 : 40;
    return {20, side, 20, side};
}

std::shared_ptr<ui::GridView> ZELThumbView::makeGrid(graphics::Rect frame) {
    auto grid = std::make_shared<ui::GridView>(frame);
    grid->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    grid->setItemSpacing(0);
    grid->setCenterGrid(false);
    grid->setAlwaysBounceVertical(true);
    grid->setBackgroundColor(graphics::Color::clear());
    grid->setDataSource(this);
    grid->setActionDelegate(this);
    grid->setMinEdgeInsets(edgeInsetsForOrientation(ui::Application::sharedApplication().statusBarOrientation()));
    return grid;
}

void ZELThumbView::updateUIsWhenRotateWithOrientation(ui::InterfaceOrientation orientation) {
    if (gridView_) gridView_->setMinEdgeInsets(edgeInsetsForOrientation(orientation));
}

// Relists the current folder or the recent files synchronously, leaving any search. A selection
// survives for paths still present, and only the recent list reports its new count to the
// delegate.
void ZELThumbView::updateData() {
    ++listingGeneration_;  // a background listing still on its way is now stale
    // Must be cleared here, because the stale listing returns before reaching its own reset, and
    // folder navigation would stay blocked.
    isLoadingData_ = false;
    searching_ = false;
    auto manager = fileManager();
    std::vector<ZELEntityFilePtr> list;
    if (manager) {
        if (documentType_ == ZELLibraryListDocuments) {
            if (auto files = manager->listFiles(getCurrentParentID(), sortType_)) list = std::move(*files);
        } else {
            list = manager->getAllRecentFiles();
        }
    }
    data_ = std::move(list);
    restoreSelection();
    if (gridView_) gridView_->reloadData();
    if (documentType_ == ZELLibraryListRecent && delegate_)
        delegate_->ZELThumbViewDidUpdateNumberOfFiles(getCountOfFiles());
}

// Drops back to the root from any depth. The root path is asked for again rather than reused, and
// the selection is emptied before updateData so that restoreSelection has nothing to bring back.
void ZELThumbView::resetData() {
    data_.clear();
    dataStack_.clear();
    arrRootIDs_.resize(1);
    arrRootTitles_.resize(1);
    if (auto manager = fileManager()) arrRootIDs_[0] = manager->rootPath();
    selectedPaths_.clear();
    updateData();
    if (delegate_) delegate_->ZELThumbViewOnGoingFolder(*this, true, kRootTitle, getCountOfFiles());
}

// Lists a folder off the main thread and publishes the result on it. The worker uses only copies
// of the manager, path and sort type; the view's own fields are touched solely in the main queue
// block. For example, if this call takes generation 4 and a search then raises it to 5, the result
// tagged 4 is thrown away.
void ZELThumbView::listInBackground(const std::string& path, std::shared_ptr<ui::GridView> grid) {
    const std::uint64_t generation = ++listingGeneration_;
    auto manager = fileManager();
    const int sortType = sortType_;
    std::weak_ptr<ui::View> alive = weak_from_this();
    foundation::DispatchQueue::globalQueue(foundation::DispatchQueue::Priority::High)
        ->async([this, alive, manager, path, sortType, generation, grid] {
            std::vector<ZELEntityFilePtr> list;
            // A failed listing gives no value, which leaves the list empty, so the folder then
            // appears empty.
            if (manager)
                if (auto files = manager->listFiles(path, sortType)) list = std::move(*files);
            foundation::DispatchQueue::mainQueue()->async([this, alive, generation, grid, list = std::move(list)] {
                // The lifetime test has to come first: reading listingGeneration_ goes through
                // this, which may be gone by now.
                if (!alive.lock() || generation != listingGeneration_) return;
                data_ = list;
                isLoadingData_ = false;
                restoreSelection();
                // The entries are stored either way, but a grid that has been replaced in the
                // meantime is not reloaded.
                if (grid == gridView_) grid->reloadData();
            });
        });
}

// Direction 1 moves forward and -1 back. With a 320-wide grid and direction 1, the old grid ends
// at x -320 while the new one, placed by the caller at x 320, comes to rest in the old frame. The
// completion block owns the old grid until it has been detached and removed.
void ZELThumbView::slide(const std::shared_ptr<ui::GridView>& incoming, float direction) {
    auto outgoing = gridView_;
    const graphics::Rect frame = outgoing->frame();
    gridView_ = incoming;
    addSubview(incoming);
    incoming->reloadData();
    ui::View::animate(
        0.3,
        [&] {
            outgoing->setFrame(frame.offset(-direction * frame.size.width, 0));
            incoming->setFrame(frame);
        },
        [outgoing](bool) {
            outgoing->setDataSource(nullptr);
            outgoing->setActionDelegate(nullptr);
            outgoing->removeFromSuperview();
        });
}

void ZELThumbView::goNextDocumentListWithRootID(const std::string& path, const std::string& title) {
    // Ignoring taps during a load keeps a quick second tap from pushing another level on the
    // stacks. The recent list is flat and never descends.
    if (isLoadingData_ || documentType_ != ZELLibraryListDocuments) return;
    isLoadingData_ = true;
    searching_ = false;
    arrRootIDs_.push_back(path);
    arrRootTitles_.push_back(title);
    // The parent's entries are saved so that going back can show them at once. A moved-from vector
    // has unspecified contents, hence the explicit clear that follows.
    dataStack_.push_back(std::move(data_));
    data_.clear();
    selectedPaths_.clear();
    auto grid = makeGrid(gridView_->frame().offset(gridView_->frame().size.width, 0));
    // Starting the listing before the slide is fine: its result is delivered through the main
    // queue, so it runs after this method has made the new grid current.
    listInBackground(path, grid);
    slide(grid, 1);
    if (delegate_) delegate_->ZELThumbViewOnGoingFolder(*this, false, title, getCountOfFiles());
}

void ZELThumbView::goBackDocumentListWithRootID(const std::string& path, const std::string& title) {
    if (isLoadingData_ || arrRootIDs_.size() < 2) return;  // nothing above the root
    isLoadingData_ = true;
    searching_ = false;
    // The saved parent listing fills the incoming grid immediately, and the background listing
    // then replaces it with the folder's present contents. This relies on dataStack_ holding one
    // entry per level below the root.
    data_ = std::move(dataStack_.back());
    dataStack_.pop_back();
    selectedPaths_.clear();
    auto grid = makeGrid(gridView_->frame().offset(-gridView_->frame().size.width, 0));
    listInBackground(path, grid);
    slide(grid, -1);
    // Popped last because goBackFolder passes references into these vectors. They point at the
    // second to last element, which stays valid when the last one is removed.
    arrRootIDs_.pop_back();
    arrRootTitles_.pop_back();
    const bool root = arrRootIDs_.size() == 1;
    if (delegate_) delegate_->ZELThumbViewOnGoingFolder(*this, root, root ? kRootTitle : title, getCountOfFiles());
}

void ZELThumbView::goBackFolder() {
    if (arrRootIDs_.size() < 2) return;
    // Ends a press under way, so no drag carries over into the parent folder.
    longPress_->setEnabled(false);
    longPress_->setEnabled(true);
    const std::size_t at = arrRootIDs_.size() - 2;
    goBackDocumentListWithRootID(arrRootIDs_[at], arrRootTitles_[at]);
}

// Title of the parent folder, for a back label. With titles root, A, B it returns A; with root, A
// or just root it returns kRootTitle.
std::string ZELThumbView::getPreviousFolderTitle() const {
    return arrRootTitles_.size() < 3 ? kRootTitle : arrRootTitles_[arrRootTitles_.size() - 2];
}

// With zero or one entry the order cannot change, so the relisting is skipped and the new type
// applies from the next listing on.
void ZELThumbView::changeSortType(int sortType) {
    sortType_ = sortType;
    if (data_.size() > 1) updateData();
}

// Replaces the shown entries with matches for the trimmed text, asked for with the current
// folder's ID. Raising the generation stops a listing still under way from overwriting the
// results, and the loading flag is cleared because that listing will no longer do it.
void ZELThumbView::filterDocumentBySearchString(const std::string& text) {
    ++listingGeneration_;
    isLoadingData_ = false;
    auto manager = fileManager();
    data_ = manager ? manager->searchFilesWithKeyword(Util::trimString(text), getCurrentParentID(), sortType_)
                    : std::vector<ZELEntityFilePtr>{};
    searching_ = true;
    selectedPaths_.clear();
    if (gridView_) gridView_->reloadData();
}

void ZELThumbView::clearAllRecentFiles() {
    if (documentType_ != ZELLibraryListRecent) return;
    if (auto manager = fileManager()) manager->clearAllRecentFile();
    data_.clear();
    if (gridView_) gridView_->reloadData();
    if (delegate_) delegate_->ZELThumbViewDidUpdateNumberOfFiles(0);
}

// Refreshes the entries that currently have a cell, without reloading the grid. Indexes without a
// cell, and files the manager no longer finds, keep their old entry.
void ZELThumbView::reloadLastModifiedOfFilesInGridView() {
    auto manager = fileManager();
    if (!gridView_ || !manager) return;
    for (int i = 0; i < gridView_->numberOfItems() && i < getCountOfFiles(); ++i) {
        auto* cell = gridView_->cellForItemAtIndex(i);
        auto* content = cell ? dynamic_cast<ZELLibraryThumbItemView*>(cell->contentView().get()) : nullptr;
        if (!content) continue;
        if (auto fresh = manager->fileWithPath(data_[i]->path())) {
            // The fresh entry takes the old one's place in the list, so the last opened date is
            // carried over first.
            fresh->setLastOpened(data_[i]->lastOpened());
            data_[i] = fresh;
            content->updateLastModifiedText(fresh);
        }
    }
}

void ZELThumbView::reloadThumbnailForFileInGridView(const std::string& path) {
    auto it = std::find_if(data_.begin(), data_.end(), [&](const ZELEntityFilePtr& f) { return f->path() == path; });
    const int index = static_cast<int>(it - data_.begin());
    // The grid may hold fewer items than the list until it reloads, so the index is checked
    // against both.
    if (it != data_.end() && gridView_ && index < gridView_->numberOfItems()) gridView_->reloadObjectAtIndex(index);
}

void ZELThumbView::setEditing(bool editing) {
    if (isEditing_ == editing) return;
    isEditing_ = editing;
    if (!editing) endEditing();
}

// The flag goes down before the reload because the data source callbacks read it: cells are then
// drawn unselected and numberOfItemsInGridView sends no count of its own. It is set here as well
// as in setEditing, so this can be called directly.
void ZELThumbView::endEditing() {
    isEditing_ = false;
    selectedPaths_.clear();
    for (auto& file : data_) file->setSelected(false);
    if (gridView_) gridView_->reloadData();
    if (delegate_) delegate_->ZELThumbViewUpdateNumberOfSelectedFiles(0);
}

void ZELThumbView::clearSelection() { selectedPaths_.clear(); }

bool ZELThumbView::isSelectedPath(const std::string& path) const {
    return std::find(selectedPaths_.begin(), selectedPaths_.end(), path) != selectedPaths_.end();
}

// Matches remembered paths to the current entries after a relisting. If a and b were selected and
// b has been deleted, a is flagged again and b is forgotten. The order in which items were picked
// is preserved.
void ZELThumbView::restoreSelection() {
    std::vector<std::string> kept;
    for (auto& file : data_) file->setSelected(false);
    for (const auto& path : selectedPaths_) {
        auto it = std::find_if(data_.begin(), data_.end(), [&](const ZELEntityFilePtr& f) { return f->path() == path; });
        if (it == data_.end()) continue;
        (*it)->setSelected(true);
        kept.push_back(path);
    }
    selectedPaths_ = std::move(kept);
}

// Indexes come in the order of selection, not grid order: with entries a, b, c and c picked before
// a, the result is 2, 0. Paths missing from the list are skipped.
std::vector<int> ZELThumbView::arrSelectedIndexes() const {
    std::vector<int> out;
    for (const auto& path : selectedPaths_) {
        auto it = std::find_if(data_.begin(), data_.end(), [&](const ZELEntityFilePtr& f) { return f->path() == path; });
        if (it != data_.end()) out.push_back(static_cast<int>(it - data_.begin()));
    }
    return out;
}

std::vector<ZELEntityFilePtr> ZELThumbView::getSelectedList() const {
    std::vector<ZELEntityFilePtr> out;
    for (int index : arrSelectedIndexes()) out.push_back(data_[static_cast<std::size_t>(index)]);
    return out;
}

std::vector<ZELEntityFilePtr> ZELThumbView::getSelectedFileList() const {
    std::vector<ZELEntityFilePtr> out;
    for (auto& file : getSelectedList())
        if (!file->isDirectory()) out.push_back(file);
    return out;
}

std::vector<std::string> ZELThumbView::getSelectedDirectoryIDList() const {
    std::vector<std::string> out;
    for (auto& file : getSelectedList())
        if (file->isDirectory()) out.push_back(file->path());
    return out;
}

// Counts documents at any depth, not folders. A folder with two files and a subfolder of three
// gives 5, while an empty or unlistable one gives 0. It reads each folder synchronously, so a
// large tree takes time on the calling thread.
int ZELThumbView::getCountOfSubItemsWithParentID(const std::string& folder) {
    auto manager = fileManager();
    auto files = manager ? manager->listFiles(folder, ZELSortOrderName) : std::nullopt;
    int count = 0;
    for (const auto& file : files.value_or(ZELEntityFileList{}))
        count += file->isDirectory() ? getCountOfSubItemsWithParentID(file->path()) : 1;
    return count;
}

int ZELThumbView::getCountOfCopiedItems() {
    int count = 0;
    // Documents only, as the copy engine reports them: a folder gets no step of its own.
    for (auto& file : getSelectedList()) count += file->isDirectory() ? getCountOfSubItemsWithParentID(file->path()) : 1;
    return count;
}

// Keeps three things in step: the path list, the entry's own flag and the cell if there is one.
// The delegate gets the total after the change.
void ZELThumbView::toggleSelection(int index) {
    if (index < 0 || index >= getCountOfFiles()) return;
    const auto& file = data_[static_cast<std::size_t>(index)];
    auto it = std::find(selectedPaths_.begin(), selectedPaths_.end(), file->path());
    const bool selected = it == selectedPaths_.end();
    if (selected) selectedPaths_.push_back(file->path());
    else selectedPaths_.erase(it);
    file->setSelected(selected);
    if (auto* cell = gridView_ ? gridView_->cellForItemAtIndex(index) : nullptr)
        if (auto* content = dynamic_cast<ZELThumbItemView*>(cell->contentView().get())) content->setIsSelected(selected);
    if (delegate_) delegate_->ZELThumbViewUpdateNumberOfSelectedFiles(static_cast<int>(selectedPaths_.size()));
}

int ZELThumbView::numberOfItemsInGridView(ui::GridView&) {
    if (isEditing_ && delegate_) delegate_->ZELThumbViewUpdateNumberOfSelectedFiles(static_cast<int>(selectedPaths_.size()));
    return getCountOfFiles();
}

std::shared_ptr<ui::GridViewCell> ZELThumbView::cellForItemAtIndex(ui::GridView& grid, int index) {
    auto cell = grid.dequeueReusableCellWithIdentifier(kCellIdentifier);
    if (!cell) {
        cell = std::make_shared<ui::GridViewCell>(kCellIdentifier);
        auto content = std::make_shared<ZELLibraryThumbItemView>(graphics::Rect({0, 0}, itemSize()));
        content->setDelegate(this);
        cell->setContentView(content);
    }
    // The unchecked cast holds because cells with this identifier get their content view just
    // above; another kind of cell needs its own identifier.
    auto* content = static_cast<ZELLibraryThumbItemView*>(cell->contentView().get());
    // A reused cell still carries its previous index, which the rename and select callbacks hand
    // back, so it is set each time.
    content->setIndex(index);
    cell->setHidden(false);  // a cell hidden for a drag may come back reused
    if (index >= 0 && index < getCountOfFiles()) {
        const auto& file = data_[index];
        if (file->isDirectory()) content->displayDataForFolder(file);
        else content->displayDataForFileObj(file);
        if (!isEditing_) file->setSelected(false);
        // The entry flag and the path list must agree, so after clearSelection a leftover flag
        // alone does not draw a tick.
        content->setIsSelected(isEditing_ && file->isSelected() && isSelectedPath(file->path()));
    }
    return cell;
}

void ZELThumbView::thumbItemViewOnRename(ZELThumbItemView& view, int index) {
    if (isEditing_) showRenameViewWithThumbItem(view, index);
}

void ZELThumbView::thumbItemViewOnSelect(ZELThumbItemView&, int index) {
    if (isEditing_) toggleSelection(index);
}

void ZELThumbView::didTapOnItemAtIndex(ui::GridView& grid, int index) {
    if (index < 0 || index >= getCountOfFiles()) return;
    auto* cell = grid.cellForItemAtIndex(index);
    if (cell && cell->superview())
        lastTouchPoint_ = cell->superview()->convertPointToView(cell->center(), this);
    if (isEditing_) return;
    // Copies the shared pointer, since entering a folder moves data_ away and the timer below
    // needs the entry after this method returns.
    auto file = data_[index];
    if (file->isDirectory()) {
        goNextDocumentListWithRootID(file->path(), file->fileName());
        return;
    }
    auto& app = ui::Application::sharedApplication();
    // Blocks further taps while the highlight shows, so one document is not opened twice. Each
    // call must be paired with an endIgnoringInteractionEvents.
    app.beginIgnoringInteractionEvents();
    std::weak_ptr<ui::View> content = cell ? cell->contentView() : nullptr;
    if (auto view = content.lock()) view->setBackgroundColor(graphics::Color::rgb(0, 0.5f, 1, 0.3f));
    std::weak_ptr<ui::View> alive = weak_from_this();
    std::weak_ptr<ui::View> cellAlive = cell ? cell->weak_from_this() : std::weak_ptr<ui::View>();
    foundation::RunLoop::main().addTimer(0.2, 0, [this, alive, content, cellAlive, file] {
        // Comes before the lifetime test; if the view has been destroyed meanwhile, returning
        // first would leave the whole application ignoring input.
        ui::Application::sharedApplication().endIgnoringInteractionEvents();
        if (auto view = content.lock())
            ui::View::animate(0.3, [view] { view->setBackgroundColor(graphics::Color::clear()); });
        if (!alive.lock()) return;
        auto cell = std::dynamic_pointer_cast<ui::GridViewCell>(cellAlive.lock());
        openFile(file, cell.get());
    });
}

// Files outside iCloud go straight to the reader. Others pass through a download with a
// cancellable alert, and the reader opens from the completion callback.
void ZELThumbView::openFile(ZELEntityFilePtr file, ui::GridViewCell*) {
    auto manager = fileManager();
    if (!file) return;
    if (!manager || !manager->isUbiquity() || !iCloudExtension::isUbiquitous(file->path())) {
        showReadingViewWithFileObj(file);
        return;
    }
    loadingView_ = ZUDLoadingView::makeWithActivityIndicator(foundation::localizedString("Downloading from iCloud..."),
                                                             "\n", this, foundation::localizedString("Cancel"),
                                                             foundation::localizedString("More Info..."));
    loadingView_->setTag(kDownloadAlertTag);
    loadingView_->show();
    std::weak_ptr<ui::View> alive = weak_from_this();
    // The callback watches the alert of its own download, not loadingView_, which may belong to a
    // later download by then. Being weak, it also expires once the dismissed alert is released.
    std::weak_ptr<ui::AlertView> alert = loadingView_;
    ZELManagedDocument::downloadPDFFileForDocumentURL(
        file->path(), [this, alive, alert, file](const std::string&, std::optional<icloud::Error> error) {
            auto shown = alert.lock();
            // A download the user cancelled opens nothing.
            if (!alive.lock() || !shown || !shown->isVisible()) return;
            if (auto* view = dynamic_cast<ZUDLoadingView*>(shown.get())) view->close();
            if (error) {
                Util::displayAlertWithMessage(
                    foundation::withArgument(foundation::localizedString("Error when downloading PDF file \"%@\". Please try again later."),
                              file->fileName()),
                    0);
                return;
            }
            ZELRatingPrompt::userDidSignificantEvent(true);
            showReadingViewWithFileObj(file);
        });
}

void ZELThumbView::alertViewClickedButtonAtIndex(ui::AlertView& alert, int buttonIndex) {
    if (alert.tag() != kDownloadAlertTag) return;
    // Only the user's own Cancel stops the download; closing the alert after it does not.
    if (buttonIndex == alert.cancelButtonIndex()) ZELManagedDocument::cancelActiveDownloading();
    // The alert is dismissed by any button, so this only notes that it should return;
    // alertViewDidDismissWithButtonIndex reads the note and shows it again while the download
    // carries on.
    if (buttonIndex == alert.firstOtherButtonIndex()) {
        foundation::launchProcess({"xdg-open", kCloudHelpAddress});
        keepDownloadAlert_ = true;
    }
}

void ZELThumbView::alertViewDidDismissWithButtonIndex(ui::AlertView& alert, int buttonIndex) {
    // The delete confirmation acts once it has gone, however it was answered.
    if (alert.tag() == kDeleteAlertTag) {
        if (buttonIndex == 0) runBatch(ZELThumbViewBatchDelete, getSelectedList(), {});  // "Yes"
        return;
    }
    // Comparing addresses keeps the late dismissal of an earlier alert from releasing the one now
    // in use.
    if (alert.tag() != kDownloadAlertTag || loadingView_.get() != &alert) return;
    if (keepDownloadAlert_) {  // "More Info..." leaves the alert up
        keepDownloadAlert_ = false;
        alert.show();
        return;
    }
    loadingView_.reset();
}

void ZELThumbView::showReadingViewWithFileObj(ZELEntityFilePtr file) {
    // Validation precedes the bookkeeping, so a damaged file neither gets a new last opened date
    // nor moves to the front of the recent list.
    if (!file || !file->isValidFile() || !ZELPDFEngine::isValidPDFFile(file->pdfFilePath())) {
        Util::displayAlertWithMessage(foundation::localizedString("The PDF file is invalid or corrupted"), 0);
        return;
    }
    if (auto manager = fileManager()) manager->updateLastOpenedDateForFile(file->path());
    if (documentType_ == ZELLibraryListRecent) {
        auto it = std::find(data_.begin(), data_.end(), file);
        if (it != data_.end() && it != data_.begin()) {
            const int from = static_cast<int>(it - data_.begin());
            // Brings the opened file to the front and shifts the ones before it by one: A, B, C, D
            // with C opened becomes C, A, B, D. The grid is then told of the same move, from 2 to
            // 0, so its cells stay aligned with the list without a reload.
            std::rotate(data_.begin(), it, it + 1);
            if (gridView_) gridView_->moveObjectAtIndex(from, 0, true);
        }
    }
    if (delegate_) delegate_->ZELThumbViewOnReadingPDFFile(this, file);
}
