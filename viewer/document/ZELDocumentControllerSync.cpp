// Changes merged from another device: the count, the notice with its Reload button, the reload.
#include <cstdio>

#include "PDFEngines/ZELOperationQueue.h"
#include "PDFEngines/ZELPDFDocument.h"
#include "app/settings/UserDefaultsKeys.h"
#include "editing/ZELAnnotationEditor.h"
#include "pageview/ZELPDFPageView.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/Font.h"
#include "platform/ui/Application.h"
#include "store/library/ZELManagedDocument.h"
#include "store/thumbnails/ZELPageThumbnailManager.h"
#include "viewer/document/ZELDocumentController.h"

// Tells the reader about changes merged into the managed document and reloads it on request. An
// import notification is passed to the main queue, and documentDidImportData copies the document's
// running count into changeCount_. A one-second timer compares that count with
// lastHideChangeCount_ and shows or hides the notice, whose button calls reloadDocumentAndUI. The
// reload clears the counts, takes down what was built on the old model, opens the new one and puts
// back page, zoom and position.
void ZELDocumentController::observeImportedData() {
    if (!managedDocument_) return;
    // shared_from_this needs a controller already owned by a shared_ptr, so this cannot be called
    // from the constructor. The weak pointer has the base type, hence the raw pointer beside it,
    // which is used once the weak one locks.
    std::weak_ptr<ui::ViewController> weak = shared_from_this();
    auto* self = this;
    // Posted from the document's notice queue.
    importObservation_ = foundation::NotificationCenter::defaultCenter().addObserverForName(
        ZELManagedDocument::kImportedDataNotification, managedDocument_.get(), [weak, self](const foundation::Notification&) {
            // The notice views and changeCount_ belong to the main thread, so the work is moved
            // there first.
            foundation::DispatchQueue::mainQueue()->async([weak, self] {
                if (weak.lock()) self->documentDidImportData();
            });
        });
    backgroundObservation_ = foundation::NotificationCenter::defaultCenter().addObserverForName(
        ui::ApplicationDidEnterBackgroundNotification, nullptr,
        [this](const foundation::Notification&) { applicationDidEnterBackground(); });
}

void ZELDocumentController::applicationDidEnterBackground() {
    if (managedDocument_) managedDocument_->updateChangeCount(data::ManagedDocument::ChangeKind::Done);
}

void ZELDocumentController::startUpdateChangeTimer() {
    // A repeating timer goes on firing until it is invalidated, so without this a second call
    // would leave two running.
    if (updateChangeTimer_) updateChangeTimer_->invalidate();
    std::weak_ptr<ui::ViewController> weak = shared_from_this();
    auto* self = this;
    // The timer polls, so an import has just to store a number; the notice follows within about a
    // second.
    updateChangeTimer_ = foundation::Timer::scheduledTimerWithTimeInterval(1.0, true, [weak, self](foundation::Timer&) {
        if (weak.lock()) self->updateChangeCountNotice();
    });
}

void ZELDocumentController::documentDidImportData() {
    ZELOperationQueue::shareQueue().cancelAllOperations();
    std::weak_ptr<ui::ViewController> weak = shared_from_this();
    std::weak_ptr<ZELManagedDocument> document = managedDocument_;
    auto* self = this;
    // The count is fetched after a trip through the operation queue and back to the main queue,
    // not at once.
    ZELOperationQueue::queueHighPriorityBlock([weak, document, self] {
        foundation::DispatchQueue::mainQueue()->async([weak, document, self] {
            // The controller may have gone or taken another document while the blocks waited. The
            // comparison drops a count that belongs to the earlier one.
            auto managed = document.lock();
            // The document's count already sums every merge since the last reload.
            if (weak.lock() && managed && managed == self->managedDocument_)
                self->changeCount_ = managed->numberOfChangesFromLastSync();
        });
    });
}

std::string ZELDocumentController::syncNoticeText(int count) {
    // One-digit counts get a leading zero: 3 becomes "03" and 12 stays "12". Sixteen bytes hold
    // the longest int with its sign and terminator.
    char number[16];
    std::snprintf(number, sizeof number, "%s%d", count < 10 ? "0" : "", count);
    // Counts below 2 take the singular word, so 1 reads "(01 change)" and 2 reads "(02 changes)".
    return foundation::localizedString("Your document has just got synced") + " (" + number + " " +
           foundation::localizedString(count < 2 ? "change" : "changes") + "). " +
           foundation::localizedString("Tap Reload button to reload.");
}

void ZELDocumentController::updateChangeCountNotice() {
    // A count equal to lastHideChangeCount_ keeps the notice away until another merge alters it:
    // with 3 stored there, a count of 3 hides the notice and 4 shows it.
    if (changeCount_ == 0 || changeCount_ == lastHideChangeCount_) {
        if (noticeView_ && noticeView_->superview()) noticeView_->hide(false);
        return;
    }
    showNotice();
}

void ZELDocumentController::showNotice() {
    if (!isViewLoaded()) return;
    const graphics::Rect bounds = view()->bounds();
    // The notice is a strip along the bottom: in a view 800 points high it starts at 756.
    const graphics::Rect frame(0, bounds.size.height - 44, bounds.size.width, 44);
    // The notice and its button are built once and then reused; later calls refresh the text and
    // the frame.
    if (!noticeView_) {
        noticeView_ = std::make_shared<ZELDropdownNotice>(frame, foundation::localizedString("Notice"), "");
        noticeView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
        noticeView_->setDelegate(this);
        reloadButton_ = ui::Button::buttonWithType(ui::ButtonType::RoundedRect);
        // Laid out by the notice: at its right end, inside its 44 points.
        reloadButton_->setFrame(graphics::Rect(bounds.size.width - 85, 4, 80, 35));
        reloadButton_->setTitle(foundation::localizedString("Reload"), ui::ControlStateNormal);
        reloadButton_->setTitleColor(graphics::Color::white(), ui::ControlStateNormal);
        reloadButton_->titleLabel().setFont(graphics::Font::boldSystemFont(13));
        reloadButton_->setBackgroundColor(graphics::Color::rgb(25 / 255.0f, 123 / 255.0f, 206 / 255.0f));
        reloadButton_->layer().setShadowColor(graphics::Color::black());
        reloadButton_->layer().setShadowOpacity(0.8f);
        reloadButton_->layer().setShadowOffset({0, 0});
        reloadButton_->layer().setShadowRadius(1);
        reloadButton_->addHandler([this](ui::Control&) { reloadDocumentAndUI(); }, ui::ControlEventTouchUpInside);
        noticeView_->setAccessoryView(reloadButton_);
    }
    noticeView_->setDetail(syncNoticeText(changeCount_));
    // The timer comes here every second, so a notice already on screen is not shown again, which
    // would repeat its animation. Its frame is still set, to follow a changed view size.
    if (!noticeView_->superview()) noticeView_->showInView(*view(), frame, true);
    noticeView_->setFrame(frame);
    noticeView_->layoutIfNeeded();
}

void ZELDocumentController::reloadDocumentAndUI() {
    if (!managedDocument_ || !isViewLoaded()) return;
    // Both counts and the document's own sum are cleared together. If one were left, the next
    // timer tick could bring the notice back for changes already loaded.
    changeCount_ = 0;
    lastHideChangeCount_ = 0;
    managedDocument_->resetNumberOfChangesFromLastSync();
    if (noticeView_) noticeView_->hide(true);
    dismissPopover(false);
    removeZoomInManager();

    // The recorder saves what it holds before the model goes.
    if (recorderController_ || foundation::UserDefaults::standardUserDefaults().boolForKey(settings::kRecording_Sound))
        saveSoundAnnotationIfNeed();
    // The open edit is finished while its annotation and page still exist.
    if (activeEditor_) activeEditor_->doDone();
    activeEditor_.reset();
    // Undo records point to annotations and pages of the old model, so they cannot outlive it.
    if (undoManager_) undoManager_->removeAllActions();

    // Where the reader stood: the canvas and the current page's own zoom.
    const float canvasZoom = canvas_->zoomScale();
    const graphics::Point canvasOffset = canvas_->contentOffset();
    float pageZoom = 1;
    graphics::Point pageOffset;
    // The page's zoom and offset live in its view, so they are read before the views are removed.
    // Without a current view, zoom 1 and a zero offset are used.
    if (ZELPDFPageView* current = currentPageView()) {
        pageZoom = current->zoomScale();
        pageOffset = current->contentOffset();
    }
    for (ZELPDFPageView* page : loadedPageViews()) removePageView(page);
    if (presentedViewController()) dismissViewControllerAnimated(false);
    // Both bars and every panel are made again on the new model.
    if (rightToolBar_) {
        // The delegate is cleared first, so the bar cannot call back while it is being taken down.
        rightToolBar_->setDelegate(nullptr);
        rightToolBar_->removeFromSuperview();
        rightToolBar_.reset();
    }
    // This also ends the page count observation, which is bound to the old document.
    closeLeftToolBar();
    // Form filling ends before the objects it works with are released.
    endFormFilling();
    formInteractive_.reset();
    formHost_.reset();
    if (thumbnailManager_) {
        thumbnailManager_->stop();
        // The document was given a plain pointer to the manager, so it is cleared before the
        // manager is released.
        if (document_) document_->setPageThumbManager(nullptr);
        thumbnailManager_.reset();
    }
    document_.reset();

    document_ = managedDocument_->reloadPDFFile();
    // When the reload fails, document_ stays null and none of the views or bars is rebuilt.
    if (!document_) {
        openFailed();
        return;
    }
    thumbnailManager_ = ZELPageThumbnailManager::make(document_);
    document_->setPageThumbManager(thumbnailManager_.get());
    // The kept password is tried before the views are set up, so the user need not type it again.
    if (!validPassword_.empty()) document_->tryUnlockWithPassword(validPassword_);
    // The page number is copied because the setup below may change currentPage_.
    const int page = currentPage_;
    if (delegate_) delegate_->setSelectedPage(*this, page);
    setupViewWhenDocumentReady();
    if (pageTurningType_ == canvasgeometry::kContinuous) {
        // Zoom comes before offset, since the range of valid offsets depends on the zoomed size.
        // The offset is then fitted to the new content, which may be shorter than before.
        canvas_->setZoomScale(canvasZoom);
        canvas_->setContentOffset(canvas_->validateContentOffset(canvasOffset), false);
        // The handler is called by hand so that the work done after a finished zoom also follows
        // this one.
        scrollViewDidEndZooming(*canvas_, pageViewHolder_.get(), canvasZoom);
    }
    // The page's own zoom and offset are put back in the same order. If the page has no view, its
    // defaults stand.
    if (ZELPDFPageView* current = pageViewForPageNumber(page)) {
        current->setZoomScale(pageZoom);
        current->setContentOffset(pageOffset, false);
        current->scrollViewDidEndZooming(*current, current->imageView().get(), pageZoom);
    }
}
