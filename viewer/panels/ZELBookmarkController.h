#pragma once
// The outline and bookmarks panel of the left tool bar: one level of the outline or of the
// user's bookmarks at a time; stepping into entries and back, tapping to go to a page, and in
// edit mode deleting, moving and editing entries, each change stored whole at once. New and
// edited entries go through the bookmark editor. Main thread only.
#include <memory>
#include <vector>

#include "platform/foundation/NotificationToken.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Label.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "viewer/bars/ZELToolbarViews.h"
#include "viewer/outline/ZELOutline.h"
#include "viewer/panels/ZELBookmarkEditorController.h"
#include "viewer/panels/ZELLeftPanel.h"

class ZELPDFDocument;

class ZELBookmarkController : public ui::ViewController,
                              public ui::TableViewDataSource,
                              public ui::TableViewDelegate,
                              public ZELBookmarkEditorControllerDelegate {
public:
    // "ADD_BOOKMARK": a bookmark was added from the reader.
    static constexpr const char* kAddBookmarkNotification = "ADD_BOOKMARK";

    explicit ZELBookmarkController(std::shared_ptr<ZELPDFDocument> document);
    ~ZELBookmarkController() override;

    void setDelegate(ZELLeftPanelDelegate* delegate) { delegate_ = delegate; }
    void loadView() override;
    void viewDidUnload() override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) override {
        return o == ui::InterfaceOrientation::Portrait;
    }

    void reloadBookmark();
    void doBackLevel();
    // 0 the outline, 1 the bookmarks.
    void didChangeSegmentControl(int segment);
    void addBookmark();
    void changeEditMode();
    void doDone();
    void editBookmark(int row);
    void doDeleteBookmarkAtIndex(int row);
    void moveRow(int from, int to);

    bool isOutlines() const { return isOutlines_; }
    int mode() const { return mode_; }
    int selectedRow() const { return selectedRow_; }
    const ZELOutlineItem::Items& outlines() const { return outlines_; }
    const std::shared_ptr<ZELOutline>& rootOutline() const { return rootOutline_; }
    const std::shared_ptr<ZELOutline>& rootBookmark() const { return rootBookmark_; }
    const ZELOutlineItem::Items& currentPath() const { return isOutlines_ ? parents_ : bookmarkParents_; }
    ui::TableView* tableView() const { return tableview_.get(); }
    ui::Label* statusLabel() const { return statusLabel_.get(); }
    ui::BarButtonItem* backLevelButton() const { return backLevelButton_.get(); }
    // The shown text of a row, and the title font size in use.
    std::string rowText(int row) const;
    float titleSize() const;

    int numberOfRowsInSection(ui::TableView&, int) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&, ui::IndexPath indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView&, ui::IndexPath indexPath) override;
    void accessoryButtonTappedForRowWithIndexPath(ui::TableView&, ui::IndexPath indexPath) override;
    bool canMoveRowAtIndexPath(ui::TableView&, ui::IndexPath) override { return true; }
    void moveRowAtIndexPath(ui::TableView&, ui::IndexPath from, ui::IndexPath to) override { moveRow(from.row, to.row); }
    void commitEditingStyle(ui::TableView&, ui::TableViewCellEditingStyle style, ui::IndexPath indexPath) override;
    void bookmarkEditorControllerDidDone(const std::shared_ptr<ZELOutline>& root, const ZELOutlineItem::Items& parents,
                                         int editMode) override;

private:
    ZELOutlineItem::Items& path() { return isOutlines_ ? parents_ : bookmarkParents_; }
    std::shared_ptr<ZELOutline>& root() { return isOutlines_ ? rootOutline_ : rootBookmark_; }
    // Reloads the list for the shown level; a level stepped into starts at its top.
    void reloadLevel(bool fromTop = false);
    void showToolbarItems();
    void updateEmptyNotice();
    void storeTree();
    void present(std::shared_ptr<ZELBookmarkEditorController> editor);

    std::shared_ptr<ZELPDFDocument> document_;
    std::shared_ptr<ui::TableView> tableview_;
    std::shared_ptr<ui::Label> statusLabel_;
    std::shared_ptr<ZELToolbar> toolbar_;
    std::shared_ptr<ui::SegmentedControl> segment_;
    std::shared_ptr<ui::BarButtonItem> backLevelButton_;
    std::shared_ptr<ZELOutline> rootOutline_, rootBookmark_;
    ZELOutlineItem::Items outlines_, parents_, bookmarkParents_;
    int selectedRow_ = -1;
    bool isOutlines_ = true;
    int mode_ = 0;
    ZELLeftPanelDelegate* delegate_ = nullptr;  // not owned
    foundation::NotificationToken addBookmarkObservation_;
    foundation::NotificationToken pagesObservation_;  // bookmarks follow moved pages: read again
};
