#pragma once
// The annotation list panel of the left tool bar: the document's annotations (text markup,
// ink, shapes, lines, polygons, notes, text boxes, stamps, sounds; not links, widgets or
// replies) by page or by creation date ("Recent"), filtered to text markup or to the other
// kinds, each row with its kind, its marked-up text and its comment lines; a tap takes the
// reader to the annotation.
//
// The list is built by a scan on the shared operation queue at low priority: each job reads
// a few pages (copies of their annotations, taken under each page's lock) and hands them to
// the main thread, which shows them and queues the next job, so the list grows while the user
// watches and other work on the queue is not held up for the whole document. The panel
// follows "ADD_ANNOTATION" and "DELETE_ANNOTATION" of its document by rebuilding that page:
// its rows change at once (texts of unchanged markups carried over), the marked-up texts of
// new or moved markups are read on the queue and filled in when they arrive; in "Recent"
// order rows go and come in place. It rescans after "PAGE_COUNT_CHANGE" or when a page
// without a section gains entries. A page changed while the scan reads it is read again.
// Main thread only.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/foundation/NotificationToken.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Label.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Toolbar.h"
#include "tools/annotlist/ZELAnnotationListModel.h"
#include "viewer/bars/ZELToolbarViews.h"
#include "viewer/base/ZELBaseViewController.h"
#include "viewer/panels/ZELLeftToolBarController.h"

// The side bar: both operations of the left panels' delegate.
using ZELAnnotationControllerDelegate = ZELLeftPanelDelegate;

class ZELAnnotationController : public ZELBaseViewController,
                                public ui::TableViewDataSource,
                                public ui::TableViewDelegate,
                                public ui::PopoverControllerDelegate,
                                public ZELMenuControllerDelegate {
public:
    explicit ZELAnnotationController(std::shared_ptr<ZELPDFDocument> document);
    ~ZELAnnotationController() override;

    // The maker the left tool bar takes for its annotation button.
    static ZELLeftPanelMaker panelMaker();

    void setDelegate(ZELAnnotationControllerDelegate* delegate) { delegate_ = delegate; }
    ZELAnnotationControllerDelegate* delegate() const { return delegate_; }
    int startFromPageNumber() const { return startFromPageNumber_; }
    void setStartFromPageNumber(int page) { startFromPageNumber_ = page; }

    void loadView() override;
    void viewDidUnload() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    void cancelLoaddata();
    void performLoadData();
    void cleanAndRefreshTableView();
    void findAndUpdateAnnotationOnPage(int page);
    void didChangeSegmentControl(int segment);
    void doFilter();
    void menuControllerDidSelectMenuAtIndex(int index);
    void menuControllerDidSelectMenuAtIndex(ZELMenuViewController&, int row) override {
        menuControllerDidSelectMenuAtIndex(row);
    }
    // The bundle image of a kind's icon; "" for a kind without one.
    static std::string imageNameForAnnotWithSubtype(const std::string& subtype);
    // "Sticky Note", "Callout", "Textbox" (localized) or the Subtype itself.
    static std::string kindNameOfAnnotation(const ZELPDFAnnotation& annotation);
    float viewHeighForCellWithPageAnnotsAtIndexPath(ui::IndexPath indexPath);

    // State, for the screens around it and for tests.
    bool isLoadingData() const { return flags_->loading.load(); }
    bool isQueuedReload() const { return isQueuedReload_; }
    // Marked-up texts of changed pages are being read on the queue.
    bool isReadingTexts() const { return !pendingTexts_.empty(); }
    int orderType() const { return orderType_; }
    int filter() const { return filter_; }
    int currentLoadingPage() const { return currentLoadingPage_; }
    const std::vector<PageAnnotsPtr>& data() const { return data_; }
    const std::vector<PageAnnotsPtr>& allAnnotationDataByPage() const { return allAnnotationDataByPage_; }
    const std::vector<ZELAnnotationListEntryPtr>& allAnnotationDataByDate() const { return allAnnotationDataByDate_; }
    ui::TableView* tableView() const { return tableview_.get(); }
    ui::Label* statusLabel() const { return statusLabel_.get(); }
    ui::BarButtonItem* filterButton() const { return filterButton_.get(); }
    ui::SegmentedControl* segControl() const { return segControl_.get(); }
    ui::ActivityIndicatorView* activityIndicator() const { return activityIndicator_.get(); }
    ui::PopoverController* filterPopover() const { return filterPopover_.get(); }

    // ui::TableViewDataSource
    int numberOfSectionsInTableView(ui::TableView&) override { return static_cast<int>(data_.size()); }
    int numberOfRowsInSection(ui::TableView&, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& table, ui::IndexPath indexPath) override;
    std::optional<std::string> titleForHeaderInSection(ui::TableView&, int section) override;
    bool canEditRowAtIndexPath(ui::TableView&, ui::IndexPath) override { return false; }
    // ui::TableViewDelegate
    std::optional<float> heightForRowAtIndexPath(ui::TableView&, ui::IndexPath indexPath) override {
        return viewHeighForCellWithPageAnnotsAtIndexPath(indexPath);
    }
    std::optional<float> heightForHeaderInSection(ui::TableView&, int) override { return 25; }
    std::shared_ptr<ui::View> viewForHeaderInSection(ui::TableView& table, int section) override;
    void didSelectRowAtIndexPath(ui::TableView& table, ui::IndexPath indexPath) override;
    // ui::PopoverControllerDelegate
    void popoverControllerDidDismissPopover(ui::PopoverController&) override { filterPopover_.reset(); }

private:
    struct Flags {
        std::atomic<bool> cancel{false};
        std::atomic<bool> loading{false};
    };
    struct PageResult {
        int page = 0;
        std::vector<ZELAnnotationListEntryPtr> entries;
    };
    // The entries of a page whose marked-up texts are being read, and the request reading them;
    // an answer to an earlier request of the page is dropped.
    struct PendingTexts {
        uint64_t request = 0;
        std::vector<ZELAnnotationListEntryPtr> entries;
    };
    void startScan();
    void showLoading();
    void queueScanFrom(int page);
    void pagesScanned(uint64_t generation, int from, std::vector<PageResult> pages, int pageCount, bool done);
    void finishScan(int total);
    void stopLoading();
    void refreshTableView(int page);
    void readTextsOfPage(int pageIndex, std::vector<ZELAnnotationListEntryPtr> entries,
                         std::vector<ZELAnnotationListTextSpan> spans);
    void textsRead(int pageIndex, uint64_t request, std::vector<std::string> texts, std::vector<float> heights, float width);
    void reloadRowsOfEntries(const std::vector<ZELAnnotationListEntryPtr>& entries);
    void updateDateList(int pageIndex, const std::vector<ZELAnnotationListEntryPtr>& removed,
                        const std::vector<ZELAnnotationListEntryPtr>& added);
    void updateDateSections(const std::vector<ZELAnnotationListEntryPtr>& removed,
                            const std::vector<ZELAnnotationListEntryPtr>& added);
    void updateSectionOfPage(int pageIndex, const PageAnnotsPtr& section);
    std::string sectionTitle(const PageAnnots& section) const;
    void splitAllAnnotationDataByDateToSections(const std::vector<ZELAnnotationListEntryPtr>* entries);
    void filterAnnotationListByPageWithIndex(int filter);
    void filterAnnotationListByDateWithIndex(int filter);
    void setControlsEnabled(bool enabled);
    void reloadTable();
    float tableWidth() const;

    std::shared_ptr<ZELPDFDocument> document_;
    ZELAnnotationControllerDelegate* delegate_ = nullptr;  // not owned
    std::vector<PageAnnotsPtr> data_;
    std::vector<PageAnnotsPtr> allAnnotationDataByPage_;
    std::vector<ZELAnnotationListEntryPtr> allAnnotationDataByDate_;  // always in the date order
    std::vector<PageAnnotsPtr> allSectionDataByDate_;
    int orderType_ = ZELAnnotationListOrderByPage;
    int filter_ = ZELAnnotationListFilterAll;
    std::shared_ptr<Flags> flags_ = std::make_shared<Flags>();
    uint64_t generation_ = 0;
    int currentLoadingPage_ = 0;
    int readingFrom_ = 0;              // first page of the job in flight
    std::set<int> changedWhileReading_;  // pages from readingFrom_ on that changed meanwhile
    std::map<int, PendingTexts> pendingTexts_;
    uint64_t lastTextRequest_ = 0;
    // The shown date groups were made from the whole, sorted date list, so rows may go and come
    // in place.
    bool dateSectionsCurrent_ = false;
    int total_ = 0;
    bool scrolled_ = false;
    bool isQueuedReload_ = false;
    bool rescanWhenDone_ = false;
    bool needScrollToViewPage_ = false;
    int startFromPageNumber_ = 0;

    std::shared_ptr<ZELToolbar> toolbar_;
    std::shared_ptr<ui::TableView> tableview_;
    std::shared_ptr<ui::Label> statusLabel_;
    std::shared_ptr<ui::BarButtonItem> filterButton_;
    std::shared_ptr<ui::SegmentedControl> segControl_;
    std::shared_ptr<ui::ActivityIndicatorView> activityIndicator_;
    std::shared_ptr<ui::PopoverController> filterPopover_;
    std::vector<foundation::NotificationToken> observations_;
};
