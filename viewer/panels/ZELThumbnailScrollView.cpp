/*
 * Recycles a few thumbnail views over all the pages of a scrolling column. layoutSubviews sizes
 * the ring, and scrollViewDidScroll turns the offset into a top slot and moves the views that fell
 * out of the window; both go through placeView, which gives a view its page and the path of its
 * cached picture. Pictures made later come in through the observer set in setDocument. The top
 * slot, currentThumbnailPosition_, is kept apart from the highlighted page, currentPage_. Size,
 * document and page count have to be set and laid out before start, which acts on the views that
 * exist by then.
 */
#include "viewer/panels/ZELThumbnailScrollView.h"

#include <cmath>
#include <utility>

#include "PDFEngines/ZELPDFDocument.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Number.h"
#include "platform/ui/Screen.h"
#include "store/thumbnails/ZELPageThumbnailManager.h"

// Steps of n keep p % n unchanged, which lets thumbnailCreated find a view by page modulo n. With
// n = 5, c = 7 and 20 pages, a view at 1 goes to 6 and then 11, inside 7..11; with c = 18, a view
// at 0 stops at 15, since 20 would be past the end.
int ZELThumbnailWindowPosition(int p, int c, int n, int pages) {
    // With n = 0 the loops below could run forever.
    if (n <= 0) return p;
    while (p < c && p + n < pages) p += n;
    // Also out of positions whose pages are gone (the window may reach past the last page).
    while ((p >= c + n || p >= pages) && p - n >= 0) p -= n;
    return p;
}

ZELThumbnailScrollView::ZELThumbnailScrollView(graphics::Rect frame) : ui::View(frame) {
    const graphics::Rect inner(0, 0, frame.size.width, frame.size.height);
    containerView_ = std::make_shared<ui::View>(inner);
    containerView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    containerView_->setAutoresizesSubviews(true);
    scrollView_ = std::make_shared<ui::ScrollView>(inner);
    scrollView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    scrollView_->setShowsHorizontalScrollIndicator(false);
    scrollView_->setShowsVerticalScrollIndicator(false);
    scrollView_->setDelegate(this);
    containerView_->addSubview(scrollView_);
    addSubview(containerView_);
    setAutoresizesSubviews(true);
}

// The scroll view is shared and may outlive the strip, while the delegate it was given is a bare
// this.
ZELThumbnailScrollView::~ZELThumbnailScrollView() {
    if (scrollView_) scrollView_->setDelegate(nullptr);
}

// Leaves pagesCount_ alone: setPagesCount or reloadThumbnailView brings that in line with the
// document.
void ZELThumbnailScrollView::setDocument(std::shared_ptr<ZELPDFDocument> document) {
    createObservation_.remove();
    document_ = std::move(document);
    ZELPageThumbnailManager* manager = document_ ? document_->pageThumbManager() : nullptr;
    if (!manager) return;
    // The strip must already be owned by a shared_ptr here, so this cannot move into the
    // constructor. The weak capture keeps the observer from holding the strip alive.
    std::weak_ptr<ui::View> weak = shared_from_this();
    createObservation_ = foundation::NotificationCenter::defaultCenter().addObserverForName(
        ZELPageThumbnailManager::kCreateNotification, manager, [weak](const foundation::Notification& note) {
            auto self = std::static_pointer_cast<ZELThumbnailScrollView>(weak.lock());
            if (!self || !note.userInfo()) return;
            auto page = note.userInfo()->objectForKeyAs<foundation::Number>("page");
            auto image = note.userInfo()->objectForKeyAs<ZELImageValue>("image");
            if (page) self->thumbnailCreated(page->intValue(), image ? image->image() : nullptr);
        });
}

// Records the count and no more; ring, content size and top slot follow in layoutSubviews, so a
// caller that needs them at once has to call layoutIfNeeded.
void ZELThumbnailScrollView::setPagesCount(unsigned count) {
    if (count == pagesCount_) return;
    pagesCount_ = count;
    setNeedsLayout();
}

void ZELThumbnailScrollView::setThumbnailSize(graphics::Size size) {
    if (size == thumbnailSize_) return;
    thumbnailSize_ = size;
    setNeedsLayout();
}

void ZELThumbnailScrollView::setPadding(float padding) {
    if (padding == padding_) return;
    padding_ = padding;
    setNeedsLayout();
}

void ZELThumbnailScrollView::placeView(ZELThumbnailView& view, int position) {
    const float W = scrollView_->bounds().size.width;
    const graphics::Size t = thumbnailSize_;
    view.setPosition(position);
    view.setFrame(graphics::Rect((W - t.width) / 2, position * t.height, t.width, t.height));
    view.setPageNumber(position);
    view.setSelected(position == currentPage_);
    ZELPageThumbnailManager* manager = document_ ? document_->pageThumbManager() : nullptr;
    const std::string path = manager ? manager->cacheImagePathForPageNo(position, t) : std::string();
    // Compared before the setter below overwrites the old path. A layout that leaves the path as
    // it was asks for no retry, so a page that keeps failing is not made again on every layout
    // pass.
    const bool shownAgain = path != view.thumbnailImagePath();
    view.setThumbnailImagePath(path);
    if (shownAgain && manager && manager->isGivenUp(position)) manager->retryGivenUp(position);
}

void ZELThumbnailScrollView::layoutSubviews() {
    ui::View::layoutSubviews();
    const graphics::Size size = scrollView_->bounds().size;
    const float th = thumbnailSize_.height;
    if (th <= 0) return;
    // With the default 120 high thumbnails and padding 30, a height of 700 gives ceil(700 / 150) +
    // 1 = 6, made odd as 7. The padding counts here alone; placeView sets the slots one thumbnail
    // height apart.
    int k = static_cast<int>(std::ceil(size.height / (padding_ + th))) + 1;
    if (k % 2 == 0) ++k;
    const int n = std::min(k, static_cast<int>(pagesCount_));
    if (n != static_cast<int>(thumbnailViews_.size())) {
        // A new ring size changes every view's remainder modulo n, so the ring is rebuilt with
        // view i at position i instead of being grown or cut.
        for (auto& view : thumbnailViews_) view->removeFromSuperview();
        thumbnailViews_.clear();
        for (int i = 0; i < n; ++i) {
            auto view = std::make_shared<ZELThumbnailView>(graphics::Rect({}, thumbnailSize_), i);
            view->setDelegate(this);
            scrollView_->addSubview(view);
            thumbnailViews_.push_back(view);
        }
    }
    if (currentThumbnailPosition_ >= std::max(1u, pagesCount_)) currentThumbnailPosition_ = pagesCount_ ? pagesCount_ - 1 : 0;
    const int c = static_cast<int>(currentThumbnailPosition_);
    for (auto& view : thumbnailViews_) placeView(*view, ZELThumbnailWindowPosition(view->position(), c, n, pagesCount_));
    const float pagesBelow = pagesCount_ > 0 ? static_cast<float>(pagesCount_ - 1) : 0;
    // One visible height plus a slot for each page but the first lets the last page scroll up to
    // the top: 10 pages of 120 in a height of 600 give 1680, so the offset can reach 1080 = 9 *
    // 120.
    scrollView_->setContentSize({size.width, size.height + th * pagesBelow});
    scrollView_->setContentOffset({0, th * c}, false);
    // The views now wait for pictures under names of the new scale, which the walk may have
    // passed already.
    const float scale = ui::Screen::mainScreen().scale();
    // The exchange stands first so that the scale is recorded even without a document. namesScale_
    // starts at 0, so the first layout counts as a change too.
    if (std::exchange(namesScale_, scale) != scale && document_ && document_->pageThumbManager())
        document_->pageThumbManager()->walkAgain();
}

void ZELThumbnailScrollView::scrollViewDidScroll(ui::ScrollView& scroll) {
    const float th = thumbnailSize_.height;
    if (th <= 0) return;
    // Pulled past the top, the offset is negative, and a negative float must not be cast to
    // unsigned.
    const float y = std::max(0.0f, scroll.contentOffset().y);
    const unsigned top = static_cast<unsigned>(y / th);
    if (scrollDelegate_) scrollDelegate_->thumbnailScrollViewDidScrollToPage(*this, top);
    // The scroll delegate has been told by now even if the slot is the same; the ring and the
    // manager need work only when the top slot changes.
    if (top == currentThumbnailPosition_) return;
    currentThumbnailPosition_ = top;
    if (document_ && document_->pageThumbManager()) document_->pageThumbManager()->updateCurrentPosition(static_cast<int>(top));
    const int n = static_cast<int>(thumbnailViews_.size());
    for (auto& view : thumbnailViews_) {
        const int p = ZELThumbnailWindowPosition(view->position(), static_cast<int>(top), n, pagesCount_);
        if (p != view->position()) placeView(*view, p);
    }
}

void ZELThumbnailScrollView::snap() {
    const float th = thumbnailSize_.height;
    if (th <= 0) return;
    const float y = scrollView_->contentOffset().y;
    // Rounds down to the slot cut by the top edge: with slots of 120, both 130 and 230 go back to
    // 120.
    const float snapped = th * std::floor(std::max(0.0f, y) / th);
    if (snapped != y) scrollView_->setContentOffset({scrollView_->contentOffset().x, snapped}, true);
}

void ZELThumbnailScrollView::scrollViewDidEndDragging(ui::ScrollView&, bool decelerate) {
    // While the strip still coasts, the snap waits for scrollViewDidEndDecelerating.
    if (!decelerate) snap();
}

void ZELThumbnailScrollView::scrollViewDidEndDecelerating(ui::ScrollView&) { snap(); }

void ZELThumbnailScrollView::setPage(int page, bool animated) {
    layoutIfNeeded();
    const float th = thumbnailSize_.height;
    const float H = scrollView_->bounds().size.height;
    const float top = th * page, bottom = top + th;
    const float y = scrollView_->contentOffset().y;
    float target = y;
    // Scrolls no further than needed to show the whole slot. With slots of 120, a height of 600
    // and y = 240, page 1 moves to 120, page 8 to 1080 - 600 = 480, and page 4 is in view already,
    // so nothing moves.
    if (top < y) target = top;
    else if (bottom > y + H) target = bottom - H;
    const float maxY = std::max(0.0f, scrollView_->contentSize().height - H);
    target = std::clamp(target, 0.0f, maxY);
    if (target != y) scrollView_->setContentOffset({0, target}, animated);
    // Called by hand so that the scroll delegate hears the top slot even when the offset did not
    // change; a repeated call finds the same slot and moves no view.
    scrollViewDidScroll(*scrollView_);
}

void ZELThumbnailScrollView::highlightSelectedPage(int page) {
    for (auto& view : thumbnailViews_) view->setSelected(view->pageNumber() && *view->pageNumber() == page);
    // Kept for placeView, which marks the page when a view later scrolls onto it.
    currentPage_ = page;
}

void ZELThumbnailScrollView::reloadThumbnailView() {
    if (document_) pagesCount_ = static_cast<unsigned>(std::max(0, document_->pageCount()));
    setNeedsLayout();
    // The ring must match the new page count before its views read their files again.
    layoutIfNeeded();
    // The files were made for the pages as they were: each view reads its own again.
    for (auto& view : thumbnailViews_) view->reloadThumbnailImage();
    // If the highlighted page is gone, the last one takes its place: page 9 of a document cut to 6
    // pages becomes page 5, and the delegate is told as if it had been picked.
    if (currentPage_ >= static_cast<int>(pagesCount_) && pagesCount_ > 0) {
        currentPage_ = static_cast<int>(pagesCount_) - 1;
        setPage(currentPage_, false);
        if (delegate_) delegate_->thumbnailScrollViewDidSelectPage(*this, static_cast<unsigned>(currentPage_));
    }
    if (delegate_) delegate_->refreshPageAtIndex(currentPage_);
    start();
}

void ZELThumbnailScrollView::start() {
    ZELPageThumbnailManager* manager = document_ ? document_->pageThumbManager() : nullptr;
    if (!manager) return;
    // Size and top slot are handed over first, so that the manager has the strip's current values
    // when it starts.
    manager->setThumbSize(thumbnailSize_);
    manager->updateCurrentPosition(static_cast<int>(currentThumbnailPosition_));
    manager->start();
    for (auto& view : thumbnailViews_)
        if (manager->isGivenUp(view->position())) {
            view->reloadThumbnailImage();  // the spinner while it is made again
            manager->retryGivenUp(view->position());
        }
}

void ZELThumbnailScrollView::stop() {
    if (document_ && document_->pageThumbManager()) document_->pageThumbManager()->stop();
}

void ZELThumbnailScrollView::thumbnailCreated(int page, const graphics::ImagePtr& image) {
    if (thumbnailViews_.empty() || page < 0) return;
    // In a ring of 5, page 12 can only be shown by view 2. If that view stands at 7, the picture
    // is dropped here, and the view reads the file when it moves to 12.
    auto& view = thumbnailViews_[static_cast<size_t>(page) % thumbnailViews_.size()];
    if (view->position() != page) return;
    if (image) view->reloadImage(image);
    else view->showPlaceholder();
}

void ZELThumbnailScrollView::thumbTapped(int position, ZELThumbnailView&) {
    if (delegate_) delegate_->thumbnailScrollViewDidSelectPage(*this, static_cast<unsigned>(position));
}
