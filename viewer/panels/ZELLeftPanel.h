#pragma once
// What the panels of the left tool bar share with it: a panel may stop its background work
// before its view is dropped or the bar ends; the search panel reports picked hits.
#include <memory>

class ZELTextItem;
class ZELSearchViewController;

class ZELLeftPanel {
public:
    virtual ~ZELLeftPanel() = default;
    virtual void stopPanelWork() {}
};

class ZELSearchViewDelegate {
public:
    virtual ~ZELSearchViewDelegate() = default;
    virtual void searchViewDidSelectSearchResult(ZELSearchViewController& panel, const std::shared_ptr<ZELTextItem>& hit) = 0;
};
