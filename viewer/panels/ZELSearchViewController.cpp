/*
 * Searches a document's text in the background and lists the hits on the main thread as they
 * arrive. The search button clears the old hits and starts a walk; its worker posts each page's
 * result to the main queue, where pageSearched appends the hits and reloads the table at a limited
 * rate, and walkFinished sets the final count. The worker shares just the small Walk object with
 * the panel, and comparing generations on both sides ends or drops outdated work. Hits and
 * cut-short pages are tied to page IDs, so they can be placed again after the page list changes.
 */
#include "viewer/panels/ZELSearchViewController.h"

#include <stdlib.h>

#include <algorithm>
#include <thread>
#include <unordered_map>

#include "PDFEngines/ZELOperationQueue.h"
#include "PDFEngines/ZELPDFDocument.h"
#include "app/services/ZELAnalyticsClient.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Screen.h"
#include "platform/ui/WidthLayoutView.h"
#include "viewer/outline/ZELTextItem.h"
#include "viewer/panels/ZELSearchViewCell.h"

namespace {

// The localized format with each "%d" replaced by the next value.
std::string formatted(std::string_view key, std::initializer_list<int> values) {
    std::string text = foundation::localizedString(key);
    size_t at = 0;
    for (int value : values) {
        // The search resumes after the digits just written, so values fill the placeholders from
        // left to right: {3, 10} gives "Searching page 3/10". A translation must therefore keep
        // the values in this order; a format with fewer placeholders leaves the remaining values
        // out.
        at = text.find("%d", at);
        if (at == std::string::npos) break;
        const std::string digits = std::to_string(value);
        text.replace(at, 2, digits);
        at += digits.size();
    }
    return text;
}

// Pages whose text is read at once: one for each core the machine leaves idle (by its load over
// the last minute), at least one, and at most a core each but the main thread's, and eight.
// Threads beyond the idle cores only wait for them, each with a document and memory of its own.
int searchThreads() {
    // hardware_concurrency may return 0 when the count is unknown, hence the minimum of 1.
    const int cores = std::max(1, int(std::thread::hardware_concurrency()));
    double load = 0;
    const int idle = getloadavg(&load, 1) == 1 ? int(double(cores) - load) : cores;
    // With 8 cores and a load of 2.5, idle is 5 and 5 threads run. An idle 16-core machine gives
    // 15, cut to 8. A single core, or a load above the core count, gives 0 or less, raised to 1.
    return std::clamp(std::min(idle, cores - 1), 1, 8);
}

std::string trimmed(const std::string& text) {
    const char* space = " \t\r\n\v\f";
    const size_t first = text.find_first_not_of(space);
    // Text of nothing but white space has no first character to keep, and returning here keeps
    // npos out of the length arithmetic below.
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

}  // namespace

std::string ZELSearchStatusSearching(int page, int pageCount) { return formatted("Searching page %d/%d", {page, pageCount}); }
std::string ZELSearchStatusFound(int count, const std::vector<int>& cutShortPages) {
    if (cutShortPages.empty()) return formatted("%d Matches Found", {count});
    if (cutShortPages.size() == 1)
        return formatted("%d Matches Found; text of page %d not read whole", {count, cutShortPages[0]});
    std::string pages;
    for (int page : cutShortPages) pages += (pages.empty() ? "" : ", ") + std::to_string(page);
    std::string text = formatted("%d Matches Found; text of pages %s not read whole", {count});
    // formatted fills in "%d" and leaves "%s" alone, so the page list goes in afterwards: pages 2
    // and 5 become "2, 5". A translation without "%s" shows the count without the list.
    if (const size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, pages);
    return text;
}

ZELSearchViewController::ZELSearchViewController(std::shared_ptr<ZELPDFDocument> document)
    : document_(std::move(document)) {
    if (!document_) return;
    // The observer captures a bare this, which is why the destructor removes it before anything
    // else. Passing the document limits it to that document's changes.
    pagesObservation_ = foundation::NotificationCenter::defaultCenter().addObserverForName(
        ZELPDFDocument::kPageCountChangeNotification, document_.get(),
        [this](const foundation::Notification&) { pagesChanged(); });
}

ZELSearchViewController::~ZELSearchViewController() {
    pagesObservation_.remove();
    // The worker holds its own reference to the Walk, so it can still read these flags after the
    // panel is gone. Its blocks on the main queue hold the panel weakly and do nothing once it is
    // destroyed.
    walk_->cancel = true;
    ++walk_->generation;
    delegate_ = nullptr;
    if (searchResultTableView_) searchResultTableView_->setDataSource(nullptr), searchResultTableView_->setDelegate(nullptr);
    if (searchBar_) searchBar_->setDelegate(nullptr);
}

void ZELSearchViewController::loadView() {
    const graphics::Rect frame(0, 0, 235, 600);
    const float W = frame.size.width, H = frame.size.height;
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    // The callback holds the controller weakly, since the controller keeps this view and a strong
    // reference would form a cycle.
    auto root = std::make_shared<ui::WidthLayoutView<ui::View>>(frame, [weak](float) {
        if (auto self = weak.lock()) static_cast<ZELSearchViewController&>(*self).layoutStatus();
    });
    root->setAutoresizesSubviews(true);
    root->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);

    searchBar_ = std::make_shared<ui::SearchBar>(graphics::Rect(0, 0, W, 44));
    searchBar_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
    searchBar_->setDelegate(this);
    searchBar_->setBackgroundColor(graphics::Color::clear());
    root->addSubview(searchBar_);

    statusLabel_ = std::make_shared<ui::Label>(graphics::Rect(10, 44, W - 10, 30));
    statusLabel_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
    statusLabel_->setBackgroundColor(graphics::Color::clear());
    statusLabel_->setFont(graphics::Font::boldSystemFont(13));
    statusLabel_->setTextColor(graphics::Color::black());
    statusLabel_->setNumberOfLines(0);
    statusLabel_->setText(foundation::localizedString("Enter phase to search"));
    root->addSubview(statusLabel_);

    searchResultTableView_ = std::make_shared<ui::TableView>(graphics::Rect(0, 74, W, H - 44 - 30), ui::TableViewStyle::Grouped);
    searchResultTableView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    searchResultTableView_->setRowHeight(80);
    searchResultTableView_->setOpaque(false);
    searchResultTableView_->setBackgroundColor(graphics::Color::clear());
    searchResultTableView_->setDataSource(this);
    searchResultTableView_->setDelegate(this);
    root->addSubview(searchResultTableView_);
    setView(root);
}

void ZELSearchViewController::viewDidUnload() {
    // Must come before the views are released, as it takes the focus from the search bar. The hits
    // in searchResult_ are kept.
    stopSearch();
    if (searchResultTableView_) searchResultTableView_->setDataSource(nullptr), searchResultTableView_->setDelegate(nullptr);
    if (searchBar_) searchBar_->setDelegate(nullptr);
    searchBar_.reset();
    statusLabel_.reset();
    searchResultTableView_.reset();
}

void ZELSearchViewController::setStatus(const std::string& text) {
    // An unchanged text skips the layout; a new one may take a different number of lines, so the
    // table has to move with it.
    if (!statusLabel_ || statusLabel_->text() == text) return;
    statusLabel_->setText(text);
    layoutStatus();
}

// Measures the label at the available width with a practically unlimited height. In a 235 by 600
// panel a one-line status keeps the minimum of 30 and the table starts at 74; a status measuring
// 48 puts it at 92 with 508 left. Returns early while the views are not all in place.
void ZELSearchViewController::layoutStatus() {
    ui::View* root = statusLabel_ ? statusLabel_->superview() : nullptr;
    if (!root || !searchResultTableView_) return;
    constexpr float kTop = 44, kLeft = 10, kMinHeight = 30;
    const graphics::Rect bounds = root->bounds();
    const float width = std::max(0.f, bounds.width() - kLeft);
    const float height = std::max(kMinHeight, statusLabel_->sizeThatFits({width, 1e6f}).height);
    statusLabel_->setFrame({kLeft, kTop, width, height});
    searchResultTableView_->setFrame({0, kTop + height, bounds.width(), std::max(0.f, bounds.height() - kTop - height)});
}

void ZELSearchViewController::reload() {
    lastReload_ = foundation::RunLoop::main().now();
    if (searchResultTableView_) searchResultTableView_->reloadData();
}

// Hits come a page at a time; reloading the whole list for each page of a long walk measures
// every row again and again, so the list follows at most every 100 ms; the first hits show at once.
void ZELSearchViewController::reloadSoon() {
    constexpr double kInterval = 0.1;
    if (reloadPending_) return;
    // With a reload at 5.00 s, hits at 5.04 schedule the next one 0.06 s later, and hits at 5.07
    // find it pending and are shown by it. The very negative initial lastReload_ makes the first
    // call reload at once.
    const double wait = lastReload_ + kInterval - foundation::RunLoop::main().now();
    if (wait <= 0) {
        reload();
        return;
    }
    reloadPending_ = true;
    std::weak_ptr<ui::ViewController> weak = shared_from_this();
    foundation::DispatchQueue::mainQueue()->after(wait, [weak] {
        auto self = std::static_pointer_cast<ZELSearchViewController>(weak.lock());
        if (!self) return;
        self->reloadPending_ = false;
        // The flag is cleared even when scrolling suppresses the reload, so later hits can
        // schedule another.
        if (!self->tableViewScrolling_) self->reload();
    });
}

void ZELSearchViewController::searchBarSearchButtonClicked(ui::SearchBar& bar) {
    ZELAnalyticsClient::logEvent("SearchPDFContent");
    bar.resignFirstResponder();
    const std::string term = trimmed(bar.text());
    currentSearchTearm_ = term;
    ++walk_->generation;  // a running walk ends at its next page
    searching_ = false;
    // An empty term never reaches performSearch, which is why the running walk is ended above; the
    // hits already listed stay.
    if (term.empty()) return;
    searchResult_.clear();
    searchResult_.reserve(100);
    // Empties the table before the walk starts, so that pageSearched sees zero rows and shows the
    // first hits without delay.
    reload();
    performSearch();
}

void ZELSearchViewController::searchBarTextDidChange(ui::SearchBar&, const std::string& text) {
    // Typing leaves the current walk and its hits alone; only clearing the field, or leaving just
    // white space in it, resets the panel.
    if (!trimmed(text).empty()) return;
    currentSearchTearm_.reset();
    ++walk_->generation;
    searching_ = false;
    setStatus(foundation::localizedString("Enter phase to search"));
    searchResult_.clear();
    reload();
}

void ZELSearchViewController::searchBarTextDidEndEditing(ui::SearchBar& bar) { bar.setText(trimmed(bar.text())); }

// Hits and status text stay as they are. The raised generation also keeps walkFinished from
// running its course for the stopped walk, and without a term performSearch does nothing.
void ZELSearchViewController::stopSearch() {
    currentSearchTearm_.reset();
    ++walk_->generation;
    searching_ = false;
    if (searchBar_) searchBar_->resignFirstResponder();
}

// Appends to searchResult_ without clearing it; the search button handler does that first. The
// page to start from counts from 0 and is shown from 1.
void ZELSearchViewController::performSearch() {
    if (!document_ || !currentSearchTearm_ || currentSearchTearm_->empty()) return;
    const int pageCount = document_->pageCount();
    setStatus(ZELSearchStatusSearching(startFromPageNumber_ + 1, pageCount));
    // Raising the generation here makes the new walk the only current one. The page IDs and change
    // count are recorded alongside, because the walk reports positions as they were at this
    // moment.
    const uint64_t generation = ++walk_->generation;
    walkPageChanges_ = pageChanges_;
    walkPageIDs_ = document_->pageArray();
    cutShortPages_.clear();
    searching_ = true;
    // Needs a controller owned by a shared_ptr. The block gets copies of what it uses and does not
    // touch the panel's members, which belong to the main thread.
    std::weak_ptr<ui::ViewController> weak = shared_from_this();
    auto walk = walk_;
    auto document = document_;
    const std::string term = *currentSearchTearm_;
    const int start = startFromPageNumber_;
    ZELOperationQueue::queueNormalPriorityBlock([weak, walk, document, term, start, pageCount, generation] {
        auto current = [&] { return walk->generation.load() == generation && !walk->cancel.load(); };
        // Pages arrive in order, so the main queue gets them in order.
        const bool all = document->searchPagesInOrder(
            start, term, searchThreads(), current,
            [&](int i, std::vector<std::shared_ptr<ZELTextItem>> hits, bool cutShort) {
                foundation::DispatchQueue::mainQueue()->async(
                    [weak, generation, i, pageCount, cutShort, hits = std::move(hits)]() mutable {
                        if (auto self = std::static_pointer_cast<ZELSearchViewController>(weak.lock()))
                            self->pageSearched(generation, i, pageCount, std::move(hits), cutShort);
                    });
            });
        // A walk that was stopped or replaced reports no end. A complete one posts walkFinished
        // behind its pages, so the final count includes their hits.
        if (!all || !current()) return;
        foundation::DispatchQueue::mainQueue()->async([weak, generation] {
            if (auto self = std::static_pointer_cast<ZELSearchViewController>(weak.lock())) self->walkFinished(generation);
        });
    });
}

// Looks up each hit's page ID in the current page list. With pages A, B, C and a hit on C at
// position 2, deleting B moves the hit to position 1, and hits on B are removed. The hits are
// changed in place, so other holders of the same objects see the new position. Their order in the
// list is not changed after a move.
void ZELSearchViewController::followPages(std::vector<std::shared_ptr<ZELTextItem>>& hits) const {
    if (!document_) return;
    std::unordered_map<std::string, int> positions;
    const auto pageIDs = document_->pageArray();
    for (size_t i = 0; i < pageIDs.size(); ++i) positions.emplace(pageIDs[i], static_cast<int>(i));
    std::erase_if(hits, [&](const std::shared_ptr<ZELTextItem>& hit) {
        const auto found = positions.find(hit->pageID());
        if (found == positions.end()) return true;
        hit->setPage(static_cast<uint32_t>(found->second));
        return false;
    });
}

void ZELSearchViewController::pagesChanged() {
    // Counted before the early return, so that a walk with no hits yet still learns that its page
    // positions are outdated.
    ++pageChanges_;
    if (searchResult_.empty()) return;
    followPages(searchResult_);
    reload();
    // During a walk the status belongs to the progress text; otherwise the count may have dropped
    // with the removed hits.
    if (!searching_) setStatus(foundStatus());
}

void ZELSearchViewController::pageSearched(uint64_t generation, int page, int pageCount,
                                           std::vector<std::shared_ptr<ZELTextItem>> hits, bool textCutShort) {
    // This block may have been waiting on the main queue while a new search began, so the
    // generation is checked again here.
    if (generation != walk_->generation.load()) return;
    setStatus(ZELSearchStatusSearching(page + 1, pageCount));
    // The position refers to the page list at the start of the walk. Storing the ID from that list
    // keeps the right page even if pages have moved since.
    if (textCutShort && page >= 0 && page < static_cast<int>(walkPageIDs_.size()))
        cutShortPages_.push_back(walkPageIDs_[static_cast<size_t>(page)]);
    // Read before pages moved: the hits are placed where their pages are now.
    if (walkPageChanges_ != pageChanges_) followPages(hits);
    // Placed after the status and cut-short steps, because pages without hits must still advance
    // the progress and be recorded.
    if (hits.empty()) return;
    searchResult_.insert(searchResult_.end(), hits.begin(), hits.end());
    // While the user scrolls, the hits are collected but not shown; walkFinished reloads
    // regardless of scrolling.
    if (tableViewScrolling_) return;
    if (searchResultTableView_ && searchResultTableView_->numberOfRowsInSection(0) == 0) reload();
    else reloadSoon();
}

void ZELSearchViewController::walkFinished(uint64_t generation) {
    if (generation != walk_->generation.load()) return;
    searching_ = false;
    setStatus(foundStatus());
    reload();
}

std::string ZELSearchViewController::foundStatus() const {
    std::vector<int> pages;
    if (!cutShortPages_.empty() && document_) {
        // Named where the pages are now; a page no longer in the document is not named.
        const auto pageIDs = document_->pageArray();
        // Walking the document's own list gives the numbers in page order: with pages A, B, C and
        // cut-short C and A, the result is 1 and 3.
        for (size_t i = 0; i < pageIDs.size(); ++i)
            if (std::find(cutShortPages_.begin(), cutShortPages_.end(), pageIDs[i]) != cutShortPages_.end())
                pages.push_back(static_cast<int>(i) + 1);
    }
    return ZELSearchStatusFound(static_cast<int>(searchResult_.size()), pages);
}

std::shared_ptr<ui::TableViewCell> ZELSearchViewController::cellForRowAtIndexPath(ui::TableView& table, ui::IndexPath indexPath) {
    auto cell = std::dynamic_pointer_cast<ZELSearchViewCell>(table.dequeueReusableCellWithIdentifier(ZELSearchViewCell::kReuseIdentifier));
    if (!cell) cell = std::make_shared<ZELSearchViewCell>();
    // A row outside the results gets a cell without new content instead of reading past the end.
    if (indexPath.row >= 0 && indexPath.row < static_cast<int>(searchResult_.size())) {
        const auto& hit = searchResult_[static_cast<size_t>(indexPath.row)];
        cell->setTextSnippet(hit->text(), hit->searchTermRange());
        cell->setPage(hit->page());
    }
    return cell;
}

void ZELSearchViewController::didSelectRowAtIndexPath(ui::TableView&, ui::IndexPath indexPath) {
    // Guards the index against a list that has become shorter than the row asked for; the hit is
    // then passed on with its current page position.
    if (indexPath.row < 0 || indexPath.row >= static_cast<int>(searchResult_.size())) return;
    if (delegate_) delegate_->searchViewDidSelectSearchResult(*this, searchResult_[static_cast<size_t>(indexPath.row)]);
}

// The flag set here holds back pageSearched and the delayed reload, but not the reloads after a
// page change or at the end of a walk.
void ZELSearchViewController::scrollViewDidScroll(ui::ScrollView& scroll) {
    // Only the user's scrolling holds the list back, not the list's own reloads.
    if (scroll.isDragging() || scroll.isDecelerating()) tableViewScrolling_ = true;
}
