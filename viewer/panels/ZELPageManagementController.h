#pragma once
// The full-screen grid of a document's page thumbnails. Mode 0 manages pages: delete (after a
// confirmation), drag to reorder, insert a blank or paper page after the selection; each change
// is written to the document at once, and Done rebuilds the thumbnail cache. Mode 1 picks a
// destination page for its delegate. Runs inside a navigation controller presented modally.
// Main thread only.
#include <memory>
#include <vector>

#include "components/thumbitem/ZELThumbItemView.h"
#include "platform/foundation/NotificationToken.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/GridView.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/ViewController.h"
#include "viewer/panels/ZELInsertPageOptionController.h"

class ZELPDFDocument;

class ZELPageManagementControllerDelegate {
public:
    virtual ~ZELPageManagementControllerDelegate() = default;
    virtual void pageManagementControllerDidSelectPage(int page) = 0;
};

class ZELPageManagementController : public ui::ViewController,
                                    public ui::GridViewDataSource,
                                    public ui::GridViewActionDelegate,
                                    public ui::GridViewSortingDelegate,
                                    public ui::AlertViewDelegate,
                                    public ZELInsertPageOptionControllerDelegate {
public:
    static constexpr int kOnlyOnePageAlertTag = 2000;

    explicit ZELPageManagementController(std::shared_ptr<ZELPDFDocument> document, int mode = 0);
    ~ZELPageManagementController() override;

    int mode() const { return mode_; }
    void setThumbSize(graphics::Size size);
    graphics::Size thumbSize() const { return thumbSize_; }
    int selectedPage() const { return selectedPage_; }
    void setSelectedPage(int page) { selectedPage_ = page; }
    void setDelegate(ZELPageManagementControllerDelegate* delegate) { delegate_ = delegate; }
    const std::vector<int>& currentData() const { return currentData_; }
    bool isNeedToUpdateThumbnail() const { return isNeedToUpdateThumbnail_; }

    void loadView() override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return true; }
    void viewDidAppear(bool animated) override;
    // The template popover goes with the screen.
    void viewWillDisappear(bool animated) override;

    // Bar buttons.
    void doCancel();
    void doDone();
    void doAdd();
    void doTrash();
    ui::BarButtonItem* cancelButton() const { return cancelButton_.get(); }
    ui::GridView* gridView() const { return gridView_.get(); }
    ui::AlertView* confirmation() const { return confirmation_.get(); }
    ZELInsertPageOptionController* templates() const { return templates_.get(); }
    // The page item view of a loaded cell.
    ZELThumbItemView* itemView(int index) const;

    // ui::GridViewDataSource, ui::GridViewActionDelegate, ui::GridViewSortingDelegate
    int numberOfItemsInGridView(ui::GridView&) override { return static_cast<int>(currentData_.size()); }
    graphics::Size sizeForItemsInGridView(ui::GridView&) override;
    std::shared_ptr<ui::GridViewCell> cellForItemAtIndex(ui::GridView& grid, int index) override;
    void didTapOnItemAtIndex(ui::GridView&, int index) override;
    void processDeleteActionForItemAtIndex(ui::GridView&, int index) override;
    void didStartMovingCell(ui::GridView&, ui::GridViewCell& cell) override;
    void moveItemAtIndex(ui::GridView&, int from, int to) override;
    void didEndMovingCell(ui::GridView&, ui::GridViewCell& cell) override;
    // ui::AlertViewDelegate (the delete confirmation)
    void alertViewClickedButtonAtIndex(ui::AlertView& alert, int buttonIndex) override;
    // ZELInsertPageOptionControllerDelegate
    void insertPageOptionControllerDidChooseBlankPage() override { insertPage({}); }
    void insertPageOptionControllerDidChooseImagePaperWithName(const std::string& name) override { insertPage(name); }

private:
    void insertPage(const std::string& background);
    void deleteConfirmed();
    // After a delete, move or insert: the cached pictures of the old order (of `previousCount`
    // positions) go and every item shows its own position from now on.
    void renumberThumbnails(size_t previousCount);
    void highlight(int index, bool on);
    void relabelFrom(int index);
    void dismiss();

    std::shared_ptr<ZELPDFDocument> document_;
    int mode_ = 0;
    int selectedPage_ = -1;
    std::vector<int> currentData_;
    graphics::Size thumbSize_{150, 200};
    bool isNeedToUpdateThumbnail_ = false;
    int oldIndex_ = -1, newIndex_ = -1;
    int lastDeleteItemIndexAsked_ = -1;
    std::shared_ptr<ui::GridView> gridView_;
    std::shared_ptr<ui::BarButtonItem> cancelButton_, addButton_, trashButton_, doneButton_;
    std::shared_ptr<ui::AlertView> confirmation_;
    std::shared_ptr<ZELInsertPageOptionController> templates_;
    std::shared_ptr<ui::PopoverController> popoverController_;
    ZELPageManagementControllerDelegate* delegate_ = nullptr;  // not owned
    foundation::NotificationToken createObservation_;
};
