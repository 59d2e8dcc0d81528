#pragma once
// The folder picker of copy and move: the library's folders as a tree under "Documents" (the
// library root), each folder's sub-folders read when it is first opened; the folders being
// copied or moved are left out with everything in them. A tap chooses a folder (the check
// mark follows it when rows shift) and opens or closes it; Copy or Move reports the folder
// shown as chosen. Main thread only.
#include <memory>
#include <string>
#include <vector>

#include "library/tree/MyTreeNode.h"
#include "library/tree/MyTreeViewCell.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

class ZELFileManager;
class ZELFilesTreeVC;

enum ZELFilesTreeAction : int { ZELFilesTreeActionCopy = 0, ZELFilesTreeActionMove = 1 };

class ZELFilesTreeVCDelegate {
public:
    virtual ~ZELFilesTreeVCDelegate() = default;
    virtual void ZELFilesTreeVCOnFinishMovingAndCopyFiles(ZELFilesTreeVC&, int /*actionType*/,
                                                          const std::string& /*fileID*/) {}
};

class ZELFilesTreeVC : public ui::ViewController,
                       public ui::TableViewDataSource,
                       public ui::TableViewDelegate,
                       public MyTreeViewCellDelegate {
public:
    explicit ZELFilesTreeVC(int actionType);
    ~ZELFilesTreeVC() override;

    int actionType() const { return actionType_; }
    ZELFilesTreeVCDelegate* delegate() const { return delegate_; }
    void setDelegate(ZELFilesTreeVCDelegate* delegate) { delegate_ = delegate; }
    const std::string& selectedID() const { return selectedID_; }
    void setSelectedID(std::string path) { selectedID_ = std::move(path); }
    const std::vector<std::string>& arrDeniedNodeIDs() const { return arrDeniedNodeIDs_; }
    void setArrDeniedNodeIDs(std::vector<std::string> paths) { arrDeniedNodeIDs_ = std::move(paths); }
    // The store; the default manager when none is set.
    void setFileManager(std::shared_ptr<ZELFileManager> manager) { fileManager_ = std::move(manager); }

    int selectedIndex() const { return selectedIndex_; }
    ui::TableView* myTableView() const { return myTableView_.get(); }
    ui::BarButtonItem* btnRightBarButton() const { return btnRightBarButton_.get(); }
    MyTreeNode* treeNode() const { return treeNode_.get(); }
    // The node of a row.
    MyTreeNode* nodeAtRow(int row);

    void loadDataForTreeList();
    void doCancel();
    void doDone();
    // Chooses the row, as a tap does.
    void selectRow(int row);

    void loadView() override;
    int numberOfRowsInSection(ui::TableView&, int) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&, ui::IndexPath indexPath) override;
    std::optional<float> heightForHeaderInSection(ui::TableView&, int) override { return 0.0f; }
    std::optional<float> heightForFooterInSection(ui::TableView&, int) override { return 0.0f; }
    void didSelectRowAtIndexPath(ui::TableView&, ui::IndexPath indexPath) override;
    void MyTreeViewCellOnExpanding(MyTreeViewCell& cell, int celIndex) override;

private:
    std::shared_ptr<ZELFileManager> manager() const;
    void addFolderChildren(MyTreeNode& node);
    void toggleNode(int row, MyTreeViewCell* cell);
    // The row that shows the chosen folder now, or -1; the check mark and the button follow.
    void followSelection();

    std::shared_ptr<ui::BarButtonItem> btnRightBarButton_;
    std::shared_ptr<ui::TableView> myTableView_;
    std::vector<std::string> arrDeniedNodeIDs_;
    std::shared_ptr<MyTreeNode> treeNode_;
    int actionType_ = ZELFilesTreeActionCopy;
    ZELFilesTreeVCDelegate* delegate_ = nullptr;  // not owned
    int selectedIndex_ = -1;
    std::string selectedID_;
    std::shared_ptr<ZELFileManager> fileManager_;
};
