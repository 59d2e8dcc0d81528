// The focus box moving along lines and pages: arrows, auto-advance, placing at a point.
#include <algorithm>

#include "PDFEngines/ZELPDFPage.h"
#include "PDFEngines/geometry/ZELGeometry.h"
#include "editing/ZELInkAnnotationEditor.h"
#include "pageview/ZELPDFPageView.h"
#include "tools/zoomin/ZELZoomInManager.h"

// Callers test focusView_ first, since it is dereferenced here without a check.
focusnav::Line ZELZoomInManager::line() const {
    return {focusView_->focusRect(), focusView_->bounds().size, isRTL_};
}

void ZELZoomInManager::setBox(graphics::Rect rect) {
    if (!focusView_) return;
    focusView_->setFocusRect(rect);
    focusedViewDidChangeFocusRect(*focusView_, rect);
}

// Carries out what focusnav decided. LineDown and LineUp come back here through doGoDown and
// doGoUp with a new step, so lineDown must not answer LineDown, nor lineUp LineUp, for an
// unchanged line, or the calls would not end.
void ZELZoomInManager::apply(const focusnav::Step& step) {
    using focusnav::Move;
    switch (step.move) {
    case Move::None: break;
    case Move::SetBox: setBox(step.box); break;
    case Move::SetBoxScroll:
        setBox(step.box);
        scrollPageToVisibleForcusRect();
        break;
    case Move::LineDown: doGoDown(); break;
    case Move::LineUp: doGoUp(); break;
    case Move::NextPage:
        // The page number is not checked here: gotoHandwritingOnPage returns without a change when
        // the controller has no view for it, so the box stays where it is.
        if (ZELPDFPageView* view = pageView()) gotoHandwritingOnPage(view->pageNumber() + 1, false);
        break;
    case Move::PreviousPage:
        if (ZELPDFPageView* view = pageView()) gotoHandwritingOnPage(view->pageNumber() - 1, true);
        break;
    }
}

void ZELZoomInManager::doGoLeft() {
    if (!focusView_) return;
    ZELPDFPageView* view = pageView();
    // The ink's distance from the box's left edge is passed on in view units: ink at page x 150,
    // focusPoint_.x 100 and zoom 1.5 give 75.
    const graphics::Point ink = zoomView_ ? zoomView_->leftMostDrawPointOnPage() : graphics::Point{0, 0};
    // Without ink the offset is negative, which asks for a full width.
    const float offset = ink == graphics::Point{0, 0} || !view ? -1 : (ink.x - focusPoint_.x) * view->realZoom();
    apply(focusnav::back(line(), offset));
}

void ZELZoomInManager::doGoRight() {
    if (!focusView_) return;
    ZELPDFPageView* view = pageView();
    const graphics::Point ink = zoomView_ ? zoomView_->rightMostDrawPointOnPage() : graphics::Point{0, 0};
    // Stops 5 page points short of the last ink: ink at 180, focusPoint_.x 100 and zoom 1.5 give
    // (180 - 100 - 5) * 1.5 = 112.5.
    const float step = ink == graphics::Point{0, 0} || !view ? -1 : (ink.x - focusPoint_.x - 5) * view->realZoom();
    apply(focusnav::forward(line(), step));
}

void ZELZoomInManager::doGoDown() {
    if (focusView_) apply(focusnav::lineDown(line()));
}

void ZELZoomInManager::doGoUp() {
    if (focusView_) apply(focusnav::lineUp(line()));
}

void ZELZoomInManager::zoomedViewNeedMoveFocusViewToPagePoint(ZELZoomedView&, graphics::Point pagePoint) {
    ZELPDFPageView* view = pageView();
    if (!focusView_ || !view || !view->page()) return;
    // The box lives at the fit zoom, so the written point is taken there too.
    graphics::Point p = view->page()->convertFromPagePoint(pagePoint, view->realZoom());
    if (view->imageView()) p = view->imageView()->convertPointToView(p, focusView_.get());
    apply(focusnav::autoAdvance(line(), p));
}

void ZELZoomInManager::gotoHandwritingOnPage(int page, bool focusAtBottom) {
    ZELPDFPageView* next = controller_->zoomInPageViewForPageNumber(page);
    if (!next || !next->page()) return;
    // Read before the hide below, which may take the focus view away; the size is needed to place
    // the box on the previous page.
    const graphics::Rect box = focusView_ ? focusView_->focusRect() : focusRectAtScale(scale_);
    // The old page view gets its zoom and content back, as when the pad closes.
    if (zoomView_ || focusView_) hideZoomViewAndFocusView();
    focusPoint_ = {0, 0};
    setPageView(next);
    if (auto* editor = controller_->zoomInActiveEditor())
        if (auto* host = controller_->zoomInEditorPageView(*next)) editor->changePageView(host);
    // Going forward opens the pad with focusPoint_ still at (0, 0); going back computes it first.
    if (!focusAtBottom) {
        doShowZoomInkView();
        return;
    }
    const auto p = next->page();
    const graphics::Rect r = p->convertToPageRect(box, next->realZoom());
    const graphics::Rect media = p->pageMediabox();
    // Previous page: the end of its last line, 10 page points in from the bottom corner.
    const float x = isRTL_ ? media.minX() + 10 : media.maxX() - r.size.width - 10;
    // Page y grows upwards and focusPoint_ is the box's top left corner. A 100 by 40 box on a 612
    // wide page with origin (0, 0) gets x = 612 - 100 - 10 = 502 and y = 0 + 40 + 10 = 50.
    focusPoint_ = {x, media.minY() + r.size.height + 10};
    doShowZoomInkView();
    validateZoomInArea();
}

void ZELZoomInManager::beginZoomInWritingAtPoint(graphics::Point pagePoint, ZELPDFPageView& view) {
    setPageView(&view);
    focusPoint_ = pagePoint;
    if (!focusView_) doShowZoomInkView();
    if (!focusView_ || !view.page()) return;
    graphics::Rect tile = tileRect();
    if (tile.isEmpty()) tile = boxToPage(focusRectAtScale(scale_));
    // The box starts at the touched point and is centred on it vertically: a 100 by 40 tile for
    // (200, 300) gets origin (200, 280), hence focusPoint_ (200, 320) if the constraint leaves it
    // alone.
    tile.origin = {pagePoint.x, pagePoint.y - tile.size.height / 2};
    tile = ZELRectConstrainedToRect(tile, view.page()->pageMediabox());
    focusPoint_ = {tile.minX(), tile.maxY()};
    const graphics::Rect box = focusRectAtScale(scale_);
    focusView_->setFocusRect(box);
    focusedViewDidChangeFocusRect(*focusView_, box);
    validateZoomInArea();
}

void ZELZoomInManager::onLongPressAtPoint(graphics::Point viewPoint) {
    ui::View& root = controller_->zoomInView();
    // The page that already carries the box is tried first, so a press there moves the box without
    // closing the pad.
    if (ZELPDFPageView* view = pageView()) {
        const graphics::Point local = root.convertPointToView(viewPoint, view);
        if (view->bounds().contains(local)) {
            beginZoomInWritingAtPoint(view->convertToPagePoint(local), *view);
            return;
        }
    }
    ZELPDFPageView* found = controller_->zoomInPageViewAtPoint(viewPoint);
    if (!found) return;
    if (pageView()) hideZoomViewAndFocusView();
    setPageView(found);
    if (auto* editor = controller_->zoomInActiveEditor())
        if (auto* host = controller_->zoomInEditorPageView(*found)) editor->changePageView(host);
    beginZoomInWritingAtPoint(found->convertToPagePoint(root.convertPointToView(viewPoint, found)), *found);
}

void ZELZoomInManager::scrollPageToVisibleForcusRect() {
    ZELPDFPageView* view = pageView();
    if (!focusView_ || !zoomToolbar_ || !view) return;
    // In continuous mode the canvas does the scrolling; otherwise the page view is itself the
    // scroll view.
    ui::ScrollView* scroller = continuous() ? static_cast<ui::ScrollView*>(controller_->zoomInCanvas()) : view;
    if (!scroller) return;
    const graphics::Rect box = focusView_->convertRectToView(focusView_->focusRect(), scroller);
    const graphics::Rect bar = zoomToolbar_->convertRectToView(zoomToolbar_->bounds(), scroller);
    graphics::Point offset = scroller->contentOffset();
    if (box.maxY() > bar.minY()) {
        offset.y += box.maxY() - bar.minY();
    } else {
        const graphics::Rect inView =
            focusView_->convertRectToView(focusView_->focusRect(), &controller_->zoomInView());
        // A box up to 20 points above the root view's top is left alone. At -50 the negative value
        // is added below, which scrolls back by 50.
        if (inView.minY() >= -20) return;
        offset.y += inView.minY();
    }
    scroller->setContentOffset(offset, true);
}
