// The folder picker over a small library: lazy reading, left-out folders, the single choice.
#include <gtest/gtest.h>

#include "library/tree/ZELFilesTreeVC.h"
#include "platform/foundation/FileUtilities.h"
#include "store/library/LibraryTestSupport.h"

namespace {

// The fixture is also the picker's delegate, so a test finds what was chosen in `reported`.
// `root`, `manager` and makePackage come from the library base.
class Tree : public librarytest::Library, public ZELFilesTreeVCDelegate {
protected:
    void SetUp() override {
        Library::SetUp();
        ZELFileManager::setDefaultManager(manager);
        // Made out of order and in mixed case, so the expected Alpha, beta, gamma shows sorting
        // that ignores case.
        for (const char* name : {"beta", "Alpha", "gamma"}) foundation::createDirectoryAtPath(root + "/" + name + ".folder");
        foundation::createDirectoryAtPath(root + "/beta.folder/inner.folder");
        foundation::createDirectoryAtPath(root + "/gamma.folder/kept.folder");
        // Documents lie beside the folders, at the top and inside beta, to show that they get no
        // rows.
        makePackage(root, "a document");
        makePackage(root + "/beta.folder", "nested document");
    }
    void TearDown() override {
        // The picker goes before the default manager is cleared and the library is torn down, so
        // it does not outlive either.
        picker.reset();
        ZELFileManager::setDefaultManager(nullptr);
        Library::TearDown();
    }
    void open(std::vector<std::string> denied = {}) {
        picker = std::make_shared<ZELFilesTreeVC>(ZELFilesTreeActionMove);
        picker->setDelegate(this);
        picker->setArrDeniedNodeIDs(std::move(denied));
        // Asking for the view loads it, so the delegate and the denied paths are set first.
        picker->view();
    }
    std::vector<std::string> rows() {
        std::vector<std::string> out;
        for (int r = 0; r < picker->numberOfRowsInSection(*picker->myTableView(), 0); ++r) out.push_back(picker->nodeAtRow(r)->value());
        return out;
    }
    int checkedRow() {
        // -1 stays when no row has the mark.
        int checked = -1;
        for (int r = 0; r < picker->numberOfRowsInSection(*picker->myTableView(), 0); ++r)
            if (picker->cellForRowAtIndexPath(*picker->myTableView(), {0, r})->accessoryType() ==
                ui::TableViewCellAccessoryType::Checkmark)
                checked = r;
        return checked;
    }
    void ZELFilesTreeVCOnFinishMovingAndCopyFiles(ZELFilesTreeVC&, int action, const std::string& path) override {
        reported.push_back({action, path});
    }

    std::shared_ptr<ZELFilesTreeVC> picker;
    std::vector<std::pair<int, std::string>> reported;
};

TEST_F(Tree, FoldersOnlyByNameWithDeniedOnesLeftOut) {
    open({root + "/beta.folder"});
    EXPECT_EQ(picker->title(), "Move to Folder");
    EXPECT_EQ(rows(), (std::vector<std::string>{"Documents", "Alpha", "gamma"}));
    EXPECT_FALSE(picker->btnRightBarButton()->isEnabled());
    // Sub-folders are read when a folder is first opened, not before.
    foundation::createDirectoryAtPath(root + "/gamma.folder/late.folder");
    picker->selectRow(2);
    EXPECT_EQ(rows(), (std::vector<std::string>{"Documents", "Alpha", "gamma", "kept", "late"}));
    foundation::createDirectoryAtPath(root + "/gamma.folder/later.folder");
    picker->selectRow(2);  // closes it: the choice goes too
    picker->selectRow(2);
    // Still five, not six: "later" was made after gamma was first read, and reopening does not
    // read the folder again.
    EXPECT_EQ(rows().size(), 5u);
    // A folder with no sub-folders only turns its arrow.
    picker->selectRow(1);
    EXPECT_EQ(rows().size(), 5u);
    EXPECT_EQ(picker->nodeAtRow(1)->isIncluded(), true);
}

TEST_F(Tree, TheCheckMarkFollowsTheChosenFolderAndDoneActsOnlyOnIt) {
    open();
    picker->selectRow(3);  // gamma, opened
    EXPECT_EQ(picker->selectedID(), root + "/gamma.folder");
    EXPECT_EQ(checkedRow(), 3);
    // Uses the arrow's callback instead of a tap on the row, so beta opens without becoming the
    // choice. "inner" goes in at row 3 and moves gamma from 3 to 4, and the mark must move with
    // it.
    picker->MyTreeViewCellOnExpanding(*std::static_pointer_cast<MyTreeViewCell>(
                                          picker->cellForRowAtIndexPath(*picker->myTableView(), {0, 2})),
                                      2);  // beta opens above it
    EXPECT_EQ(rows(), (std::vector<std::string>{"Documents", "Alpha", "beta", "inner", "gamma", "kept"}));
    EXPECT_EQ(checkedRow(), 4);
    EXPECT_TRUE(picker->btnRightBarButton()->isEnabled());

    picker->MyTreeViewCellOnExpanding(*std::static_pointer_cast<MyTreeViewCell>(
                                          picker->cellForRowAtIndexPath(*picker->myTableView(), {0, 0})),
                                      0);  // Documents closes: the chosen folder is not shown
    EXPECT_EQ(rows(), std::vector<std::string>{"Documents"});
    EXPECT_FALSE(picker->btnRightBarButton()->isEnabled());
    // Called directly, past the disabled button, to show that doDone itself does not report a
    // choice that is hidden.
    picker->doDone();
    EXPECT_TRUE(reported.empty());

    // One tap both reopens Documents and makes it the choice in place of gamma; its path is the
    // library root itself.
    picker->selectRow(0);  // Documents itself, opened again
    EXPECT_EQ(checkedRow(), 0);
    picker->doDone();
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0], (std::pair<int, std::string>{ZELFilesTreeActionMove, root}));

    picker->selectRow(0);  // tapped again: no choice
    EXPECT_EQ(checkedRow(), -1);
    EXPECT_FALSE(picker->btnRightBarButton()->isEnabled());
}

}  // namespace
