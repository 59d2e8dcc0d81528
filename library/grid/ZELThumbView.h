#pragma once
// One list of the library as a grid of cells: the Recent documents, or the Documents folder tree
// walked through a folder stack. Entering a folder slides its grid in from the right, going
// back slides the parent in from the left; the new folder is listed on the global
// high-priority queue and each listing carries a generation, so one overtaken by a later
// listing, reset, search or sort is dropped. A tapped document is highlighted, downloaded
// first when it is a cloud placeholder, checked, recorded as opened and handed to the
// delegate. Selection mode shows check marks and reports the count; the selection is kept by
// item path. Editing (ZELThumbView+Editing.cpp): new folders and blank documents, moving and
// deleting the selection on a background queue, copying it through the copy engine, and
// dragging one item onto a folder (moved into it) or a document (both into a new folder).
// Main thread only, apart from the delegate's progress callbacks.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "components/thumbitem/ZELThumbItemView.h"
#include "library/copy/ZELCopyFileManager.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/GridView.h"
#include "platform/ui/InterfaceOrientation.h"
#include "store/files/ZELBaseFileManager.h"

class ZELThumbView;
class ZELFileManager;
class ZUDLoadingView;

namespace ui {
class ImageView;
class LongPressGestureRecognizer;
}  // namespace ui

enum ZELLibraryListType : int { ZELLibraryListRecent = 0, ZELLibraryListDocuments = 1 };

class ZELThumbViewDelegate {
public:
    virtual ~ZELThumbViewDelegate() = default;
    virtual void ZELThumbViewOnReadingPDFFile(ZELThumbView* /*thumbView*/, const ZELEntityFilePtr& /*file*/) {}
    virtual void ZELThumbViewOnGoingFolder(ZELThumbView& /*thumbView*/, bool /*root*/, const std::string& /*title*/,
                                           int /*countItems*/) {}
    virtual void ZELThumbViewUpdateNumberOfSelectedFiles(int /*count*/) {}
    virtual void ZELThumbViewDidUpdateNumberOfFiles(int /*count*/) {}
    // A name tapped in selection mode: the cell and its item.
    virtual void ZELThumbViewOnRename(ZELThumbView&, ZELThumbItemView& /*cell*/, const ZELEntityFilePtr& /*file*/) {}
    // Progress of a copy, move or delete. `OnStartingBatch` comes on the main thread before a
    // move or delete of `total` items (`action`: ZELThumbViewBatchMove or ZELThumbViewBatchDelete);
    // the item callbacks come from the worker's thread; the end comes from the copy engine's
    // thread for a copy and on the main thread, after the list reloads, for a move or delete.
    virtual void ZELThumbViewOnStartingBatch(ZELThumbView&, int /*action*/, int /*total*/) {}
    // A copy's document total, counted on the copy engine's thread.
    virtual void ZELThumbViewOnCountingCopiedItems(ZELThumbView&, int /*documents*/) {}
    virtual void ZELThumbViewOnStartingCopyAndMoveAnItem(ZELThumbView&, const std::string& /*itemName*/,
                                                         int /*itemType*/) {}
    virtual void ZELThumbViewOnFinishingCopyAndMoveAnItem(ZELThumbView&) {}
    virtual void ZELThumbViewOnFinishingCopyAndMoveFiles(ZELThumbView&) {}
    // After a copy, on the main thread once the list has reloaded: the documents copied, the
    // names of those that could not be, and of the hidden items left out.
    virtual void ZELThumbViewOnCopyReport(ZELThumbView&, int /*copied*/, const std::vector<std::string>& /*failed*/,
                                          const std::vector<std::string>& /*leftOut*/) {}
};

enum ZELThumbViewBatch : int { ZELThumbViewBatchMove = 1, ZELThumbViewBatchDelete = 2 };

class ZELThumbView : public ui::View,
                     public ui::GridViewDataSource,
                     public ui::GridViewActionDelegate,
                     public ui::AlertViewDelegate,
                     public ui::GestureRecognizerDelegate,
                     public ZELThumbItemViewDelegate,
                     public ZELCopyFileManagerDelegate {
public:
    static constexpr int kDownloadAlertTag = 1212;
    static constexpr int kDeleteAlertTag = 5;
    static constexpr const char* kBlankResource = "Blank";
    static constexpr const char* kNewFolderName = "New Folder";
    static constexpr const char* kRootTitle = "Documents";
    static constexpr const char* kCellIdentifier = "ZELThumbCell";
    // The page "More Info..." opens.
    static constexpr const char* kCloudHelpAddress = "https://lumora.example/help/cloud-sync";

    // Lists its first level at once (the root, or the recent documents).
    static std::shared_ptr<ZELThumbView> make(graphics::Rect frame, int documentType);
    ~ZELThumbView() override;

    int documentType() const { return documentType_; }
    int sortType() const { return sortType_; }
    void setDelegate(ZELThumbViewDelegate* delegate) { delegate_ = delegate; }
    ZELThumbViewDelegate* delegate() const { return delegate_; }
    std::shared_ptr<ZELFileManager> fileManager();
    void updateUIsWhenRotateWithOrientation(ui::InterfaceOrientation orientation);
    static ui::EdgeInsets edgeInsetsForOrientation(ui::InterfaceOrientation orientation);
    static graphics::Size itemSize();

    void updateData();
    void resetData();
    void goNextDocumentListWithRootID(const std::string& path, const std::string& title);
    void goBackDocumentListWithRootID(const std::string& path, const std::string& title);
    void goBackFolder();
    std::string getCurrentParentID() const { return arrRootIDs_.back(); }
    std::string getCurrentRootTitle() const { return arrRootTitles_.back(); }
    std::string getPreviousFolderTitle() const;
    bool isRootFolder() const { return arrRootIDs_.size() == 1; }
    int getCountOfFiles() const { return static_cast<int>(data_.size()); }
    bool isLoadingData() const { return isLoadingData_; }
    void changeSortType(int sortType);
    void filterDocumentBySearchString(const std::string& text);
    void cancelSearching() { updateData(); }
    bool isSearching() const { return searching_; }
    void clearAllRecentFiles();
    void reloadLastModifiedOfFilesInGridView();
    void reloadThumbnailForFileInGridView(const std::string& path);

    // Selection mode: cells show their check marks, a tap on a cell selects or deselects it and
    // a tap on its name asks the delegate to rename. Leaving it clears the selection.
    bool isEditing() const { return isEditing_; }
    void setEditing(bool editing);
    void setIsEditing(bool editing) { setEditing(editing); }
    void endEditing();
    void clearSelection();
    // The selected items in selection order; the documents among them; the folders' paths.
    std::vector<ZELEntityFilePtr> getSelectedList() const;
    std::vector<ZELEntityFilePtr> selectedFiles() const { return getSelectedList(); }
    std::vector<ZELEntityFilePtr> getSelectedFileList() const;
    std::vector<std::string> getSelectedDirectoryIDList() const;
    // The selected list positions, in selection order.
    std::vector<int> arrSelectedIndexes() const;
    // Documents below a folder, at any depth; and the selection plus the documents of its folders.
    int getCountOfSubItemsWithParentID(const std::string& folder);
    int getCountOfCopiedItems();

    // --- editing (ZELThumbView+Editing.cpp) ---
    void addNewFolderWithName(const std::string& name);
    // The bundled blank page copied into a private temporary folder under the name, imported into
    // the folder shown, and opened.
    void addNewBlankPageWithName(const std::string& name);
    // Asks "Do you want to delete selected items?"; "Yes" deletes the selection in the background.
    void thumbviewDoDelete();
    void copyFilesToFolder(const std::string& folder);
    void moveFilesToFolder(const std::string& folder);
    // Stops a copy, move or delete before its next item.
    void cancelCopyingFiles();
    void showRenameViewWithThumbItem(ZELThumbItemView& cell, int index);
    // The item asked to be renamed now lives at `newPath`; its selection follows it.
    void didRenameItem(const std::string& newPath);
    // True while a move, delete or copy of the selection runs.
    bool isWorking() const { return working_; }
    ZELCopyFileManager* copyFileManager() const { return copyFileManager_.get(); }
    // The floating image of a drag, while one shows.
    ui::ImageView* draggingImage() const { return imagetoPan_.get(); }
    void longGestureUpdated(ui::GestureRecognizer& recognizer);
    bool gestureRecognizerShouldBegin(ui::GestureRecognizer& recognizer) override;

    // By value: the item may be an element of the list these reorder.
    void openFile(ZELEntityFilePtr file, ui::GridViewCell* cell);
    void showReadingViewWithFileObj(ZELEntityFilePtr file);

    const std::vector<ZELEntityFilePtr>& data() const { return data_; }
    ui::GridView* gridView() const { return gridView_.get(); }
    graphics::Point lastTouchPoint() const { return lastTouchPoint_; }
    ZUDLoadingView* loadingView() const { return loadingView_.get(); }

    // Grid view.
    int numberOfItemsInGridView(ui::GridView&) override;
    graphics::Size sizeForItemsInGridView(ui::GridView&) override { return itemSize(); }
    std::shared_ptr<ui::GridViewCell> cellForItemAtIndex(ui::GridView&, int index) override;
    bool canDeleteItemAtIndex(ui::GridView&, int) override { return false; }
    void didTapOnItemAtIndex(ui::GridView& grid, int index) override;
    // Cells.
    void thumbItemViewOnRename(ZELThumbItemView& view, int index) override;
    void thumbItemViewOnSelect(ZELThumbItemView& view, int index) override;
    // The download alert.
    void alertViewClickedButtonAtIndex(ui::AlertView& alert, int buttonIndex) override;
    void alertViewDidDismissWithButtonIndex(ui::AlertView& alert, int buttonIndex) override;
    // The copy engine, on its thread.
    void ZELCopyFileManagerOnCountingItems(ZELCopyFileManager&, int documents) override;
    void ZELCopyFileManagerOnStartCopyingAnItem(ZELCopyFileManager&, const std::string& itemName, int fileType) override;
    void ZELCopyFileManagerFinishingCopyAndMoveAnItem(ZELCopyFileManager&) override;
    void ZELCopyFileManagerOnFinishingCopyAndMoveFiles(ZELCopyFileManager&) override;

    explicit ZELThumbView(graphics::Rect frame);

private:
    void setUp(int documentType);
    std::shared_ptr<ui::GridView> makeGrid(graphics::Rect frame);
    // Lists `path` on the global high-priority queue into the list and `grid`.
    void listInBackground(const std::string& path, std::shared_ptr<ui::GridView> grid);
    void slide(const std::shared_ptr<ui::GridView>& incoming, float direction);
    void toggleSelection(int index);
    bool isSelectedPath(const std::string& path) const;
    // Keeps the selected paths that the list still holds and marks their items.
    void restoreSelection();
    void reloadAfterChange();
    void sortData();
    // Moves or deletes `items` on a background queue, then reloads.
    void runBatch(int action, std::vector<ZELEntityFilePtr> items, std::string folder);
    void dropItem(int dragged, int target);
    void endDragging();

    int documentType_ = ZELLibraryListDocuments;
    int sortType_ = 0;
    bool isEditing_ = false;
    bool searching_ = false;
    std::shared_ptr<ZELFileManager> fileManager_;
    ZELThumbViewDelegate* delegate_ = nullptr;  // not owned
    std::vector<std::string> arrRootIDs_;
    std::vector<std::string> arrRootTitles_;
    std::vector<std::vector<ZELEntityFilePtr>> dataStack_;
    std::vector<std::string> selectedPaths_;  // in selection order
    std::string renamingPath_;
    std::shared_ptr<ZELCopyFileManager> copyFileManager_;
    std::shared_ptr<std::atomic<bool>> batchCancel_;
    bool working_ = false;
    std::shared_ptr<ui::LongPressGestureRecognizer> longPress_;
    graphics::Point startDraggingPoint_, anchorDraggingPoint_, currentDraggingPoint_, endDraggingPoint_;
    std::weak_ptr<ui::GridViewCell> pointingCell_;
    std::shared_ptr<ui::ImageView> imagetoPan_;
    int scrollAnchor_ = 0;
    bool isLoadingData_ = false;
    std::uint64_t listingGeneration_ = 0;
    std::shared_ptr<ZUDLoadingView> loadingView_;
    bool keepDownloadAlert_ = false;
    std::shared_ptr<ui::GridView> gridView_;
    std::vector<ZELEntityFilePtr> data_;
    graphics::Point lastTouchPoint_;
};
