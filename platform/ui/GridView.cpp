/*
 * Arranges items of one size in rows and keeps cells only for those near the visible area. cells_
 * has one slot per item, null where no cell is loaded, and each loaded cell's index_ must match
 * its slot, so insert, remove and move renumber what they shift. layoutSubviews sets the content
 * size, has loadVisibleCells fill or empty slots, and places the cells. Cells that leave go to
 * reusable_, from which the data source can dequeue them. A long press drives begin, move and end
 * of a drag, with movingIndex_ at -1 when there is none.
 */
#include "platform/ui/GridView.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/LongPressGestureRecognizer.h"
#include "platform/ui/TapGestureRecognizer.h"

namespace ui {

namespace {
constexpr double kAnimationSeconds = 0.25;
// About 1.4 degrees to each side.
constexpr float kShakeRadians = 0.025f;
}  // namespace

GridViewCell::GridViewCell(std::string reuseIdentifier) : reuseIdentifier_(std::move(reuseIdentifier)) {
    deleteButton_ = Button::buttonWithType(ButtonType::Custom);
    deleteButton_->setFrame(graphics::Rect(deleteOffset_.x, deleteOffset_.y, 30, 30));
    deleteButton_->setTitle(std::string("x"), ControlStateNormal);
    deleteButton_->setHidden(true);
    // Lets a delete button placed over the cell's edge show in full.
    setClipsToBounds(false);
}

void GridViewCell::setContentView(std::shared_ptr<View> view) {
    if (contentView_) contentView_->removeFromSuperview();
    contentView_ = std::move(view);
    if (!contentView_) return;
    contentView_->setFrame(bounds());
    // Goes in at the bottom, so the delete button stays above the content.
    insertSubview(contentView_, 0);
    if (deleteButton_->superview() != this) addSubview(deleteButton_);
}

void GridViewCell::setDeleteButtonIcon(graphics::ImagePtr image) {
    if (!image) return;
    // Takes away the "x", which would otherwise remain beside the icon.
    deleteButton_->setTitle(std::nullopt, ControlStateNormal);
    deleteButton_->setImage(image, ControlStateNormal);
}

void GridViewCell::setDeleteButtonOffset(graphics::Point offset) {
    deleteOffset_ = offset;
    graphics::Rect frame = deleteButton_->frame();
    frame.origin = offset;
    deleteButton_->setFrame(frame);
}

void GridViewCell::setEditing(bool editing) {
    editing_ = editing;
    deleteButton_->setHidden(!editing);
    // A cell that never got a content view does not have its button in place yet.
    if (editing && deleteButton_->superview() != this) addSubview(deleteButton_);
}

bool GridViewCell::pointInside(graphics::Point point, const Event* event) const {
    if (View::pointInside(point, event)) return true;
    // The button may reach outside the cell. With its frame at (-10, -10) and 30 points wide, a
    // touch at (-5, -5) misses the bounds but still belongs to the cell.
    return !deleteButton_->isHidden() && deleteButton_->superview() == this && deleteButton_->frame().contains(point);
}

void GridViewCell::setShaking(bool shaking) {
    if (shaking == shaking_) return;
    shaking_ = shaking;
    if (!shaking) {
        View::performWithoutAnimation([this] { setTransform(graphics::AffineTransform::identity()); });
        return;
    }
    shakeStep(true);
}

// Left and right about the centre until stopped.
void GridViewCell::shakeStep(bool left) {
    // Stopping only clears the flag; the chain of steps ends here when the running one completes.
    if (!shaking_) return;
    // Weak, so that an endless chain of animations does not keep a discarded cell alive.
    std::weak_ptr<View> weak = shared_from_this();
    View::animate(0.1, [&] { setTransform(graphics::AffineTransform::makeRotation(left ? -kShakeRadians : kShakeRadians)); },
                  [weak, left](bool) {
                      if (auto self = std::static_pointer_cast<GridViewCell>(weak.lock())) self->shakeStep(!left);
                  });
}

GridView::GridView(graphics::Rect frame) : ScrollView(frame) {
    setAlwaysBounceVertical(true);
    tap_ = std::make_shared<TapGestureRecognizer>([this](GestureRecognizer& g) {
        if (g.state() == GestureRecognizerState::Ended) tapped(g.locationInView(this));
    });
    // Cells and their delete buttons keep receiving touches that the grid also sees as a tap.
    tap_->setCancelsTouchesInView(false);
    addGestureRecognizer(tap_);
    longPress_ = std::make_shared<LongPressGestureRecognizer>([this](GestureRecognizer& g) {
        switch (g.state()) {
        // A press between items gives -1, which beginMovingItemAtIndex turns down.
        case GestureRecognizerState::Began: beginMovingItemAtIndex(itemPositionFromLocation(g.locationInView(this))); break;
        case GestureRecognizerState::Changed: moveMovingItemToPoint(g.locationInView(this)); break;
        case GestureRecognizerState::Ended:
        case GestureRecognizerState::Cancelled:
        case GestureRecognizerState::Failed: endMovingItem(); break;
        default: break;
        }
    });
    addGestureRecognizer(longPress_);
}

GridView::~GridView() = default;

bool GridView::gestureRecognizerShouldBegin(GestureRecognizer& recognizer) {
    // With nobody to accept a new order the long press fails, and so takes no touches away from
    // the cells.
    if (&recognizer == longPress_.get() && !sortingDelegate_) return false;
    return ScrollView::gestureRecognizerShouldBegin(recognizer);
}

void GridView::setItemSpacing(float spacing) {
    itemSpacing_ = spacing;
    setNeedsLayout();
}

void GridView::setMinEdgeInsets(EdgeInsets insets) {
    minEdgeInsets_ = insets;
    setNeedsLayout();
}

void GridView::setCenterGrid(bool center) {
    centerGrid_ = center;
    setNeedsLayout();
}

int GridView::columns() const {
    const float width = bounds().size.width - minEdgeInsets_.left - minEdgeInsets_.right;
    // Before a reload has supplied a size the width may be 0, and with no spacing the division
    // below would be by zero.
    if (itemSize_.width <= 0) return 1;
    // n columns need n widths and n - 1 gaps, so one spacing is added to both sides of the
    // division. A width of 320 with items of 100 and gaps of 10 gives 330 / 110 = 3. A grid
    // narrower than one item still gets one column.
    return std::max(1, static_cast<int>(std::floor((width + itemSpacing_) / (itemSize_.width + itemSpacing_))));
}

graphics::Rect GridView::rectForItemAtIndex(int index) const {
    const int cols = columns();
    float left = minEdgeInsets_.left;
    if (centerGrid_) {
        const float used = cols * itemSize_.width + (cols - 1) * itemSpacing_;
        // In a width of 400 without insets, three items of 100 with gaps of 10 use 320, which
        // leaves 40 on the left. The minimum inset wins when it is larger.
        left = std::max(left, (bounds().size.width - used) / 2);
    }
    // With 3 columns, index 7 lands in row 2, column 1.
    const int row = index / cols, col = index % cols;
    return graphics::Rect(left + col * (itemSize_.width + itemSpacing_), minEdgeInsets_.top + row * (itemSize_.height + itemSpacing_),
                          itemSize_.width, itemSize_.height);
}

int GridView::itemPositionFromLocation(graphics::Point point) const {
    for (int i = 0; i < count_; ++i)
        if (rectForItemAtIndex(i).contains(point)) return i;
    // Points in the gaps, the insets or below the last item belong to no item.
    return -1;
}

GridViewCell* GridView::cellForItemAtIndex(int index) const {
    // A valid index still gives null while its cell is not loaded.
    if (index < 0 || index >= static_cast<int>(cells_.size())) return nullptr;
    return cells_[static_cast<size_t>(index)].get();
}

std::vector<int> GridView::loadedIndexes() const {
    std::vector<int> out;
    for (size_t i = 0; i < cells_.size(); ++i)
        if (cells_[i]) out.push_back(static_cast<int>(i));
    return out;
}

int GridView::firstLoadedIndex() const {
    auto loaded = loadedIndexes();
    return loaded.empty() ? 0 : loaded.front();
}

std::shared_ptr<GridViewCell> GridView::dequeueReusableCellWithIdentifier(const std::string& identifier) {
    for (auto it = reusable_.begin(); it != reusable_.end(); ++it) {
        if ((*it)->reuseIdentifier() == identifier) {
            auto cell = *it;
            reusable_.erase(it);
            // The cell has left the pool by now, so a second request can't hand it out again.
            cell->prepareForReuse();
            return cell;
        }
    }
    return nullptr;
}

void GridView::enqueue(const std::shared_ptr<GridViewCell>& cell) {
    if (!cell) return;
    cell->setShaking(false);
    cell->removeFromSuperview();
    // Marks the cell as showing no item; its delete handler then does nothing.
    cell->index_ = -1;
    reusable_.push_back(cell);
}

void GridView::reloadData() {
    // The old cells go to the pool before the data source is asked for new ones, so it can reuse
    // them in this same reload.
    for (auto& cell : cells_) enqueue(cell);
    // A negative count is taken as an empty grid.
    count_ = dataSource_ ? std::max(0, dataSource_->numberOfItemsInGridView(*this)) : 0;
    itemSize_ = dataSource_ ? dataSource_->sizeForItemsInGridView(*this) : graphics::Size{};
    cells_.assign(static_cast<size_t>(count_), nullptr);
    setNeedsLayout();
    layoutIfNeeded();
}

void GridView::reloadObjectAtIndex(int index) {
    if (index < 0 || index >= count_) return;
    enqueue(cells_[static_cast<size_t>(index)]);
    // The empty slot makes loadVisibleCells ask the data source again, provided the item is within
    // the kept range.
    cells_[static_cast<size_t>(index)].reset();
    loadVisibleCells();
}

std::shared_ptr<GridViewCell> GridView::loadCell(int index) {
    auto cell = dataSource_ ? dataSource_->cellForItemAtIndex(*this, index) : nullptr;
    if (!cell) return nullptr;
    cell->index_ = index;
    cell->setEditing(editing_ && dataSource_->canDeleteItemAtIndex(*this, index));
    // A reused cell still has the handler from its last loading. Without this, one tap would
    // report the deletion once for each time the cell was loaded.
    cell->deleteButton()->removeTarget(nullptr, "", ControlEventAllEvents);
    if (!cell->deleteButton()->superview()) cell->addSubview(cell->deleteButton()->shared_from_this());
    // The handler is stored in the cell's own button, so a strong pointer would make the cell keep
    // itself alive.
    std::weak_ptr<View> weakCell = cell;
    cell->deleteButton()->addHandler(
        [this, weakCell](Control&) {
            auto alive = std::static_pointer_cast<GridViewCell>(weakCell.lock());
            // The index is read at the time of the tap, because inserts, removals and moves may
            // have renumbered the cell since it was loaded.
            if (alive && alive->index_ >= 0 && actionDelegate_) actionDelegate_->processDeleteActionForItemAtIndex(*this, alive->index_);
        },
        ControlEventTouchUpInside);
    // Keeps a new cell from sliding in from elsewhere when it is loaded inside an animation.
    View::performWithoutAnimation([&] { placeCell(*cell, index, false); });
    addSubview(cell);
    return cell;
}

void GridView::placeCell(GridViewCell& cell, int index, bool animated) {
    const graphics::Rect rect = rectForItemAtIndex(index);
    auto apply = [&] {
        // Bounds and centre, unlike the frame, do not depend on the transform, so a cell can be
        // placed while it is shaking.
        cell.setBounds(graphics::Rect({}, rect.size));
        cell.setCenter({rect.midX(), rect.midY()});
        if (cell.contentView()) cell.contentView()->setFrame(graphics::Rect({}, rect.size));
    };
    if (animated) View::animate(kAnimationSeconds, apply);
    else apply();
}

void GridView::loadVisibleCells() {
    // Cells are kept for the items on screen and a row above and below, ready for scrolling.
    // Those off screen are made in a later turn, so that filling a screen is one short turn.
    const graphics::Rect onScreen = bounds();
    // The negative inset adds one item height above and below: a visible range of 200 to 680 with
    // items 100 high becomes 100 to 780.
    const graphics::Rect kept = onScreen.inset(0, -itemSize_.height);
    bool offScreenMissing = false;
    for (int i = 0; i < count_; ++i) {
        auto& slot = cells_[static_cast<size_t>(i)];
        const graphics::Rect rect = rectForItemAtIndex(i);
        // The dragged cell stays loaded wherever its slot is, since the finger still holds it.
        const bool shown = rect.intersects(kept) || i == movingIndex_;
        if (!shown) {
            if (slot) enqueue(slot);
            slot.reset();
        } else if (!slot) {
            if (loadingOffScreen_ || i == movingIndex_ || rect.intersects(onScreen)) slot = loadCell(i);
            else offScreenMissing = true;
        }
    }
    // One queued turn is enough, however many layouts happen before it runs.
    if (!offScreenMissing || offScreenPending_) return;
    offScreenPending_ = true;
    std::weak_ptr<View> alive = weak_from_this();
    foundation::DispatchQueue::mainQueue()->async([this, alive] {
        // The block holds only a plain this, so it must find the view alive before touching any
        // member.
        if (!alive.lock()) return;
        offScreenPending_ = false;
        // With this set, the second pass also makes the cells of the rows just off screen.
        loadingOffScreen_ = true;
        loadVisibleCells();
        loadingOffScreen_ = false;
    });
}

void GridView::layoutSubviews() {
    ScrollView::layoutSubviews();
    if (count_ == 0 && cells_.empty()) {
        setContentSize({bounds().size.width, 0});
        return;
    }
    const int cols = columns();
    // Rounds up: 7 items in 3 columns give (7 + 2) / 3 = 3 rows.
    const int rows = (count_ + cols - 1) / cols;
    // Three rows have two gaps, so heights of 100 and gaps of 10 make 320 plus the insets.
    const float height = minEdgeInsets_.top + minEdgeInsets_.bottom + rows * itemSize_.height + std::max(0, rows - 1) * itemSpacing_;
    setContentSize({bounds().size.width, height});
    loadVisibleCells();
    for (int i = 0; i < count_; ++i) {
        auto& cell = cells_[static_cast<size_t>(i)];
        // The dragged cell is left under the finger; a layout would pull it back to its slot.
        if (cell && i != movingIndex_) placeCell(*cell, i, false);
    }
}

void GridView::insertObjectAtIndex(int index, bool animated) {
    // An index equal to count_ is allowed and appends.
    if (!dataSource_ || index < 0 || index > count_) return;
    // The data source must already contain the new item, because the count is read from it again
    // here.
    count_ = std::max(0, dataSource_->numberOfItemsInGridView(*this));
    cells_.insert(cells_.begin() + index, nullptr);
    cells_.resize(static_cast<size_t>(count_));
    // Items after the new one keep their cells and move on by one place.
    for (int i = index + 1; i < count_; ++i)
        if (auto& cell = cells_[static_cast<size_t>(i)]) cell->index_ = i, placeCell(*cell, i, animated);
    setNeedsLayout();
    layoutIfNeeded();
    // Null when the new item lies outside the visible area; then there is nothing to fade in.
    if (auto* cell = cellForItemAtIndex(index); cell && animated) {
        cell->setAlpha(0);
        View::animate(kAnimationSeconds, [cell] { cell->setAlpha(1); });
    }
}

void GridView::removeObjectAtIndex(int index, bool animated) {
    if (!dataSource_ || index < 0 || index >= count_) return;
    // Keeps the cell alive after its slot is erased, so that it can fade out or return to the
    // pool.
    auto gone = cells_[static_cast<size_t>(index)];
    cells_.erase(cells_.begin() + index);
    // As with inserting, the data source must have dropped the item before this call.
    count_ = std::max(0, dataSource_->numberOfItemsInGridView(*this));
    cells_.resize(static_cast<size_t>(count_));
    for (int i = index; i < count_; ++i)
        if (auto& cell = cells_[static_cast<size_t>(i)]) cell->index_ = i, placeCell(*cell, i, animated);
    if (gone) {
        if (animated) {
            std::weak_ptr<View> weak = gone;
            View::animate(kAnimationSeconds, [&] { gone->setAlpha(0); }, [this, weak](bool) {
                // The alpha is restored before pooling, or the cell would be invisible when
                // reused.
                if (auto cell = std::static_pointer_cast<GridViewCell>(weak.lock())) cell->setAlpha(1), enqueue(cell);
            });
        } else {
            enqueue(gone);
        }
    }
    setNeedsLayout();
    layoutIfNeeded();
}

void GridView::moveObjectAtIndex(int from, int to, bool animated) {
    if (from < 0 || from >= count_ || to < 0 || to >= count_ || from == to) return;
    auto at = [this](int i) { return cells_.begin() + i; };
    // With A B C D, moving 3 to 1 gives A D B C, and moving 0 to 2 gives B C A D. Neither the data
    // source nor the sorting delegate is told, so the caller keeps its data in the same order.
    if (from > to) std::rotate(at(to), at(from), at(from + 1));
    else std::rotate(at(from), at(from + 1), at(to + 1));
    for (int i = std::min(from, to); i <= std::max(from, to); ++i)
        if (auto& cell = cells_[static_cast<size_t>(i)]) cell->index_ = i, placeCell(*cell, i, animated);
    setNeedsLayout();
    layoutIfNeeded();
}

void GridView::scrollToObjectAtIndex(int index, bool animated) {
    if (index < 0 || index >= count_) return;
    const graphics::Rect rect = rectForItemAtIndex(index);
    graphics::Point offset = contentOffset();
    const float height = bounds().size.height;
    // Scrolls no further than needed, and not at all when the item is fully visible. With a height
    // of 480 at offset 0, an item from 500 to 600 and a bottom inset of 10 give an offset of 130.
    if (rect.minY() < offset.y) offset.y = rect.minY() - minEdgeInsets_.top;
    else if (rect.maxY() > offset.y + height) offset.y = rect.maxY() + minEdgeInsets_.bottom - height;
    // The inner maximum covers content shorter than the view, as std::clamp needs a lower limit no
    // greater than the upper one.
    offset.y = std::clamp(offset.y, 0.0f, std::max(0.0f, contentSize().height - height));
    setContentOffset(offset, animated);
    loadVisibleCells();
}

void GridView::setEditing(bool editing, bool animated) {
    editing_ = editing;
    for (int i = 0; i < count_; ++i) {
        auto& cell = cells_[static_cast<size_t>(i)];
        // Each item is asked about separately, so some cells may show no delete button while
        // editing.
        if (cell) cell->setEditing(editing && dataSource_ && dataSource_->canDeleteItemAtIndex(*this, i));
    }
    if (animated) View::animate(kAnimationSeconds, [this] { layoutSubviews(); });
}

void GridView::tapped(graphics::Point point) {
    if (movingIndex_ >= 0 || !actionDelegate_) return;
    // A tap on a delete button is the button's.
    for (const auto& cell : cells_) {
        if (!cell || cell->deleteButton()->isHidden()) continue;
        // Compared in the grid's coordinates, because the button may stick out over a gap or a
        // neighbouring item.
        if (cell->deleteButton()->convertRectToView(cell->deleteButton()->bounds(), this).contains(point)) return;
    }
    const int index = itemPositionFromLocation(point);
    if (index >= 0) actionDelegate_->didTapOnItemAtIndex(*this, index);
    else actionDelegate_->didTapOnEmptySpace(*this);
}

void GridView::beginMovingItemAtIndex(int index) {
    if (!sortingDelegate_ || editing_ || index < 0 || index >= count_) return;
    movingIndex_ = index;
    // Otherwise the same drag would also scroll the grid; endMovingItem turns scrolling on again.
    setScrollEnabled(false);
    GridViewCell* cell = cellForItemAtIndex(index);
    if (!cell) return;
    // Keeps the dragged cell above the ones it passes over.
    bringSubviewToFront(cell);
    for (auto& other : cells_)
        if (other && other.get() != cell) other->setShaking(true);
    sortingDelegate_->didStartMovingCell(*this, *cell);
}

void GridView::moveMovingItemToPoint(graphics::Point point) {
    if (movingIndex_ < 0 || !sortingDelegate_) return;
    auto moving = cells_[static_cast<size_t>(movingIndex_)];
    // The cell follows the finger even where no item lies below it.
    if (moving) moving->setCenter(point);
    const int target = itemPositionFromLocation(point);
    if (target < 0 || target == movingIndex_) return;
    // Push style: the items between shift by one toward the old place.
    const int from = movingIndex_;
    // The delegate reorders its data before the slots change, so both agree by the time cells are
    // placed.
    sortingDelegate_->moveItemAtIndex(*this, from, target);
    cells_.erase(cells_.begin() + from);
    // The target counts positions after the erase: A B C D from 0 to 2 becomes B C D, then B C A
    // D.
    cells_.insert(cells_.begin() + target, moving);
    movingIndex_ = target;
    for (int i = std::min(from, target); i <= std::max(from, target); ++i) {
        auto& cell = cells_[static_cast<size_t>(i)];
        if (!cell) continue;
        cell->index_ = i;
        // The others slide to their new places while the dragged cell stays with the finger.
        if (i != target) placeCell(*cell, i, true);
    }
}

void GridView::endMovingItem() {
    if (movingIndex_ < 0) return;
    const int index = movingIndex_;
    // Cleared first, so that from here on layouts treat the item like any other.
    movingIndex_ = -1;
    setScrollEnabled(true);
    for (auto& cell : cells_)
        if (cell) cell->setShaking(false);
    auto cell = cells_[static_cast<size_t>(index)];
    if (!cell) return;
    // Slides the cell from where the finger left it into its slot.
    placeCell(*cell, index, true);
    if (sortingDelegate_) sortingDelegate_->didEndMovingCell(*this, *cell);
}

}  // namespace ui
