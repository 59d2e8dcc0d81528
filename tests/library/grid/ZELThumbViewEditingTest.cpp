/*
 * Drives a document grid view through selection, renaming, deletion, moving and drag and drop, and
 * checks the outcome in the folders themselves as well as in the view. Each test starts from the
 * same small tree, acts either by calling the view's item handlers directly or by sending touches
 * through a headless host, and then compares folder listings with what was expected. The fixture
 * is also the view's delegate, so its counters and lists record which callbacks came. Deleting and
 * moving a selection run in the background, so those tests wait for the work to end before they
 * read the folders.
 */
#include <gtest/gtest.h>

#include "GridTestSupport.h"
#include "library/grid/ZELThumbView.h"
#include "platform/ui/HeadlessHost.h"
#include "platform/ui/Window.h"

namespace {

// Fixture and delegate in one: the callbacks only record what they are given, and the tests
// compare the records afterwards.
class Editing : public gridtest::Home, public ZELThumbViewDelegate {
protected:
    // The root holds Work, alpha, beta and gamma, and Work holds Empty and two documents; the
    // counts in the tests rest on this. The tree is built before the view so that its first
    // listing finds it, and the final layout creates the cells that content() reaches for.
    void SetUp() override {
        Home::SetUp();
        work = makeFolder(root, "Work");
        makeFolder(work, "Empty");
        makeDocument(work, "inside one");
        makeDocument(work, "inside two");
        makeDocument(root, "alpha");
        makeDocument(root, "beta");
        makeDocument(root, "gamma");
        window = std::make_shared<ui::Window>(graphics::Rect(0, 0, 768, 1024));
        host = std::make_unique<ui::HeadlessHost>(window);
        view = ZELThumbView::make(graphics::Rect(0, 0, 768, 980), ZELLibraryListDocuments);
        view->setDelegate(this);
        window->addSubview(view);
        view->gridView()->layoutIfNeeded();
    }
    void TearDown() override {
        view.reset();
        host.reset();
        window.reset();
        Home::TearDown();
    }
    // Looks in the view's own list, not on disk, so -1 means the grid no longer shows the item
    // even if the file exists. The first match wins, so names in one listing should differ.
    int indexOf(const std::string& name) const {
        for (std::size_t i = 0; i < view->data().size(); ++i)
            if (view->data()[i]->fileName() == name) return static_cast<int>(i);
        return -1;
    }
    // The index must belong to an item that has a laid-out cell, because neither the cell nor the
    // cast is checked. After a change to the data, call layoutIfNeeded() first.
    ZELThumbItemView& content(int index) {
        return *dynamic_cast<ZELThumbItemView*>(view->gridView()->cellForItemAtIndex(index)->contentView().get());
    }
    // Toggles: a second call for the same name deselects it.
    void select(const std::string& name) { view->thumbItemViewOnSelect(content(indexOf(name)), indexOf(name)); }
    // The item's rectangle is in the grid's coordinates; converting to a null view gives the
    // coordinates the host's touches use.
    graphics::Point centre(const std::string& name) {
        const graphics::Rect r = view->gridView()->rectForItemAtIndex(indexOf(name));
        return view->gridView()->convertPointToView({r.midX(), r.midY()}, nullptr);
    }
    // Asks the file manager for a new listing, so it shows what is stored whatever the view holds.
    // A listing that fails comes back as an empty list.
    static std::vector<std::string> namesIn(const std::string& folder) {
        std::vector<std::string> out;
        for (const auto& f : ZELFileManager::defaultManager()->listFiles(folder, ZELSortOrderName).value_or(ZELEntityFileList{}))
            out.push_back(f->fileName());
        return out;
    }
    // The extra 0.1 seconds lets callbacks still queued on the main run loop arrive after the view
    // stops working. A failed wait ends only this helper, not the test that called it.
    void settle() {
        ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return !view->isWorking(); }));
        testsupport::spinMainRunLoopUntil([] { return false; }, 0.1);
    }

    void ZELThumbViewUpdateNumberOfSelectedFiles(int count) override { selectedCount = count; }
    void ZELThumbViewOnRename(ZELThumbView&, ZELThumbItemView&, const ZELEntityFilePtr& file) override {
        renamed.push_back(file->fileName());
    }
    void ZELThumbViewOnStartingBatch(ZELThumbView&, int action, int total) override { batches.push_back({action, total}); }
    // This counter is atomic, so the callback may come from a background thread; the other
    // callbacks write plain members.
    void ZELThumbViewOnFinishingCopyAndMoveAnItem(ZELThumbView&) override { ++itemsDone; }
    void ZELThumbViewOnFinishingCopyAndMoveFiles(ZELThumbView&) override { ++finished; }

    std::string work;
    std::shared_ptr<ui::Window> window;
    std::unique_ptr<ui::HeadlessHost> host;
    std::shared_ptr<ZELThumbView> view;
    // Starts at -1 so that a reported count of 0 differs from no report at all.
    int selectedCount = -1;
    std::vector<std::string> renamed;
    std::vector<std::pair<int, int>> batches;
    std::atomic<int> itemsDone{0};
    int finished = 0;
};

TEST_F(Editing, SelectionFollowsItemsByPathAndCounts) {
    view->setIsEditing(true);
    select("gamma");
    select("Work");
    select("beta");
    select("beta");  // deselected again
    EXPECT_EQ(selectedCount, 2);
    // A new item sorting first shifts every position; the selection stays on the same items.
    makeDocument(root, "aardvark");
    // Lists the folder again, which brings in new file objects or positions; the selection has to
    // be matched by path to survive this.
    view->updateData();
    view->gridView()->layoutIfNeeded();
    ASSERT_EQ(view->getSelectedList().size(), 2u);
    EXPECT_EQ(view->getSelectedList()[0]->fileName(), "gamma");
    EXPECT_EQ(view->getSelectedDirectoryIDList(), std::vector<std::string>{work});
    EXPECT_EQ(view->getSelectedFileList().size(), 1u);
    EXPECT_FALSE(content(indexOf("gamma")).imageSelect()->isHidden());
    EXPECT_TRUE(content(indexOf("beta")).imageSelect()->isHidden());
    // Two documents and an empty folder inside: 2; selected with gamma: 1 + 2, the documents
    // the copy engine will report (folders get no step, so the bar ends full).
    EXPECT_EQ(view->getCountOfSubItemsWithParentID(work), 2);
    EXPECT_EQ(view->getCountOfCopiedItems(), 3);

    view->thumbItemViewOnRename(content(indexOf("alpha")), indexOf("alpha"));
    EXPECT_EQ(renamed, std::vector<std::string>{"alpha"});
    view->setIsEditing(false);
    view->thumbItemViewOnRename(content(indexOf("alpha")), indexOf("alpha"));  // outside selection mode: nothing
    EXPECT_EQ(renamed.size(), 1u);
    EXPECT_EQ(selectedCount, 0);
    // The selected mark sits on the file objects themselves, so leaving selection mode has to
    // clear it on each of them.
    for (const auto& file : view->data()) EXPECT_FALSE(file->isSelected());
}

TEST_F(Editing, DeleteAsksThenRunsInTheBackground) {
    view->setIsEditing(true);
    select("alpha");
    select("Work");
    view->thumbviewDoDelete();
    ASSERT_EQ(ui::AlertView::visibleAlerts().size(), 1u);
    EXPECT_EQ(ui::AlertView::visibleAlerts()[0]->message(), "Do you want to delete selected items?");
    ui::AlertView::visibleAlerts()[0]->dismissWithClickedButtonIndex(1, false);  // "No"
    // All four root items are still there, so asking alone deletes nothing and the selection
    // remains for the second attempt.
    EXPECT_EQ(namesIn(root).size(), 4u);
    view->thumbviewDoDelete();
    ui::AlertView::visibleAlerts()[0]->dismissWithClickedButtonIndex(0, false);  // "Yes"
    settle();
    EXPECT_EQ(namesIn(root), (std::vector<std::string>{"beta", "gamma"}));
    // The total is 2 because a deleted folder counts as one item whatever it holds: alpha is one
    // and Work the other. Copying counts the documents inside instead.
    EXPECT_EQ(batches, (std::vector<std::pair<int, int>>{{ZELThumbViewBatchDelete, 2}}));
    EXPECT_EQ(itemsDone.load(), 2);
    EXPECT_EQ(finished, 1);
    // The grid's list may catch up after the batch has finished, so it is waited for separately.
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return view->getCountOfFiles() == 2; }));
    EXPECT_TRUE(view->getSelectedList().empty());
}

TEST_F(Editing, MoveTakesTheRecentEntryAlongAndSkipsTheFolderShown) {
    const std::string alpha = view->data()[static_cast<std::size_t>(indexOf("alpha"))]->path();
    manager->updateLastOpenedDateForFile(alpha);
    view->setIsEditing(true);
    select("alpha");
    view->moveFilesToFolder(root);  // the folder shown: nothing moves, the selection goes
    // The finish callback comes even though no batch started, so a delegate waiting for it is not
    // left hanging.
    EXPECT_EQ(finished, 1);
    EXPECT_TRUE(batches.empty());
    EXPECT_TRUE(view->getSelectedList().empty());
    select("alpha");
    select("gamma");
    view->moveFilesToFolder(work);
    settle();
    // Name order ignores case, which puts Empty between alpha and gamma.
    EXPECT_EQ(namesIn(work), (std::vector<std::string>{"alpha", "Empty", "gamma", "inside one", "inside two"}));
    auto recent = manager->getAllRecentFiles();
    // Still one entry: the recent record of alpha now points into Work, rather than being lost or
    // doubled.
    ASSERT_EQ(recent.size(), 1u);
    EXPECT_EQ(recent[0]->parentPath(), work);
}

TEST_F(Editing, DroppingOnAFolderMovesOnADocumentMakesAFolder) {
    // On itself and on empty space: nothing.
    host->drag(centre("beta"), centre("beta"), 0.8, 10);
    host->drag(centre("beta"), {700, 950}, 0.8, 10);
    EXPECT_EQ(namesIn(root).size(), 4u);
    EXPECT_TRUE(view->gridView()->isScrollEnabled());

    // Holds the finger still for 0.6 seconds so that the long press lifts the item, then moves it
    // in ten equal steps; from x = 100 to x = 300 they would be 120, 140 and so on up to 300. Both
    // centres are read before the touch, while the grid is at rest.
    auto press = [&](const std::string& from, const std::string& to) {
        const graphics::Point a = centre(from), b = centre(to);
        const int finger = host->touchDown(a);
        ui::HeadlessHost::advance(0.6);
        for (int i = 1; i <= 10; ++i) host->touchMove(finger, {a.x + (b.x - a.x) * i / 10, a.y + (b.y - a.y) * i / 10});
        // While an item is lifted the grid must not scroll, or the drag would move the content
        // under the finger.
        EXPECT_TRUE(view->draggingImage());
        EXPECT_FALSE(view->gridView()->isScrollEnabled());
        host->touchUp(finger);
        ui::HeadlessHost::advance(0.5);
    };
    press("alpha", "Work");
    EXPECT_EQ(namesIn(root), (std::vector<std::string>{"beta", "gamma", "Work"}));
    EXPECT_EQ(indexOf("alpha"), -1);  // gone from the grid at once
    EXPECT_EQ(namesIn(work).front(), "alpha");
    EXPECT_FALSE(view->draggingImage());

    press("gamma", "beta");
    EXPECT_EQ(namesIn(root), (std::vector<std::string>{"New Folder", "Work"}));
    // On disk a folder carries the suffix ".folder", which its displayed name leaves out.
    EXPECT_EQ(namesIn(root + "/New Folder.folder"), (std::vector<std::string>{"beta", "gamma"}));
    EXPECT_TRUE(view->gridView()->isScrollEnabled());
}

// Going back a folder ends a press under way: the lifted cover goes, and the finger lifted over
// the parent's items drops nothing there.
TEST_F(Editing, GoingBackEndsAPressUnderWay) {
    // A fatal failure inside a lambda returns only from the lambda, so the callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop the test.
    auto listed = [&] {
        ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return !view->isLoadingData(); }));
        ui::HeadlessHost::advance(0.5);  // the slide
        view->gridView()->layoutIfNeeded();
    };
    view->goNextDocumentListWithRootID(work, "Work");
    ASSERT_NO_FATAL_FAILURE(listed());
    const auto atRoot = namesIn(root), inWork = namesIn(work);
    const int finger = host->touchDown(centre("inside one"));
    ui::HeadlessHost::advance(0.6);
    ASSERT_TRUE(view->draggingImage());
    // The finger is still down here; the same touch goes on over the parent's grid below.
    view->goBackFolder();
    EXPECT_FALSE(view->draggingImage());
    ASSERT_NO_FATAL_FAILURE(listed());
    ASSERT_TRUE(view->isRootFolder());
    host->touchMove(finger, centre("beta"));
    host->touchUp(finger);
    ui::HeadlessHost::advance(0.5);
    settle();
    EXPECT_EQ(namesIn(root), atRoot);
    EXPECT_EQ(namesIn(work), inWork);
    EXPECT_TRUE(view->gridView()->isScrollEnabled());
}

TEST_F(Editing, ADropInRecentMovesTheDocumentsAndTheirEntriesFollow) {
    const std::string beta = view->data()[static_cast<std::size_t>(indexOf("beta"))]->path();
    const std::string inside = manager->listFiles(work, 1, ZELSortOrderName)->front()->path();
    manager->updateLastOpenedDateForFile(inside);
    manager->updateLastOpenedDateForFile(beta);  // newest: first
    // The Documents view has to leave the window first, or it would lie there along with the new
    // one. The new view gets no delegate, so this test reads only the view and the folders.
    view->removeFromSuperview();
    view = ZELThumbView::make(graphics::Rect(0, 0, 768, 980), ZELLibraryListRecent);
    window->addSubview(view);
    view->gridView()->layoutIfNeeded();
    ASSERT_EQ(view->getCountOfFiles(), 2);
    const graphics::Point a = centre("inside one"), b = centre("beta");
    const int finger = host->touchDown(a);
    ui::HeadlessHost::advance(0.6);
    host->touchMove(finger, {(a.x + b.x) / 2, (a.y + b.y) / 2});
    host->touchMove(finger, b);
    host->touchUp(finger);
    // beta lies in the root and the other document in Work, so the place of the new folder shows
    // which of the two decides it.
    ui::HeadlessHost::advance(0.5);
    // The new folder is made beside the document dropped on.
    EXPECT_EQ(namesIn(root + "/New Folder.folder"), (std::vector<std::string>{"beta", "inside one"}));
    ASSERT_EQ(view->getCountOfFiles(), 2);
    for (const auto& file : view->data()) EXPECT_EQ(file->parentPath(), root + "/New Folder.folder") << file->fileName();
}

}  // namespace
