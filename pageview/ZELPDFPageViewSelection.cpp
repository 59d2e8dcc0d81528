// Text selection, its handles and the loupe of the page view.

#include "pageview/ZELPDFPageView.h"

#include "pageview/selection/OUILoupeOverlay.h"
#include "pageview/selection/OUITextThumb.h"
#include "pageview/selection/ZELHitView.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/Window.h"

// Drives text selection on a page by long press and by two draggable handles. A long press selects
// words through page_, and a selection-change notification then builds or refreshes the highlight
// view and places the handles. Dragging a handle moves its end of the selection with the loupe
// following, and letting go brings up the action menu. The loupe can sit in a view above this one,
// as can the handles in continuous scrolling, so selectionViewsRemoval_ keeps weak references
// through which they are taken down and their delegate pointers cleared.
ZELPDFPageView::SelectionViewsRemoval::~SelectionViewsRemoval() {
    if (auto view = loupe.lock()) view->removeFromSuperview();
    for (const auto& weak : thumbs) {
        if (auto thumb = weak.lock()) {
            thumb->setDelegate(nullptr);
            thumb->removeFromSuperview();
        }
    }
    // The hit view lies inside imageView_, so it is only cut off from its delegate and not removed
    // by hand.
    if (auto view = hitView.lock()) view->setDelegate(nullptr);
}

void ZELPDFPageView::onLongPress(ui::GestureRecognizer& recognizer) {
    if (documentController_) documentController_->activeAnnotationEditorDoDone();
    const graphics::Point location = recognizer.locationInView(this);
    const graphics::Point pagePoint = convertToPagePoint(location);
    const ui::GestureRecognizerState state = recognizer.state();
    if (state == ui::GestureRecognizerState::Began) {
        addLoupe();
        // Sampled once at the start, because the press itself creates a selection. If it were read
        // on later moves, dragging from one word to another would extend the selection instead of
        // picking the new word alone.
        shouldExpandSelection_ = page_ && page_->hasSelection();
    }
    if (startThumb_) startThumb_->setHidden(true);
    if (endThumb_) endThumb_->setHidden(true);
    // Away from any glyph the selection stays as it was, so sliding through a margin does not lose
    // it.
    if (page_ && page_->isOverGlyphAtPoint(pagePoint)) {
        if (page_->hasSelection() && shouldExpandSelection_) page_->selectUpToWordAtPoint(pagePoint);
        else page_->selectWordAtPoint(pagePoint);
    }
    if (loupe_) loupe_->setTouchPoint(convertPointToView(location, loupe_->superview()));
    // Every state but Ended and Cancelled leaves here with the loupe up; the handles and menu wait
    // for the end of the press.
    if (state != ui::GestureRecognizerState::Ended && state != ui::GestureRecognizerState::Cancelled) {
        if (loupe_) loupe_->setMode(1);
        wantShowMenuWhenHide_ = false;
        return;
    }
    if (loupe_) loupe_->setMode(0);
    if (page_ && page_->hasSelection()) {
        tapRecogniser_->setEnabled(true);
        if (startThumb_) startThumb_->setHidden(false);
        if (endThumb_) endThumb_->setHidden(false);
        showActionMenuInSelectionArea();
    } else {
        // Kept in view coordinates; the signature, paste and ink actions convert it to a page
        // point when they run.
        signaturePoint_ = location;
        if (pageDelegate_) pageDelegate_->showRecentToolAtPosition(*this, {location.x, location.y, 3, 3});
    }
}

void ZELPDFPageView::textSelectionChange(const foundation::Notification&) {
    if (!pageIsLoaded_) return;
    if (page_ && page_->hasSelection()) {
        if (hitView_) hitView_->refresh();
        else showHitView();
        // Passing true moves the handles without unhiding them, so those hidden by onLongPress
        // stay hidden until the press ends.
        if (!startThumb_ || !endThumb_) createTextThumb();
        updateTextThumbAtSelectionArea(true);
        return;
    }
    // With no selection the hit view is discarded, while the handles are only hidden and get
    // reused.
    if (hitView_) {
        hitView_->removeFromSuperview();
        hitView_.reset();
    }
    if (startThumb_) startThumb_->setHidden(true);
    if (endThumb_) endThumb_->setHidden(true);
}

void ZELPDFPageView::showHitView() {
    if (hitView_) hitView_->removeFromSuperview();
    const graphics::Rect bounds = imageView_->bounds();
    hitView_ = std::make_shared<ZELHitView>(bounds);
    hitView_->setDelegate(this);
    hitView_->setFrame(bounds);
    // Follows the tiled view's size as it is re-framed.
    hitView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    hitView_->refresh();
    imageView_->addSubview(hitView_);
    // Must follow each replacement, or the destructor would miss the current view and leave it
    // pointing at a dead delegate.
    selectionViewsRemoval_.hitView = hitView_;
}

void ZELPDFPageView::createTextThumb() {
    ui::View::performWithoutAnimation([this] {
        // In continuous scrolling the canvas holds the handles, so that the page's edge does not
        // cut them.
        ui::View* host = this;
        // The search starts at the superview so that this view cannot match itself. If no scroll
        // view is found the handles get no superview, and placeThumb then leaves them alone.
        if (pageTurningType_ == 2) {
            host = superview();
            while (host && !dynamic_cast<ui::ScrollView*>(host)) host = host->superview();
        }
        auto make = [&](std::shared_ptr<OUITextThumb>& thumb, bool isEnd) {
            if (thumb) return;
            thumb = std::make_shared<OUITextThumb>();
            thumb->setIsEndThumb(isEnd);
            thumb->setDelegate(this);
            if (host) host->addSubview(thumb);
            selectionViewsRemoval_.thumbs[isEnd ? 1 : 0] = thumb;
        };
        make(startThumb_, false);
        make(endThumb_, true);
    });
}

void ZELPDFPageView::placeThumb(OUITextThumb& thumb, graphics::Rect pageRect) {
    ui::View* above = thumb.superview();
    if (!above || !page_) return;
    // The rectangle goes from page space to imageView_ at the real zoom, then to the handle's
    // superview, which may lie outside this view.
    const graphics::Rect mapped = above->convertRectFromView(pageTransform(realZoom()).apply(pageRect), imageView_.get());
    // Carets are 2 wide. For a rectangle from x 100 to 180, the start caret covers 98 to 100 and
    // the end caret 178 to 180.
    const float x = thumb.isEndThumb() ? mapped.maxX() - 2 : mapped.minX() - 2;
    thumb.setCaretRectangle(convertRectFromView({x, mapped.minY(), 2, mapped.height()}, above));
}

void ZELPDFPageView::updateTextThumbAtSelectionArea(bool keepVisibility) {
    if (!page_ || !page_->hasSelection()) {
        if (startThumb_) startThumb_->setHidden(true);
        if (endThumb_) endThumb_->setHidden(true);
        return;
    }
    if (startThumb_) placeThumb(*startThumb_, page_->selectionRectAtIndex(0));
    // A selection of one rectangle uses it for both handles, one at each edge.
    if (endThumb_) placeThumb(*endThumb_, page_->selectionRectAtIndex(page_->numberOfSelectionRect() - 1));
    if (keepVisibility) return;
    if (startThumb_) startThumb_->setHidden(false);
    if (endThumb_) endThumb_->setHidden(false);
}

void ZELPDFPageView::addLoupe() {
    if (!loupe_) {
        loupe_ = std::make_shared<OUILoupeOverlay>(graphics::Rect{});
        selectionViewsRemoval_.loupe = loupe_;
    }
    // The top view under the window, or the topmost ancestor without one.
    ui::View* top = this;
    ui::Window* window = this->window();
    while (top->superview() && top->superview() != window) top = top->superview();
    // The loupe moves over if the topmost view has changed since the last call, and is not added
    // again if it is already there.
    if (top != loupe_.get() && loupe_->superview() != top) top->addSubview(loupe_);
    loupe_->setTouchPoint({0, 0});
    loupe_->setMode(0);
}

graphics::Size ZELPDFPageView::originalSizeHitView(ZELHitView&) {
    return pageViewFrame().size;
}

int ZELPDFPageView::numberOfRectInHitView(ZELHitView&) { return page_ ? page_->numberOfSelectionRect() : 0; }

graphics::Rect ZELPDFPageView::hitView(ZELHitView&, int rectAtIndex) {
    // Uses the same transform as placeThumb, which keeps the highlight and the handles aligned.
    return page_ ? pageTransform(realZoom()).apply(page_->selectionRectAtIndex(rectAtIndex)) : graphics::Rect{};
}

std::optional<graphics::Color> ZELPDFPageView::selectionColor() { return graphics::Color::rgb(0, 0, 1); }

void ZELPDFPageView::thumbBegan(OUITextThumb&) {
    // Keeps a menu that hides because of the drag from being scheduled to come back.
    wantShowMenuWhenHide_ = false;
    addLoupe();
}

void ZELPDFPageView::thumbMoved(OUITextThumb& thumb, graphics::Point targetPosition) {
    thumbMoving_ = true;
    const graphics::Point pagePoint = convertToPagePoint(targetPosition);
    ui::View* loupeSuperview = loupe_ ? loupe_->superview() : nullptr;
    // The handle and the loupe can have different superviews, so the frame is converted before it
    // serves as a touch point.
    const graphics::Rect frame =
        loupeSuperview ? loupeSuperview->convertRectFromView(thumb.frame(), thumb.superview()) : thumb.frame();
    float offset = 0;
    if (&thumb == startThumb_.get()) {
        if (page_) page_->selectStartAtPoint(pagePoint);
        // The two handles shift the loupe in opposite directions: with midY at 200, the start
        // gives 205 and the end 195.
        offset = 5;
    } else if (&thumb == endThumb_.get()) {
        if (page_) page_->selectUpToPoint(pagePoint);
        offset = -5;
    } else {
        if (loupe_) loupe_->setMode(2);
        return;
    }
    if (!loupe_) return;
    loupe_->setTouchPoint({frame.midX(), frame.midY() + offset});
    loupe_->setMode(2);
}

void ZELPDFPageView::thumbEnded(OUITextThumb&, bool) {
    if (loupe_) loupe_->setMode(0);
    thumbMoving_ = false;
    showActionMenuInSelectionArea();
}
