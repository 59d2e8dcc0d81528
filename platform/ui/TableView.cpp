/*
 * Shows rows from a data source while holding cells only for those in view. A reload asks for
 * counts, titles and heights and stores them as sections with cumulative row offsets, which
 * geometry queries and hit tests then search. A layout pass places section views, pools the cells
 * of rows that left and requests cells for rows that came in. Touches select rows, confirm
 * deletions or drag a row within its section. Edits collect in pending_ and are applied as one
 * batch that keeps the heights of untouched rows, or end in a reload when the counts disagree.
 */
#include "platform/ui/TableView.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "platform/graphics/Context.h"
#include "platform/ui/Label.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/SwipeGestureRecognizer.h"
#include "platform/ui/Touch.h"

namespace ui {

namespace {

// A section title: grey text on a strip (plain) or on the table's background (grouped).
std::shared_ptr<Label> makeTitleLabel(const std::string& text, bool grouped, bool header) {
    auto label = std::make_shared<Label>();
    label->setText(text);
    if (grouped) {
        label->setFont(header ? graphics::Font::boldSystemFont(17) : graphics::Font::systemFont(15));
        label->setTextColor(graphics::Color::rgb(0.3f, 0.34f, 0.42f));
        label->setTextAlignment(header ? graphics::TextAlignment::Left : graphics::TextAlignment::Center);
    } else {
        label->setFont(graphics::Font::boldSystemFont(18));
        label->setTextColor(graphics::Color::white());
        label->setBackgroundColor(graphics::Color::rgb(0.6f, 0.65f, 0.7f));
        label->setOpaque(true);
    }
    return label;
}

}  // namespace

bool TableView::Pending::any() const {
    return !insertedRows.empty() || !deletedRows.empty() || !reloadedRows.empty() || !insertedSections.empty() ||
           !deletedSections.empty() || !reloadedSections.empty();
}

TableView::TableView(graphics::Rect frame, TableViewStyle style) : ScrollView(frame), style_(style) {
    setAlwaysBounceVertical(true);
    setBackgroundColor(style == TableViewStyle::Grouped ? graphics::Color::rgb(0.84f, 0.85f, 0.88f)
                                                        : graphics::Color::white());
    swipe_ = std::make_shared<SwipeGestureRecognizer>([this](GestureRecognizer& r) { handleSwipe(r); });
    swipe_->setDirection(SwipeGestureRecognizerDirectionLeft | SwipeGestureRecognizerDirectionRight);
    addGestureRecognizer(swipe_);
}

// The callback holds a bare this, and the recogniser is shared and may outlive the table, so its
// targets go first.
TableView::~TableView() { swipe_->removeAllTargets(); }

void TableView::setDataSource(TableViewDataSource* dataSource) {
    dataSource_ = dataSource;
    // Only marks the model as stale. The next layout pass reloads, so setting the data source and
    // the delegate together costs one load.
    loaded_ = false;
    setNeedsLayout();
}

void TableView::setDelegate(TableViewDelegate* delegate) {
    delegate_ = delegate;
    ScrollView::setDelegate(delegate);
    loaded_ = false;
    setNeedsLayout();
}

void TableView::setRowHeight(float h) {
    rowHeight_ = std::max(0.f, h);
    // Heights are built into the stored offsets, so a loaded table takes a new default only by
    // reloading; before the first load it is enough to keep the number.
    if (loaded_) reloadData();
}

void TableView::setSectionHeaderHeight(float h) {
    sectionHeaderHeight_ = std::max(0.f, h);
    if (loaded_) reloadData();
}

void TableView::setSectionFooterHeight(float h) {
    sectionFooterHeight_ = std::max(0.f, h);
    if (loaded_) reloadData();
}

void TableView::setTableHeaderView(std::shared_ptr<View> view) {
    if (tableHeaderView_) tableHeaderView_->removeFromSuperview();
    tableHeaderView_ = std::move(view);
    if (tableHeaderView_) addSubview(tableHeaderView_);
    // Section tops start below this view, at the height it has when the sections are positioned.
    // The reload moves them to suit the new view.
    if (loaded_) reloadData();
}

void TableView::setTableFooterView(std::shared_ptr<View> view) {
    if (tableFooterView_) tableFooterView_->removeFromSuperview();
    tableFooterView_ = std::move(view);
    if (tableFooterView_) addSubview(tableFooterView_);
    if (loaded_) reloadData();
}

int TableView::numberOfRowsInSection(int section) const {
    return section >= 0 && section < numberOfSections() ? sections_[section].rows : 0;
}

float TableView::sectionInset() const {
    if (style_ != TableViewStyle::Grouped) return 0;
    // Applies to both sides: a grouped table 320 wide has rows of 300, and one 768 wide has rows
    // of 678.
    return bounds().size.width > 400 ? 45 : 10;
}

// Model

void TableView::rebuildModel() {
    // Must come before the clear: the section views are reached through sections_, and once that
    // is empty they could no longer be found and removed.
    hideSectionViews();
    sections_.clear();
    if (dataSource_) {
        int count = std::max(0, dataSource_->numberOfSectionsInTableView(*this));
        sections_.reserve(static_cast<size_t>(count));
        for (int s = 0; s < count; ++s) sections_.push_back(makeSection(s));
    }
    positionSections();
}

// Asks for the titles, heights and row count of one section. Needs a data source, which it uses
// unchecked, and leaves top unset, so positionSections has to run afterwards.
TableView::Section TableView::makeSection(int s) {
    bool grouped = style_ == TableViewStyle::Grouped;
    Section sec;
    int rows = std::max(0, dataSource_->numberOfRowsInSection(*this, s));
    sec.head.title = dataSource_->titleForHeaderInSection(*this, s);
    sec.foot.title = dataSource_->titleForFooterInSection(*this, s);
    auto metric = [&](Supplement& supplement, std::optional<float> given, bool header, float plain) {
        // A height from the delegate settles the matter, even zero; a negative one becomes zero.
        if (given) return std::max(0.f, *given);
        // Without a height, whether there is a view decides it.
        if (!supplement.title && delegate_) {
            supplement.view = header ? delegate_->viewForHeaderInSection(*this, s) : delegate_->viewForFooterInSection(*this, s);
            // Noted even when no view came back, so that showSupplement does not put the same
            // question again.
            supplement.asked = true;
        }
        bool present = supplement.title || supplement.view;
        // Something to show gets 46 points when grouped or the table's own setting when plain;
        // nothing to show still leaves a gap of 10 between grouped sections.
        return present ? (grouped ? 46.f : plain) : (grouped ? 10.f : 0.f);
    };
    sec.header = metric(sec.head, delegate_ ? delegate_->heightForHeaderInSection(*this, s) : std::nullopt, true,
                        sectionHeaderHeight_);
    sec.footer = metric(sec.foot, delegate_ ? delegate_->heightForFooterInSection(*this, s) : std::nullopt, false,
                        sectionFooterHeight_);
    // All NaN, so measureRows asks for each height.
    measureRows(sec, s, std::vector<float>(static_cast<size_t>(rows), NAN));
    return sec;
}

// `heights` holds the rows' heights, NaN for those to ask the delegate for.
void TableView::measureRows(Section& sec, int s, std::vector<float> heights) {
    sec.rows = static_cast<int>(heights.size());
    // One entry more than there are rows: offsets[r] is where row r starts below the section
    // header, and the last entry is the height of all rows. Heights 44, 60 and 44 give 0, 44, 104,
    // 148, so a row's height is the difference between neighbours.
    sec.offsets.resize(heights.size() + 1);
    float off = 0;
    for (int r = 0; r < sec.rows; ++r) {
        float& h = heights[static_cast<size_t>(r)];
        if (std::isnan(h)) {
            std::optional<float> asked = delegate_ ? delegate_->heightForRowAtIndexPath(*this, {s, r}) : std::nullopt;
            // A negative answer is raised to zero so that the offsets do not decrease; the binary
            // searches over them need that order.
            h = asked ? std::max(0.f, *asked) : rowHeight_;
        }
        sec.offsets[static_cast<size_t>(r)] = off;
        off += h;
    }
    sec.offsets[heights.size()] = off;
}

// Stacks the sections from the table header down and sets the content height from where they end.
// Has to follow a change to the height of a section, because each top is an absolute position that
// depends on the sections before it.
void TableView::positionSections() {
    float y = tableHeaderView_ ? tableHeaderView_->frame().size.height : 0;
    for (auto& sec : sections_) {
        sec.top = y;
        y += sec.height();
    }
    float footer = tableFooterView_ ? tableFooterView_->frame().size.height : 0;
    setContentSize({bounds().size.width, y + footer});
    placeTableHeaderAndFooter();
}

void TableView::placeTableHeaderAndFooter() {
    float width = bounds().size.width;
    if (tableHeaderView_)
        tableHeaderView_->setFrame({0, 0, width, tableHeaderView_->frame().size.height});
    if (tableFooterView_) {
        // Without sections the footer moves up to sit directly under the header view.
        float y = sections_.empty() ? (tableHeaderView_ ? tableHeaderView_->frame().size.height : 0)
                                    : sections_.back().top + sections_.back().height();
        tableFooterView_->setFrame({0, y, width, tableFooterView_->frame().size.height});
    }
}

void TableView::hideSupplement(Supplement& supplement) {
    // The view may have been given another parent in the meantime, and is then left there.
    // supplement.view is not cleared, so a view from the delegate can be shown again later without
    // asking.
    if (supplement.shown && supplement.shown->superview() == this) supplement.shown->removeFromSuperview();
    supplement.shown.reset();
}

void TableView::hideSectionViews() {
    for (int s : shownSections_) {
        if (s >= numberOfSections()) continue;
        hideSupplement(sections_[s].head);
        hideSupplement(sections_[s].foot);
    }
    shownSections_.clear();
}

void TableView::showSupplement(Supplement& supplement, int s, bool header, graphics::Rect frame) {
    if (!supplement.shown) {
        // A section with a title or a given height was not asked for its view while being
        // measured, so the question comes here, once, when it is first shown. A view takes
        // precedence over the title.
        if (!supplement.asked && delegate_) {
            supplement.view = header ? delegate_->viewForHeaderInSection(*this, s) : delegate_->viewForFooterInSection(*this, s);
            supplement.asked = true;
        }
        if (supplement.view) supplement.shown = supplement.view;
        else if (supplement.title) supplement.shown = makeTitleLabel(*supplement.title, style_ == TableViewStyle::Grouped, header);
        else return;
        addSubview(supplement.shown);
    }
    // Section views are placed during layout, which may run inside a caller's animation; they
    // should appear at their place rather than glide to it.
    View::performWithoutAnimation([&] { supplement.shown->setFrame(frame); });
}

// Header and footer views of the sections on show go in; those of sections that left go out.
void TableView::placeSections() {
    graphics::Rect b = bounds();
    float top = b.minY(), bottom = b.maxY(), width = b.size.width, inset = sectionInset();
    float headerX = inset + (style_ == TableViewStyle::Grouped ? 10.f : 0.f);
    std::vector<int> shown;
    auto onShow = [&](float y, float h) { return h > 0 && y < bottom && y + h > top; };
    // Starts at the section under the top edge and stops at the first one beyond the bottom, so
    // the work depends on what is in view and not on the length of the table.
    for (int s = sectionAt(top); s < numberOfSections(); ++s) {
        Section& sec = sections_[s];
        if (sec.top >= bottom) break;
        float footerTop = sec.top + sec.header + sec.offsets.back();
        bool head = onShow(sec.top, sec.header), foot = onShow(footerTop, sec.footer);
        if (head) showSupplement(sec.head, s, true, {headerX, sec.top, width - 2 * inset, sec.header});
        else hideSupplement(sec.head);
        if (foot) showSupplement(sec.foot, s, false, {inset, footerTop, width - 2 * inset, sec.footer});
        else hideSupplement(sec.foot);
        // The loop goes upwards, so the list is sorted, as the binary search below requires.
        if (sec.head.shown || sec.foot.shown) shown.push_back(s);
    }
    for (int s : shownSections_) {
        if (std::binary_search(shown.begin(), shown.end(), s) || s >= numberOfSections()) continue;
        hideSupplement(sections_[s].head);
        hideSupplement(sections_[s].foot);
    }
    shownSections_ = std::move(shown);
}

// Starts over. Visible cells, the selection, an open delete confirmation, a row being moved and
// queued updates are dropped, since their index paths may name other rows in the new model.
// updateDepth_ is kept, so a group opened with beginUpdates still needs its endUpdates.
void TableView::reloadData() {
    dropVisibleCells();
    confirmingDelete_.reset();
    moving_.reset();
    touchedRow_.reset();
    selected_.reset();
    pending_ = {};
    rebuildModel();
    // Has to be set before the layout, which would otherwise call reloadData again without end.
    loaded_ = true;
    layoutSubviews();
}

// Cells

void TableView::enqueue(const std::shared_ptr<TableViewCell>& cell) {
    cell->removeFromSuperview();
    auto& list = pool_[cell->reuseIdentifier()];
    // A cell without an identifier could not be requested again, so it is let go instead of
    // pooled.
    if (!cell->reuseIdentifier().empty()) list.push_back(cell);
}

void TableView::dropVisibleCells() {
    auto cells = std::move(visible_);
    // A moved-from container need not be empty, hence the explicit clear.
    visible_.clear();
    for (auto& [path, cell] : cells) enqueue(cell);
}

// Hands out the cell pooled last and removes it from the pool, so that one cell cannot serve two
// rows. Null tells the data source to make a new one.
std::shared_ptr<TableViewCell> TableView::dequeueReusableCellWithIdentifier(const std::string& identifier) {
    auto it = pool_.find(identifier);
    if (it == pool_.end() || it->second.empty()) return nullptr;
    auto cell = std::move(it->second.back());
    it->second.pop_back();
    cell->prepareForReuse();
    return cell;
}

size_t TableView::reusableCellCount() const {
    size_t n = 0;
    for (auto& [id, list] : pool_) n += list.size();
    return n;
}

// Brings a cell into line with its row and the table's state. The section is indexed unchecked, so
// the path must exist in the current model; applyUpdates calls this only once the sections are
// rebuilt and positioned.
void TableView::configure(TableViewCell& cell, IndexPath path) {
    const Section& sec = sections_[path.section];
    cell.setFrame(rectForRowAtIndexPath(path));
    cell.setGroupPosition(path.row == 0, path.row == sec.rows - 1, style_ == TableViewStyle::Grouped);
    bool editable = dataSource_ && dataSource_->canEditRowAtIndexPath(*this, path);
    // The delegate chooses the style of an editable row, and without a delegate it is Delete. A
    // row that cannot be edited gets None and the delegate is not asked.
    cell.setEditingStyle(editable && delegate_ ? delegate_->editingStyleForRowAtIndexPath(*this, path)
                         : editable         ? TableViewCellEditingStyle::Delete
                                            : TableViewCellEditingStyle::None);
    cell.setShowsReorderControl(editing_ && dataSource_ && dataSource_->canMoveRowAtIndexPath(*this, path));
    cell.setEditing(editing_);
    // An empty optional equals no path, so with nothing selected no cell is marked; the same holds
    // for the confirmation below.
    cell.setSelected(selected_ == path);
    cell.setShowingDeleteConfirmation(confirmingDelete_ == path);
}

// Looks only among the cells now held. A valid row that is out of view gives null, so callers must
// check.
TableViewCell* TableView::cellForRowAtIndexPath(IndexPath path) const {
    auto it = visible_.find(path);
    return it == visible_.end() ? nullptr : it->second.get();
}

std::vector<TableViewCell*> TableView::visibleCells() const {
    std::vector<TableViewCell*> out;
    for (auto& [path, cell] : visible_) out.push_back(cell.get());
    return out;
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() const {
    std::vector<IndexPath> out;
    for (auto& [path, cell] : visible_) out.push_back(path);
    return out;
}

std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell* cell) const {
    for (auto& [path, c] : visible_)
        if (c.get() == cell) return path;
    return std::nullopt;
}

// A path outside the model gives an empty rectangle, which scrolling and selection use as their
// test for a usable row.
graphics::Rect TableView::rectForRowAtIndexPath(IndexPath p) const {
    if (p.section < 0 || p.section >= numberOfSections()) return {};
    const Section& sec = sections_[p.section];
    if (p.row < 0 || p.row >= sec.rows) return {};
    float inset = sectionInset();
    float y = sec.top + sec.header + sec.offsets[p.row];
    return {inset, y, bounds().size.width - 2 * inset, sec.offsets[p.row + 1] - sec.offsets[p.row]};
}

graphics::Rect TableView::rectForSection(int s) const {
    if (s < 0 || s >= numberOfSections()) return {};
    return {0, sections_[s].top, bounds().size.width, sections_[s].height()};
}

graphics::Rect TableView::rectForHeaderInSection(int s) const {
    if (s < 0 || s >= numberOfSections()) return {};
    return {0, sections_[s].top, bounds().size.width, sections_[s].header};
}

// The step back from the first section that starts below y gives the one holding it: with tops 0,
// 200 and 500, a y of 250 gives 1. A y above them all gives 0, and so does a table without
// sections, so callers still compare the result with the count.
int TableView::sectionAt(float y) const {
    auto it = std::upper_bound(sections_.begin(), sections_.end(), y, [](float v, const Section& s) { return v < s.top; });
    return static_cast<int>(std::max(it - sections_.begin() - 1, std::ptrdiff_t{0}));
}

std::optional<IndexPath> TableView::indexPathForRowAtPoint(graphics::Point p) const {
    auto it = std::upper_bound(sections_.begin(), sections_.end(), p.y, [](float y, const Section& s) { return y < s.top; });
    // Above the first section lies at most the table header view, which has no rows.
    if (it == sections_.begin()) return std::nullopt;
    const Section& sec = *(it - 1);
    float y = p.y - sec.top - sec.header;
    // The point is on the section's header, on its footer or past its end.
    if (y < 0 || y >= sec.offsets.back() || sec.rows == 0) return std::nullopt;
    // Rows without height are passed over: with offsets 0, 0, 44 a y of 10 gives row 1, the one
    // that takes up space. The check above keeps the result below the row count.
    auto r = std::upper_bound(sec.offsets.begin(), sec.offsets.end(), y) - sec.offsets.begin() - 1;
    return IndexPath{static_cast<int>(it - 1 - sections_.begin()), static_cast<int>(r)};
}

// Turns the model into views for the current bounds. On an unloaded table it hands over to
// reloadData, which calls back here once the model is built.
void TableView::layoutSubviews() {
    ScrollView::layoutSubviews();
    if (!loaded_) {
        reloadData();
        return;
    }
    // A new width leaves the stored offsets valid, as they hold heights only. The content width
    // and the table's header and footer are adjusted here, and the row frames further down.
    if (contentSize().width != bounds().size.width) {
        setContentSize({bounds().size.width, contentSize().height});
        placeTableHeaderAndFooter();
    }
    placeSections();
    graphics::Rect b = bounds();
    float top = b.minY(), bottom = b.maxY();
    // Filled in section and row order, which the binary search over it depends on.
    std::vector<IndexPath> needed;
    for (int s = sectionAt(top); s < numberOfSections(); ++s) {
        const Section& sec = sections_[s];
        float rowsTop = sec.top + sec.header;
        // The rows end above the view, though the section's footer may still show; later sections
        // can have rows in view.
        if (rowsTop + sec.offsets.back() <= top) continue;
        if (rowsTop >= bottom) break;
        // The row under the top edge: 100 points into offsets 0, 44, 88, 132 gives row 2. Where
        // the rows start below the top edge the search gives -1, which the loop raises to 0.
        auto first = std::upper_bound(sec.offsets.begin(), sec.offsets.end(), top - rowsTop) - sec.offsets.begin() - 1;
        for (int r = std::max(0, static_cast<int>(first)); r < sec.rows && rowsTop + sec.offsets[r] < bottom; ++r)
            if (sec.offsets[r + 1] > sec.offsets[r]) needed.push_back({s, r});
    }
    // Cells leaving go to the pool before new ones are asked for.
    for (auto it = visible_.begin(); it != visible_.end();) {
        // The row being dragged keeps its cell even when its own place is out of view, and the
        // loop below does not reset its frame, so it stays with the finger.
        if (moving_ == it->first || std::binary_search(needed.begin(), needed.end(), it->first)) {
            ++it;
            continue;
        }
        // Copied first, because the erase destroys the map's own pointer to the cell.
        auto cell = it->second;
        it = visible_.erase(it);
        enqueue(cell);
    }
    for (IndexPath p : needed) {
        if (auto it = visible_.find(p); it != visible_.end()) {
            if (moving_ != p) View::performWithoutAnimation([&] { it->second->setFrame(rectForRowAtIndexPath(p)); });
            continue;
        }
        if (!dataSource_) break;
        auto cell = dataSource_->cellForRowAtIndexPath(*this, p);
        // The row stays blank for now. As it is not entered in visible_, the next pass asks for it
        // again.
        if (!cell) continue;
        View::performWithoutAnimation([&] { configure(*cell, p); });
        insertSubview(cell, 0);
        visible_[p] = cell;
        // Comes after the cell is configured and entered in visible_, so the delegate can look the
        // row up and has the last word on its appearance.
        if (delegate_) delegate_->willDisplayCell(*this, *cell, p);
    }
}

void TableView::scrollToRowAtIndexPath(IndexPath p, TableViewScrollPosition position, bool animated) {
    graphics::Rect r = rectForRowAtIndexPath(p);
    if (r.isEmpty()) return;
    graphics::Rect b = bounds();
    float y = b.minY();
    switch (position) {
        case TableViewScrollPosition::Top: y = r.minY(); break;
        case TableViewScrollPosition::Middle: y = r.midY() - b.size.height / 2; break;
        case TableViewScrollPosition::Bottom: y = r.maxY() - b.size.height; break;
        // Moves as little as needed: with 100 to 500 in view, a row from 480 to 524 scrolls to
        // 124, and a row wholly in view leaves the offset alone.
        case TableViewScrollPosition::None:
            if (r.minY() < b.minY()) y = r.minY();
            else if (r.maxY() > b.maxY()) y = r.maxY() - b.size.height;
            break;
    }
    graphics::Point min = minimumContentOffset(), max = maximumContentOffset();
    // Rows near the ends cannot reach the requested place without showing space past the content,
    // so the offset stops at its limits.
    setContentOffset({b.minX(), std::clamp(y, min.y, max.y)}, animated);
    layoutIfNeeded();
}

// Selection

void TableView::selectRowAtIndexPath(std::optional<IndexPath> p, bool animated, TableViewScrollPosition position) {
    if (p && rectForRowAtIndexPath(*p).isEmpty()) return;
    if (selected_ && selected_ != p)
        if (auto* c = cellForRowAtIndexPath(*selected_)) c->setSelected(false, animated);
    selected_ = p;
    if (!p) return;
    if (auto* c = cellForRowAtIndexPath(*p)) c->setSelected(true, animated);
    if (position != TableViewScrollPosition::None) scrollToRowAtIndexPath(*p, position, animated);
}

void TableView::deselectRowAtIndexPath(IndexPath p, bool animated) {
    if (selected_ != p) return;
    selected_.reset();
    if (auto* c = cellForRowAtIndexPath(p)) c->setSelected(false, animated);
}

void TableView::selectByUser(IndexPath path) {
    if (!allowsSelection_ || (editing_ && !allowsSelectionDuringEditing_)) return;
    // The delegate can refuse the row or name another. Its answer is checked against the model
    // before the old selection is touched.
    std::optional<IndexPath> target = delegate_ ? delegate_->willSelectRowAtIndexPath(*this, path) : path;
    if (!target || rectForRowAtIndexPath(*target).isEmpty()) return;
    if (selected_ && *selected_ != *target) {
        IndexPath old = *selected_;
        std::optional<IndexPath> d = delegate_ ? delegate_->willDeselectRowAtIndexPath(*this, old) : old;
        if (d) {
            deselectRowAtIndexPath(*d, false);
            if (delegate_) delegate_->didDeselectRowAtIndexPath(*this, *d);
        }
    }
    selectRowAtIndexPath(*target, false, TableViewScrollPosition::None);
    // Sent last, when the new state is in place, so a delegate may deselect the row from inside
    // the call.
    if (delegate_) delegate_->didSelectRowAtIndexPath(*this, *target);
}

// Return and Space act on the selected row like a tap, delegate calls included. The arrows only
// move the selection, without telling the delegate. The result says whether the key was used.
bool TableView::keyPressed(Key key) {
    if (!allowsSelection_ || editing_) return false;
    switch (key) {
        case Key::Return:
        case Key::Space:
            if (!selected_) return false;
            selectByUser(*selected_);
            return true;
        case Key::Up:
        case Key::Down: break;
        default: return false;
    }
    // Every row in order; the one after (or before) where the keys stand.
    std::vector<IndexPath> rows;
    for (int section = 0; section < numberOfSections(); ++section)
        for (int row = 0; row < numberOfRowsInSection(section); ++row) rows.push_back({section, row});
    if (rows.empty()) return true;
    // With nothing selected the arrows go on from the row they last reached, so a delegate that
    // deselects each chosen row does not send them back to the start.
    const std::optional<IndexPath> from = selected_ ? selected_ : keyRow_;
    auto at = from ? std::find(rows.begin(), rows.end(), *from) : rows.end();
    IndexPath to;
    // No starting row, or one that is no longer in the model: Down enters at the first row and Up
    // at the last. At either end of the table the arrows stay where they are.
    if (at == rows.end()) to = key == Key::Down ? rows.front() : rows.back();
    else if (key == Key::Down) to = at + 1 == rows.end() ? *at : *(at + 1);
    else to = at == rows.begin() ? *at : *(at - 1);
    keyRow_ = to;
    selectRowAtIndexPath(to, false, TableViewScrollPosition::None);
    scrollToRowAtIndexPath(to, TableViewScrollPosition::None, false);
    return true;
}

// Editing

void TableView::setEditing(bool editing, bool) {
    if (editing_ == editing) return;
    // Has to precede the change of editing_: the delegate hears that a row's editing ended only
    // for a confirmation opened by a swipe, which the old value of the flag tells apart.
    hideDeleteConfirmation();
    editing_ = editing;
    for (auto& [path, cell] : visible_) configure(*cell, path);
}

void TableView::hideDeleteConfirmation() {
    if (!confirmingDelete_) return;
    IndexPath p = *confirmingDelete_;
    // Cleared before the delegate is called, so that code run from there finds no confirmation
    // open.
    confirmingDelete_.reset();
    if (auto* c = cellForRowAtIndexPath(p)) c->setShowingDeleteConfirmation(false);
    if (delegate_ && !editing_) delegate_->didEndEditingRowAtIndexPath(*this, p);
}

void TableView::handleSwipe(GestureRecognizer& swipe) {
    if (swipe.state() != GestureRecognizerState::Ended && swipe.state() != GestureRecognizerState::Recognized) return;
    if (editing_ || !dataSource_) return;
    auto path = indexPathForRowAtPoint(swipe.locationInView(this));
    if (!path || !dataSource_->canEditRowAtIndexPath(*this, *path)) return;
    if (delegate_ && delegate_->editingStyleForRowAtIndexPath(*this, *path) != TableViewCellEditingStyle::Delete) return;
    // One row at a time can be confirming. Closing the old one here lets the delegate hear its end
    // before the next one begins.
    hideDeleteConfirmation();
    if (delegate_) delegate_->willBeginEditingRowAtIndexPath(*this, *path);
    // Kept by path and not only in the cell, so configure can bring the button back after the row
    // has scrolled out of view and returned.
    confirmingDelete_ = path;
    if (auto* c = cellForRowAtIndexPath(*path)) {
        if (delegate_)
            if (auto t = delegate_->titleForDeleteConfirmationButtonForRowAtIndexPath(*this, *path))
                c->setDeleteConfirmationTitle(*t);
        c->setShowingDeleteConfirmation(true);
    }
}

bool TableView::gestureRecognizerShouldBegin(GestureRecognizer& recognizer) {
    if (&recognizer == static_cast<GestureRecognizer*>(&panGestureRecognizer())) {
        if (moving_) return false;
        // A drag that starts on a reorder control moves the row, not the table.
        graphics::Point t = panGestureRecognizer().translationInView(this);
        graphics::Point now = recognizer.locationInView(this);
        // The present location less the translation is where the drag began: at y 150 after moving
        // 30 it started at 120.
        if (onReorderControl({now.x - t.x, now.y - t.y})) return false;
    }
    return ScrollView::gestureRecognizerShouldBegin(recognizer);
}

bool TableView::onReorderControl(graphics::Point p) const {
    if (!editing_) return false;
    auto path = indexPathForRowAtPoint(p);
    TableViewCell* cell = path ? cellForRowAtIndexPath(*path) : nullptr;
    return cell && cell->showsReorderControl() && cell->reorderControlRect().contains(cell->convertPointFromView(p, this));
}

bool TableView::touchSkipsContentDelay(graphics::Point p) { return onReorderControl(p); }

// Touches that reach the table (cells pass theirs up).

void TableView::touchesBegan(const TouchList& touches, const Event&) {
    if (touches.empty()) return;
    graphics::Point p = touches.front()->locationInView(this);
    touchStart_ = p;
    // The tests below run in order of precedence: an open confirmation, the reorder control, the
    // editing control, the accessory, and last the row itself. Only a touch on the confirmation's
    // button or on a plain row sets touchedRow_, the sign for touchesEnded to act when the finger
    // lifts.
    touchedRow_.reset();
    auto path = indexPathForRowAtPoint(p);
    if (confirmingDelete_) {
        TableViewCell* c = cellForRowAtIndexPath(*confirmingDelete_);
        if (c && path == confirmingDelete_ && c->deleteConfirmationRect().contains(c->convertPointFromView(p, this))) {
            touchedRow_ = path;
            return;
        }
        // Any other touch while a row is confirming only closes the confirmation; it selects
        // nothing.
        hideDeleteConfirmation();
        return;
    }
    if (!path) return;
    TableViewCell* cell = cellForRowAtIndexPath(*path);
    if (!cell) return;
    graphics::Point inCell = cell->convertPointFromView(p, this);
    if (editing_) {
        if (cell->showsReorderControl() && cell->reorderControlRect().contains(inCell)) {
            moving_ = path;
            moveTarget_ = *path;
            // The finger's distance from the cell's centre: 130 on a cell centred at 122 keeps 8,
            // and the cell does not jump when the first move arrives.
            moveGrabOffset_ = p.y - cell->center().y;
            bringSubviewToFront(cell);
            return;
        }
        if (cell->editingStyle() == TableViewCellEditingStyle::Delete && cell->deleteControlRect().inset(-8, -8).contains(inCell)) {
            if (delegate_)
                if (auto t = delegate_->titleForDeleteConfirmationButtonForRowAtIndexPath(*this, *path))
                    cell->setDeleteConfirmationTitle(*t);
            // The control only opens the confirmation. The row is deleted when the button shown by
            // it is tapped.
            confirmingDelete_ = path;
            cell->setShowingDeleteConfirmation(true);
            return;
        }
        if (cell->editingStyle() == TableViewCellEditingStyle::Insert && cell->deleteControlRect().inset(-8, -8).contains(inCell)) {
            // Inserting needs no confirmation and happens on touch down. The data source may
            // change the table in this call, so the cell is not used after it.
            if (dataSource_) dataSource_->commitEditingStyle(*this, TableViewCellEditingStyle::Insert, *path);
            return;
        }
    } else if (cell->accessoryType() == TableViewCellAccessoryType::DetailDisclosureButton &&
               cell->accessoryRect().inset(-8, -8).contains(inCell)) {
        if (delegate_) delegate_->accessoryButtonTappedForRowWithIndexPath(*this, *path);
        return;
    }
    touchedRow_ = path;
    if (allowsSelection_ && (!editing_ || allowsSelectionDuringEditing_)) cell->setHighlighted(true);
}

void TableView::touchesMoved(const TouchList& touches, const Event&) {
    if (touches.empty()) return;
    graphics::Point p = touches.front()->locationInView(this);
    if (moving_) {
        TableViewCell* cell = cellForRowAtIndexPath(*moving_);
        if (!cell) return;
        const Section& sec = sections_[moving_->section];
        // Holds the cell's centre between the top of the section's first row and the bottom of its
        // last, so a row cannot be dragged out of its section.
        float y = std::clamp(p.y - moveGrabOffset_, sec.top + sec.header, sec.top + sec.header + sec.offsets.back());
        View::performWithoutAnimation([&] { cell->setCenter({cell->center().x, y}); });
        // Rows of other sections are not targets; the row under the cell's centre is.
        auto under = indexPathForRowAtPoint({p.x, y});
        // The last target stands where no row is found, as at the very bottom edge of the
        // section's rows.
        IndexPath proposed = under && under->section == moving_->section ? *under : moveTarget_;
        // The delegate may name any path; touchesEnded checks it before use.
        moveTarget_ = delegate_ ? delegate_->targetIndexPathForMoveFromRowAtIndexPath(*this, *moving_, proposed) : proposed;
        return;
    }
    // Travel of more than 10 points is no longer a tap, so the lift will neither select nor
    // delete.
    if (touchedRow_ && std::hypot(p.x - touchStart_.x, p.y - touchStart_.y) > 10) {
        if (auto* c = cellForRowAtIndexPath(*touchedRow_)) c->setHighlighted(false);
        touchedRow_.reset();
    }
}

void TableView::touchesEnded(const TouchList& touches, const Event&) {
    if (moving_) {
        IndexPath from = *moving_, to = moveTarget_;
        // Cleared before the layout below, which would otherwise leave the cell where the finger
        // dropped it.
        moving_.reset();
        // When this fails nothing has moved, and the layout alone returns the cell to its row.
        if (to.section == from.section && to.row >= 0 && to.row < sections_[from.section].rows && to != from && dataSource_) {
            // The data source reorders its rows first, because the layout then asks it for cells
            // by their new paths.
            dataSource_->moveRowAtIndexPath(*this, from, to);
            if (selected_ == from) selected_ = to;
            // The rows between the two places have shifted by one, so none of the held paths can
            // be relied on.
            dropVisibleCells();
            // The moved row's height goes with it; the rest of the table stays as it is.
            Section& sec = sections_[from.section];
            std::vector<float> heights;
            // Heights are recovered from the offsets, so the delegate is not asked again. Moving
            // row 0 of 44, 60, 80 to place 2 leaves 60, 80 after the erase and 60, 80, 44 after
            // the insert; to.row is thus the final index.
            for (int r = 0; r < sec.rows; ++r) heights.push_back(sec.offsets[r + 1] - sec.offsets[r]);
            float moved = heights[from.row];
            heights.erase(heights.begin() + from.row);
            heights.insert(heights.begin() + to.row, moved);
            measureRows(sec, from.section, std::move(heights));
            positionSections();
        }
        layoutSubviews();
        return;
    }
    if (!touchedRow_ || touches.empty()) return;
    IndexPath path = *touchedRow_;
    touchedRow_.reset();
    if (auto* c = cellForRowAtIndexPath(path)) c->setHighlighted(false);
    if (confirmingDelete_ == path) {
        // Cleared before the commit, in which the data source will normally delete the row;
        // afterwards the path may name another one.
        confirmingDelete_.reset();
        if (dataSource_) dataSource_->commitEditingStyle(*this, TableViewCellEditingStyle::Delete, path);
        if (delegate_ && !editing_) delegate_->didEndEditingRowAtIndexPath(*this, path);
        return;
    }
    selectByUser(path);
}

void TableView::touchesCancelled(const TouchList&, const Event&) {
    if (touchedRow_)
        if (auto* c = cellForRowAtIndexPath(*touchedRow_)) c->setHighlighted(false);
    touchedRow_.reset();
    if (moving_) {
        // The data source hears of a move only when the touch ends, so there is nothing to undo
        // there and a layout puts the cell back.
        moving_.reset();
        layoutSubviews();
    }
}

// Updates

void TableView::beginUpdates() { ++updateDepth_; }

bool TableView::endUpdates() {
    // An unmatched call does nothing, and in nested groups only the outermost call applies the
    // batch.
    if (updateDepth_ == 0) return true;
    if (--updateDepth_ > 0) return true;
    Pending p = std::move(pending_);
    pending_ = {};
    return applyUpdates(std::move(p));
}

bool TableView::insertRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation) {
    pending_.insertedRows.insert(pending_.insertedRows.end(), paths.begin(), paths.end());
    // Outside a group the call is a batch of its own, so the data source must already hold the new
    // rows. Inside one it only queues and returns true; endUpdates gives the real result.
    return updateDepth_ > 0 || endUpdatesNow();
}

bool TableView::deleteRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation) {
    pending_.deletedRows.insert(pending_.deletedRows.end(), paths.begin(), paths.end());
    return updateDepth_ > 0 || endUpdatesNow();
}

bool TableView::reloadRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation) {
    pending_.reloadedRows.insert(pending_.reloadedRows.end(), paths.begin(), paths.end());
    return updateDepth_ > 0 || endUpdatesNow();
}

bool TableView::insertSections(const std::vector<int>& sections, TableViewRowAnimation) {
    pending_.insertedSections.insert(pending_.insertedSections.end(), sections.begin(), sections.end());
    return updateDepth_ > 0 || endUpdatesNow();
}

bool TableView::deleteSections(const std::vector<int>& sections, TableViewRowAnimation) {
    pending_.deletedSections.insert(pending_.deletedSections.end(), sections.begin(), sections.end());
    return updateDepth_ > 0 || endUpdatesNow();
}

bool TableView::reloadSections(const std::vector<int>& sections, TableViewRowAnimation) {
    pending_.reloadedSections.insert(pending_.reloadedSections.end(), sections.begin(), sections.end());
    return updateDepth_ > 0 || endUpdatesNow();
}

bool TableView::endUpdatesNow() {
    Pending p = std::move(pending_);
    pending_ = {};
    return applyUpdates(std::move(p));
}

// Checks the batch against the data source's new counts before changing anything, then edits the
// sections in place. False means the two could not be reconciled and the table was reloaded
// instead, which loses the selection.
bool TableView::applyUpdates(Pending p) {
    if (!loaded_ || !dataSource_) {
        reloadData();
        return true;
    }
    // Deletions name rows and sections as they were; insertions as they will be.
    std::set<int> deletedSections(p.deletedSections.begin(), p.deletedSections.end());
    // Sets drop duplicates and keep ascending order, which the insertions and the reversed erasing
    // below rely on.
    std::set<int> insertedSections(p.insertedSections.begin(), p.insertedSections.end());
    std::vector<int> oldOfNew;  // the old section each new one continues, or -1 for an inserted one
    for (int s = 0; s < numberOfSections(); ++s)
        if (!deletedSections.count(s)) oldOfNew.push_back(s);
    // Ascending order makes each index final when it is used. Deleting section 1 of three and
    // inserting at 0 turns 0, 2 into -1, 0, 2: new section 1 continues old section 0.
    for (int s : insertedSections) {
        if (s < 0 || s > static_cast<int>(oldOfNew.size())) {
            reloadData();
            return false;
        }
        oldOfNew.insert(oldOfNew.begin() + s, -1);
    }
    int newCount = dataSource_->numberOfSectionsInTableView(*this);
    bool consistent = newCount == static_cast<int>(oldOfNew.size());
    std::map<int, std::set<int>> deletedRows, insertedRows;
    for (auto d : p.deletedRows) deletedRows[d.section].insert(d.row);
    for (auto i : p.insertedRows) insertedRows[i.section].insert(i.row);
    // The rows named in a section, without adding an entry for every section.
    const std::set<int> none;
    auto in = [&none](const std::map<int, std::set<int>>& rows, int section) -> const std::set<int>& {
        auto it = rows.find(section);
        return it == rows.end() ? none : it->second;
    };
    for (int s = 0; consistent && s < newCount; ++s) {
        int old = oldOfNew[s];
        int rows = dataSource_->numberOfRowsInSection(*this, s);
        if (old < 0) {
            // An inserted section is measured whole later on, so rows named in it add nothing;
            // they only must not outnumber what it holds.
            consistent = in(insertedRows, s).empty() || rows >= static_cast<int>(in(insertedRows, s).size());
            continue;
        }
        // Five rows with two deleted and one inserted must now be four. Deletions are looked up by
        // the old section, insertions by the new one.
        int expected = sections_[old].rows - static_cast<int>(in(deletedRows, old).size()) + static_cast<int>(in(insertedRows, s).size());
        for (int r : in(deletedRows, old)) consistent = consistent && r >= 0 && r < sections_[old].rows;
        for (int r : in(insertedRows, s)) consistent = consistent && r >= 0 && r < rows;
        consistent = consistent && rows == expected;
    }
    if (!consistent) {
        reloadData();
        return false;
    }
    const int oldCount = numberOfSections();
    // The inverse of oldOfNew: -1, 0, 2 becomes 1, -1, 2, where -1 marks a deleted section.
    std::vector<int> newOfOld(static_cast<size_t>(oldCount), -1);
    for (int s = 0; s < newCount; ++s)
        if (oldOfNew[s] >= 0) newOfOld[oldOfNew[s]] = s;
    auto continued = [&](int old) { return old >= 0 && old < oldCount ? newOfOld[old] : -1; };
    // Where a row ends up; nothing for one deleted with its row or section.
    auto follow = [&](IndexPath p) -> std::optional<IndexPath> {
        int s = continued(p.section);
        const auto& deleted = in(deletedRows, p.section);
        if (s < 0 || deleted.count(p.row)) return std::nullopt;
        // Deletions are counted in the old numbering, then insertions in ascending new numbering.
        // With rows 1 and 3 deleted, row 5 becomes 3; insertions at 0 and 4 then make it 4 and 5.
        // An insertion at the row's own index pushes it down.
        int row = p.row;
        for (int r : deleted)
            if (r < p.row) --row;
        for (int r : in(insertedRows, s))
            if (r <= row) ++row;
        return IndexPath{s, row};
    };
    // The selection moves with its row and vanishes if that row was deleted. The delegate is not
    // told.
    if (selected_) selected_ = follow(*selected_);
    confirmingDelete_.reset();
    touchedRow_.reset();
    // Inserted and reloaded sections are asked for whole; the others keep their metrics and
    // the heights of their rows, asking only for inserted and reloaded rows. Sections go and
    // come in place, so that those left alone are not moved about.
    std::set<int> remade, touched;  // new indices
    for (int old : p.reloadedSections)
        if (continued(old) >= 0) remade.insert(continued(old));
    std::map<int, std::set<int>> reloadedRows;
    for (auto r : p.reloadedRows) reloadedRows[r.section].insert(r.row);
    // Cells on show follow their rows, unless those were reloaded.
    auto cells = std::move(visible_);
    visible_.clear();
    for (auto& [path, cell] : cells) {
        auto to = follow(path);
        // remade holds new section numbers and reloadedRows is keyed by old ones, so each is
        // tested with the matching path.
        if (!to || remade.count(to->section) || in(reloadedRows, path.section).count(path.row)) enqueue(cell);
        else visible_[*to] = cell;
    }
    for (const auto* named : {&deletedRows, &reloadedRows})
        for (const auto& [old, rows] : *named)
            if (continued(old) >= 0) touched.insert(continued(old));
    // Keyed by new section, unlike the two maps above, so no translation is needed. Inserted
    // sections are left out, as makeSection measures them.
    for (const auto& [s, rows] : insertedRows)
        if (s >= 0 && s < newCount && oldOfNew[s] >= 0) touched.insert(s);
    // Has to run while shownSections_ still matches the indices of sections_, before sections are
    // erased or inserted.
    hideSectionViews();
    // From the highest index down, so that an erase does not shift those still to come.
    for (auto it = deletedSections.rbegin(); it != deletedSections.rend(); ++it)
        if (*it >= 0 && *it < oldCount) sections_.erase(sections_.begin() + *it);
    for (int s : insertedSections) sections_.insert(sections_.begin() + s, makeSection(s));
    // These are new indices and hold only once the deletions and insertions are done.
    for (int s : remade) sections_[s] = makeSection(s);
    for (int s : touched) {
        if (remade.count(s)) continue;
        Section& sec = sections_[s];
        const int old = oldOfNew[s];
        const auto& deleted = in(deletedRows, old);
        const auto& inserted = in(insertedRows, s);
        const auto& reloaded = in(reloadedRows, old);
        std::vector<float> heights;
        heights.reserve(static_cast<size_t>(sec.rows) + inserted.size());
        for (int r = 0; r < sec.rows; ++r)
            if (!deleted.count(r)) heights.push_back(reloaded.count(r) ? NAN : sec.offsets[r + 1] - sec.offsets[r]);
        // NaN marks a height to be asked for. Inserting rows 0 and 3 into 44, 60 gives NaN, 44,
        // 60, NaN; ascending order makes each index the final one.
        for (int r : inserted) heights.insert(heights.begin() + std::min<std::ptrdiff_t>(r, std::ssize(heights)), NAN);
        measureRows(sec, s, std::move(heights));
    }
    positionSections();
    // Kept cells may have a new place, or have become the first or last row of their section. This
    // needs the tops that positionSections has just set.
    for (auto& entry : visible_) View::performWithoutAnimation([&] { configure(*entry.second, entry.first); });
    // The content may have shrunk, leaving the offset past its end; it is brought back before the
    // layout picks the rows in view.
    setContentOffset(clampOffsetForContent());
    layoutSubviews();
    return true;
}

graphics::Point TableView::clampOffsetForContent() const {
    graphics::Point o = contentOffset(), min = minimumContentOffset(), max = maximumContentOffset();
    return {std::clamp(o.x, min.x, max.x), std::clamp(o.y, min.y, max.y)};
}

}  // namespace ui
