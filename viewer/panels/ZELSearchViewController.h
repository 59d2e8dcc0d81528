#pragma once
// The search panel of the left tool bar: a search bar, a status line and the list of hits of a
// full-text search, walked page by page on the shared operation queue (a few pages read at once,
// delivered in page order) with the hits shown as they come. Each walk carries its generation: a walk whose generation is no longer the
// panel's stops at its next page, and whatever it already handed to the main queue is dropped,
// so a new term never shows an old term's hits. Hit ranges count UTF-16 units. Hits follow their
// pages when pages are deleted, inserted or moved; the hits of a deleted page are dropped.
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NotificationToken.h"
#include "platform/ui/Label.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "viewer/panels/ZELLeftPanel.h"

class ZELPDFDocument;
class ZELTextItem;
class ZELSearchViewController;

class ZELSearchViewController : public ui::ViewController,
                                public ZELLeftPanel,
                                public ui::SearchBarDelegate,
                                public ui::TableViewDataSource,
                                public ui::TableViewDelegate {
public:
    explicit ZELSearchViewController(std::shared_ptr<ZELPDFDocument> document);
    ~ZELSearchViewController() override;

    void setDelegate(ZELSearchViewDelegate* delegate) { delegate_ = delegate; }
    int startFromPageNumber() const { return startFromPageNumber_; }
    void setStartFromPageNumber(int page) { startFromPageNumber_ = page; }
    const std::optional<std::string>& currentSearchTearm() const { return currentSearchTearm_; }
    const std::vector<std::shared_ptr<ZELTextItem>>& searchResult() const { return searchResult_; }
    bool isSearching() const { return searching_; }

    void loadView() override;
    void viewDidUnload() override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) override {
        return o == ui::InterfaceOrientation::Portrait;
    }
    void performSearch();
    void stopSearch();
    void stopPanelWork() override { stopSearch(); }

    ui::SearchBar* searchBar() const { return searchBar_.get(); }
    ui::Label* statusLabel() const { return statusLabel_.get(); }
    ui::TableView* tableView() const { return searchResultTableView_.get(); }

    // ui::SearchBarDelegate
    void searchBarSearchButtonClicked(ui::SearchBar&) override;
    void searchBarTextDidChange(ui::SearchBar&, const std::string& text) override;
    void searchBarTextDidEndEditing(ui::SearchBar&) override;
    // ui::TableViewDataSource, ui::TableViewDelegate (and the list's scrolling)
    int numberOfRowsInSection(ui::TableView&, int) override { return static_cast<int>(searchResult_.size()); }
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&, ui::IndexPath indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView&, ui::IndexPath indexPath) override;
    void scrollViewDidScroll(ui::ScrollView&) override;
    void scrollViewDidEndDecelerating(ui::ScrollView&) override { tableViewScrolling_ = false; }

private:
    struct Walk {
        std::atomic<uint64_t> generation{0};
        std::atomic<bool> cancel{false};
    };
    void setStatus(const std::string& text);
    // The status on as many lines as its text takes at the panel's width, the results below it.
    void layoutStatus();
    void reload();
    void reloadSoon();
    void pageSearched(uint64_t generation, int page, int pageCount, std::vector<std::shared_ptr<ZELTextItem>> hits,
                      bool textCutShort);
    void walkFinished(uint64_t generation);
    // Each hit at its page's position now; the hits of pages no longer in the document dropped.
    void followPages(std::vector<std::shared_ptr<ZELTextItem>>& hits) const;
    void pagesChanged();
    // The found status, naming the pages whose text the walk could not read whole.
    std::string foundStatus() const;

    std::shared_ptr<ZELPDFDocument> document_;
    std::shared_ptr<ui::SearchBar> searchBar_;
    std::shared_ptr<ui::TableView> searchResultTableView_;
    std::shared_ptr<ui::Label> statusLabel_;
    std::vector<std::shared_ptr<ZELTextItem>> searchResult_;
    std::optional<std::string> currentSearchTearm_;
    std::shared_ptr<Walk> walk_ = std::make_shared<Walk>();
    int startFromPageNumber_ = 0;
    bool tableViewScrolling_ = false;
    bool searching_ = false;
    bool reloadPending_ = false;
    double lastReload_ = -1e9;  // run loop time
    uint64_t pageChanges_ = 0;      // page list changes seen
    uint64_t walkPageChanges_ = 0;  // as the current walk started
    std::vector<std::string> walkPageIDs_;  // the pages as the current walk started
    std::vector<std::string> cutShortPages_;  // IDs of the walk's pages whose text was cut short
    foundation::NotificationToken pagesObservation_;
    ZELSearchViewDelegate* delegate_ = nullptr;  // not owned
};

// "Searching page %d/%d" and "%d Matches Found", localized; the latter naming the pages (from 1)
// whose text could not be read whole, when there are any.
std::string ZELSearchStatusSearching(int page, int pageCount);
std::string ZELSearchStatusFound(int count, const std::vector<int>& cutShortPages = {});
