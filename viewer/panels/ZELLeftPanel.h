#pragma once
// What the panels of the left tool bar share with it: a panel may stop its background work
// before its view is dropped or the bar ends; the search panel reports picked hits.
#include <memory>

class ZELPDFAnnotation;
class ZELTextItem;
class ZELSearchViewController;
namespace ui {
class ViewController;
}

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

// What the panels of the bar (other than the thumbnails) report to it.
class ZELLeftPanelDelegate {
public:
    virtual ~ZELLeftPanelDelegate() = default;
    virtual void bookmarkControllerDidSelectPage(int page) = 0;
    virtual void showEditorController(std::shared_ptr<ui::ViewController> controller) = 0;
    virtual void searchViewDidSelectSearchResult(const std::shared_ptr<ZELTextItem>& hit) = 0;
    virtual void didSelectAnnotationOnPage(int page, const std::shared_ptr<ZELPDFAnnotation>& annotation,
                                           bool needHideLeftBar) = 0;
    virtual int getCurrentPage() const = 0;
};
