// The reader's side: the left tool bar and its panels' requests, the page history and the page
// count.
#include <algorithm>

#include "PDFEngines/ZELPDFDocument.h"
#include "PDFEngines/ZELPDFPage.h"
#include "PDFEngines/annotation/ZELPDFAnnotation.h"
#include "editing/values/ZELPDFRectValues.h"
#include "forms/ZELForm.h"
#include "pageview/ZELPDFPageView.h"
#include "platform/foundation/Array.h"
#include "platform/foundation/NotificationCenter.h"
#include "store/library/ZELManagedDocument.h"
#include "tools/annotlist/ZELAnnotationController.h"
#include "viewer/document/ZELDocumentController.h"

#include "forms/ui/ZELFormInteractive.h"
#include "platform/ui/NavigationController.h"
#include "viewer/outline/ZELTextItem.h"
#include "viewer/panels/ZELBookmarkController.h"

namespace {

// Scrolls `scroll` the least so that `rect` (in its content) is visible below its top inset.
void scrollRectIntoView(ui::ScrollView& scroll, graphics::Rect rect, bool animated) {
    // The top inset hides part of the scroll view, so the usable height is smaller by that much.
    // With bounds 660 high and an inset of 60, 600 points remain.
    const float top = scroll.contentInset().top;
    const graphics::Size size{scroll.bounds().size.width, scroll.bounds().size.height - top};
    graphics::Point offset = scroll.contentOffset();
    const graphics::Point start = offset;
    // For the comparison the offset is moved down by the inset, so that it names the first
    // uncovered line of content, and it is moved back afterwards. With an inset of 60, an offset
    // of -60 and a usable height of 600, a rectangle from 700 to 750 gives 750 - 600 = 150, which
    // is stored as 90.
    offset.y += top;
    // The smaller of the two values matters for a rectangle taller than the window: its top edge
    // wins and its end stays out of view. One that starts at 100 and is 800 high, in a 600-point
    // window, gives min(100, 300) = 100.
    if (rect.origin.y < offset.y) offset.y = rect.origin.y;
    else if (rect.maxY() > offset.y + size.height) offset.y = std::min(rect.origin.y, rect.maxY() - size.height);
    offset.y -= top;
    if (rect.origin.x < offset.x) offset.x = rect.origin.x;
    else if (rect.maxX() > offset.x + size.width) offset.x = std::min(rect.origin.x, rect.maxX() - size.width);
    // Clamping keeps a rectangle near the edge of the content from scrolling past the permitted
    // range.
    const graphics::Point min = scroll.minimumContentOffset(), max = scroll.maximumContentOffset();
    offset.x = std::clamp(offset.x, min.x, max.x);
    offset.y = std::clamp(offset.y, min.y, max.y);
    // An offset that has not changed is not set again, so no needless animation starts.
    if (offset.x != start.x || offset.y != start.y) scroll.setContentOffset(offset, animated);
}

}  // namespace

void ZELDocumentController::setupLeftToolBar(float topPadding) {
    // A second call while the bar exists changes nothing; closeLeftToolBar has to run before a bar
    // can be made for another document.
    if (leftToolBar_ || !document_) return;
    leftToolBar_ = std::make_shared<ZELLeftToolBarController>(document_);
    // The delegate, padding and panel maker are in place before the bar is shown, so it is fully
    // set up when it appears.
    leftToolBar_->setDelegate(this);
    leftToolBar_->setTopPading(topPadding);
    leftToolBar_->setPanelMaker(ZELLeftPanelAnnotations, ZELAnnotationController::panelMaker());
    leftToolBar_->showToolBarInView(*view());
    // The bar is put into the view and then hidden, so it starts out of sight but ready.
    leftToolBar_->hideToolBar(true);
    // The observation is bound to this one document object. It must be cleared and made again when
    // document_ is replaced.
    panelObservations_.push_back(foundation::NotificationCenter::defaultCenter().addObserverForName(
        ZELPDFDocument::kPageCountChangeNotification, document_.get(),
        [this](const foundation::Notification&) { pageCountChanged(); }));
}

void ZELDocumentController::closeLeftToolBar() {
    // The observations go before the null test, so they are dropped even when there is no bar.
    panelObservations_.clear();
    if (!leftToolBar_) return;
    leftToolBar_->closeAndCleanUp();
    // Asking a controller for its view would load it, so a view that was never loaded is left
    // alone.
    if (leftToolBar_->isViewLoaded()) leftToolBar_->view()->removeFromSuperview();
    leftToolBar_.reset();
}

// --- page history ---

void ZELDocumentController::updatePageHistoryButtons() {
    if (pageUndoButton_) pageUndoButton_->setEnabled(pageHistory_.canUndo());
    if (pageRedoButton_) pageRedoButton_->setEnabled(pageHistory_.canRedo());
}

void ZELDocumentController::undoPage() {
    if (!document_) return;
    // The history stores page IDs, not numbers. This lookup turns an ID into the page's present
    // position, so an entry still leads to the right page after pages have moved.
    const auto positionOf = [this](const std::string& pageID) { return document_->pageNoForPageID(pageID); };
    // An empty result means there is nowhere to go. The jump calls gotoPage directly instead of
    // pageViewAskToGotoPage, so stepping back does not push a new history entry.
    if (auto page = pageHistory_.undo(document_->pageIDForPageNo(currentPage_), positionOf)) gotoPage(*page, false);
    updatePageHistoryButtons();
}

void ZELDocumentController::redoPage() {
    if (!document_) return;
    const auto positionOf = [this](const std::string& pageID) { return document_->pageNoForPageID(pageID); };
    // Redo mirrors undoPage: it hands over the current page's ID and looks up positions at the
    // time of the call.
    if (auto page = pageHistory_.redo(document_->pageIDForPageNo(currentPage_), positionOf)) gotoPage(*page, false);
    updatePageHistoryButtons();
}

void ZELDocumentController::bookmarkControllerRegisterForUndoPage() {
    if (!document_) return;
    // What is stored is the page being left, so this has to be called before the page changes.
    pageHistory_.push(document_->pageIDForPageNo(currentPage_));
    updatePageHistoryButtons();
}

void ZELDocumentController::pageViewAskToGotoPage(int page) {
    // The push comes first; after gotoPage, currentPage_ could already be the target.
    bookmarkControllerRegisterForUndoPage();
    gotoPage(page, true);
}

// --- the left tool bar's requests ---

void ZELDocumentController::thumbnailScrollViewDidSelectPage(unsigned page) { gotoPage(static_cast<int>(page), false); }

void ZELDocumentController::searchViewDidSelectSearchResult(const std::shared_ptr<ZELTextItem>& hit) {
    if (!hit) return;
    // The page is changed first, so that the current page view is the one that holds the hit.
    gotoPage(static_cast<int>(hit->page()), false);
    ZELPDFPageView* pageView = currentPageView();
    if (!pageView) return;
    pageView->displayOverlay({hit});
    // The negative inset adds 5 points on each side: a 100 by 20 box becomes 110 by 30, which
    // keeps the hit off the edge of the screen.
    graphics::Rect r = pageView->convertPageRectToScreenRect(hit->highlightBoundingBox()).inset(-5, -5);
    // In continuous mode the canvas does the scrolling, so the box is converted into its
    // coordinates. Otherwise the page view scrolls itself.
    if (pageTurningType_ == canvasgeometry::kContinuous && canvas_) {
        scrollRectIntoView(*canvas_, pageView->convertRectToView(r, canvas_.get()), true);
    } else {
        scrollRectIntoView(*pageView, r, true);
    }
}

void ZELDocumentController::leftToolBarViewDidSelectAnnotation(const std::shared_ptr<ZELPDFAnnotation>& annotation) {
    if (!annotation || !document_) return;
    ZELPDFPageView* pageView = currentPageView();
    // If the right page is already current there is no jump. After a jump the view is looked up
    // again, because the old pointer belongs to another page.
    if (!pageView || pageView->pageNumber() != annotation->pageNo()) {
        gotoPage(annotation->pageNo(), false);
        pageView = pageViewForPageNumber(annotation->pageNo());
        if (!pageView) return;
    }
    const graphics::Rect r = pageView->convertPageRectToScreenRect(
        ZELRectFromPDFArray(foundation::cast<foundation::Array>(annotation->objectForKey("Rect"))));
    // The panel's object need not be the instance the page holds, so the match is by object ID,
    // and the tap is given the page's own instance. The search ends at the first match.
    auto tapMatching = [&] {
        if (!pageView->page()) return;
        for (const auto& candidate : pageView->page()->annotations()) {
            if (candidate && candidate->objectID() == annotation->objectID()) {
                pageViewDidTapOnAnnotation(*pageView, candidate);
                return;
            }
        }
    };
    if (pageTurningType_ != canvasgeometry::kContinuous) {
        // This scroll is not animated, so the page is already in place when the tap is handled.
        scrollRectIntoView(*pageView, r.inset(-10, -10), false);
        tapMatching();
        return;
    }
    const graphics::Rect inCanvas = pageView->convertRectToView(r, canvas_.get()).inset(-10, -10);
    const graphics::Rect pageFrame = pageView->superview()->convertRectToView(pageView->frame(), canvas_.get());
    // A rectangle that lies wholly outside its page's frame is neither scrolled to nor tapped.
    if (!inCanvas.intersects(pageFrame)) return;
    // The flag is up for both the scroll and the tap. The scroll handler is then called by hand,
    // so that it runs once with the flag down.
    isZoomingProgrammatically_ = true;
    scrollRectIntoView(*canvas_, inCanvas, true);
    tapMatching();
    isZoomingProgrammatically_ = false;
    scrollViewDidScroll(*canvas_);
}

void ZELDocumentController::reloadPageAtIndex(int page) {
    for (ZELPDFPageView* view : loadedPageViews()) removePageView(view);
    // With -1 no page counts as current, so gotoPage cannot take the requested page as already
    // shown after its view was removed.
    currentPage_ = -1;
    gotoPage(page, false);
}

void ZELDocumentController::beginEditingPages(ZELLeftToolBarController&) {
    // Pending edits are written out before the document is marked as changed, so the mark covers
    // them too.
    if (ZELPDFPageView* current = currentPageView()) current->flushEditingData();
    if (managedDocument_) managedDocument_->updateChangeCount(data::ManagedDocument::ChangeKind::Done);
}

void ZELDocumentController::presentModalViewController(std::shared_ptr<ui::ViewController> controller, bool animated) {
    if (!controller) return;
    // A true result means the delegate has presented the screen itself; presenting it here as well
    // would show it twice.
    if (delegate_ && delegate_->documentControllerPresentModal(controller, animated)) return;
    presentViewController(controller, animated);
}

void ZELDocumentController::presentModalControllerView(std::shared_ptr<ui::ViewController> controller) {
    presentModalViewController(std::move(controller), true);
}

void ZELDocumentController::leftToolBarControllerShowDialogWithControllerView(std::shared_ptr<ui::ViewController> controller) {
    // The style has to be set before the move below empties the pointer. A null controller fails
    // the cast and is then stopped in presentModalViewController.
    if (isPadIdiom() && dynamic_cast<ui::NavigationController*>(controller.get()))
        controller->setModalPresentationStyle(ui::ModalPresentationStyle::FormSheet);
    presentModalViewController(std::move(controller), true);
}

void ZELDocumentController::leftBarVisibleStateChanged(bool) {
    if (delegate_) delegate_->updateShadow();
}

void ZELDocumentController::pageCountChanged() {
    // The views were built for the old page numbering, so they all go before the frames and the
    // content size are worked out again.
    for (ZELPDFPageView* view : loadedPageViews()) removePageView(view);
    if (pageTurningType_ == canvasgeometry::kContinuous) calculatePageFrame();
    updateContentSize();
    // Records of a deleted page no longer count.
    updateRedoUndoButtonState();
}

// --- bookmarks ---

void ZELDocumentController::addBookmark() {
    if (!document_) return;
    std::string title;
    // Selected text becomes the suggested title; without a selection the editor opens with an
    // empty one.
    if (ZELPDFPageView* current = currentPageView(); current && current->page() && current->page()->hasSelection())
        title = current->page()->extractSelectionText();
    auto editor = std::make_shared<ZELBookmarkEditorController>(document_, document_->loadBookmark(), getCurrentPage(), title,
                                                                ZELBookmarkEditModeCreateBookmark);
    editor->setDelegate(this);
    auto navigation = std::make_shared<ui::NavigationController>(editor);
    if (isPadIdiom()) navigation->setModalPresentationStyle(ui::ModalPresentationStyle::FormSheet);
    presentModalViewController(std::move(navigation), true);
}

void ZELDocumentController::bookmarkEditorControllerDidDone(const std::shared_ptr<ZELOutline>&, const ZELOutlineItem::Items&,
                                                            int) {
    // The arguments are not used and the notification carries no bookmark, so an observer has to
    // read the bookmarks again.
    foundation::NotificationCenter::defaultCenter().postNotificationName(ZELBookmarkController::kAddBookmarkNotification);
}

// --- the form ---

bool ZELDocumentController::hasAcroForm() const { return document_ && document_->getAcroForm() != nullptr; }

void ZELDocumentController::resetAllFormFields() {
    // A missing document, a missing form or a form of another class all give null here, and
    // nothing is reset.
    auto form = document_ ? std::dynamic_pointer_cast<ZELForm>(document_->getAcroForm()) : nullptr;
    if (!form) return;
    // A value still being typed is written out first, so that it cannot land on top of the reset
    // fields later.
    if (ZELPDFPageView* current = currentPageView()) current->flushEditingData();
    ensureFormInteractive().doResetAllField();
    // The form is updated after the fields are reset and before the widgets are redrawn, so the
    // visible pages draw the new values.
    document_->updateAcroForm();
    for (ZELPDFPageView* view : visiblePageViews()) view->redrawWidgetAnnots();
}
