#pragma once
// The screen that creates or edits an entry of the bookmarks or of the outline: its title, its
// page and the entry it sits under. Done changes the tree in place, stores it whole and reports
// to the delegate; Cancel changes nothing. An edited entry keeps its action unless a new page is
// picked. Main thread only.
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"
#include "viewer/outline/ZELOutline.h"
#include "viewer/panels/ZELPageManagementController.h"

class ZELPDFDocument;

// 0 create a bookmark, 1 edit a bookmark, 2 create an outline entry, 3 edit an outline entry.
enum ZELBookmarkEditMode {
    ZELBookmarkEditModeCreateBookmark = 0,
    ZELBookmarkEditModeEditBookmark = 1,
    ZELBookmarkEditModeCreateOutline = 2,
    ZELBookmarkEditModeEditOutline = 3,
};

class ZELBookmarkEditorControllerDelegate {
public:
    virtual ~ZELBookmarkEditorControllerDelegate() = default;
    virtual void bookmarkEditorControllerDidDone(const std::shared_ptr<ZELOutline>& root,
                                                 const ZELOutlineItem::Items& parents, int editMode) = 0;
};

class ZELBookmarkEditorController : public ui::ViewController,
                                    public ui::TableViewDataSource,
                                    public ui::TableViewDelegate,
                                    public ui::TextFieldDelegate,
                                    public ZELPageManagementControllerDelegate {
public:
    // Creating (mode 0 or 2) an entry at a page with a proposed title.
    ZELBookmarkEditorController(std::shared_ptr<ZELPDFDocument> document, std::shared_ptr<ZELOutline> root, int currentPage,
                                std::string title, int editMode);
    // Editing (mode 1 or 3) an entry shown at the panel's path.
    ZELBookmarkEditorController(ZELOutlineItem::ItemPtr entry, std::shared_ptr<ZELPDFDocument> document,
                                std::shared_ptr<ZELOutline> root, ZELOutlineItem::Items parents, int editMode);
    ~ZELBookmarkEditorController() override;

    void setDelegate(ZELBookmarkEditorControllerDelegate* delegate) { delegate_ = delegate; }
    void loadView() override;
    void viewDidAppear(bool animated) override;

    void doDone();
    void doCancel();
    void doBackLevel();
    // The page grid in destination mode; the page picked there (0-based).
    void doChangePage();
    void pageManagementControllerDidSelectPage(int page) override;

    bool isEditing() const { return editMode_ == ZELBookmarkEditModeEditBookmark || editMode_ == ZELBookmarkEditModeEditOutline; }
    int currentPage() const { return currentPage_; }
    int selectedRow() const { return selectedRow_; }
    const ZELOutlineItem::Items& parents() const { return parents_; }
    // The candidate parents shown (the entry itself left out when editing).
    const ZELOutlineItem::Items& outlines() const { return outlines_; }
    ui::TextField* titleField() const { return titleTextField_.get(); }
    ui::TextField* pageField() const { return pageTextField_.get(); }
    ui::Label* parentTitle() const { return parentTitle_.get(); }
    ui::Button* backLevelButton() const { return backLevelButton_.get(); }
    ui::TableView* tableView() const { return tableview_.get(); }
    ui::AlertView* alert() const { return alert_.get(); }

    int numberOfRowsInSection(ui::TableView&, int) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&, ui::IndexPath indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView&, ui::IndexPath indexPath) override;
    void accessoryButtonTappedForRowWithIndexPath(ui::TableView&, ui::IndexPath indexPath) override;
    bool textFieldShouldReturn(ui::TextField& field) override;

private:
    void showLevel();
    void refreshLevel();
    std::string parentLabelText() const;
    void updatePageField();
    std::string levelTitle() const;

    std::shared_ptr<ZELPDFDocument> document_;
    std::shared_ptr<ZELOutline> rootOutline_;
    int currentPage_ = 0;
    std::optional<int> pickedPage_;
    int editMode_ = 0;
    ZELOutlineItem::Items parents_;
    int selectedRow_ = -1;
    std::string bookmarkTitle_;
    ZELOutlineItem::ItemPtr editedOutline_;
    ZELOutlineItem::Items outlines_;
    std::shared_ptr<ui::Label> targetLabel_;
    std::shared_ptr<ui::TextField> titleTextField_, pageTextField_;
    std::shared_ptr<ui::Button> backLevelButton_, changePageButton_;
    std::shared_ptr<ui::Label> parentTitle_;
    std::shared_ptr<ui::TableView> tableview_;
    std::shared_ptr<ui::AlertView> alert_;
    ZELBookmarkEditorControllerDelegate* delegate_ = nullptr;  // not owned
};
