#pragma once
// A scrolling grid of equally sized items in rows, left to right: cells made by the data
// source and reused by identifier, taps on items and on empty space, a delete mode in which
// every cell shows its delete button, and drag sorting (a long press lifts an item; the others
// move aside as it passes, push style; the other cells shake while it moves). Main thread only.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/EdgeInsets.h"
#include "platform/ui/ScrollView.h"

namespace ui {

class GridView;
class LongPressGestureRecognizer;
class TapGestureRecognizer;

class GridViewCell : public View {
public:
    explicit GridViewCell(std::string reuseIdentifier = {});
    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    // The view the data source fills; sized to the item.
    const std::shared_ptr<View>& contentView() const { return contentView_; }
    void setContentView(std::shared_ptr<View> view);
    Button* deleteButton() const { return deleteButton_.get(); }
    void setDeleteButtonIcon(graphics::ImagePtr image);
    void setDeleteButtonOffset(graphics::Point offset);
    bool isEditing() const { return editing_; }
    void setEditing(bool editing);
    bool isShaking() const { return shaking_; }
    void setShaking(bool shaking);
    virtual void prepareForReuse() {}
    // Inside the cell, or on its shown delete button, which stands out over its corner.
    bool pointInside(graphics::Point point, const Event* event) const override;
    // The grid's index of the item shown (set by the grid).
    int index() const { return index_; }

private:
    friend class GridView;
    void shakeStep(bool left);
    std::string reuseIdentifier_;
    std::shared_ptr<View> contentView_;
    std::shared_ptr<Button> deleteButton_;
    graphics::Point deleteOffset_{-15, -15};
    bool editing_ = false;
    bool shaking_ = false;
    int index_ = -1;
};

class GridViewDataSource {
public:
    virtual ~GridViewDataSource() = default;
    virtual int numberOfItemsInGridView(GridView&) = 0;
    virtual graphics::Size sizeForItemsInGridView(GridView&) = 0;
    virtual std::shared_ptr<GridViewCell> cellForItemAtIndex(GridView&, int index) = 0;
    virtual bool canDeleteItemAtIndex(GridView&, int) { return true; }
};

class GridViewActionDelegate {
public:
    virtual ~GridViewActionDelegate() = default;
    virtual void didTapOnItemAtIndex(GridView&, int) {}
    virtual void didTapOnEmptySpace(GridView&) {}
    virtual void processDeleteActionForItemAtIndex(GridView&, int) {}
};

class GridViewSortingDelegate {
public:
    virtual ~GridViewSortingDelegate() = default;
    virtual void didStartMovingCell(GridView&, GridViewCell&) {}
    // One step of a drag: the item now at `from` goes to `to`; the data source moves its item.
    virtual void moveItemAtIndex(GridView&, int from, int to) = 0;
    virtual void didEndMovingCell(GridView&, GridViewCell&) {}
};

class GridView : public ScrollView {
public:
    explicit GridView(graphics::Rect frame = {});
    ~GridView() override;

    void setDataSource(GridViewDataSource* source) { dataSource_ = source; }
    void setActionDelegate(GridViewActionDelegate* delegate) { actionDelegate_ = delegate; }
    // Without a sorting delegate items cannot be dragged.
    void setSortingDelegate(GridViewSortingDelegate* delegate) { sortingDelegate_ = delegate; }
    float itemSpacing() const { return itemSpacing_; }
    void setItemSpacing(float spacing);
    EdgeInsets minEdgeInsets() const { return minEdgeInsets_; }
    void setMinEdgeInsets(EdgeInsets insets);
    bool centerGrid() const { return centerGrid_; }
    void setCenterGrid(bool center);

    void reloadData();
    void reloadObjectAtIndex(int index);
    void insertObjectAtIndex(int index, bool animated);
    void removeObjectAtIndex(int index, bool animated);
    // The item at `from` moves to `to`, its cell with it; the items between shift one place.
    void moveObjectAtIndex(int from, int to, bool animated);
    void scrollToObjectAtIndex(int index, bool animated);
    int numberOfItems() const { return count_; }
    // The item under a point of the grid's content, or -1.
    int itemPositionFromLocation(graphics::Point point) const;
    // The loaded cell of an item, or nullptr.
    GridViewCell* cellForItemAtIndex(int index) const;
    std::shared_ptr<GridViewCell> dequeueReusableCellWithIdentifier(const std::string& identifier);
    std::vector<int> loadedIndexes() const;
    int firstLoadedIndex() const;
    graphics::Rect rectForItemAtIndex(int index) const;
    bool isEditing() const { return editing_; }
    void setEditing(bool editing, bool animated = false);
    // The item being dragged, or -1.
    int movingIndex() const { return movingIndex_; }

    void layoutSubviews() override;
    // The grid's own long press begins only for drag sorting, leaving long presses to the views
    // above it otherwise.
    bool gestureRecognizerShouldBegin(GestureRecognizer& recognizer) override;

    // Sorting driven directly (the gesture calls these).
    void beginMovingItemAtIndex(int index);
    void moveMovingItemToPoint(graphics::Point contentPoint);
    void endMovingItem();

private:
    int columns() const;
    void loadVisibleCells();
    void placeCell(GridViewCell& cell, int index, bool animated);
    void enqueue(const std::shared_ptr<GridViewCell>& cell);
    void tapped(graphics::Point point);
    std::shared_ptr<GridViewCell> loadCell(int index);

    GridViewDataSource* dataSource_ = nullptr;          // not owned
    GridViewActionDelegate* actionDelegate_ = nullptr;  // not owned
    GridViewSortingDelegate* sortingDelegate_ = nullptr;  // not owned
    float itemSpacing_ = 10;
    EdgeInsets minEdgeInsets_{5, 5, 5, 5};
    bool centerGrid_ = true;
    int count_ = 0;
    graphics::Size itemSize_;
    std::vector<std::shared_ptr<GridViewCell>> cells_;  // by index; null when not loaded
    std::vector<std::shared_ptr<GridViewCell>> reusable_;
    bool editing_ = false;
    int movingIndex_ = -1;
    bool offScreenPending_ = false;  // the cells just off screen are to be made in a later turn
    bool loadingOffScreen_ = false;
    std::shared_ptr<TapGestureRecognizer> tap_;
    std::shared_ptr<LongPressGestureRecognizer> longPress_;
};

}  // namespace ui
