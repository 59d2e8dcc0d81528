/*
 * Drives a table view through a real window, with synthetic taps and drags, and checks which cells
 * it holds, where its rows lie and what it asks of its data source and delegate. A model plays
 * both of those roles: it holds the row texts, logs the calls that change or select rows, and
 * edits its own rows when the table reports a move or a delete. A test fills the model through the
 * fixture's table builder, which also lays the table out once, so expectations start from a
 * settled table. Where a test changes the rows itself, it does so before telling the table,
 * because the table compares its counts with the model's.
 */
#include <gtest/gtest.h>

#include <map>

#include "UITestSupport.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"

namespace {

using uitest::Log;
using Entries = std::vector<std::string>;

// Gives "section.row", so {0, 3} becomes "0.3", the same form as the end of the row texts that
// makeTable writes.
std::string name(ui::IndexPath p) { return std::to_string(p.section) + "." + std::to_string(p.row); }

// Data source and delegate in one object, so the log shows the calls to both roles in a single
// order. Tests edit rows directly, and the table learns of that through its update calls.
struct Model : ui::TableViewDataSource, ui::TableViewDelegate {
    std::vector<std::vector<std::string>> rows;
    Log log;
    // Counts cells constructed, not cells handed out; the gap between the two is the reuse under
    // test.
    int made = 0;
    bool refuseRow3 = false;
    std::vector<std::string> headers;

    int numberOfSectionsInTableView(ui::TableView&) override { return static_cast<int>(rows.size()); }
    int numberOfRowsInSection(ui::TableView&, int s) override { return static_cast<int>(rows[s].size()); }
    // Takes a spare cell when the table has one and builds one otherwise. The text is set on both
    // paths, because a reused cell still shows the row it served before.
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& t, ui::IndexPath p) override {
        auto cell = t.dequeueReusableCellWithIdentifier("cell");
        if (!cell) {
            cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "cell");
            ++made;
        }
        cell->textLabel().setText(rows[p.section][p.row]);
        return cell;
    }
    // Sections beyond the end of headers have no title, so a model with empty headers gives a
    // table of bare rows.
    std::optional<std::string> titleForHeaderInSection(ui::TableView&, int s) override {
        if (s < static_cast<int>(headers.size())) return headers[s];
        return std::nullopt;
    }
    bool canMoveRowAtIndexPath(ui::TableView&, ui::IndexPath) override { return true; }
    // The row is copied out before the erase and put back afterwards, so within one section the
    // target is an index into the already shortened list. Moving 0 to 3 in A B C D E F gives B C D
    // E F with A put in at 3: B C D A E F.
    void moveRowAtIndexPath(ui::TableView&, ui::IndexPath from, ui::IndexPath to) override {
        log.add("move " + name(from) + " " + name(to));
        auto v = rows[from.section][from.row];
        rows[from.section].erase(rows[from.section].begin() + from.row);
        rows[to.section].insert(rows[to.section].begin() + to.row, v);
    }
    // The row leaves the model before the table is told, since deleteRowsAtIndexPaths checks the
    // new count against the data source.
    void commitEditingStyle(ui::TableView& t, ui::TableViewCellEditingStyle, ui::IndexPath p) override {
        log.add("commit delete " + name(p));
        rows[p.section].erase(rows[p.section].begin() + p.row);
        t.deleteRowsAtIndexPaths({p}, ui::TableViewRowAnimation::Fade);
    }
    // Returning the path accepts the selection and nullopt refuses it; the request is logged in
    // both cases.
    std::optional<ui::IndexPath> willSelectRowAtIndexPath(ui::TableView&, ui::IndexPath p) override {
        log.add("will select " + name(p));
        if (refuseRow3 && p.row == 3) return std::nullopt;
        return p;
    }
    void didSelectRowAtIndexPath(ui::TableView&, ui::IndexPath p) override { log.add("did select " + name(p)); }
    std::optional<ui::IndexPath> willDeselectRowAtIndexPath(ui::TableView&, ui::IndexPath p) override {
        log.add("will deselect " + name(p));
        return p;
    }
    void didDeselectRowAtIndexPath(ui::TableView&, ui::IndexPath p) override { log.add("did deselect " + name(p)); }
};

class TableViewTest : public uitest::UITest {
protected:
    // Expects model.rows to be empty, as it appends sections and then indexes them from 0. The
    // table is 440 high, exactly ten rows of 44, and sits at the window's origin, so table and
    // window coordinates agree until it scrolls. The model is passed by address and has to outlive
    // the table's use of it.
    std::shared_ptr<ui::TableView> makeTable(Model& model, int sections, int rowsPerSection,
                                             ui::TableViewStyle style = ui::TableViewStyle::Plain) {
        for (int s = 0; s < sections; ++s) {
            model.rows.emplace_back();
            for (int r = 0; r < rowsPerSection; ++r) model.rows[s].push_back("Row " + std::to_string(s) + "." + std::to_string(r));
        }
        auto t = std::make_shared<ui::TableView>(graphics::Rect{0, 0, 320, 440}, style);
        t->setDataSource(&model);
        t->setDelegate(&model);
        window->addSubview(t);
        window->layoutIfNeeded();
        return t;
    }
    void TearDown() override {
        // Walks a copy of the list, because removing a view changes the window's own. This comes
        // before the base TearDown, which moves the clock on: the model was a local of the test
        // body and is gone by now, while the window can still hold its table.
        for (auto& v : std::vector<std::shared_ptr<ui::View>>(window->subviews())) v->removeFromSuperview();
        UITest::TearDown();
    }
};

TEST_F(TableViewTest, OnlyRowsOnShowHoldCellsAndCellsAreReused) {
    Model model;
    auto t = makeTable(model, 1, 1000);
    EXPECT_EQ(t->contentSize().height, 44000);
    EXPECT_EQ(t->visibleCells().size(), 10u);  // 440 / 44
    for (int screen = 1; screen < 30; ++screen) {
        // The extra 7 points leave a partly shown row at both ends, so 11 rows are on show instead
        // of 10.
        t->setContentOffset({0, 440.f * static_cast<float>(screen) + 7});
        t->layoutIfNeeded();
        EXPECT_LE(t->visibleCells().size(), 11u);
    }
    // Eleven cells can be on show at once, and one more is allowed for; without reuse the 29 jumps
    // would make hundreds.
    EXPECT_LE(model.made, 12);
    auto paths = t->indexPathsForVisibleRows();
    // The last offset is 440 * 29 + 7 = 12767, and 12767 / 44 in whole numbers is row 290.
    EXPECT_EQ(paths.front().row, (440 * 29 + 7) / 44);
    EXPECT_EQ(t->cellForRowAtIndexPath(paths.front())->textLabel().text(), "Row 0." + std::to_string(paths.front().row));
    EXPECT_EQ(t->indexPathForRowAtPoint({10, 440.f * 29 + 50}), (ui::IndexPath{0, (440 * 29 + 50) / 44}));
}

TEST_F(TableViewTest, SelectionAsksTheDelegateInOrder) {
    Model model;
    auto t = makeTable(model, 1, 20);
    // Rows are 44 high, so y = 64 falls inside row 1 (44 to 88), and the next tap at 108 inside
    // row 2.
    host->tap({100, 44 * 1 + 20});
    host->tap({100, 44 * 2 + 20});
    // The new row is asked about before the old one is let go, and it is reported as selected
    // last. This order is what lets a refusal leave the old selection untouched.
    EXPECT_EQ(model.log.entries, (Entries{"will select 0.1", "did select 0.1", "will select 0.2", "will deselect 0.1",
                                          "did deselect 0.1", "did select 0.2"}));
    EXPECT_EQ(t->indexPathForSelectedRow(), (ui::IndexPath{0, 2}));
    EXPECT_TRUE(t->cellForRowAtIndexPath({0, 2})->isSelected());
    EXPECT_FALSE(t->cellForRowAtIndexPath({0, 1})->isSelected());
    // Refused by the delegate: the old selection stays.
    model.refuseRow3 = true;
    model.log.entries.clear();
    host->tap({100, 44 * 3 + 20});
    EXPECT_EQ(model.log.entries, (Entries{"will select 0.3"}));
    EXPECT_EQ(t->indexPathForSelectedRow(), (ui::IndexPath{0, 2}));
    // A drag scrolls and selects nothing.
    model.log.entries.clear();
    // The finger moves up 200 points, well past a tap, and the clock then runs on so that any
    // movement after the release is over before the checks.
    host->drag({100, 300}, {100, 100}, 0.3, 10);
    ui::HeadlessHost::advance(3);
    EXPECT_TRUE(model.log.entries.empty());
    EXPECT_GT(t->contentOffset().y, 0);
}

TEST_F(TableViewTest, GroupedSectionsWithTitles) {
    Model model;
    model.headers = {"First", "Second"};
    auto t = makeTable(model, 2, 3, ui::TableViewStyle::Grouped);
    graphics::Rect r = t->rectForRowAtIndexPath({1, 0});
    // Grouped rows are inset by 10 on both sides: 320 - 2 * 10 = 300.
    EXPECT_EQ(r.minX(), 10);
    EXPECT_EQ(r.size.width, 300);
    // First header 46, three rows 132, a gap of 10, then the second header 46: the row starts at
    // 234.
    EXPECT_EQ(r.minY(), 46 + 3 * 44 + 10 + 46);
    EXPECT_EQ(t->indexPathForRowAtPoint({100, r.midY()}), (ui::IndexPath{1, 0}));
    EXPECT_EQ(t->indexPathForRowAtPoint({100, 20}), std::nullopt);  // a header
    bool found = false;
    // The title is found among the table's direct subviews by its text; its top is at 188, just
    // below the first section's rows and the gap.
    for (auto& v : t->subviews())
        if (auto* l = dynamic_cast<ui::Label*>(v.get()); l && l->text() == "Second") found = l->frame().minY() == 46 + 132 + 10;
    EXPECT_TRUE(found);
}

TEST_F(TableViewTest, DeleteThroughTheEditingControlAndConfirmation) {
    Model model;
    auto t = makeTable(model, 1, 5);
    t->setEditing(true);
    auto* cell = t->cellForRowAtIndexPath({0, 1});
    ASSERT_TRUE(cell->isEditing());
    // The control's rectangle is in the cell's coordinates, while the host taps in the window's; a
    // null target view converts to the window.
    graphics::Rect control = cell->convertRectToView(cell->deleteControlRect(), nullptr);
    // The first tap just brings up the confirmation. Nothing reaches the model until the second
    // tap, on the confirmation itself.
    host->tap({control.midX(), control.midY()});
    EXPECT_TRUE(cell->showingDeleteConfirmation());
    graphics::Rect confirm = cell->convertRectToView(cell->deleteConfirmationRect(), nullptr);
    host->tap({confirm.midX(), confirm.midY()});
    EXPECT_EQ(model.log.entries, (Entries{"commit delete 0.1"}));
    EXPECT_EQ(t->numberOfRowsInSection(0), 4);
    // With row 1 gone, the old row 2 has moved up into its place.
    EXPECT_EQ(t->cellForRowAtIndexPath({0, 1})->textLabel().text(), "Row 0.2");
}

TEST_F(TableViewTest, ReorderByDraggingTheControl) {
    Model model;
    auto t = makeTable(model, 1, 6);
    t->setEditing(true);
    auto* cell = t->cellForRowAtIndexPath({0, 0});
    ASSERT_TRUE(cell->showsReorderControl());
    graphics::Rect grip = cell->convertRectToView(cell->reorderControlRect(), nullptr);
    // The grip travels 132 points, three row heights, so row 0 is dropped at index 3.
    host->drag({grip.midX(), grip.midY()}, {grip.midX(), grip.midY() + 44 * 3}, 0.4, 8);
    EXPECT_EQ(model.log.entries, (Entries{"move 0.0 0.3"}));
    EXPECT_EQ(t->contentOffset().y, 0);  // the drag moved the row, not the table
    EXPECT_EQ(t->cellForRowAtIndexPath({0, 3})->textLabel().text(), "Row 0.0");
}

TEST_F(TableViewTest, UpdatesKeepSelectionAndRefuseMismatchedCounts) {
    Model model;
    auto t = makeTable(model, 1, 10);
    t->selectRowAtIndexPath(ui::IndexPath{0, 5}, false, ui::TableViewScrollPosition::None);
    // The model is brought to its final state first: "Newer", "New", 0, 2, 3 and so on, 10 - 1 + 2
    // = 11 rows.
    model.rows[0].erase(model.rows[0].begin() + 1);
    model.rows[0].insert(model.rows[0].begin(), "New");
    model.rows[0].insert(model.rows[0].begin(), "Newer");
    t->beginUpdates();
    // Within a batch, deleted paths count in the old rows and inserted paths in the new ones. The
    // selected row 5 loses one row above it and gains two, ending at 6.
    EXPECT_TRUE(t->deleteRowsAtIndexPaths({{0, 1}}, ui::TableViewRowAnimation::Fade));
    EXPECT_TRUE(t->insertRowsAtIndexPaths({{0, 0}, {0, 1}}, ui::TableViewRowAnimation::Fade));
    EXPECT_TRUE(t->endUpdates());
    EXPECT_EQ(t->numberOfRowsInSection(0), 11);
    EXPECT_EQ(t->indexPathForSelectedRow(), (ui::IndexPath{0, 6}));
    EXPECT_EQ(t->cellForRowAtIndexPath({0, 6})->textLabel().text(), "Row 0.5");
    EXPECT_TRUE(t->cellForRowAtIndexPath({0, 6})->isSelected());
    // The data source changed without saying so: the table reloads instead of failing.
    model.rows[0].push_back("Announced");
    model.rows[0].push_back("Unannounced");
    // One row is announced but two were added: 11 + 1 is not 13, so the call returns false and the
    // table takes the model's count.
    EXPECT_FALSE(t->insertRowsAtIndexPaths({{0, 11}}, ui::TableViewRowAnimation::Fade));
    EXPECT_EQ(t->numberOfRowsInSection(0), 13);
    // Sections.
    model.rows.insert(model.rows.begin(), {"S"});
    // The new section pushes the old one to index 1, which is the one removed next.
    EXPECT_TRUE(t->insertSections({0}, ui::TableViewRowAnimation::Fade));
    EXPECT_EQ(t->numberOfSections(), 2);
    model.rows.erase(model.rows.begin() + 1);
    EXPECT_TRUE(t->deleteSections({1}, ui::TableViewRowAnimation::Fade));
    EXPECT_EQ(t->numberOfSections(), 1);
    EXPECT_EQ(t->cellForRowAtIndexPath({0, 0})->textLabel().text(), "S");
}

// Many sections with header views and rows of varied heights, counting what the table asks.
struct Counting : Model {
    std::map<std::string, int> asked;
    std::vector<std::vector<float>> heights;  // per section and row; 44 when missing
    std::optional<float> heightForRowAtIndexPath(ui::TableView&, ui::IndexPath p) override {
        // Counts per row and in total, so a test can check either which rows were measured or just
        // how many.
        ++asked["height " + name(p)];
        ++asked["heights"];
        return p.section < int(heights.size()) && p.row < int(heights[p.section].size()) ? heights[p.section][p.row] : 44.f;
    }
    std::optional<float> heightForHeaderInSection(ui::TableView&, int) override { return 30; }
    std::shared_ptr<ui::View> viewForHeaderInSection(ui::TableView&, int s) override {
        ++asked["views"];
        auto label = std::make_shared<ui::Label>();
        label->setText(s < int(headers.size()) ? headers[s] : "Header " + std::to_string(s));
        return label;
    }
};

// Lists labels that are direct subviews of the table, in subview order; cells are passed over, as
// they are not labels.
std::vector<std::string> headerTexts(const ui::TableView& t) {
    std::vector<std::string> out;
    for (auto& v : t.subviews())
        if (auto* l = dynamic_cast<ui::Label*>(v.get())) out.push_back(l->text());
    return out;
}

TEST_F(TableViewTest, HeaderViewsAreAskedForAndKeptOnlyWhileOnShow) {
    Counting model;
    auto t = makeTable(model, 2000, 2);  // sections 30 + 88 high
    EXPECT_EQ(t->contentSize().height, 2000 * 118);
    EXPECT_EQ(model.asked["views"], 4);  // 440 / 118
    EXPECT_EQ(headerTexts(*t), (Entries{"Header 0", "Header 1", "Header 2", "Header 3"}));
    // The offset is 100 points into section 1500, past its header (0 to 30) and first row (30 to
    // 74), so row 1 comes first. Headers 1501 to 1504 start within the next 440 points.
    t->setContentOffset({0, 118.f * 1500 + 100});
    t->layoutIfNeeded();
    EXPECT_EQ(headerTexts(*t), (Entries{"Header 1501", "Header 1502", "Header 1503", "Header 1504"}));
    for (auto& v : t->subviews())
        if (auto* l = dynamic_cast<ui::Label*>(v.get()); l && l->text() == "Header 1502") {
            EXPECT_EQ(l->frame(), graphics::Rect(0, 118.f * 1502, 320, 30));
        }
    EXPECT_EQ(t->indexPathsForVisibleRows().front(), (ui::IndexPath{1500, 1}));
    // Four views at the start and four after the jump make 8, with a little room; the sections
    // jumped over must not be asked for theirs.
    EXPECT_LE(model.asked["views"], 10);
}

TEST_F(TableViewTest, UpdatesAskOnlyForTheRowsAndSectionsTheyName) {
    Counting model;
    model.heights.assign(300, {20, 60, 100});
    auto t = makeTable(model, 300, 3);
    ASSERT_EQ(model.asked["heights"], 900);
    // A header of 30 and rows of 20 + 60 + 100.
    const float section = 30 + 180;
    auto check = [&](ui::IndexPath p, float y, float h) {
        EXPECT_EQ(t->rectForRowAtIndexPath(p), graphics::Rect(0, y, 320, h)) << name(p);
    };

    // A section at the end: only its rows are measured; the others keep their places.
    model.asked.clear();
    model.rows.push_back({"a", "b"});
    model.heights.push_back({10, 15});
    EXPECT_TRUE(t->insertSections({300}, ui::TableViewRowAnimation::None));
    EXPECT_EQ(model.asked["heights"], 2);
    check({300, 1}, 300 * section + 30 + 10, 15);

    // Rows deleted, inserted and reloaded in one go, in one section.
    model.asked.clear();
    // Old row 0 becomes row 1 and keeps its height of 20. Old row 2 stays at index 2, after one
    // delete and one insert above it, but is measured afresh.
    model.rows[5] = {"new", "0", "2'"};
    model.heights[5] = {7, 20, 33};
    t->beginUpdates();
    t->deleteRowsAtIndexPaths({{5, 1}}, ui::TableViewRowAnimation::None);
    t->insertRowsAtIndexPaths({{5, 0}}, ui::TableViewRowAnimation::None);
    t->reloadRowsAtIndexPaths({{5, 2}}, ui::TableViewRowAnimation::None);
    EXPECT_TRUE(t->endUpdates());
    // Comparing the whole map also shows that no other row was measured and no header view was
    // requested; section 5 is far below the visible part.
    EXPECT_EQ(model.asked, (std::map<std::string, int>{{"height 5.0", 1}, {"height 5.2", 1}, {"heights", 2}}));
    check({5, 1}, 5 * section + 30 + 7, 20);
    check({6, 0}, 5 * section + (30 + 7 + 20 + 33) + 30, 20);

    // A reloaded section asks for its header again; an untouched one keeps what it had.
    t->setContentOffset({0, 0});
    t->layoutIfNeeded();
    // Both titles change in the model, but section 0 is not reloaded and so still reads "Header
    // 0".
    model.headers = {"Zero", "One"};
    model.asked.clear();
    EXPECT_TRUE(t->reloadSections({1}, ui::TableViewRowAnimation::None));
    EXPECT_EQ(model.asked["heights"], 3);
    EXPECT_EQ(headerTexts(*t), (Entries{"Header 0", "One", "Header 2"}));

    // A deleted section takes its rows' heights with it.
    model.rows.erase(model.rows.begin());
    model.heights.erase(model.heights.begin());
    model.asked.clear();
    EXPECT_TRUE(t->deleteSections({0}, ui::TableViewRowAnimation::None));
    EXPECT_EQ(model.asked["heights"], 0);
    // Former section 5 is now section 4, and its first row still has the height of 7 it was given
    // earlier.
    check({4, 0}, 4 * section + 30, 7);
    // Of 301 sections 300 are left: 298 of the usual height, the changed one at 90 and the short
    // last one at 55.
    EXPECT_EQ(t->contentSize().height, 298 * section + (30 + 7 + 20 + 33) + (30 + 10 + 15));
}

TEST_F(TableViewTest, AccessoriesAndDetailButton) {
    struct Detail : Model {
        // Lets the model fill the cell first, then sets the accessory on new and reused cells
        // alike.
        std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& t, ui::IndexPath p) override {
            auto c = Model::cellForRowAtIndexPath(t, p);
            c->setAccessoryType(ui::TableViewCellAccessoryType::DetailDisclosureButton);
            return c;
        }
        void accessoryButtonTappedForRowWithIndexPath(ui::TableView&, ui::IndexPath p) override {
            log.add("accessory " + name(p));
        }
    } model;
    auto t = makeTable(model, 1, 3);
    auto* cell = t->cellForRowAtIndexPath({0, 2});
    graphics::Rect a = cell->convertRectToView(cell->accessoryRect(), nullptr);
    host->tap({a.midX(), a.midY()});
    // The single entry shows that a tap on the button does not also select the row.
    EXPECT_EQ(model.log.entries, (Entries{"accessory 0.2"}));
    // One side is in cell and the other in window coordinates; they compare because the cell
    // starts at x = 0 in the window.
    EXPECT_LT(cell->contentView().frame().maxX(), a.minX());
}

}  // namespace
