#pragma once
// One list of the library as a grid of cells: the Recent documents, or the Documents folder tree
// walked through a folder stack. Entering a folder slides its grid in from the right, going
// back slides the parent in from the left; the new folder is listed on the global
// high-priority queue and each listing carries a generation, so one overtaken by a later
// listing, reset, search or sort is dropped. A tapped document is highlighted, downloaded
// first when it is a cloud placeholder, checked, recorded as opened and handed to the
// delegate. Selection mode shows check marks and reports the count. Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "components/thumbitem/ZELThumbItemView.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/GridView.h"
#include "platform/ui/InterfaceOrientation.h"
#include "store/library/ZELBaseFileManager.h"

class ZELThumbView;
class ZELFileManager;
class ZUDLoadingView;

enum ZELLibraryListType : int { ZELLibraryListRecent = 0, ZELLibraryListDocuments = 1 };

class ZELThumbViewDelegate {
public:
    virtual ~ZELThumbViewDelegate() = default;
    virtual void ZELThumbViewOnReadingPDFFile(ZELThumbView* /*thumbView*/, const ZELEntityFilePtr& /*file*/) {}
    virtual void ZELThumbViewOnGoingFolder(ZELThumbView& /*thumbView*/, bool /*root*/, const std::string& /*title*/,
                                           int /*countItems*/) {}
    virtual void ZELThumbViewUpdateNumberOfSelectedFiles(int /*count*/) {}
    virtual void ZELThumbViewDidUpdateNumberOfFiles(int /*count*/) {}
};

class ZELThumbView : public ui::View,
                     public ui::GridViewDataSource,
                     public ui::GridViewActionDelegate,
                     public ui::AlertViewDelegate,
                     public ZELThumbItemViewDelegate {
public:
    static constexpr int kDownloadAlertTag = 1212;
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

    // Selection mode: cells show their check marks, a tap on a cell selects or deselects it.
    bool isEditing() const { return isEditing_; }
    void setEditing(bool editing);
    std::vector<ZELEntityFilePtr> selectedFiles() const;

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

    explicit ZELThumbView(graphics::Rect frame);

private:
    void setUp(int documentType);
    std::shared_ptr<ui::GridView> makeGrid(graphics::Rect frame);
    // Lists `path` on the global high-priority queue into the list and `grid`.
    void listInBackground(const std::string& path, std::shared_ptr<ui::GridView> grid);
    void slide(const std::shared_ptr<ui::GridView>& incoming, float direction);
    void toggleSelection(int index);

    int documentType_ = ZELLibraryListDocuments;
    int sortType_ = 0;
    bool isEditing_ = false;
    bool searching_ = false;
    std::shared_ptr<ZELFileManager> fileManager_;
    ZELThumbViewDelegate* delegate_ = nullptr;  // not owned
    std::vector<std::string> arrRootIDs_;
    std::vector<std::string> arrRootTitles_;
    std::vector<std::vector<ZELEntityFilePtr>> dataStack_;
    std::vector<int> arrSelectedIndexes_;
    bool isLoadingData_ = false;
    std::uint64_t listingGeneration_ = 0;
    std::shared_ptr<ZUDLoadingView> loadingView_;
    bool keepDownloadAlert_ = false;
    std::shared_ptr<ui::GridView> gridView_;
    std::vector<ZELEntityFilePtr> data_;
    graphics::Point lastTouchPoint_;
};
