#pragma once
// The vertical strip of page thumbnails: a ring of n reused thumbnail views, view i only ever
// showing the positions i, i + n, i + 2n, ... . The views follow a window [c, c + n) of
// positions, c being the slot at the top of the visible area; the pictures come from the
// document's thumbnail manager (cached files, and its creation notice). A page whose picture
// could not be made shows the placeholder, and is made again once the strip shows it again
// (scrolled back to it, or started again as the panel shows). A change of the screen's scale
// (a resize of the window) renames every picture: laid out at the new scale, the strip has
// the manager's walk, if it is on, look at the pages again. Main thread only.
#include <memory>
#include <vector>

#include "platform/foundation/NotificationToken.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/ScrollViewDelegate.h"
#include "viewer/panels/ZELThumbnailView.h"

class ZELPDFDocument;
class ZELThumbnailScrollView;

class ZELThumbnailScrollViewDelegate {
public:
    virtual ~ZELThumbnailScrollViewDelegate() = default;
    virtual void thumbnailScrollViewDidSelectPage(ZELThumbnailScrollView&, unsigned /*page*/) {}
    virtual void sliderDidSelectPage(unsigned /*page*/) {}
    virtual void thumbnailScrollViewDidScrollToPage(ZELThumbnailScrollView&, unsigned /*page*/) {}
    virtual void refreshPageAtIndex(int /*page*/) {}
    virtual void thumbnailScrollViewShowPageManagement(ZELThumbnailScrollView&, std::shared_ptr<ui::ViewController>) {}
};

// Where a ring view at position p goes for the window [c, c + n) of `pages` positions: steps of
// n toward the window, never leaving 0..pages-1 (a position past the last page steps back).
int ZELThumbnailWindowPosition(int p, int c, int n, int pages);

class ZELThumbnailScrollView : public ui::View, public ui::ScrollViewDelegate, public ZELThumbnailViewDelegate {
public:
    explicit ZELThumbnailScrollView(graphics::Rect frame);
    ~ZELThumbnailScrollView() override;

    void setDocument(std::shared_ptr<ZELPDFDocument> document);
    const std::shared_ptr<ZELPDFDocument>& document() const { return document_; }
    unsigned pagesCount() const { return pagesCount_; }
    void setPagesCount(unsigned count);
    graphics::Size thumbnailSize() const { return thumbnailSize_; }
    void setThumbnailSize(graphics::Size size);
    float padding() const { return padding_; }
    void setPadding(float padding);
    void setDelegate(ZELThumbnailScrollViewDelegate* delegate) { delegate_ = delegate; }
    void setScrollDelegate(ZELThumbnailScrollViewDelegate* delegate) { scrollDelegate_ = delegate; }

    void setPage(int page, bool animated);
    void highlightSelectedPage(int page);
    // After the whole cache was emptied (or the page count changed).
    void reloadThumbnailView();
    void start();
    void stop();
    // The page of the top slot, and the highlighted page.
    int page() const { return static_cast<int>(currentThumbnailPosition_); }
    int currentPage() const { return currentPage_; }
    unsigned thumbnailCount() const { return static_cast<unsigned>(thumbnailViews_.size()); }
    const std::vector<std::shared_ptr<ZELThumbnailView>>& thumbnailViews() const { return thumbnailViews_; }
    ui::ScrollView* scrollView() const { return scrollView_.get(); }

    void layoutSubviews() override;
    void scrollViewDidScroll(ui::ScrollView&) override;
    void scrollViewDidEndDragging(ui::ScrollView&, bool decelerate) override;
    void scrollViewDidEndDecelerating(ui::ScrollView&) override;
    void thumbTapped(int position, ZELThumbnailView& view) override;

private:
    void placeView(ZELThumbnailView& view, int position);
    void snap();
    void thumbnailCreated(int page, const graphics::ImagePtr& image);

    std::shared_ptr<ZELPDFDocument> document_;
    std::shared_ptr<ui::View> containerView_;
    std::shared_ptr<ui::ScrollView> scrollView_;
    std::vector<std::shared_ptr<ZELThumbnailView>> thumbnailViews_;
    unsigned pagesCount_ = 0;
    graphics::Size thumbnailSize_{90, 120};
    float padding_ = 30;
    unsigned currentThumbnailPosition_ = 0;
    int currentPage_ = 0;
    // The screen's scale the views' file names were made at.
    float namesScale_ = 0;
    ZELThumbnailScrollViewDelegate* delegate_ = nullptr;        // not owned
    ZELThumbnailScrollViewDelegate* scrollDelegate_ = nullptr;  // not owned
    foundation::NotificationToken createObservation_;
};
