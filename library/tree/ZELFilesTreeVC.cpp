/*
 * Shows a folder tree as a flat table and reports the chosen folder to the delegate. Row r is
 * element r + 1 of treeNode_'s flattened list, so a change to the tree needs a refresh of that
 * list before rows are looked up again. The choice is kept twice, as a row and as a path: rows
 * shift when folders open or close, and followSelection finds the row again from the path. Folders
 * are read from the file manager when first toggled. A tap on a row both chooses and toggles it,
 * while the arrow only toggles.
 */
#include "library/tree/ZELFilesTreeVC.h"

#include <algorithm>

#include "library/images/ZELLibraryImages.h"
#include "platform/foundation/Localization.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Screen.h"
#include "store/library/ZELFileManager.h"

ZELFilesTreeVC::ZELFilesTreeVC(int actionType) : actionType_(actionType) {}

ZELFilesTreeVC::~ZELFilesTreeVC() {
    // The view hierarchy may keep the table longer than this screen lives, so its pointers back
    // are cleared.
    if (myTableView_) {
        myTableView_->setDataSource(nullptr);
        myTableView_->setDelegate(nullptr);
    }
}

// An injected manager wins over the shared default. The result can be null, and callers test for
// it.
std::shared_ptr<ZELFileManager> ZELFilesTreeVC::manager() const {
    return fileManager_ ? fileManager_ : ZELFileManager::defaultManager();
}

void ZELFilesTreeVC::loadView() {
    auto view = std::make_shared<ui::View>(ui::Screen::mainScreen().bounds());
    view->setBackgroundColor(graphics::Color::white());
    setView(view);
    std::string button;
    if (actionType_ == ZELFilesTreeActionCopy) {
        setTitle(foundation::localizedString("Copy to Folder"));
        button = foundation::localizedString("Copy");
    } else if (actionType_ == ZELFilesTreeActionMove) {
        setTitle(foundation::localizedString("Move to Folder"));
        button = foundation::localizedString("Move");
    }
    auto cancel = std::make_shared<ui::BarButtonItem>(foundation::localizedString("Cancel"), ui::BarButtonItemStyle::Bordered);
    cancel->setHandler([this](ui::BarButtonItem&) { doCancel(); });
    navigationItem().setLeftBarButtonItem(cancel);
    btnRightBarButton_ = std::make_shared<ui::BarButtonItem>(button, ui::BarButtonItemStyle::Done);
    btnRightBarButton_->setHandler([this](ui::BarButtonItem&) { doDone(); });
    // Stays disabled until a folder is chosen; selectRow and followSelection switch it.
    btnRightBarButton_->setEnabled(false);
    navigationItem().setRightBarButtonItem(btnRightBarButton_);

    // The tree has to exist before the table gets its data source, because nodeAtRow uses
    // treeNode_ without a null test.
    loadDataForTreeList();

    myTableView_ = std::make_shared<ui::TableView>(view->bounds(), ui::TableViewStyle::Plain);
    myTableView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    myTableView_->setSectionHeaderHeight(0);
    myTableView_->setSectionFooterHeight(0);
    myTableView_->setDataSource(this);
    myTableView_->setDelegate(this);
    view->addSubview(myTableView_);
}

// Appends the folders found under the node's path. A missing manager or a failed listing adds no
// children, yet the node is still marked as read, so it is not tried again until the tree is
// rebuilt.
void ZELFilesTreeVC::addFolderChildren(MyTreeNode& node) {
    auto store = manager();
    auto folders = store ? store->listFiles(node.nodeID(), 0, ZELSortOrderName) : std::nullopt;
    for (const auto& folder : folders.value_or(ZELEntityFileList{})) {
        // Matched by exact path. A denied folder gets no node, so nothing beneath it can be
        // reached either.
        if (std::find(arrDeniedNodeIDs_.begin(), arrDeniedNodeIDs_.end(), folder->path()) != arrDeniedNodeIDs_.end())
            continue;
        auto child = std::make_shared<MyTreeNode>(folder->fileName(), folder->path());
        // A new node is open by default; without this, the first toggle would close the folder
        // instead of opening it.
        child->setIsIncluded(false);
        node.addChild(child);
    }
    node.setIsLoadedChilds(true);
}

void ZELFilesTreeVC::loadDataForTreeList() {
    selectedIndex_ = -1;
    treeNode_ = std::make_shared<MyTreeNode>("Root", "");
    auto store = manager();
    // Sits at depth 1 below the invisible root and keeps the default open state, so its folders
    // show at once.
    auto documents = std::make_shared<MyTreeNode>(foundation::localizedString("Documents"), store ? store->rootPath() : "");
    treeNode_->addChild(documents);
    if (store) addFolderChildren(*documents);
    // Also covers the case without a manager, where addFolderChildren did not run.
    documents->setIsLoadedChilds(true);
    treeNode_->flattenElementsWithCacheRefresh(true);
}

// Row 0 is element 1, the documents folder. Row -1 would wrap round to element 0, so the test for
// a negative row keeps the root from being returned.
MyTreeNode* ZELFilesTreeVC::nodeAtRow(int row) {
    const auto& list = treeNode_->flattenElements();
    const std::size_t at = static_cast<std::size_t>(row) + 1;  // element 0 is the invisible root
    return row >= 0 && at < list.size() ? list[at] : nullptr;
}

// Counted from the live tree, while nodeAtRow reads the cached list; they match as long as each
// change is followed by a refresh. The root stays open, as no row leads to it.
int ZELFilesTreeVC::numberOfRowsInSection(ui::TableView&, int) { return treeNode_ ? treeNode_->descendantCount() : 0; }

std::shared_ptr<ui::TableViewCell> ZELFilesTreeVC::cellForRowAtIndexPath(ui::TableView&, ui::IndexPath indexPath) {
    MyTreeNode* node = nodeAtRow(indexPath.row);
    // The root is depth 0, so the documents folder (depth 1) gets level 0 and a folder inside it
    // level 1.
    const int level = node ? node->levelDepth() - 1 : 0;
    // A fresh cell each time, because level and arrow state are given to the constructor.
    auto cell = std::make_shared<MyTreeViewCell>(ui::TableViewCellStyle::Default, "Cell", level, node && node->isIncluded());
    cell->setDelegate(this);
    cell->setCellIndex(indexPath.row);
    if (!node) return cell;
    cell->valueLabel()->setText(node->value());
    const bool chosen = indexPath.row == selectedIndex_ && node->nodeID() == selectedID_;
    cell->setAccessoryType(chosen ? ui::TableViewCellAccessoryType::Checkmark : ui::TableViewCellAccessoryType::None);
    return cell;
}

// Finds the chosen path among the visible rows; element 3 gives row 2. If a closed parent hides
// the folder, the row becomes -1 and the button is disabled, but selectedID_ is kept, so opening
// the parent again brings the choice back.
void ZELFilesTreeVC::followSelection() {
    selectedIndex_ = -1;
    if (!selectedID_.empty()) {
        const auto& list = treeNode_->flattenElements();
        for (std::size_t i = 1; i < list.size(); ++i)
            if (list[i]->nodeID() == selectedID_) selectedIndex_ = static_cast<int>(i) - 1;
    }
    if (btnRightBarButton_) btnRightBarButton_->setEnabled(selectedIndex_ >= 0);
}

void ZELFilesTreeVC::selectRow(int row) {
    MyTreeNode* node = nodeAtRow(row);
    if (!node) return;
    // A second tap on the chosen row withdraws the choice.
    if (row == selectedIndex_) {
        selectedIndex_ = -1;
        selectedID_.clear();  // nothing chosen is shown, so nothing can be acted on
    } else {
        selectedIndex_ = row;
        selectedID_ = node->nodeID();
    }
    if (btnRightBarButton_) btnRightBarButton_->setEnabled(selectedIndex_ >= 0);
    // Null when the row has no cell at present; toggleNode accepts that. The row itself keeps its
    // place, since toggling only moves rows below it.
    auto* cell = myTableView_ ? dynamic_cast<MyTreeViewCell*>(myTableView_->cellForRowAtIndexPath({0, row})) : nullptr;
    toggleNode(row, cell);
}

void ZELFilesTreeVC::didSelectRowAtIndexPath(ui::TableView& table, ui::IndexPath indexPath) {
    table.deselectRowAtIndexPath(indexPath, true);
    selectRow(indexPath.row);
}

void ZELFilesTreeVC::MyTreeViewCellOnExpanding(MyTreeViewCell& cell, int celIndex) { toggleNode(celIndex, &cell); }

void ZELFilesTreeVC::toggleNode(int row, MyTreeViewCell* cell) {
    MyTreeNode* node = nodeAtRow(row);
    if (!node) return;
    // Read once, before the state flips, so the refreshed list already holds the new children.
    if (!node->isLoadedChilds()) addFolderChildren(*node);
    node->setIsIncluded(!node->isIncluded());
    treeNode_->flattenElementsWithCacheRefresh(true);
    // Needs the list refreshed just above, and must come before the cells compare themselves with
    // selectedIndex_.
    followSelection();
    // Rows appear or vanish, so the table is reloaded and the cells are rebuilt with the right
    // arrow. `cell` is not used after that.
    if (node->hasChildren()) {
        if (myTableView_) myTableView_->reloadData();
        return;
    }
    if (myTableView_) {
        // Only the check marks and the arrow change.
        for (auto* visible : myTableView_->visibleCells())
            if (auto* row = dynamic_cast<MyTreeViewCell*>(visible)) {
                // `row` is the visible cell here and hides the parameter of the same name.
                MyTreeNode* shown = nodeAtRow(row->cellIndex());
                const bool chosen = row->cellIndex() == selectedIndex_ && shown && shown->nodeID() == selectedID_;
                row->setAccessoryType(chosen ? ui::TableViewCellAccessoryType::Checkmark : ui::TableViewCellAccessoryType::None);
            }
    }
    if (cell)
        cell->arrowButton()->setImage(
            ZELLibraryImages::named(node->isIncluded() ? "images/folder-open" : "images/folder-close"), ui::ControlStateNormal);
}

// The delegate is not told of a cancel.
void ZELFilesTreeVC::doCancel() { dismissViewControllerAnimated(true); }

void ZELFilesTreeVC::doDone() {
    // Only the folder shown as chosen is acted on.
    if (selectedIndex_ < 0 || selectedID_.empty()) return;
    auto self = shared_from_this();  // the delegate may let the screen go
    // The delegate is called before the dismissal begins; without one the screen just closes.
    if (delegate_) delegate_->ZELFilesTreeVCOnFinishMovingAndCopyFiles(*this, actionType_, selectedID_);
    dismissViewControllerAnimated(true);
}
