#pragma once
// The side bar at the left edge of the document screen: a 250-point panel holder with a row of
// panel buttons at the bottom (page thumbnails, outline and bookmarks, annotation list, search)
// that slides out, or in leaving only its 15-point grabber on screen. Panels are made the first
// time they are chosen and kept while the document is open; the bar forwards their requests to
// its delegate, the document screen. Main thread only.
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "platform/foundation/NotificationToken.h"
#include "platform/ui/Button.h"
#include "platform/ui/ViewController.h"
#include "viewer/panels/ZELLeftPanel.h"
#include "viewer/panels/ZELThumbnailViewController.h"

class ZELPDFAnnotation;
class ZELPDFDocument;
class ZELTextItem;

enum ZELLeftPanelTag {
    ZELLeftPanelThumbnails = 50,
    ZELLeftPanelOutline = 51,
    ZELLeftPanelAnnotations = 52,
    ZELLeftPanelSearch = 53,
};

class ZELLeftToolBarController;

class ZELLeftToolBarViewDelegate {
public:
    virtual ~ZELLeftToolBarViewDelegate() = default;
    virtual void thumbnailScrollViewDidSelectPage(unsigned page) = 0;
    virtual void leftToolBarViewDidSelectAnnotation(const std::shared_ptr<ZELPDFAnnotation>& annotation) = 0;
    virtual void searchViewDidSelectSearchResult(const std::shared_ptr<ZELTextItem>& hit) = 0;
    virtual void viewMenuControllerIfNeed() = 0;
    virtual void reloadPageAtIndex(int page) = 0;
    virtual void beginEditingPages(ZELLeftToolBarController& bar) = 0;
    virtual void presentModalControllerView(std::shared_ptr<ui::ViewController> controller) = 0;
    virtual void leftToolBarControllerShowDialogWithControllerView(std::shared_ptr<ui::ViewController> controller) = 0;
    virtual int getCurrentPage() const = 0;
    virtual void bookmarkControllerRegisterForUndoPage() = 0;
    virtual void leftBarVisibleStateChanged(bool visible) = 0;
};

using ZELLeftPanelMaker =
    std::function<std::shared_ptr<ui::ViewController>(const std::shared_ptr<ZELPDFDocument>&, ZELLeftPanelDelegate*)>;

class ZELLeftToolBarController : public ui::ViewController,
                                 public ZELThumbnailScrollViewDelegate,
                                 public ZELLeftPanelDelegate,
                                 public ZELSearchViewDelegate {
public:
    static constexpr float kWidth = 250;
    static constexpr float kPanelWidth = 235;
    static constexpr float kGrabberWidth = 15;
    static constexpr double kSlideSeconds = 0.3;

    explicit ZELLeftToolBarController(std::shared_ptr<ZELPDFDocument> document);
    ~ZELLeftToolBarController() override;

    // The maker of the panel behind a button (other than the thumbnails); a button without one
    // is not shown. Set before the view loads.
    void setPanelMaker(int tag, ZELLeftPanelMaker maker) { makers_[tag] = std::move(maker); }

    void setDelegate(ZELLeftToolBarViewDelegate* delegate) { delegate_ = delegate; }
    ZELLeftToolBarViewDelegate* delegate() const { return delegate_; }
    float topPading() const { return topPading_; }
    void setTopPading(float padding) { topPading_ = padding; }
    bool isShow() const { return isShow_; }
    bool visible() const { return visible_; }
    void setVisible(bool visible) { visible_ = visible; }
    int selectedIndex() const { return selectedIndex_; }

    void loadView() override;
    void viewDidUnload() override;
    void didReceiveMemoryWarning() override;
    void showToolBarInView(ui::View& view);
    void updateLayout();
    void showToolBar(bool animated = true);
    void hideToolBar(bool animated = true);
    void doShowIndicator();
    void doBottomButtonClick(int tag);
    void highlightSelectedPage(int page);
    void setPageForThumbnail(int page, bool animated);
    void closeAndCleanUp();

    ZELThumbnailViewController* thumbController() const { return thumbController_.get(); }
    ui::ViewController* panel(int tag) const;
    ui::ViewController* activeViewController() const { return activeViewController_; }
    ui::View* containerView() const { return containerView_.get(); }
    ui::Button* grabber() const { return grabber_.get(); }
    ui::Button* panelButton(int tag) const;

    // ZELThumbnailScrollViewDelegate (the thumbnails panel)
    void thumbnailScrollViewDidSelectPage(ZELThumbnailScrollView&, unsigned page) override;
    void sliderDidSelectPage(unsigned) override {}
    void refreshPageAtIndex(int page) override;
    void thumbnailScrollViewShowPageManagement(ZELThumbnailScrollView&, std::shared_ptr<ui::ViewController> screen) override;
    // ZELLeftPanelDelegate (the other panels)
    void bookmarkControllerDidSelectPage(int page) override;
    void showEditorController(std::shared_ptr<ui::ViewController> controller) override;
    void searchViewDidSelectSearchResult(const std::shared_ptr<ZELTextItem>& hit) override;
    void didSelectAnnotationOnPage(int page, const std::shared_ptr<ZELPDFAnnotation>& annotation,
                                   bool needHideLeftBar) override;
    int getCurrentPage() const override;
    // ZELSearchViewDelegate
    void searchViewDidSelectSearchResult(ZELSearchViewController&, const std::shared_ptr<ZELTextItem>& hit) override {
        searchViewDidSelectSearchResult(hit);
    }

private:
    void slide(bool out);
    void observe();
    void dropPanelView(ui::ViewController& panel);

    std::shared_ptr<ZELPDFDocument> document_;
    std::shared_ptr<ui::View> backgroundView_;
    std::shared_ptr<ui::View> containerView_;
    std::shared_ptr<ui::View> bottomToolbar_;
    std::shared_ptr<ui::Button> grabber_;
    std::map<int, std::shared_ptr<ui::Button>> buttons_;
    std::shared_ptr<ZELThumbnailViewController> thumbController_;
    std::map<int, std::shared_ptr<ui::ViewController>> panels_;  // the thumbnails panel included
    std::map<int, ZELLeftPanelMaker> makers_;
    ui::ViewController* activeViewController_ = nullptr;
    int selectedIndex_ = ZELLeftPanelThumbnails;
    bool isShow_ = false;
    bool visible_ = false;
    float topPading_ = 0;
    ZELLeftToolBarViewDelegate* delegate_ = nullptr;  // not owned
    std::vector<foundation::NotificationToken> observations_;
};
