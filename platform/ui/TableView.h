#pragma once
// Rows in sections, scrolled vertically, with only the rows on show holding cells: cells
// leaving the bounds go to a reuse pool by identifier before new ones are asked for. Plain and
// grouped styles, section header and footer titles or views, selection with the delegate's
// will/did questions, editing with delete controls and a delete confirmation (also by a
// swipe), reordering, and updates (insert, delete, reload of rows and sections, grouped
// between beginUpdates and endUpdates). Updates that do not match the data source's counts
// fall back to reloading everything.
//
// Row heights and section metrics are kept between updates: an update asks the data source
// and delegate only about the sections and rows it names, and sections it leaves alone keep
// their titles and heights. Section header and footer views are asked for and placed only
// while they are on show (a header view is asked for up front only when the delegate gives
// no header height, to learn whether there is one). Main thread only.

#include <compare>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/ScrollView.h"
#include "platform/ui/TableViewCell.h"

namespace ui {

class Label;
class SwipeGestureRecognizer;
class TableView;

struct IndexPath {
    int section = 0;
    int row = 0;
    friend auto operator<=>(const IndexPath&, const IndexPath&) = default;
};

enum class TableViewStyle { Plain = 0, Grouped = 1 };
enum class TableViewScrollPosition { None = 0, Top = 1, Middle = 2, Bottom = 3 };
enum class TableViewRowAnimation { Fade = 0, Right, Left, Top, Bottom, None, Middle, Automatic = 100 };

// Not owned by the table.
class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual int numberOfSectionsInTableView(TableView&) { return 1; }
    virtual int numberOfRowsInSection(TableView&, int section) = 0;
    virtual std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView&, IndexPath indexPath) = 0;
    virtual std::optional<std::string> titleForHeaderInSection(TableView&, int) { return std::nullopt; }
    virtual std::optional<std::string> titleForFooterInSection(TableView&, int) { return std::nullopt; }
    virtual bool canEditRowAtIndexPath(TableView&, IndexPath) { return true; }
    virtual void commitEditingStyle(TableView&, TableViewCellEditingStyle, IndexPath) {}
    // Reorder controls show only for rows the data source says it can move.
    virtual bool canMoveRowAtIndexPath(TableView&, IndexPath) { return false; }
    virtual void moveRowAtIndexPath(TableView&, IndexPath /*from*/, IndexPath /*to*/) {}
};

// Every operation is optional. Not owned by the table.
class TableViewDelegate : public ScrollViewDelegate {
public:
    virtual std::optional<float> heightForRowAtIndexPath(TableView&, IndexPath) { return std::nullopt; }
    virtual std::optional<float> heightForHeaderInSection(TableView&, int) { return std::nullopt; }
    virtual std::optional<float> heightForFooterInSection(TableView&, int) { return std::nullopt; }
    virtual std::shared_ptr<View> viewForHeaderInSection(TableView&, int) { return nullptr; }
    virtual std::shared_ptr<View> viewForFooterInSection(TableView&, int) { return nullptr; }
    virtual void willDisplayCell(TableView&, TableViewCell&, IndexPath) {}
    // The row to select instead, or nothing to refuse.
    virtual std::optional<IndexPath> willSelectRowAtIndexPath(TableView&, IndexPath indexPath) { return indexPath; }
    virtual void didSelectRowAtIndexPath(TableView&, IndexPath) {}
    virtual std::optional<IndexPath> willDeselectRowAtIndexPath(TableView&, IndexPath indexPath) { return indexPath; }
    virtual void didDeselectRowAtIndexPath(TableView&, IndexPath) {}
    virtual void accessoryButtonTappedForRowWithIndexPath(TableView&, IndexPath) {}
    virtual TableViewCellEditingStyle editingStyleForRowAtIndexPath(TableView&, IndexPath) {
        return TableViewCellEditingStyle::Delete;
    }
    virtual std::optional<std::string> titleForDeleteConfirmationButtonForRowAtIndexPath(TableView&, IndexPath) {
        return std::nullopt;
    }
    virtual void willBeginEditingRowAtIndexPath(TableView&, IndexPath) {}
    virtual void didEndEditingRowAtIndexPath(TableView&, IndexPath) {}
    virtual IndexPath targetIndexPathForMoveFromRowAtIndexPath(TableView&, IndexPath /*from*/, IndexPath proposed) {
        return proposed;
    }
};

class TableView : public ScrollView {
public:
    explicit TableView(graphics::Rect frame = {}, TableViewStyle style = TableViewStyle::Plain);
    ~TableView() override;

    TableViewStyle style() const { return style_; }
    TableViewDataSource* dataSource() const { return dataSource_; }
    void setDataSource(TableViewDataSource* dataSource);
    TableViewDelegate* tableDelegate() const { return delegate_; }
    void setDelegate(TableViewDelegate* delegate);

    float rowHeight() const { return rowHeight_; }
    void setRowHeight(float h);
    float sectionHeaderHeight() const { return sectionHeaderHeight_; }
    void setSectionHeaderHeight(float h);
    float sectionFooterHeight() const { return sectionFooterHeight_; }
    void setSectionFooterHeight(float h);
    const std::shared_ptr<View>& tableHeaderView() const { return tableHeaderView_; }
    void setTableHeaderView(std::shared_ptr<View> view);
    const std::shared_ptr<View>& tableFooterView() const { return tableFooterView_; }
    void setTableFooterView(std::shared_ptr<View> view);
    bool allowsSelection() const { return allowsSelection_; }
    void setAllowsSelection(bool v) { allowsSelection_ = v; }
    bool allowsSelectionDuringEditing() const { return allowsSelectionDuringEditing_; }
    void setAllowsSelectionDuringEditing(bool v) { allowsSelectionDuringEditing_ = v; }

    void reloadData();
    int numberOfSections() const { return static_cast<int>(sections_.size()); }
    int numberOfRowsInSection(int section) const;

    std::shared_ptr<TableViewCell> dequeueReusableCellWithIdentifier(const std::string& identifier);
    // The cell of a row on show, else nullptr.
    TableViewCell* cellForRowAtIndexPath(IndexPath indexPath) const;
    std::vector<TableViewCell*> visibleCells() const;
    std::vector<IndexPath> indexPathsForVisibleRows() const;
    std::optional<IndexPath> indexPathForRowAtPoint(graphics::Point point) const;
    std::optional<IndexPath> indexPathForCell(const TableViewCell* cell) const;
    graphics::Rect rectForRowAtIndexPath(IndexPath indexPath) const;
    graphics::Rect rectForSection(int section) const;
    graphics::Rect rectForHeaderInSection(int section) const;
    void scrollToRowAtIndexPath(IndexPath indexPath, TableViewScrollPosition position, bool animated);
    // Cells in the reuse pool (for measurements).
    size_t reusableCellCount() const;

    std::optional<IndexPath> indexPathForSelectedRow() const { return selected_; }
    void selectRowAtIndexPath(std::optional<IndexPath> indexPath, bool animated, TableViewScrollPosition position);
    void deselectRowAtIndexPath(IndexPath indexPath, bool animated);

    // Keys, as a popover offers them: Up and Down select the row above or below the selected one
    // (or the one keys last selected), scrolled into view; Return and Space pick the selected row
    // as a tap does. Left and Right are not taken: they stay the text input's. Not while
    // selection is off.
    bool keyPressed(Key key) override;
    // Where Up and Down move from while no row is selected (by default the row keys last selected).
    void setKeyRow(std::optional<IndexPath> indexPath) { keyRow_ = indexPath; }

    bool isEditing() const { return editing_; }
    void setEditing(bool editing, bool animated = false);

    // Updates. Outside beginUpdates/endUpdates each applies at once. Answers false when the
    // data source's counts did not match and everything was reloaded instead.
    void beginUpdates();
    bool endUpdates();
    bool insertRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation animation);
    bool deleteRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation animation);
    bool reloadRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation animation);
    bool insertSections(const std::vector<int>& sections, TableViewRowAnimation animation);
    bool deleteSections(const std::vector<int>& sections, TableViewRowAnimation animation);
    bool reloadSections(const std::vector<int>& sections, TableViewRowAnimation animation);

    void layoutSubviews() override;
    void touchesBegan(const TouchList& touches, const Event& event) override;
    void touchesMoved(const TouchList& touches, const Event& event) override;
    void touchesEnded(const TouchList& touches, const Event& event) override;
    void touchesCancelled(const TouchList& touches, const Event& event) override;
    bool gestureRecognizerShouldBegin(GestureRecognizer& recognizer) override;

protected:
    bool touchSkipsContentDelay(graphics::Point point) override;

private:
    bool onReorderControl(graphics::Point point) const;
    // A section header or footer: the delegate's view (asked for once, when first needed)
    // or a label made for the title, in the table only while on show.
    struct Supplement {
        std::optional<std::string> title;
        std::shared_ptr<View> view;
        bool asked = false;
        std::shared_ptr<View> shown;
    };
    struct Section {
        int rows = 0;
        float top = 0;  // in the content
        float header = 0, footer = 0;
        std::vector<float> offsets;  // rows + 1 offsets below the header
        Supplement head, foot;
        float height() const { return header + offsets.back() + footer; }
    };
    struct Pending {
        std::vector<IndexPath> insertedRows, deletedRows, reloadedRows;
        std::vector<int> insertedSections, deletedSections, reloadedSections;
        bool any() const;
    };

    void rebuildModel();
    Section makeSection(int section);
    void measureRows(Section& sec, int section, std::vector<float> heights);
    void positionSections();
    // The section holding content offset y (the first one above it; 0 when none).
    int sectionAt(float y) const;
    void placeSections();
    void hideSupplement(Supplement& supplement);
    void hideSectionViews();
    void showSupplement(Supplement& supplement, int section, bool header, graphics::Rect frame);
    void enqueue(const std::shared_ptr<TableViewCell>& cell);
    void dropVisibleCells();
    void configure(TableViewCell& cell, IndexPath path);
    float sectionInset() const;
    bool applyUpdates(Pending pending);
    bool endUpdatesNow();
    graphics::Point clampOffsetForContent() const;
    void selectByUser(IndexPath path);
    void handleSwipe(GestureRecognizer& swipe);
    void hideDeleteConfirmation();
    void placeTableHeaderAndFooter();

    TableViewStyle style_;
    TableViewDataSource* dataSource_ = nullptr;
    TableViewDelegate* delegate_ = nullptr;
    float rowHeight_ = 44;
    float sectionHeaderHeight_ = 22;
    float sectionFooterHeight_ = 22;
    std::shared_ptr<View> tableHeaderView_, tableFooterView_;
    bool allowsSelection_ = true;
    bool allowsSelectionDuringEditing_ = false;
    bool editing_ = false;
    bool loaded_ = false;

    std::vector<Section> sections_;
    std::map<IndexPath, std::shared_ptr<TableViewCell>> visible_;
    std::map<std::string, std::vector<std::shared_ptr<TableViewCell>>> pool_;
    std::vector<int> shownSections_;  // sections with a header or footer view in the table
    std::optional<IndexPath> selected_;
    std::optional<IndexPath> keyRow_;
    int updateDepth_ = 0;
    Pending pending_;

    // Touch handling.
    std::optional<IndexPath> touchedRow_;
    graphics::Point touchStart_;
    std::optional<IndexPath> confirmingDelete_;
    std::optional<IndexPath> moving_;
    IndexPath moveTarget_;
    float moveGrabOffset_ = 0;
    std::shared_ptr<SwipeGestureRecognizer> swipe_;
};

}  // namespace ui
