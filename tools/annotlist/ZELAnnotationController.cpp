/*
 * Lists a document's annotations in a side panel, by page or grouped by date, and follows changes
 * to them. A scan is a chain of short background jobs: queueScanFrom reads pages, pagesScanned
 * merges them on the main thread and queues the next job, and finishScan ends the chain. Two
 * complete lists, by page and by date, feed data_, the sections left for the table after the
 * filter. A change notification replaces one page's entries in these lists, and a second kind of
 * job supplies missing marked-up texts. Jobs get copies and a weak reference, because lists and
 * views belong to the main thread.
 */
#include "tools/annotlist/ZELAnnotationController.h"

#include <algorithm>
#include <chrono>
#include <map>

#include "PDFEngines/ZELOperationQueue.h"
#include "PDFEngines/ZELPDFDocument.h"
#include "PDFEngines/ZELPDFPage.h"
#include "PDFEngines/annotation/ZELPDFAnnotation.h"
#include "app/services/ZELAnalyticsClient.h"
#include "pageview/drawers/ZELBundleImage.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Number.h"
#include "platform/foundation/RelativeDateFormatter.h"
#include "platform/foundation/String.h"
#include "platform/graphics/Font.h"
#include "tools/annotlist/ZELAnnotationCell.h"

namespace {

// A scan job reads pages for about this long before it hands them over.
constexpr auto kJobTime = std::chrono::milliseconds(8);
// Caps a job whose pages read so fast that the time limit alone would hand a huge batch to one
// main-thread turn.
constexpr std::size_t kJobPages = 64;

const graphics::Color kGrey119 = graphics::Color::gray(119 / 255.0f);

}  // namespace

ZELAnnotationController::ZELAnnotationController(std::shared_ptr<ZELPDFDocument> document) : document_(std::move(document)) {
    if (!document_) return;
    // A negative page count would become a huge size_t in reserve(), hence the floor of 0.
    const int capacity = std::max(0, document_->pageCount());
    allAnnotationDataByPage_.reserve(static_cast<std::size_t>(capacity));
    auto& center = foundation::NotificationCenter::defaultCenter();
    for (const char* name : {ZELPDFPage::kDeleteAnnotationNotification, ZELPDFPage::kAddAnnotationNotification}) {
        // The handlers hold a bare this and must not outlive the controller, so the destructor
        // drops their tokens first. A notification without a "page" number is ignored.
        observations_.push_back(center.addObserverForName(name, document_.get(), [this](const foundation::Notification& note) {
            const auto page = note.userInfo() ? note.userInfo()->objectForKeyAs<foundation::Number>("page") : nullptr;
            if (page) refreshTableView(page->intValue());
        }));
    }
    observations_.push_back(center.addObserverForName(ZELPDFDocument::kPageCountChangeNotification, document_.get(),
                                                      [this](const foundation::Notification&) {
                                                          // Without a table there is nothing to rescan, since
                                                          // loadView starts a full scan itself.
                                                          if (tableview_) cleanAndRefreshTableView();
                                                      }));
}

ZELAnnotationController::~ZELAnnotationController() {
    observations_.clear();
    // A running job shares these flags and stops before its next page.
    flags_->cancel = true;
    if (filterPopover_) filterPopover_->setDelegate(nullptr), filterPopover_->dismissPopoverAnimated(false);
    delegate_ = nullptr;
    if (tableview_) tableview_->setDataSource(nullptr), tableview_->setDelegate(nullptr);
}

ZELLeftPanelMaker ZELAnnotationController::panelMaker() {
    return [](const std::shared_ptr<ZELPDFDocument>& document, ZELLeftPanelDelegate* delegate) {
        auto panel = std::make_shared<ZELAnnotationController>(document);
        panel->setDelegate(delegate);
        return std::static_pointer_cast<ui::ViewController>(panel);
    };
}

// --- the view ---

void ZELAnnotationController::loadView() {
    const graphics::Rect frame(0, 0, 235, 600);
    const float W = frame.size.width, H = frame.size.height;
    // The scan starts first: its first pages are read while the views are built. Jobs of an
    // earlier view keep the old flags, which stay cancelled.
    flags_ = std::make_shared<Flags>();
    // A reload queued for an earlier view returns at its cancelled flags without clearing
    // isQueuedReload_, which would then block every later request, so both start afresh here.
    isQueuedReload_ = false;
    rescanWhenDone_ = false;
    // Results cannot arrive before this method returns, as they come through the main queue. The
    // table may not exist yet, and tableWidth() then answers 235, the width of the frame above.
    if (document_) startScan();
    auto root = std::make_shared<ui::View>(frame);
    root->setAutoresizesSubviews(true);
    root->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);

    const float toolbarHeight = 44;
    toolbar_ = std::make_shared<ZELToolbar>(graphics::Rect(0, 0, W, toolbarHeight));
    toolbar_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
    toolbar_->setBackgroundColor(graphics::Color::gray(236 / 255.0f));
    toolbar_->addBottomShadow();

    filterButton_ = std::make_shared<ui::BarButtonItem>(foundation::localizedString("Filter"), ui::BarButtonItemStyle::Bordered);
    filterButton_->setHandler([this](ui::BarButtonItem&) { doFilter(); });
    filterButton_->setEnabled(false);
    activityIndicator_ = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::Gray);
    activityIndicator_->setHidesWhenStopped(true);
    segControl_ = std::make_shared<ui::SegmentedControl>(
        std::vector<std::string>{foundation::localizedString("Recent"), foundation::localizedString("By Page")});
    segControl_->setSegmentedControlStyle(ui::SegmentedControlStyle::Bar);
    segControl_->setTintColor(kGrey119);
    // Segment 0 is Recent and segment 1 is By Page, as didChangeSegmentControl reads them.
    segControl_->setSelectedSegmentIndex(orderType_ == ZELAnnotationListOrderByPage ? 1 : 0);
    segControl_->setFrame(graphics::Rect(0, 0, 120, 30));
    segControl_->setEnabled(false);
    segControl_->addHandler([this](ui::Control&) { didChangeSegmentControl(segControl_->selectedSegmentIndex()); },
                            ui::ControlEventValueChanged);
    toolbar_->setItems({filterButton_, std::make_shared<ui::BarButtonItem>(ui::BarButtonSystemItem::FlexibleSpace),
                        std::make_shared<ui::BarButtonItem>(activityIndicator_),
                        std::make_shared<ui::BarButtonItem>(ui::BarButtonSystemItem::FlexibleSpace),
                        std::make_shared<ui::BarButtonItem>(segControl_)});

    statusLabel_ = std::make_shared<ui::Label>(graphics::Rect(10, toolbarHeight + 44, W - 10, 30));
    statusLabel_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleBottomMargin);
    statusLabel_->setFont(graphics::Font::boldSystemFont(13));
    statusLabel_->setTextColor(graphics::Color::black());
    statusLabel_->setTextAlignment(graphics::TextAlignment::Center);
    statusLabel_->setBackgroundColor(graphics::Color::clear());
    // Added before the table, the label lies behind it and shows through its clear background
    // where no rows cover it.
    root->addSubview(statusLabel_);

    // The height of 600 - (44 + 10) = 546 from y 44 ends at 590 and leaves 10 points free below.
    tableview_ = std::make_shared<ui::TableView>(graphics::Rect(0, toolbarHeight, W, H - (toolbarHeight + 10)));
    tableview_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight |
                                    ui::ViewAutoresizingFlexibleBottomMargin);
    tableview_->setBackgroundColor(graphics::Color::clear());
    tableview_->setOpaque(false);
    tableview_->setShowsVerticalScrollIndicator(false);
    tableview_->setShowsHorizontalScrollIndicator(false);
    tableview_->setRowHeight(80);
    tableview_->setDataSource(this);
    tableview_->setDelegate(this);
    root->addSubview(tableview_);
    root->addSubview(toolbar_);
    setView(root);
    // The scan began before the views were made, so its loading state can be shown only now.
    if (flags_->loading) showLoading();
}

// The scan is stopped from two sides: the flag ends the job at its next page, and the raised
// generation makes pagesScanned drop pages already on their way.
void ZELAnnotationController::viewDidUnload() {
    flags_->cancel = true;
    ++generation_;
    if (filterPopover_) filterPopover_->setDelegate(nullptr), filterPopover_->dismissPopoverAnimated(false);
    filterPopover_.reset();
    if (tableview_) tableview_->setDataSource(nullptr), tableview_->setDelegate(nullptr);
    tableview_.reset();
    statusLabel_.reset();
    toolbar_.reset();
    filterButton_.reset();
    segControl_.reset();
    activityIndicator_.reset();
}

void ZELAnnotationController::setControlsEnabled(bool enabled) {
    if (filterButton_) filterButton_->setEnabled(enabled);
    if (segControl_) segControl_->setEnabled(enabled);
}

void ZELAnnotationController::reloadTable() {
    if (tableview_) tableview_->reloadData();
}

// In By Page order this brings the current page's section to the top. If that page is not listed,
// the delegate is sent to the first listed page instead. The table's own counts are checked too,
// because it may not have taken in the sections of data_ yet.
void ZELAnnotationController::viewWillAppear(bool) {
    needScrollToViewPage_ = true;
    if (orderType_ != ZELAnnotationListOrderByPage || !tableview_ || !delegate_) return;
    const int current = delegate_->getCurrentPage();
    for (std::size_t s = 0; s < data_.size(); ++s) {
        if (data_[s]->pageNo != current) continue;
        if (static_cast<int>(s) < tableview_->numberOfSections() && tableview_->numberOfRowsInSection(int(s)) > 0)
            tableview_->scrollToRowAtIndexPath({int(s), 0}, ui::TableViewScrollPosition::Top, true);
        return;
    }
    if (data_.empty()) return;
    delegate_->didSelectAnnotationOnPage(data_.front()->pageNo, nullptr, false);
    if (tableview_->numberOfSections() > 0 && tableview_->numberOfRowsInSection(0) > 0)
        tableview_->scrollToRowAtIndexPath({0, 0}, ui::TableViewScrollPosition::Top, true);
}

// Pages scanned while the panel is hidden then neither scroll the list nor move the document.
void ZELAnnotationController::viewWillDisappear(bool) { needScrollToViewPage_ = false; }

// --- the scan ---

void ZELAnnotationController::cancelLoaddata() {
    // This is only a request: the job, or pagesScanned if pages are already on their way, sees the
    // flag and clears loading.
    flags_->cancel = true;
    if (activityIndicator_) activityIndicator_->stopAnimating();
}

// Does nothing while a scan is running or before the view is loaded. startScan goes first because
// showLoading reloads the table, which must see the emptied sections.
void ZELAnnotationController::performLoadData() {
    if (flags_->loading || !document_ || !isViewLoaded()) return;
    startScan();
    showLoading();
}

void ZELAnnotationController::startScan() {
    flags_->loading = true;
    currentLoadingPage_ = 0;
    total_ = 0;
    scrolled_ = false;
    // Results still on their way carry the old number, so pagesScanned drops them.
    ++generation_;
    pendingTexts_.clear();  // the scan reads every text afresh
    dateSectionsCurrent_ = false;
    // By Page order is emptied because pagesScanned appends to it section by section. In Recent
    // order the old groups stay until they are built again, at the latest in finishScan.
    if (orderType_ == ZELAnnotationListOrderByPage) {
        data_.clear();
        data_.reserve(static_cast<std::size_t>(std::max(0, document_->pageCount())));
    }
    allAnnotationDataByDate_.clear();
    allAnnotationDataByPage_.clear();
    queueScanFrom(std::max(0, startFromPageNumber_));
}

void ZELAnnotationController::showLoading() {
    if (activityIndicator_) activityIndicator_->startAnimating();
    if (statusLabel_) {
        statusLabel_->setText(foundation::localizedString("Scanning annotations..."));
        statusLabel_->setHidden(false);
    }
    // Keeps the user from changing order or filter while sections are still being appended.
    setControlsEnabled(false);
    reloadTable();
}

// Queues one job that reads from page `from` on. readingFrom_ divides the document for
// refreshTableView: pages below it are already listed, the others are still to be read. The set of
// changed pages starts empty because the new job reads their present state.
void ZELAnnotationController::queueScanFrom(int from) {
    readingFrom_ = from;
    changedWhileReading_.clear();
    std::weak_ptr<ui::ViewController> weak = shared_from_this();
    auto flags = flags_;
    auto document = document_;
    const uint64_t generation = generation_;
    const float width = tableWidth();
    const float separator = ZELAnnotationCell::separatorHeight();
    ZELOperationQueue::queueLowPriorityBlock([weak, flags, document, generation, from, width, separator] {
        if (flags->cancel) {
            flags->loading = false;
            return;
        }
        const auto start = std::chrono::steady_clock::now();
        std::vector<PageResult> pages;
        int count = document->pageCount();
        for (int i = from; i < count; ++i) {
            if (flags->cancel) {
                flags->loading = false;
                return;
            }
            PageResult result{i, {}};
            // A page of its own: the shown pages' annotations are the main thread's.
            if (auto page = document->newPage(i))
                result.entries = ZELAnnotationListEntriesOfPage(*document, *page, width, separator);
            // A page that could not be opened is stored with no entries, so the scan still moves
            // past it.
            pages.push_back(std::move(result));
            // Asked again after each page, so the loop follows a page count that changes during
            // the scan.
            count = document->pageCount();
            // Tested after a page is stored, so a job with pages left gets at least one further.
            // With pages of 3 ms each it stops after the third, at 9 ms.
            if (pages.size() >= kJobPages || std::chrono::steady_clock::now() - start >= kJobTime) break;
        }
        // The page after the last one read is compared with the count: pages 40 to 47 of 100 give
        // 48, so the scan goes on. A job that found no page left compares `from` itself, and 100
        // of 100 is done.
        const bool done = (pages.empty() ? from : pages.back().page + 1) >= count;
        // The weak pointer is locked on the main thread only, so a job can never hold the last
        // reference to a controller and destroy its views on the wrong thread.
        foundation::DispatchQueue::mainQueue()->async([weak, generation, from, pages = std::move(pages), count, done]() mutable {
            if (auto self = std::static_pointer_cast<ZELAnnotationController>(weak.lock()))
                self->pagesScanned(generation, from, std::move(pages), count, done);
        });
    });
}

// Takes over one job's pages, which come in ascending order. Both complete lists grow, By Page
// order shows its new sections at once, and then the next job is queued or the scan ends. Within a
// scan the next job starts only after this step, so the list is complete up to readingFrom_.
void ZELAnnotationController::pagesScanned(uint64_t generation, int from, std::vector<PageResult> pages, int pageCount,
                                           bool done) {
    // Tested before flags_ is read, which may by now belong to a later view's scan.
    if (generation != generation_) return;  // a later scan replaced this one
    if (flags_->cancel) {
        flags_->loading = false;
        return;
    }
    // Pages changed while the job read them are read again, from the first of them on.
    const auto changed = changedWhileReading_.lower_bound(from);
    // With pages 40 to 47 read and page 43 changed meanwhile, 40 to 42 are taken and the next job
    // starts at 43. A change beyond page 47 drops nothing, as that page is still to be read.
    const int firstChanged = changed == changedWhileReading_.end() ? INT32_MAX : *changed;
    std::vector<int> inserted;
    int scrollTo = -1;
    int next = from;
    // Kept as an index because the inserts below may move the vector's storage and invalidate
    // iterators.
    const std::size_t datedBefore = allAnnotationDataByDate_.size();
    for (PageResult& result : pages) {
        if (result.page >= firstChanged) {
            // Even a job that reached the last page does not end the scan when some of its pages
            // must be read again.
            done = false;
            break;
        }
        next = result.page + 1;
        currentLoadingPage_ = result.page;
        total_ += static_cast<int>(result.entries.size());
        if (result.entries.empty()) continue;
        // Without a filter the same section object also goes into data_. The entries are shared
        // with the date list, so a text filled in later shows in both orders.
        auto section = std::make_shared<PageAnnots>(result.page, std::move(result.entries));
        allAnnotationDataByPage_.push_back(section);
        allAnnotationDataByDate_.insert(allAnnotationDataByDate_.end(), section->annots.begin(), section->annots.end());
        // Recent order is not built up page by page; finishScan groups the whole date list.
        if (orderType_ != ZELAnnotationListOrderByPage) continue;
        // With a filter, a section goes in only when the page keeps entries.
        if (filter_ != ZELAnnotationListFilterAll) {
            auto kept = ZELAnnotationListFiltered(section->annots, filter_);
            if (kept.empty()) continue;
            // The kept entries get a section of their own, and the full one stays in
            // allAnnotationDataByPage_ for the next filter.
            section = std::make_shared<PageAnnots>(section->pageNo, std::move(kept));
        }
        data_.push_back(section);
        inserted.push_back(static_cast<int>(data_.size()) - 1);
        if (needScrollToViewPage_ && delegate_ && result.page == delegate_->getCurrentPage())
            scrollTo = static_cast<int>(data_.size()) - 1;
    }
    // The date list stays sorted: the job's entries are merged in, so that no turn sorts it whole.
    const auto firstNew = allAnnotationDataByDate_.begin() + long(datedBefore);
    const auto before = [](const ZELAnnotationListEntryPtr& a, const ZELAnnotationListEntryPtr& b) {
        return ZELAnnotationListDateBefore(*a, *b);
    };
    // With 1000 entries listed and 20 new ones, only the 20 are sorted and then merged in.
    std::sort(firstNew, allAnnotationDataByDate_.end(), before);
    std::inplace_merge(allAnnotationDataByDate_.begin(), firstNew, allAnnotationDataByDate_.end(), before);
    if (tableview_ && !inserted.empty()) {
        tableview_->beginUpdates();
        // The indices are positions after the insertion. data_ already holds these sections, so
        // its size and the table's count agree at endUpdates.
        tableview_->insertSections(inserted, ui::TableViewRowAnimation::None);
        tableview_->endUpdates();
    }
    if (tableview_ && scrollTo >= 0) {
        tableview_->scrollToRowAtIndexPath({scrollTo, 0}, ui::TableViewScrollPosition::Top, false);
        scrolled_ = true;
    }
    // scrolled_ lets this happen once per scan. With page index 5 current, sections for 2 and 7
    // and the scan now at 7, the delegate is sent to 2.
    if (orderType_ == ZELAnnotationListOrderByPage && delegate_ && !scrolled_ && !data_.empty() && needScrollToViewPage_ &&
        delegate_->getCurrentPage() < currentLoadingPage_) {
        // The scan passed the current page without a section for it: the first listed page.
        delegate_->didSelectAnnotationOnPage(data_.front()->pageNo, nullptr, false);
        scrolled_ = true;
    }
    if (!done) {
        queueScanFrom(next);
        return;
    }
    if (pageCount > 0) setControlsEnabled(true);
    finishScan(total_);
}

void ZELAnnotationController::finishScan(int total) {
    // Cleared before the grouping below, which sets dateSectionsCurrent_ from it.
    flags_->loading = false;
    if (activityIndicator_) activityIndicator_->stopAnimating();
    if (statusLabel_) {
        // The total counts entries before the filter, so a filter that keeps nothing does not
        // bring up this text.
        if (total > 0) statusLabel_->setHidden(true);
        else statusLabel_->setText(foundation::localizedString("No Annotation Found"));
    }
    if (orderType_ == ZELAnnotationListOrderRecent) {
        filterAnnotationListByDateWithIndex(filter_);
        reloadTable();
    }
    // A rescan was asked for while this scan ran. Both flags are cleared first, so that a further
    // change can queue another one.
    if (rescanWhenDone_) {
        rescanWhenDone_ = false;
        isQueuedReload_ = false;
        performLoadData();
    }
}

// Asks for a full rescan, just once however many changes come before it starts, because
// isQueuedReload_ turns the others away. If a scan is running, the flag stays set until finishScan
// starts the rescan.
void ZELAnnotationController::cleanAndRefreshTableView() {
    if (isQueuedReload_) return;
    isQueuedReload_ = true;
    std::weak_ptr<ui::ViewController> weak = shared_from_this();
    auto flags = flags_;
    ZELOperationQueue::queueNormalPriorityBlock([weak, flags] {
        foundation::DispatchQueue::mainQueue()->async([weak, flags] {
            auto self = std::static_pointer_cast<ZELAnnotationController>(weak.lock());
            // Cancelled flags belong to a view that was unloaded since; a new view starts its own
            // scan.
            if (!self || flags->cancel) return;
            if (self->flags_->loading) {
                // The running scan ends first; the rescan follows it.
                self->rescanWhenDone_ = true;
                return;
            }
            self->isQueuedReload_ = false;
            self->performLoadData();
        });
    });
}

// --- following changes ---

void ZELAnnotationController::refreshTableView(int page) {
    if (!tableview_) return;
    // With a job reading from page 40, a change on page 12 updates the list at once, while one on
    // page 43 is only noted for pagesScanned. After the scan, pages beyond the last one read are
    // ignored.
    if (flags_->loading) {
        if (page >= readingFrom_) changedWhileReading_.insert(page);
        else findAndUpdateAnnotationOnPage(page);
        return;
    }
    if (page <= currentLoadingPage_) findAndUpdateAnnotationOnPage(page);
}

// Replaces the listed entries of one page. Texts are taken over from the old entries where they
// still fit and otherwise requested through readTextsOfPage. A page that cannot be loaded counts
// as having no entries, so its rows go.
void ZELAnnotationController::findAndUpdateAnnotationOnPage(int pageIndex) {
    if (!document_) return;
    // The page's rows change at once from copies of its annotations; reading marked-up texts
    // is left to the queue.
    auto page = document_->loadPage(pageIndex);
    std::vector<ZELAnnotationListEntryPtr> entries;
    if (page) entries = ZELAnnotationListBareEntriesOfPage(*page);
    // Shared references keep the old entries alive after the lists let them go; updateDateSections
    // still compares their addresses.
    std::vector<ZELAnnotationListEntryPtr> removed;
    for (const auto& entry : allAnnotationDataByDate_)
        if (entry->pageIndex == pageIndex) removed.push_back(entry);

    // A markup still on the same words keeps its text (and its height, when its comments are
    // the same too); the others wait for theirs.
    std::map<std::string, const ZELAnnotationListEntry*> before;
    // An entry without an object ID cannot be matched, and one still waiting has no text to hand
    // on.
    for (const auto& entry : removed)
        if (!entry->textPending && !entry->annotation->objectID().empty()) before[entry->annotation->objectID()] = entry.get();
    std::vector<ZELAnnotationListEntryPtr> waiting;
    std::vector<ZELAnnotationListTextSpan> spans;
    const int pageNoInFile = page ? page->pageNoInFile() : -1;
    for (const auto& entry : entries) {
        const auto span = ZELAnnotationListSpanOf(pageNoInFile, *entry->annotation);
        // Without a span there is no marked-up text to look up, so the entry does not wait.
        if (!span) continue;
        const auto found = before.find(entry->annotation->objectID());
        if (found != before.end() && ZELAnnotationListSpanOf(pageNoInFile, *found->second->annotation) == span) {
            entry->markupText = found->second->markupText;
            // The row height depends on both texts, so it carries over only when the comments are
            // equal as well.
            if (found->second->commentList == entry->commentList) {
                entry->height = found->second->height;
                entry->heightWidth = found->second->heightWidth;
            }
            continue;
        }
        entry->textPending = true;
        waiting.push_back(entry);
        spans.push_back(*span);
    }
    // When nothing waits any more, an earlier request for this page is forgotten and textsRead
    // ignores its late answer.
    if (waiting.empty()) pendingTexts_.erase(pageIndex);
    else readTextsOfPage(pageIndex, std::move(waiting), std::move(spans));

    // Must run before `entries` is moved into the new section below.
    updateDateList(pageIndex, removed, entries);
    auto found = std::find_if(allAnnotationDataByPage_.begin(), allAnnotationDataByPage_.end(),
                              [pageIndex](const PageAnnotsPtr& section) { return section->pageNo == pageIndex; });
    if (found == allAnnotationDataByPage_.end()) {
        // A page that had no section so far gets one through a full rescan.
        if (!entries.empty()) cleanAndRefreshTableView();
        return;
    }
    PageAnnotsPtr section;
    if (entries.empty()) {
        allAnnotationDataByPage_.erase(found);
    } else {
        // A new section: the old one may still be shown with its own header.
        section = *found = std::make_shared<PageAnnots>(pageIndex, std::move(entries));
    }
    // `section` is null once the page's last entry is gone, which tells updateSectionOfPage to
    // take the section out.
    if (orderType_ == ZELAnnotationListOrderByPage) updateSectionOfPage(pageIndex, section);
}

// Has the texts read and the row heights measured on the queue. Entries and spans run in parallel,
// as do the texts and heights that come back, so index i means the same entry throughout.
void ZELAnnotationController::readTextsOfPage(int pageIndex, std::vector<ZELAnnotationListEntryPtr> entries,
                                              std::vector<ZELAnnotationListTextSpan> spans) {
    const uint64_t request = ++lastTextRequest_;
    // The queue gets copies: the entries themselves are only touched here.
    std::vector<std::optional<std::string>> comments;
    for (const auto& entry : entries) comments.push_back(entry->commentList);
    // This replaces an unanswered request for the same page, whose number then no longer matches.
    pendingTexts_[pageIndex] = {request, std::move(entries)};
    std::weak_ptr<ui::ViewController> weak = shared_from_this();
    auto document = document_;
    const float width = tableWidth();
    const float separator = ZELAnnotationCell::separatorHeight();
    ZELOperationQueue::queueNormalPriorityBlock([weak, document, pageIndex, request, width, separator, spans = std::move(spans),
                                                 comments = std::move(comments)] {
        if (weak.expired()) return;
        const auto selection = document->newTextSelection();
        std::vector<std::string> texts;
        std::vector<float> heights;
        for (std::size_t i = 0; i < spans.size(); ++i) {
            // A scratch entry carries the two texts into the height function, so the job never
            // touches the real entry.
            ZELAnnotationListEntry measured;
            measured.markupText = ZELAnnotationListTextUnder(*selection, spans[i]);
            measured.commentList = comments[i];
            heights.push_back(ZELAnnotationListRowHeight(measured, width, separator));
            texts.push_back(std::move(measured.markupText));
        }
        foundation::DispatchQueue::mainQueue()->async(
            [weak, pageIndex, request, width, texts = std::move(texts), heights = std::move(heights)]() mutable {
                if (auto self = std::static_pointer_cast<ZELAnnotationController>(weak.lock()))
                    self->textsRead(pageIndex, request, std::move(texts), std::move(heights), width);
            });
    });
}

// Fills in the answer to one request. If the page changes while request 7 is running and request 8
// is made, the answer to 7 finds 8 pending and is dropped. The entries are changed in place, so
// the lists that share them have the texts at once.
void ZELAnnotationController::textsRead(int pageIndex, uint64_t request, std::vector<std::string> texts,
                                        std::vector<float> heights, float width) {
    const auto pending = pendingTexts_.find(pageIndex);
    if (pending == pendingTexts_.end() || pending->second.request != request) return;  // a later change asked again
    const auto entries = std::move(pending->second.entries);
    pendingTexts_.erase(pending);
    for (std::size_t i = 0; i < entries.size() && i < texts.size(); ++i) {
        entries[i]->markupText = std::move(texts[i]);
        entries[i]->textPending = false;
        entries[i]->height = heights[i];
        // Stored with the width it was measured for; if the table has another width by now, the
        // row is measured again when its height is asked for.
        entries[i]->heightWidth = width;
    }
    reloadRowsOfEntries(entries);
}

// The rows showing these entries are laid out again.
void ZELAnnotationController::reloadRowsOfEntries(const std::vector<ZELAnnotationListEntryPtr>& entries) {
    // The index paths are counted in data_ and would name the wrong rows in a table that shows a
    // different number of sections. Entries hidden by the filter are not found and need no reload.
    if (!tableview_ || tableview_->numberOfSections() != static_cast<int>(data_.size())) return;
    std::set<const ZELAnnotationListEntry*> wanted;
    for (const auto& entry : entries) wanted.insert(entry.get());
    std::vector<ui::IndexPath> rows;
    for (std::size_t s = 0; s < data_.size(); ++s)
        for (std::size_t r = 0; r < data_[s]->annots.size(); ++r)
            if (wanted.count(data_[s]->annots[r].get())) rows.push_back({int(s), int(r)});
    if (!rows.empty()) tableview_->reloadRowsAtIndexPaths(rows, ui::TableViewRowAnimation::None);
}

// The page's old entries leave the sorted date list and its new ones go in at their places.
void ZELAnnotationController::updateDateList(int pageIndex, const std::vector<ZELAnnotationListEntryPtr>& removed,
                                             const std::vector<ZELAnnotationListEntryPtr>& added) {
    if (!removed.empty())
        std::erase_if(allAnnotationDataByDate_, [pageIndex](const ZELAnnotationListEntryPtr& entry) { return entry->pageIndex == pageIndex; });
    for (const auto& entry : added) {
        // Relies on the date order that pagesScanned keeps. An entry that ties with listed ones
        // goes in before them.
        const auto at = std::lower_bound(allAnnotationDataByDate_.begin(), allAnnotationDataByDate_.end(), entry,
                                         [](const auto& a, const auto& b) { return ZELAnnotationListDateBefore(*a, *b); });
        allAnnotationDataByDate_.insert(at, entry);
    }
    // In By Page order the groups are not on view; they are built from this list when the order is
    // switched.
    if (orderType_ != ZELAnnotationListOrderRecent) return;
    if (dateSectionsCurrent_) {
        updateDateSections(removed, added);
        return;
    }
    // The shown groups are not those of this list (a scan is running): made again.
    filterAnnotationListByDateWithIndex(filter_);
    reloadTable();
}

namespace {

bool sameDate(const ZELAnnotationListEntry& a, const ZELAnnotationListEntry& b) {
    // Two undated entries count as having the same date, an undated and a dated one do not.
    if (!a.creationDate || !b.creationDate) return !a.creationDate && !b.creationDate;
    return a.creationDate->timeIntervalSinceReferenceDate() == b.creationDate->timeIntervalSinceReferenceDate();
}

}  // namespace

// Recent order, in place: rows of removed entries go (with groups left empty); each added entry
// goes before the first shown entry it precedes, into the group of a neighbour of the same date
// or the same phrase, else into a new group of its own. Other rows and groups stay.
void ZELAnnotationController::updateDateSections(const std::vector<ZELAnnotationListEntryPtr>& removed,
                                                 const std::vector<ZELAnnotationListEntryPtr>& added) {
    // Compared before data_ changes, because only a table that shows the old groups can be updated
    // row by row.
    const bool inStep = tableview_ && tableview_->numberOfSections() == static_cast<int>(data_.size());
    std::set<const ZELAnnotationListEntry*> gone;
    for (const auto& entry : removed) gone.insert(entry.get());
    std::vector<ui::IndexPath> goneRows;
    std::vector<int> goneSections;
    // A group that loses all its rows is deleted as a section, the others lose single rows. If a
    // group of three loses its row 1 and the next group its only row, the result is row {0, 1} and
    // section 1.
    for (std::size_t s = 0; s < data_.size() && !gone.empty(); ++s) {
        auto& annots = data_[s]->annots;
        std::vector<ui::IndexPath> rows;
        for (std::size_t r = 0; r < annots.size(); ++r)
            if (gone.count(annots[r].get())) rows.push_back({int(s), int(r)});
        if (rows.empty()) continue;
        if (rows.size() == annots.size()) goneSections.push_back(int(s));
        else goneRows.insert(goneRows.end(), rows.begin(), rows.end());
        std::erase_if(annots, [&gone](const ZELAnnotationListEntryPtr& entry) { return gone.count(entry.get()) > 0; });
    }
    // Empty groups leave only after the loop, so that the positions collected in it are those the
    // table still shows.
    std::erase_if(data_, [](const PageAnnotsPtr& group) { return group->annots.empty(); });
    if (inStep && (!goneRows.empty() || !goneSections.empty())) {
        // The deletions end as a batch of their own, so the insertions further down count from the
        // shortened list.
        tableview_->beginUpdates();
        tableview_->deleteRowsAtIndexPaths(goneRows, ui::TableViewRowAnimation::None);
        tableview_->deleteSections(goneSections, ui::TableViewRowAnimation::None);
        tableview_->endUpdates();
    }

    // Made only when a title is needed, as a neighbour with the same date settles the group
    // without one. `now` is fixed along with it, so all titles of one update refer to the same
    // moment.
    std::optional<foundation::RelativeDateFormatter> formatter;
    foundation::DatePtr now;
    auto titleOf = [&](const ZELAnnotationListEntry& entry) {
        if (!entry.creationDate) return foundation::localizedString("Unknown");
        if (!formatter) formatter.emplace(), now = foundation::Date::now();
        return formatter->stringFromDate(*entry.creationDate, *now);
    };
    std::set<const PageAnnots*> made;
    std::set<const ZELAnnotationListEntry*> put;
    for (const auto& entry : added) {
        if (!ZELAnnotationListKeeps(*entry->annotation, filter_)) continue;
        const auto before = [](const ZELAnnotationListEntryPtr& a, const ZELAnnotationListEntryPtr& b) {
            return ZELAnnotationListDateBefore(*a, *b);
        };
        std::size_t s = 0, r = 0;
        // Looks for the first group whose last entry comes after the new one. With groups at
        // places {1, 3} and {5, 8}, an entry at 6 gets r = 1 in the second group, between its
        // rows. One at 4 gets r = 0 there and so falls between the groups. One at 9 passes both,
        // and s ends at data_.size().
        for (; s < data_.size(); ++s) {
            const auto& annots = data_[s]->annots;
            if (annots.empty() || !before(entry, annots.back())) continue;
            r = std::size_t(std::lower_bound(annots.begin(), annots.end(), entry, before) - annots.begin());
            break;
        }
        put.insert(entry.get());
        if (r > 0) {  // between two rows of one group
            data_[s]->annots.insert(data_[s]->annots.begin() + long(r), entry);
            continue;
        }
        PageAnnots* previous = s > 0 ? data_[s - 1].get() : nullptr;
        PageAnnots* next = s < data_.size() ? data_[s].get() : nullptr;
        // At a boundary the group above is tried first, then the one below. Comparing dates before
        // phrases lets a group whose phrase was made at an earlier moment still take an entry of
        // its own date.
        if (previous && (sameDate(*previous->annots.back(), *entry) || titleOf(*entry) == previous->dateTitle)) {
            previous->annots.push_back(entry);
        } else if (next && (sameDate(*next->annots.front(), *entry) || titleOf(*entry) == next->dateTitle)) {
            next->annots.insert(next->annots.begin(), entry);
        } else {
            // The page number 0 is not shown, since Recent order takes its headers from dateTitle.
            auto group = std::make_shared<PageAnnots>(0, std::vector<ZELAnnotationListEntryPtr>{entry});
            group->dateTitle = titleOf(*entry);
            made.insert(group.get());
            data_.insert(data_.begin() + long(s), std::move(group));
        }
    }
    // Without a filter the shown groups are the complete grouping. The copy shares the group
    // objects.
    if (filter_ == ZELAnnotationListFilterAll) allSectionDataByDate_ = data_;
    if (!inStep) {
        reloadTable();
        return;
    }
    std::vector<ui::IndexPath> newRows;
    std::vector<int> newSections;
    // Positions are collected after the last insertion, since each insertion may shift those
    // behind it. A new group is reported as a section, which brings its rows along, so they are
    // not listed a second time.
    for (std::size_t s = 0; s < data_.size() && !put.empty(); ++s) {
        if (made.count(data_[s].get())) {
            newSections.push_back(int(s));
            continue;
        }
        for (std::size_t r = 0; r < data_[s]->annots.size(); ++r)
            if (put.count(data_[s]->annots[r].get())) newRows.push_back({int(s), int(r)});
    }
    if (newRows.empty() && newSections.empty()) return;
    tableview_->beginUpdates();
    tableview_->insertSections(newSections, ui::TableViewRowAnimation::None);
    tableview_->insertRowsAtIndexPaths(newRows, ui::TableViewRowAnimation::None);
    tableview_->endUpdates();
}

// By page order: only the page's shown section changes in the table (`section` null when the
// page has no entries left): reloaded, deleted or inserted, the filter applied to it alone.
void ZELAnnotationController::updateSectionOfPage(int pageIndex, const PageAnnotsPtr& section) {
    PageAnnotsPtr shown = section;
    if (shown && filter_ != ZELAnnotationListFilterAll) {
        auto kept = ZELAnnotationListFiltered(shown->annots, filter_);
        shown = kept.empty() ? nullptr : std::make_shared<PageAnnots>(pageIndex, std::move(kept));
    }
    const bool inStep = tableview_ && tableview_->numberOfSections() == static_cast<int>(data_.size());
    // Needs data_ in page order, which the ascending pages of the scan provide.
    const auto at = std::lower_bound(data_.begin(), data_.end(), pageIndex,
                                     [](const PageAnnotsPtr& s, int page) { return s->pageNo < page; });
    const int position = static_cast<int>(at - data_.begin());
    const bool was = at != data_.end() && (*at)->pageNo == pageIndex;
    if (!was && !shown) return;
    // The insertion is reached when the filter had hidden all entries of a listed page and now
    // keeps some.
    if (was && shown) *at = shown;
    else if (was) data_.erase(at);
    else data_.insert(at, shown);
    if (!inStep) {
        reloadTable();
        return;
    }
    if (was && shown) tableview_->reloadSections({position}, ui::TableViewRowAnimation::None);
    else if (was) tableview_->deleteSections({position}, ui::TableViewRowAnimation::None);
    else tableview_->insertSections({position}, ui::TableViewRowAnimation::None);
}

// --- orders and filters ---

void ZELAnnotationController::splitAllAnnotationDataByDateToSections(const std::vector<ZELAnnotationListEntryPtr>* entries) {
    foundation::RelativeDateFormatter formatter;
    // One moment serves all phrases, so equal days cannot get different phrases because time moved
    // on during the loop.
    const auto now = foundation::Date::now();
    const std::string unknown = foundation::localizedString("Unknown");
    // One phrase per distinct date: entries often share their dates.
    std::map<double, std::string> phrases;
    allSectionDataByDate_ = ZELAnnotationListSplitByDate(entries ? *entries : allAnnotationDataByDate_,
                                                         [&](const ZELAnnotationListEntry& entry) {
                                                             if (!entry.creationDate) return unknown;
                                                             auto [it, fresh] = phrases.try_emplace(
                                                                 entry.creationDate->timeIntervalSinceReferenceDate());
                                                             if (fresh) it->second = formatter.stringFromDate(*entry.creationDate, *now);
                                                             return it->second;
                                                         });
    data_ = allSectionDataByDate_;
    // While a scan runs the date list still grows, so these groups do not count as current and
    // updateDateList builds them again.
    dateSectionsCurrent_ = !flags_->loading;
}

void ZELAnnotationController::filterAnnotationListByPageWithIndex(int filter) {
    // Starts from the complete page list, not from data_, so entries hidden by the previous filter
    // come back.
    data_ = ZELAnnotationListFilterByPage(allAnnotationDataByPage_, filter);
}

void ZELAnnotationController::filterAnnotationListByDateWithIndex(int filter) {
    data_.clear();
    if (filter == ZELAnnotationListFilterAll) {
        splitAllAnnotationDataByDateToSections(nullptr);
        return;
    }
    const auto kept = ZELAnnotationListFiltered(allAnnotationDataByDate_, filter);
    // An empty result is a valid grouping too, and a matching entry added later can go in through
    // updateDateSections.
    if (!kept.empty()) splitAllAnnotationDataByDateToSections(&kept);
    else dateSectionsCurrent_ = !flags_->loading;
}

void ZELAnnotationController::didChangeSegmentControl(int segment) {
    orderType_ = segment == 1 ? ZELAnnotationListOrderByPage : ZELAnnotationListOrderRecent;
    // The control's own handler passes the index already selected, so this serves callers that set
    // the order in code.
    if (segControl_ && segControl_->selectedSegmentIndex() != segment) segControl_->setSelectedSegmentIndex(segment);
    if (orderType_ == ZELAnnotationListOrderByPage) filterAnnotationListByPageWithIndex(filter_);
    else filterAnnotationListByDateWithIndex(filter_);
    reloadTable();
}

void ZELAnnotationController::doFilter() {
    if (!isViewLoaded()) return;
    if (filterPopover_) filterPopover_->dismissPopoverAnimated(true);
    // The position of a title is its filter value: menuControllerDidSelectMenuAtIndex stores the
    // chosen index 0, 1 or 2 in filter_. The items carry no action, as the choice comes through
    // the delegate.
    std::vector<ZELMenuItem> items;
    for (const char* title : {"All", "Markup Texts", "Shape Annotations"})
        items.emplace_back(foundation::localizedString(title), nullptr);
    auto menu = std::make_shared<ZELMenuViewController>(std::move(items));
    menu->setDelegate(this);
    menu->view();
    filterPopover_ = std::make_shared<ui::PopoverController>(menu);
    filterPopover_->setDelegate(this);
    filterPopover_->presentPopoverFromRect(graphics::Rect(50, 0, 2, 44), view(), ui::PopoverArrowDirectionAny, true);
}

void ZELAnnotationController::menuControllerDidSelectMenuAtIndex(int index) {
    // Keeps the value within the three filters: 7 becomes 2 and -1 becomes 0.
    filter_ = std::clamp(index, 0, 2);
    if (orderType_ == ZELAnnotationListOrderByPage) filterAnnotationListByPageWithIndex(filter_);
    else filterAnnotationListByDateWithIndex(filter_);
    reloadTable();
    // The member is emptied and the delegate cleared first, so that closing the popover does not
    // call back into the controller.
    if (auto popover = std::move(filterPopover_)) {
        popover->setDelegate(nullptr);
        popover->dismissPopoverAnimated(true);
    }
}

// --- rows ---

std::string ZELAnnotationController::imageNameForAnnotWithSubtype(const std::string& subtype) {
    static const std::pair<const char*, const char*> kImages[] = {
        {"Square", "square_toolbar"},       {"Circle", "oval_toolbar"},           {"Highlight", "hilite_toolbar"},
        {"Underline", "underline_toolbar"}, {"StrikeOut", "strikethrough_toolbar"}, {"Squiggly", "squiggly_toolbar"},
        {"Ink", "ink_toolbar"},             {"Line", "line_toolbar"},             {"Polygon", "polygon_toolbar"},
        {"PolyLine", "poliline_toolbar"},   {"FreeText", "text_toolbar"},         {"Text", "note_toolbar"},
        {"Stamp", "stamp_toolbar"},         {"Sound", "record_toolbar"},          {"Link", "link_toolbar"},
    };
    // The match is exact, and a subtype without an entry gives "", for which the cell gets no
    // image.
    for (const auto& [kind, image] : kImages)
        if (subtype == kind) return image;
    return {};
}

std::string ZELAnnotationController::kindNameOfAnnotation(const ZELPDFAnnotation& annotation) {
    const std::string& subtype = annotation.subtype();
    if (subtype == "Text") return foundation::localizedString("Sticky Note");
    if (subtype == "FreeText") {
        const std::string* intent = foundation::textOf(annotation.objectForKey("IT"));
        // Without an "IT" text, or with a different one, the annotation is named as a text box.
        const bool callout = intent && *intent == "FreeTextCallout";
        return foundation::localizedString(callout ? "Callout" : "Textbox");
    }
    // Other kinds show their subtype as stored, such as "Highlight", without translation.
    return subtype;
}

int ZELAnnotationController::numberOfRowsInSection(ui::TableView&, int section) {
    return section >= 0 && section < static_cast<int>(data_.size()) ? data_[static_cast<std::size_t>(section)]->count() : 0;
}

std::shared_ptr<ui::TableViewCell> ZELAnnotationController::cellForRowAtIndexPath(ui::TableView& table, ui::IndexPath path) {
    auto cell = std::dynamic_pointer_cast<ZELAnnotationCell>(table.dequeueReusableCellWithIdentifier(ZELAnnotationCell::kReuseIdentifier));
    if (!cell) cell = std::make_shared<ZELAnnotationCell>();
    if (path.section < 0 || path.section >= static_cast<int>(data_.size())) return cell;
    const auto entry = data_[static_cast<std::size_t>(path.section)]->annotDataAtIndex(path.row);
    if (!entry || !entry->annotation) return cell;
    cell->annotationName().setText(kindNameOfAnnotation(*entry->annotation));
    const std::string image = imageNameForAnnotWithSubtype(entry->annotation->subtype());
    cell->annotationImage().setImage(image.empty() ? nullptr : ZELBundleImage(image));
    cell->markupContent().setText(ZELAnnotationListDisplayText(entry->markupText));
    // A reused cell may still hold another row's comment, so a missing one is set as empty text.
    cell->commentView().setText(entry->commentList ? ZELAnnotationListDisplayText(*entry->commentList) : std::string());
    cell->setNeedsLayout();
    return cell;
}

// Answers from the height stored in the entry while it was measured for the present width; a
// negative height counts as not measured. A row measured at 235 and shown at 320 is measured once
// more and stored with the new width.
float ZELAnnotationController::viewHeighForCellWithPageAnnotsAtIndexPath(ui::IndexPath path) {
    if (path.section < 0 || path.section >= static_cast<int>(data_.size())) return 80;
    const auto entry = data_[static_cast<std::size_t>(path.section)]->annotDataAtIndex(path.row);
    if (!entry) return 80;
    const float width = tableWidth();
    if (entry->height >= 0 && entry->heightWidth == width) return entry->height;
    entry->height = ZELAnnotationListRowHeight(*entry, width, ZELAnnotationCell::separatorHeight());
    entry->heightWidth = width;
    return entry->height;
}

// The value 235 is the width of loadView's frame, so heights measured before the table exists
// still fit it.
float ZELAnnotationController::tableWidth() const { return tableview_ ? tableview_->bounds().size.width : 235; }

std::string ZELAnnotationController::sectionTitle(const PageAnnots& section) const {
    // Pages count from 0, so pageNo 0 reads "Page 1".
    if (orderType_ == ZELAnnotationListOrderByPage)
        return foundation::localizedString("Page") + " " + std::to_string(section.pageNo + 1);
    return section.dateTitle;
}

std::optional<std::string> ZELAnnotationController::titleForHeaderInSection(ui::TableView&, int section) {
    if (section < 0 || section >= static_cast<int>(data_.size())) return std::nullopt;
    const std::string title = sectionTitle(*data_[static_cast<std::size_t>(section)]);
    return orderType_ == ZELAnnotationListOrderByPage ? " " + title : title;
}

std::shared_ptr<ui::View> ZELAnnotationController::viewForHeaderInSection(ui::TableView& table, int section) {
    if (section < 0 || section >= static_cast<int>(data_.size())) return nullptr;
    auto& annots = *data_[static_cast<std::size_t>(section)];
    const std::string title = sectionTitle(annots);
    const float width = table.bounds().size.width - 2;
    // The header stored in the section is used again only while its width and title still fit. The
    // label must stay the first subview, because its text is what gets compared.
    if (annots.headerView && annots.headerView->bounds().size.width == width && !annots.headerView->subviews().empty()) {
        if (auto* label = dynamic_cast<ui::Label*>(annots.headerView->subviews().front().get()); label && label->text() == title)
            return annots.headerView;
    }
    auto header = std::make_shared<ui::View>(graphics::Rect(0, 0, width, 25));
    header->setBackgroundColor(kGrey119);
    // The shadow falls outside the header's bounds, and clipping would cut it off.
    header->setClipsToBounds(false);
    header->layer().setShadowColor(graphics::Color::black());
    header->layer().setShadowOffset({0, 1});
    header->layer().setShadowOpacity(0.7f);
    header->layer().setShadowRadius(2);
    auto label = std::make_shared<ui::Label>(graphics::Rect(10, 0, width - 10, 25));
    label->setFont(graphics::Font("Helvetica-Bold", 14));
    label->setTextColor(graphics::Color::white());
    label->setBackgroundColor(graphics::Color::clear());
    label->setText(title);
    header->addSubview(label);
    annots.headerView = header;
    return header;
}

void ZELAnnotationController::didSelectRowAtIndexPath(ui::TableView& table, ui::IndexPath path) {
    ZELAnalyticsClient::logEvent("SelectAnnotInAnnotList");
    // A reference of its own keeps the annotation alive through the delegate call, even if the
    // list changes meanwhile.
    std::shared_ptr<ZELPDFAnnotation> annotation;
    if (path.section >= 0 && path.section < static_cast<int>(data_.size()))
        annotation = data_[static_cast<std::size_t>(path.section)]->objectAtIndex(path.row);
    table.deselectRowAtIndexPath(path, false);
    if (annotation && delegate_) delegate_->didSelectAnnotationOnPage(annotation->pageNo(), annotation, true);
}
