// The canvas: page frames, page views near the current page, scrolling, zooming, rotation.
#include <algorithm>
#include <cmath>
#include <utility>

#include "PDFEngines/ZELPDFDocument.h"
#include "editing/ZELAnnotationEditor.h"
#include "pageview/ZELPDFPageView.h"
#include "platform/ui/Application.h"
#include "platform/ui/MenuController.h"
#include "platform/ui/Screen.h"
#include "viewer/document/ZELDocumentController.h"

#include "forms/ui/ZELFormInteractive.h"

namespace {
// Callers pass the zero-based currentPage_ plus one, so page 0 of 12 reads "1 of 12". Two ints of
// up to 11 characters each, the " of " and the terminator need 27 bytes at most, so the 64-byte
// buffer can't cut the text short.
std::string indicatorText(int page, int count) {
    char text[64];
    std::snprintf(text, sizeof text, "%d of %d", page, count);
    return text;
}
}  // namespace

graphics::Rect ZELDocumentController::pageFramePageNo(int page) const { return canvasgeometry::pageFrame(layout(), page); }

// A page's top shows below the canvas's top inset (the tab bar).
graphics::Point ZELDocumentController::contentOfSetPageNo(int page) const {
    graphics::Point offset = canvasgeometry::offsetOfPage(layout(), page);
    // With a page offset of 1000 and a top inset of 44 the canvas is sent to 956, which puts the
    // page's top just below the inset. canvasOffsetToPageNo adds the same inset back, so the two
    // must change together.
    if (canvas_) offset.y -= canvas_->contentInset().top;
    return offset;
}

graphics::Size ZELDocumentController::canvasContentSize() const {
    const int count = document_ ? document_->pageCount() : 0;
    return canvasgeometry::contentSize(layout(), count, canvas_ ? canvas_->bounds().size : graphics::Size{});
}

// Inverse of contentOfSetPageNo. The canvas is used without a null check, so callers must have
// one; scrollViewDidScroll runs as its callback or after gotoPage and onGotoPageFinished have
// tested it.
int ZELDocumentController::canvasOffsetToPageNo() const {
    const int count = document_ ? document_->pageCount() : 0;
    const graphics::Point offset = canvas_->contentOffset();
    return canvasgeometry::pageAtOffset(layout(), {offset.x, offset.y + canvas_->contentInset().top}, currentPage_, count);
}

void ZELDocumentController::calculatePageFrame() {
    std::vector<graphics::Size> sizes;
    const int count = document_ ? document_->pageCount() : 0;
    // The clamp matters because a negative count cast to size_t would become huge and make reserve
    // throw.
    sizes.reserve(static_cast<size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i) sizes.push_back(document_->pageMediaBox(i).size);
    pageFrame_ = canvasgeometry::frameTable(sizes);
}

// The holder keeps its bounds in unzoomed units, while its center and the canvas's content size
// are in zoomed ones. In continuous mode, 600 x 8000 at zoom 2 gives bounds of 600 x 8000, a
// center of (600, 8000) and a content size of 1200 x 16000. In the paging modes the page views
// zoom themselves, so the factor stays 1.
void ZELDocumentController::updateContentSize() {
    if (!canvas_ || !pageViewHolder_) return;
    const graphics::Size size = canvasContentSize();
    const float zoom = pageTurningType_ == canvasgeometry::kContinuous ? canvas_->zoomScale() : 1;
    pageViewHolder_->setBounds(graphics::Rect(0, 0, size.width, size.height));
    pageViewHolder_->setCenter({size.width * zoom / 2, size.height * zoom / 2});
    canvas_->setContentSize({size.width * zoom, size.height * zoom});
    if (indicator_ && document_) indicator_->setText(indicatorText(currentPage_ + 1, document_->pageCount()));
}

// Returns a snapshot of raw pointers, so a caller may add or remove page views while it walks the
// list. The holder's subviews own the objects: a pointer is good only while its view stays there
// or is otherwise held. Subviews of other types are skipped.
std::vector<ZELPDFPageView*> ZELDocumentController::loadedPageViews() const {
    std::vector<ZELPDFPageView*> views;
    if (!pageViewHolder_) return views;
    for (const auto& sub : pageViewHolder_->subviews())
        if (auto* view = dynamic_cast<ZELPDFPageView*>(sub.get())) views.push_back(view);
    return views;
}

ZELPDFPageView* ZELDocumentController::pageViewForPageNumber(int page) const {
    for (ZELPDFPageView* view : loadedPageViews())
        if (view->pageNumber() == page) return view;
    return nullptr;
}

std::vector<ZELPDFPageView*> ZELDocumentController::visiblePageViews() const {
    std::vector<ZELPDFPageView*> views;
    if (!isViewLoaded()) return views;
    ui::View* root = const_cast<ZELDocumentController*>(this)->view();
    for (ZELPDFPageView* view : loadedPageViews()) {
        // A frame is given in the superview's coordinates, so the conversion has to start from the
        // superview and not from the view itself.
        const graphics::Rect frame = view->superview()->convertRectToView(view->frame(), root);
        if (!frame.intersection(root->bounds()).isEmpty()) views.push_back(view);
    }
    return views;
}

// Compares only the height that shows within the root view; width plays no part. With parts 300
// and 500 high the second wins, and on a tie the earlier subview stays, since the test is strictly
// greater. Null means that no page view shows.
ZELPDFPageView* ZELDocumentController::mostVisiblePageView() const {
    ZELPDFPageView* best = nullptr;
    float tallest = 0;
    if (!isViewLoaded()) return nullptr;
    ui::View* root = const_cast<ZELDocumentController*>(this)->view();
    for (ZELPDFPageView* view : loadedPageViews()) {
        const graphics::Rect part =
            view->superview()->convertRectToView(view->frame(), root).intersection(root->bounds());
        if (part.isEmpty()) continue;
        if (!best || part.size.height > tallest) best = view, tallest = part.size.height;
    }
    return best;
}

// The point must be in the holder's coordinates, the space in which the page views' frames lie.
ZELPDFPageView* ZELDocumentController::pageViewAtPoint(graphics::Point point) const {
    for (ZELPDFPageView* view : loadedPageViews())
        if (view->frame().contains(point)) return view;
    return nullptr;
}

// Null covers a page out of range, a page already loaded and a failed load. Callers can therefore
// ask for neighbours blindly, such as page -1 beside page 0, and call loadPage only on views that
// are new.
ZELPDFPageView* ZELDocumentController::createPageView(int n) {
    if (!document_ || n < 0 || n >= document_->pageCount() || pageViewForPageNumber(n)) return nullptr;
    auto page = document_->loadPage(n);
    if (!page) return nullptr;
    auto view = std::make_shared<ZELPDFPageView>(pageFramePageNo(n), page, this);
    view->setPageDelegate(this);
    view->setAllowFormFilling(true);
    if (pageTurningType_ == canvasgeometry::kContinuous) {
        // In continuous mode the canvas does the scrolling and zooming for the whole strip, so the
        // page's own are switched off. Tiles must then match the canvas zoom: screen scale 2 at
        // zoom 1.5 gives a factor of 3.
        view->setScrollEnabled(false);
        view->setLockZoom(true);
        view->imageView()->setTileScaleFactor(ui::Screen::mainScreen().scale() * canvas_->zoomScale());
    } else {
        view->setTopInset(pageTopInset_);
    }
    pageViewHolder_->addSubview(view);
    // Paging back should arrive at the end of the previous page, but that position can only be
    // taken once the page has loaded, so the wish is stored on the view.
    if (pageTurningType_ == canvasgeometry::kVerticalPaging && n == currentPage_ - 1)
        view->setWantScrollBottomWhenPageLoaded(true);
    return view.get();
}

// The canvas ends a page move's animation early, without a word, when a drag, a pinch or an
// offset set without animation cuts in: the move is over once the canvas no longer animates.
bool ZELDocumentController::endInterruptedPageMove() {
    // True is returned only by the call that clears the flag, so the callers catch up once per
    // broken-off move. A missing canvas counts as no longer animating.
    if (!scrollAnimating_ || (canvas_ && canvas_->isScrollAnimating())) return false;
    scrollAnimating_ = false;
    return true;
}

void ZELDocumentController::scrollViewDidScroll(ui::ScrollView&) {
    endInterruptedPageMove();
    for (ZELPDFPageView* view : loadedPageViews()) view->placeLoadingView();
    // Offsets set during a programmatic zoom or a rotation in a paging mode must not be read as a
    // page change, which would drop and create page views.
    if (isZoomingProgrammatically_ || keepPageViewState_) return;
    if (formInteractive_) formInteractive_->visibleAreaDidChange();
    if (isFirstScroll_) {
        // Noted once per scroll, before anything hides the menu, so that
        // scrollViewDidEndDecelerating can bring it back. A page change below clears the note,
        // because the selection is gone by then.
        isMenuShowed_ = ui::MenuController::sharedMenuController().isMenuVisible();
        isFirstScroll_ = false;
    }
    // While an animated page move runs, the pages passed on the way are not loaded;
    // onGotoPageFinished clears the flag and calls this method again for the page reached.
    if (height_ == 0 || scrollAnimating_ || !document_) return;
    const int page = canvasOffsetToPageNo();
    // The second test lets the work go on when the page number is unchanged but its view doesn't
    // exist yet, as for the first page shown.
    if (page == currentPage_ && pageViewForPageNumber(page)) return;
    // Must be set before the steps below: the indicator, the drop range and createPageView's test
    // for the previous page all read it.
    currentPage_ = page;
    document_->clearSelection();
    isMenuShowed_ = false;
    updateSliderAndPageIndicatorValue();

    std::vector<ZELPDFPageView*> drop;
    for (ZELPDFPageView* view : loadedPageViews()) {
        const int n = view->pageNumber();
        // The range kept is wider than the one created. At page 5, views 3 to 7 may stay, while
        // the calls below create 4 to 6, plus 7 in continuous mode, so a small step back finds its
        // page still loaded.
        if (n < currentPage_ - 2 || n > currentPage_ + 2) drop.push_back(view);
        if (pageTurningType_ == canvasgeometry::kVerticalPaging) {
            if (n == currentPage_ - 1) view->scrollsToBottom();
            if (n == currentPage_ + 1) {
                // This view may have been created as the previous page, with a scroll to the
                // bottom still pending; after a move back it is the next page and must open at its
                // top.
                view->setWantScrollBottomWhenPageLoaded(false);
                view->scrollsToTop();
            }
        }
    }
    for (ZELPDFPageView* view : drop) removePageView(view);
    // The current page is requested before its neighbours.
    if (ZELPDFPageView* view = createPageView(currentPage_)) view->loadPage(true);
    if (ZELPDFPageView* view = createPageView(currentPage_ - 1)) view->loadPage();
    if (ZELPDFPageView* view = createPageView(currentPage_ + 1)) view->loadPage();
    if (pageTurningType_ == canvasgeometry::kContinuous) {
        if (ZELPDFPageView* view = createPageView(currentPage_ + 2)) view->loadPage();
        updateActiveAnnotationEditorFrame();
    }
}

void ZELDocumentController::scrollViewWillBeginDragging(ui::ScrollView& scroll) {
    // The page views follow from where the move stopped.
    if (endInterruptedPageMove()) scrollViewDidScroll(scroll);
}

void ZELDocumentController::scrollViewDidEndDragging(ui::ScrollView& scroll, bool decelerate) {
    // Without deceleration the scroll is already at rest, so the settling work is done here.
    if (!decelerate) scrollViewDidEndDecelerating(scroll);
}

void ZELDocumentController::scrollViewDidEndScrollingAnimation(ui::ScrollView& scroll) {
    // The flag tells a page move started by gotoPage from other animated scrolls, which only need
    // to settle.
    if (scrollAnimating_) onGotoPageFinished();
    else scrollViewDidEndDecelerating(scroll);
}

// Work put off until the canvas rests: the menu is restored or hidden, tiles are loaded, and the
// next scroll is armed to note the menu afresh. In the paging modes only the current page gets
// tiles, and the others lose their zoom.
void ZELDocumentController::scrollViewDidEndDecelerating(ui::ScrollView&) {
    auto& menu = ui::MenuController::sharedMenuController();
    if (isMenuShowed_) {
        menu.setMenuVisible(true, true);
        isMenuShowed_ = false;
    } else {
        menu.setMenuVisible(false, false);
    }
    isFirstScroll_ = true;
    if (pageTurningType_ == canvasgeometry::kContinuous) {
        for (ZELPDFPageView* view : visiblePageViews()) view->loadTile();
        updateActiveAnnotationEditorFrame();
    } else {
        for (ZELPDFPageView* view : loadedPageViews()) {
            if (view->pageNumber() == currentPage_) view->loadTile();
            else view->resetZoomAnimated(true);
        }
    }
    if (formInteractive_) formInteractive_->visibleAreaDidChange();
}

bool ZELDocumentController::scrollViewShouldScrollToTop(ui::ScrollView&) { return !activeEditor_; }

ui::View* ZELDocumentController::viewForZoomingInScrollView(ui::ScrollView&) {
    // Null in the paging modes leaves the canvas nothing to zoom; there each page view zooms its
    // own image view.
    return pageTurningType_ == canvasgeometry::kContinuous ? pageViewHolder_.get() : nullptr;
}

void ZELDocumentController::scrollViewWillBeginZooming(ui::ScrollView& scroll, ui::View*) {
    if (endInterruptedPageMove()) scrollViewDidScroll(scroll);
    if (formInteractive_) formInteractive_->formWillBeginZooming();
    if (isZoomingProgrammatically_) return;
    // Remembers room in the content below the pages that doesn't scale with them. Content 1300
    // high over a holder 1000 high gives 300, which scrollViewDidEndZooming adds to the new
    // height: 2000 becomes 2300.
    contentSizeDelta_ = std::max(0.0f, canvas_->contentSize().height - pageViewHolder_->frame().size.height);
}

void ZELDocumentController::scrollViewDidZoom(ui::ScrollView&) {
    for (ZELPDFPageView* view : loadedPageViews()) view->placeLoadingView();
    if (isZoomingProgrammatically_) return;
    for (ZELPDFPageView* view : loadedPageViews()) view->updateTextThumbAtSelectionArea(true);
    if (pageTurningType_ == canvasgeometry::kContinuous) updateActiveAnnotationEditorFrame();
}

void ZELDocumentController::scrollViewDidEndZooming(ui::ScrollView&, ui::View*, float scale) {
    for (ZELPDFPageView* view : loadedPageViews()) {
        view->scrollViewDidEndZooming(*view, view->imageView().get(), scale);
        view->updateTextThumbAtSelectionArea(true);
        view->placeLoadingView();
    }
    if (pageTurningType_ == canvasgeometry::kContinuous) {
        updateActiveAnnotationEditorFrame();
        for (ZELPDFPageView* view : visiblePageViews()) view->loadTile();
    }
    graphics::Size size = canvas_->contentSize();
    size.height += contentSizeDelta_;
    canvas_->setContentSize(size);
    if (formInteractive_) {
        formInteractive_->formDidEndZooming();
        formInteractive_->visibleAreaDidChange();
    }
}

void ZELDocumentController::willRotateToInterfaceOrientation(ui::InterfaceOrientation o, double) {
    // As the property toolbar's pickers, the editor's own popovers close on a turn.
    if (activeEditor_ && o != ui::Application::sharedApplication().statusBarOrientation())
        activeEditor_->dismissPopovers();
}

void ZELDocumentController::willAnimateRotationToInterfaceOrientation(ui::InterfaceOrientation, double) {
    if (!ready_ || !canvas_) return;
    // The ratio of the point shown at the top of the room below the tab bar.
    const float top = canvas_->contentInset().top;
    const graphics::Size content = canvas_->contentSize();
    const graphics::Point offset = canvas_->contentOffset();
    // Taken before updateContentSize replaces the sizes. Content 10000 high, offset 2456 and top
    // 44 give 0.25; if the new content is 8000 high, the offset becomes 2000 - 44 = 1956. Empty
    // content gives 0 instead of a division by zero.
    offsetRatio_ = {content.width > 0 ? offset.x / content.width : 0,
                    content.height > 0 ? (offset.y + top) / content.height : 0};
    width_ = static_cast<int>(canvas_->bounds().size.width);
    height_ = static_cast<int>(canvas_->bounds().size.height);
    updateContentSize();
    const graphics::Size now = canvas_->contentSize();
    if (pageTurningType_ == canvasgeometry::kContinuous) {
        canvas_->setContentOffset(
            canvas_->validateContentOffset({offsetRatio_.x * now.width, offsetRatio_.y * now.height - top}));
    } else {
        // The page stays the same while the frames change.
        const bool keep = std::exchange(keepPageViewState_, true);
        canvas_->setContentOffset(contentOfSetPageNo(currentPage_));
        // The earlier value is put back, not false, so a caller that already held the state keeps
        // it.
        keepPageViewState_ = keep;
    }
    if (rightToolBar_) rightToolBar_->updateLayout();
    if (annotToolbar_) annotToolbar_->layoutToolbar();
    if (leftToolBar_) leftToolBar_->updateLayout();
    if (formInteractive_) formInteractive_->formWillBeginZooming();
}

void ZELDocumentController::didRotateFromInterfaceOrientation(ui::InterfaceOrientation o) {
    if (!ready_ || !canvas_) return;
    // Repeats the layout with the bounds the canvas has after the turn. The orientation passed on
    // has no effect, as that method ignores it.
    willAnimateRotationToInterfaceOrientation(o, 0);
    for (ZELPDFPageView* view : loadedPageViews()) {
        // In continuous mode several pages can show at once, so each loaded view is laid out as
        // current; otherwise only the page on show is.
        const bool current = pageTurningType_ == canvasgeometry::kContinuous || view->pageNumber() == currentPage_;
        view->updateLayoutToFrame(pageFramePageNo(view->pageNumber()), 0, current);
    }
    updateActiveAnnotationEditorFrame();
    if (zoomInManager_) zoomInManager_->updateLayout();
    if (formInteractive_) {
        formInteractive_->correctScrollViewContentSize();
        formInteractive_->formDidEndZooming();
        formInteractive_->scrollPageViewToSelectedWidget();
    }
}

void ZELDocumentController::gotoPage(int page, bool animated) {
    if (!document_ || !canvas_) return;
    const int c = canvasgeometry::clampPage(page, document_->pageCount());
    const graphics::Point target = contentOfSetPageNo(c);
    // Already on the page, but perhaps scrolled away from its top: only the offset has to move,
    // and nothing happens if it is in place.
    if (c == currentPage_) {
        const graphics::Point now = canvas_->contentOffset();
        if (now.x == target.x && now.y == target.y) return;
        scrollAnimating_ = true;
        if (animated) {
            canvas_->setContentOffset(target, true);
        } else {
            canvas_->setContentOffset(target, false);
            onGotoPageFinished();
        }
        return;
    }
    for (ZELPDFPageView* view : loadedPageViews()) view->resetZoomAnimated(false);
    if (animated) {
        // Marks the move so that scrollViewDidScroll leaves currentPage_ and the page views alone
        // while the canvas animates.
        scrollAnimating_ = true;
        canvas_->setContentOffset(target, true);
    } else {
        // Without animation the jump also ends a scroll still under way, which would undo it.
        scrollAnimating_ = false;
        canvas_->setContentOffset(target, false);
        // Does at once what onGotoPageFinished does after an animation. If the canvas has already
        // reported the new offset, this call stops at the same-page test.
        scrollViewDidScroll(*canvas_);
        scrollViewDidEndDecelerating(*canvas_);
    }
    // During an animated move currentPage_ can still be the old page here, so the delegate is
    // given the target c; the indicator catches up through updateSliderAndPageIndicatorValue on
    // arrival.
    if (delegate_) delegate_->setSelectedPage(*this, c);
    if (indicator_) indicator_->setText(indicatorText(currentPage_ + 1, document_->pageCount()));
}

void ZELDocumentController::onGotoPageFinished() {
    // Cleared before the calls below, and even without a canvas, since a raised flag can keep
    // scrollViewDidScroll from loading the page reached.
    scrollAnimating_ = false;
    if (!canvas_) return;
    scrollViewDidScroll(*canvas_);
    scrollViewDidEndDecelerating(*canvas_);
}

void ZELDocumentController::updateSliderAndPageIndicatorValue() {
    if (!document_) return;
    // Only the text counts from one; the delegate and the left toolbar get the zero-based page.
    if (indicator_) indicator_->setText(indicatorText(currentPage_ + 1, document_->pageCount()));
    if (delegate_) delegate_->setSelectedPage(*this, currentPage_);
    if (leftToolBar_) leftToolBar_->highlightSelectedPage(currentPage_);
}

// --- tile geometry asked by the page views ---

graphics::Rect ZELDocumentController::tileViewFrameForPageView(ZELPDFPageView& view) {
    if (pageTurningType_ == canvasgeometry::kContinuous && canvas_) {
        // The canvas does the scrolling here, so its visible bounds are brought into the page's
        // own coordinates and clipped to the page. In the paging modes the page view scrolls
        // itself, and its offset and size give the visible part directly.
        const graphics::Rect visible = canvas_->convertRectToView(canvas_->bounds(), &view);
        return visible.intersection(view.bounds()).integral();
    }
    const graphics::Rect visible(view.contentOffset(), view.bounds().size);
    return visible.intersection(view.imageView()->frame()).integral();
}

graphics::Rect ZELDocumentController::tileImageFrameForPageView(ZELPDFPageView& view) {
    graphics::Rect frame = tileViewFrameForPageView(view);
    if (pageTurningType_ == canvasgeometry::kContinuous && canvas_) {
        const float z = canvas_->zoomScale();
        // Page units become zoomed ones: (10, 20, 300, 400) at zoom 1.5 gives (15, 30, 450, 600).
        // Scaling can bring fractions back, hence the second rounding.
        return graphics::Rect(frame.origin.x * z, frame.origin.y * z, frame.size.width * z, frame.size.height * z)
            .integral();
    }
    const graphics::Rect image = view.imageView()->frame();
    // When the view starts before the image, as with offset 0 and an image origin of 50, the
    // clipped frame would begin at 50; it is set to 0 on that axis, and its size is kept.
    if (view.contentOffset().x < image.origin.x) frame.origin.x = 0;
    if (view.contentOffset().y < image.origin.y) frame.origin.y = 0;
    return frame.integral();
}

float ZELDocumentController::tileScaleForPageView(ZELPDFPageView& view) {
    // The zoom lives on the canvas in continuous mode, where the page views' own zoom is locked,
    // and on each page view otherwise.
    if (pageTurningType_ == canvasgeometry::kContinuous && canvas_) return canvas_->zoomScale();
    return view.zoomScale();
}
