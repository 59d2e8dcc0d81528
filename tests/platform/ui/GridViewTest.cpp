/*
 * Runs a grid view against an in-memory model that serves as its data source, action delegate and
 * sorting delegate at once. The grid asks the model for counts, sizes and cells and reports taps,
 * deletes and moves back to it; the model logs these and applies the moves to its items. Tests
 * scroll, touch or edit the grid, then compare the log, the items and the loaded cells. When a
 * test inserts or removes an item itself, it changes the model first and tells the grid
 * afterwards, so that the two agree on the count.
 */
#include <gtest/gtest.h>

#include "UITestSupport.h"
#include "platform/ui/GridView.h"
#include "platform/ui/Label.h"

namespace {

using uitest::Log;
using Entries = std::vector<std::string>;

struct Model : ui::GridViewDataSource, ui::GridViewActionDelegate, ui::GridViewSortingDelegate {
    std::vector<std::string> items;
    Log log;
    // Counts cells built from scratch; one taken from the reuse pool leaves it unchanged.
    int made = 0;
    int numberOfItemsInGridView(ui::GridView&) override { return static_cast<int>(items.size()); }
    graphics::Size sizeForItemsInGridView(ui::GridView&) override { return {90, 140}; }
    std::shared_ptr<ui::GridViewCell> cellForItemAtIndex(ui::GridView& grid, int index) override {
        auto cell = grid.dequeueReusableCellWithIdentifier("cell");
        if (!cell) {
            // The identifier has to match the one asked for above, or the cell would not be found
            // for reuse.
            cell = std::make_shared<ui::GridViewCell>("cell");
            cell->setContentView(std::make_shared<ui::Label>());
            ++made;
        }
        // Done for new and reused cells alike, since a reused one still shows its former item. The
        // cast is unchecked and relies on the content view being the label set above.
        static_cast<ui::Label&>(*cell->contentView()).setText(items[static_cast<size_t>(index)]);
        return cell;
    }
    void didTapOnItemAtIndex(ui::GridView&, int index) override { log.add("tap " + std::to_string(index)); }
    void didTapOnEmptySpace(ui::GridView&) override { log.add("tap empty"); }
    void processDeleteActionForItemAtIndex(ui::GridView&, int index) override { log.add("delete " + std::to_string(index)); }
    void didStartMovingCell(ui::GridView&, ui::GridViewCell&) override { log.add("start"); }
    // The index to is the item's place after it has been taken out. Moving 0 to 2 in A, B, C first
    // leaves B, C, then inserts at 2 to give B, C, A.
    void moveItemAtIndex(ui::GridView&, int from, int to) override {
        log.add("move " + std::to_string(from) + " " + std::to_string(to));
        auto item = items[static_cast<size_t>(from)];
        items.erase(items.begin() + from);
        items.insert(items.begin() + to, item);
    }
    void didEndMovingCell(ui::GridView&, ui::GridViewCell& cell) override { log.add("end " + std::to_string(cell.index())); }
};

// The cast holds for cells made by Model, whose content is a label. An index with no loaded cell
// gives "(none)", so a comparison fails without a null pointer being followed.
std::string text(ui::GridView& grid, int index) {
    auto* cell = grid.cellForItemAtIndex(index);
    return cell ? static_cast<ui::Label&>(*cell->contentView()).text() : "(none)";
}

class GridViewTest : public uitest::UITest {
protected:
    // With cells of 90 by 140, a spacing of 8 and insets of 8, columns start every 98 points and
    // rows every 148, the first of each at 8. The numbers in the tests build on this.
    std::shared_ptr<ui::GridView> makeGrid(Model& model, int count) {
        for (int i = 0; i < count; ++i) model.items.push_back("Item " + std::to_string(i));
        auto grid = std::make_shared<ui::GridView>(graphics::Rect{0, 0, 320, 480});
        grid->setItemSpacing(8);
        grid->setMinEdgeInsets({8, 8, 8, 8});
        grid->setCenterGrid(false);
        grid->setDataSource(&model);
        grid->setActionDelegate(&model);
        grid->setSortingDelegate(&model);
        window->addSubview(grid);
        grid->reloadData();
        return grid;
    }
    void TearDown() override {
        // Goes through a copy, because removing a view changes the window's own list.
        for (auto& v : std::vector<std::shared_ptr<ui::View>>(window->subviews())) v->removeFromSuperview();
        UITest::TearDown();
    }
};

TEST_F(GridViewTest, ItemsFillRowsAndOnlyItemsNearTheScreenHoldReusedCells) {
    Model model;
    auto grid = makeGrid(model, 60);
    // (320 - 16 + 8) / (90 + 8) = 3 columns.
    EXPECT_EQ(grid->rectForItemAtIndex(4), graphics::Rect(8 + 98, 8 + 148, 90, 140));
    // 60 items in 3 columns make 20 rows, with 19 gaps between them and an inset of 8 at top and
    // bottom: 2800 + 152 + 16 = 2968.
    EXPECT_EQ(grid->contentSize().height, 8 + 8 + 20 * 140 + 19 * 8.0f);
    const auto loaded = grid->loadedIndexes();
    EXPECT_LT(loaded.size(), 60u);
    EXPECT_EQ(loaded.front(), 0);
    EXPECT_EQ(grid->itemPositionFromLocation({8 + 98 + 10, 8 + 148 + 10}), 4);
    // The point (3, 3) lies in the edge inset, where there is no item.
    EXPECT_EQ(grid->itemPositionFromLocation({3, 3}), -1);
    const int made = model.made;
    grid->scrollToObjectAtIndex(59, false);
    grid->layoutIfNeeded();
    EXPECT_EQ(text(*grid, 59), "Item 59");
    EXPECT_FALSE(grid->cellForItemAtIndex(0));
    // The jump to the last item needed no cell beyond those made for the start of the list.
    EXPECT_EQ(model.made, made);  // scrolled cells came from the reuse pool
}

TEST_F(GridViewTest, CellsOnScreenAreMadeAtOnceAndTheRowJustBelowInALaterTurn) {
    Model model;
    auto grid = makeGrid(model, 60);
    // Rows of 148 points from 8: rows 0 to 3 show in 480 points, row 4 is kept ready below.
    EXPECT_EQ(grid->loadedIndexes().size(), 12u);
    EXPECT_FALSE(grid->cellForItemAtIndex(12));
    // Runs the work left for a later turn without moving the clock on; it adds the three cells of
    // row 4.
    ui::HeadlessHost::advance(0);
    EXPECT_EQ(grid->loadedIndexes().size(), 15u);
    EXPECT_EQ(text(*grid, 14), "Item 14");
    // Scrolled by two rows, the row coming on screen is made at once.
    grid->setContentOffset({0, 296}, false);
    grid->layoutIfNeeded();
    // At offset 296 the screen ends at 776, and row 5, whose first item is 15, starts at 748. No
    // turn has run since the scroll, so its cell was made during layout.
    EXPECT_EQ(text(*grid, 15), "Item 15");
}

TEST_F(GridViewTest, TapsInsertsRemovalsAndDeleteMode) {
    Model model;
    auto grid = makeGrid(model, 5);
    // The middle of item 1. The next tap, at (300, 400), is below the second and last row, which
    // ends at 296.
    host->tap(grid->convertPointToView({8 + 98 + 45, 8 + 70}, nullptr));
    host->tap(grid->convertPointToView({300, 400}, nullptr));
    ui::HeadlessHost::advance(0.5);
    EXPECT_EQ(model.log.entries, (Entries{"tap 1", "tap empty"}));
    model.log.entries.clear();

    model.items.insert(model.items.begin() + 2, "New");
    grid->insertObjectAtIndex(2, false);
    EXPECT_EQ(text(*grid, 2), "New");
    EXPECT_EQ(text(*grid, 3), "Item 2");
    model.items.erase(model.items.begin());
    grid->removeObjectAtIndex(0, false);
    EXPECT_EQ(grid->numberOfItems(), 5);
    // The insertion put "New" at 2, and removing item 0 moves it down to 1.
    EXPECT_EQ(text(*grid, 1), "New");
    EXPECT_EQ(grid->cellForItemAtIndex(1)->frame(), grid->rectForItemAtIndex(1));

    grid->setEditing(true, false);
    auto* cell = grid->cellForItemAtIndex(3);
    ASSERT_FALSE(cell->deleteButton()->isHidden());
    // A null view stands for window coordinates, which is what host takes.
    const graphics::Rect button = cell->deleteButton()->convertRectToView(cell->deleteButton()->bounds(), nullptr);
    host->tap({button.midX() + 5, button.midY() + 5});
    ui::HeadlessHost::advance(0.5);
    // The tap on the delete button is not also reported as a tap on item 3. The model just logs
    // the delete, so the cell is still there for the check below.
    EXPECT_EQ(model.log.entries, (Entries{"delete 3"}));
    grid->setEditing(false, false);
    EXPECT_TRUE(cell->deleteButton()->isHidden());
}

TEST_F(GridViewTest, ALongPressDragPushesTheOthersAsideAndMovesStepByStep) {
    Model model;
    auto grid = makeGrid(model, 7);
    const graphics::Rect first = grid->rectForItemAtIndex(0);
    const graphics::Rect target = grid->rectForItemAtIndex(4);
    const int finger = host->touchDown(grid->convertPointToView({first.midX(), first.midY()}, nullptr));
    // The finger rests long enough for the long press to pick up item 0 before any movement.
    ui::HeadlessHost::advance(0.8);
    EXPECT_EQ(grid->movingIndex(), 0);
    for (int i = 1; i <= 10; ++i) {
        const float t = i / 10.0f;
        host->touchMove(finger, grid->convertPointToView({first.midX() + (target.midX() - first.midX()) * t,
                                                          first.midY() + (target.midY() - first.midY()) * t},
                                                         nullptr));
        ui::HeadlessHost::advance(0.02);
        // Checked halfway, while the drag is on: a cell that is not being moved shakes too.
        if (i == 5) {
            EXPECT_TRUE(grid->cellForItemAtIndex(6)->isShaking());
        }
    }
    host->touchUp(finger);
    ui::HeadlessHost::advance(1);
    // At least a start, one move and an end. The number of moves depends on the places the finger
    // passes, and stopping here keeps front and back off an empty list.
    ASSERT_GE(model.log.entries.size(), 3u);
    EXPECT_EQ(model.log.entries.front(), "start");
    EXPECT_EQ(model.log.entries.back(), "end 4");
    // Item 0 ends at index 4 and items 1 to 4 each move up one place. Going there in several moves
    // gives the same order as one move from 0 to 4.
    EXPECT_EQ(model.items, (std::vector<std::string>{"Item 1", "Item 2", "Item 3", "Item 4", "Item 0", "Item 5", "Item 6"}));
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(text(*grid, i), model.items[static_cast<size_t>(i)]);
        // The second of waiting after lift-off lets the cells settle, so they must sit exactly in
        // their final places.
        EXPECT_EQ(grid->cellForItemAtIndex(i)->frame(), grid->rectForItemAtIndex(i));
        EXPECT_FALSE(grid->cellForItemAtIndex(i)->isShaking());
    }
}

}  // namespace
