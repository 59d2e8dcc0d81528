// Opening and closing a document, and its canvas.
#include "viewer/document/ZELDocumentController.h"

#include "forms/ui/ZELFormInteractive.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "PDFEngines/ZELOperationQueue.h"
#include "PDFEngines/ZELPDFDocument.h"
#include "app/settings/UserDefaultsKeys.h"
#include "app/util/Util.h"
#include "components/glyphs/ZELNamedImage.h"
#include "editing/ZELAnnotationEditor.h"
#include "pageview/ZELPDFPageView.h"
#include "pageview/drawers/ZELBundleImage.h"
#include "pageview/soundui/ZELSoundPlayerController.h"
#include "platform/data/PackageHold.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/Font.h"
#include "platform/ui/MenuController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/SearchBar.h"
#include "store/library/ZELFileManager.h"
#include "store/library/ZELManagedDocument.h"
#include "store/thumbnails/ZELPageThumbnailManager.h"
#include "viewer/panels/ZELSearchViewController.h"

namespace {

// Taken from the steady clock, so a change of the system time does not disturb it. The opening
// uses the value as its mark, with zero meaning that no open is running.
double monotonicSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Overwrites the text's bytes before it is let go.
void wipe(std::string& text) {
    // Writing through a volatile pointer keeps the compiler from dropping the zeroes as useless,
    // which it could do since the text is cleared right after.
    volatile char* p = text.data();
    for (size_t i = 0; i < text.size(); ++i) p[i] = 0;
    text.clear();
    text.shrink_to_fit();
}

}  // namespace

ZELDocumentController::ZELDocumentController(std::string documentPath, int selectedPage)
    : documentPath_(std::move(documentPath)), currentPage_(selectedPage) {
    // The page layout is read from the settings once, here.
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    pageTurningType_ =
        canvasgeometry::typeFromSetting(static_cast<int>(defaults.integerForKey(settings::kZELSettingPageTurning)));
    pageViewType_ = static_cast<int>(defaults.integerForKey(settings::kZELSettingPageView));
    // Continuous scrolling overrides the stored page view type with 0.
    if (pageTurningType_ == canvasgeometry::kContinuous) pageViewType_ = 0;
    const graphics::Size gaps = canvasgeometry::gapsForType(pageTurningType_);
    horizontalGap_ = static_cast<int>(gaps.width);
    verticalGap_ = static_cast<int>(gaps.height);
}


// Gathers the current geometry into one value for the page calculations. Before the canvas exists
// the zoom counts as 1.
canvasgeometry::Layout ZELDocumentController::layout() const {
    canvasgeometry::Layout l;
    l.type = pageTurningType_;
    l.width = width_;
    l.height = height_;
    l.horizontalGap = horizontalGap_;
    l.verticalGap = verticalGap_;
    l.table = pageFrame_;
    l.zoom = canvas_ ? canvas_->zoomScale() : 1;
    return l;
}

// --- building the view ---

void ZELDocumentController::loadView() {
    bEnableTips_ = !foundation::UserDefaults::standardUserDefaults().boolForKey(settings::kZELDisablePopupTips);
    auto root = std::make_shared<ui::View>(graphics::Rect());
    root->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    root->setAutoresizesSubviews(true);
    root->setBackgroundColor(graphics::Color::gray(220 / 255.0f));
    setView(root);

    // The canvas stays larger than the view by the gaps, so that a page and its gap fill it.
    canvas_ = std::make_shared<ZELScrollView>(
        graphics::Rect(0, 0, static_cast<float>(horizontalGap_), static_cast<float>(verticalGap_)));
    // The root starts empty and the canvas at just the gaps, and both grow by the same amount.
    // With a gap of 20 and a view 768 wide, the canvas becomes 788 wide.
    canvas_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    canvas_->setBouncesZoom(false);
    canvas_->setDirectionalLockEnabled(true);
    canvas_->setShowsHorizontalScrollIndicator(false);
    canvas_->setShowsVerticalScrollIndicator(false);
    // Continuous mode zooms and scrolls the canvas itself, between 1 and 20 times. The other modes
    // snap the canvas from page to page.
    if (pageTurningType_ == canvasgeometry::kContinuous) {
        canvas_->setMinimumZoomScale(1);
        canvas_->setMaximumZoomScale(20);
        canvas_->setPagingEnabled(false);
        canvas_->setAlwaysBounceVertical(true);
    } else {
        canvas_->setPagingEnabled(true);
    }
    canvas_->setDelegate(this);
    pageViewHolder_ = std::make_shared<ui::View>(graphics::Rect());
    canvas_->addSubview(pageViewHolder_);
    root->addSubview(canvas_);

    // The page indicator box.
    indicator_ = std::make_shared<ui::Label>();
    indicator_->setFont(graphics::Font("Helvetica-Bold", 15));
    indicator_->setTextAlignment(graphics::TextAlignment::Center);
    indicator_->setTextColor(graphics::Color::white());
    indicator_->setBackgroundColor(graphics::Color::clear());
    indicator_->setShadowColor(graphics::Color::black());
    indicator_->setShadowOffset({0, 1});
    indicator_->setAdjustsFontSizeToFitWidth(true);
    // A sample text fixes the width of the label and of the box around it. Longer numbers are
    // shrunk to fit instead of widening the box.
    indicator_->setText("       0 of 0      ");
    const float labelWidth = std::ceil(indicator_->sizeThatFits({1000, 26}).width);
    indicator_->setFrame(graphics::Rect(26, 0, labelWidth, 26));
    // The 88 points are 26 left of the label and, right of it, 26 for undo, a gap of 5, 26 for
    // redo and a margin of 5. With a label of 100, undo starts at 126, redo at 157 and the box
    // ends at 188.
    const float boxWidth = labelWidth + 88;
    // Placed against a root of zero size: centred on x 0, with its lower edge 23 points above the
    // bottom. The flexible margins keep it so when the root gets its real size.
    indicatorBox_ = std::make_shared<ui::View>(graphics::Rect(-boxWidth / 2, -23 - 26, boxWidth, 26));
    indicatorBox_->setAutoresizingMask(ui::ViewAutoresizingFlexibleLeftMargin | ui::ViewAutoresizingFlexibleRightMargin |
                                       ui::ViewAutoresizingFlexibleTopMargin);
    indicatorBox_->setBackgroundColor(graphics::Color::rgb(0, 0, 0, 0.5f));
    indicatorBox_->layer().setCornerRadius(5);
    indicatorBox_->layer().setBorderColor(graphics::Color::white());
    indicatorBox_->layer().setBorderWidth(1);
    indicatorBox_->addSubview(indicator_);
    auto smallButton = [](float x, const char* image, const char* fallback) {
        auto button = ui::Button::buttonWithType(ui::ButtonType::Custom);
        button->setFrame(graphics::Rect(x, 0, 26, 26));
        // If the picture cannot be set, the button shows a plain letter or sign, so it stays
        // usable.
        if (!ZELSetButtonImage(*button, image)) button->setTitle(std::string(fallback), ui::ControlStateNormal);
        return button;
    };
    bookmarkButton_ = smallButton(5, "bookmark", "B");
    pageUndoButton_ = smallButton(26 + labelWidth, "document-arrowleft", "<");
    pageRedoButton_ = smallButton(26 + labelWidth + 26 + 5, "document-arrowright", ">");
    pageUndoButton_->setEnabled(false);
    pageRedoButton_->setEnabled(false);
    pageUndoButton_->addHandler([this](ui::Control&) { undoPage(); }, ui::ControlEventTouchUpInside);
    pageRedoButton_->addHandler([this](ui::Control&) { redoPage(); }, ui::ControlEventTouchUpInside);
    bookmarkButton_->addHandler([this](ui::Control&) { addBookmark(); }, ui::ControlEventTouchUpInside);
    indicatorBox_->addSubview(bookmarkButton_);
    indicatorBox_->addSubview(pageUndoButton_);
    indicatorBox_->addSubview(pageRedoButton_);
    // Stays hidden until setupViewWhenDocumentReady has a page number to show.
    indicatorBox_->setHidden(true);
    root->addSubview(indicatorBox_);

    snapshotImageView_ = std::make_shared<ui::ImageView>(graphics::Rect());
    snapshotImageView_->setContentMode(ui::ViewContentModeScaleAspectFit);
    snapshotImageView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    // The picture that saveCurrentViewImage stored for this page, or null if there is none. It
    // covers the screen while the document gets ready.
    snapshotImageView_->setImage(snapshotImage());
    snapshotImageView_->setHidden(true);
    root->addSubview(snapshotImageView_);

    activityIndicator_ = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::Gray);
    activityIndicator_->setHidesWhenStopped(true);
    activityIndicator_->setAutoresizingMask(ui::ViewAutoresizingFlexibleLeftMargin | ui::ViewAutoresizingFlexibleRightMargin |
                                            ui::ViewAutoresizingFlexibleTopMargin | ui::ViewAutoresizingFlexibleBottomMargin);
    activityIndicator_->setCenter({0, 0});
    root->addSubview(activityIndicator_);
    activityIndicator_->startAnimating();

    noticeViewLongTime_.reset();
    // Comes last because the open can fail at once, and openFailed then works on the spinner and
    // the snapshot made above.
    initManagedDocument();
}

void ZELDocumentController::removeActivityIndicator() {
    if (!activityIndicator_) return;
    activityIndicator_->stopAnimating();
    activityIndicator_->removeFromSuperview();
    // The member becomes null for good, so the other users of the spinner test it first.
    activityIndicator_.reset();
}

void ZELDocumentController::layoutSnapshotView() {
    if (!snapshotImageView_ || !isViewLoaded()) return;
    graphics::Rect frame = view()->bounds();
    auto image = snapshotImageView_->image();
    // Fits the snapshot to the width. An 800 by 1200 picture in a view of 400 by 500 needs a
    // height of 600, so the frame grows past the bottom. A shorter picture keeps the view's
    // height.
    if (pageViewType_ == 0 && image && image->size().width > 0) {
        const float height = image->size().height * frame.size.width / image->size().width;
        frame.size.height = std::max(frame.size.height, height);
    }
    snapshotImageView_->setFrame(frame);
}

// --- opening ---

void ZELDocumentController::initManagedDocument() {
    // Starts a new open, or uses the managed document already held. A new open ends later in
    // openCompleted; a package that cannot be opened fails right here.
    viewDidAppear_ = false;
    openState_->cancel = false;
    // An outcome is owed from now on. If the reader closes before one is announced, closeDocument
    // announces that it was closed.
    openOutcomeDue_ = true;
    if (!managedDocument_) {
        auto manager = ZELFileManager::defaultManager();
        // A package being deleted is not opened again.
        if (!manager || !manager->fileWithPath(documentPath_) || data::PackageHold::isBeingRemoved(documentPath_)) {
            openFailed();
            return;
        }
        // Marks the open as running, and also lets the notice timer tell this open from a later
        // one.
        openState_->begin = monotonicSeconds();
        // The tool bar comes with the first page: its pictures are drawn while the file opens.
        foundation::DispatchQueue::globalQueue()->async([] { ZELRightToolBarView::prepareImages(); });
        // A document closed a moment ago comes back as it is, with what it has not stored yet.
        bool takenBack = false;
        managedDocument_ = manager->documentForReader(documentPath_, &takenBack);
        managedDocument_->preparePDFFileOnOpen();
        // Edits the disk refuses are kept, told of and tried again.
        managedDocument_->setKeepsRefusedChanges(true);
        checkOpenDocumentTimer();
        // The weak pointer shows whether the screen still exists; the plain pointer is used only
        // after it could be locked.
        std::weak_ptr<ui::ViewController> weak = shared_from_this();
        auto* self = this;
        // The result may come from a worker thread, so it is passed through the main queue, where
        // openCompleted may touch views.
        auto opened = [weak, self](bool success) {
            foundation::DispatchQueue::mainQueue()->async([weak, self, success] {
                if (weak.lock()) self->openCompleted(success);
            });
        };
        if (takenBack) {
            // After the work its close queued (its cover) is done, with its PDF read again.
            ZELOperationQueue::queueLowPriorityBlock([document = managedDocument_, opened] {
                document->closePDFFile();
                opened(document->openAndWait());
            });
        } else {
            managedDocument_->openWithCompletionHandler(opened);
        }
        return;
    }
    // Zero means that no state flag is set, so the document is open and ready. This is the way
    // taken when the view is built again.
    if (managedDocument_->documentState() == 0) {
        if (!document_) adoptOpenDocument();
        // adoptOpenDocument has already reported the failure when it leaves no document.
        if (!document_) return;
        // A view that is not yet in a window waits for viewWillAppear to do the set-up.
        if (view()->superview()) setupViewWhenDocumentReady();
        else needSetupDocumentWhenViewAppear_ = true;
    }
}

// Takes the PDF out of the managed document, and sets document_ only if it can be shown. Callers
// test document_ afterwards instead of a result.
void ZELDocumentController::adoptOpenDocument() {
    document_ = managedDocument_->openPDFFile();
    if (!document_ || !document_->isValidPDFFile() || (!document_->isLocked() && document_->pageCount() <= 0)) {
        // A damaged or emptied file: nothing to show.
        const std::string reason = document_ && document_->isValidPDFFile() ? document_->noPageReason() : std::string();
        // The reason text is read before this line, since the document that knows it is let go
        // here.
        document_.reset();
        openFailed(reason);
        return;
    }
    thumbnailManager_ = ZELPageThumbnailManager::make(document_);
    // A plain pointer that the document does not own. closeDocument takes it back before the
    // thumbnail manager is destroyed.
    document_->setPageThumbManager(thumbnailManager_.get());
    observeImportedData();
}

void ZELDocumentController::openCompleted(bool success) {
    // Zero turns the pending notice timer into a no-op, because the open has ended either way.
    openState_->begin = 0;
    if (openState_->cancel || !success) {
        // A reader closed while its document opened: the document still gets its cover.
        if (auto document = std::move(managedDocument_); document && success && !isDeleted_)
            closeAfterCover(std::move(document));
        else if (document)
            document->closeWithCompletionHandler({});
        // A cancelled open is not reported as a failure, since the reader itself has gone.
        if (!openState_->cancel) openFailed();
        return;
    }
    adoptOpenDocument();
    if (document_) setupViewWhenDocumentReady();
}

void ZELDocumentController::openFailed(const std::string& reason) {
    if (delegate_) delegate_->documentControllerOpenFailed(*this);
    announceOpenOutcome(kOpenFailed);
    if (activityIndicator_) activityIndicator_->stopAnimating();
    if (snapshotImageView_) snapshotImageView_->setHidden(true);
    // The delegate and the observers have been told by now; only a second alert on top of a
    // visible one is held back.
    if (infoAlert_ && infoAlert_->isVisible()) return;
    const std::string message = reason.empty() ? foundation::localizedString("Cannot open the pdf. File not found")
                                               : foundation::localizedString("Cannot open the pdf") + "\n" + reason;
    infoAlert_ = ui::AlertView::make(foundation::localizedString("Lumora Pro"), message, this,
                                     foundation::localizedString("OK"));
    // Through this tag, closing the alert leads to the delegate being asked to return to the
    // library.
    infoAlert_->setTag(kOpenFailedAlertTag);
    infoAlert_->show();
}

void ZELDocumentController::announceOpenOutcome(const char* outcome) {
    // Cleared before the notification goes out, so an observer that closes the reader does not
    // cause a second outcome.
    openOutcomeDue_ = false;
    auto info = foundation::Dictionary::make({{kOpenPathKey, foundation::str(documentPath_)},
                                              {kOpenOutcomeKey, foundation::str(outcome)}});
    foundation::NotificationCenter::defaultCenter().postNotificationName(kOpenOutcomeNotification, this, info);
}

void ZELDocumentController::checkOpenDocumentTimer() {
    const double begin = openState_->begin.load();
    if (begin == 0) return;
    std::weak_ptr<ui::ViewController> weak = shared_from_this();
    // The timer holds the shared state itself, so it can read the marks safely even after the
    // controller has been destroyed.
    auto state = openState_;
    auto* self = this;
    // A timer, not a sleeping worker: nothing waits on it when the open ends or the process exits.
    foundation::DispatchQueue::mainQueue()->after(kOpenNoticeSeconds, [state, weak, self, begin] {
        // The start time identifies the open. If the first began at 100.0 and a second at 130.0,
        // the first one's timer finds a different value and stops; after a finished open it finds
        // zero.
        if (state->cancel.load() || state->begin.load() != begin) return;
        state->begin = 0;
        if (weak.lock()) self->showNoticeWarningOpenLongTime();
    });
}

void ZELDocumentController::showNoticeWarningOpenLongTime() {
    if (!isViewLoaded() || openState_->cancel) return;
    const graphics::Rect bounds = view()->bounds();
    // A strip of 44 points along the bottom: in a view 800 high it starts at 756.
    const graphics::Rect frame(0, bounds.size.height - 44, bounds.size.width, 44);
    if (!noticeViewLongTime_) {
        noticeViewLongTime_ = std::make_shared<ZELDropdownNotice>(
            frame, foundation::localizedString("Still working..."),
            foundation::localizedString("Please be patient, it might take time when opening a document from iCloud. "
                                        "Tap to hide this message."));
        noticeViewLongTime_->setDelegate(this);
    }
    noticeViewLongTime_->showInView(*view(), frame, true);
}

// The result says whether the notice should hide itself. The reusable notice is hidden here, so
// the answer is false; the long-open notice is let go and hides on its own.
bool ZELDocumentController::dropdownViewShouldHide(ZELDropdownNotice& notice) {
    if (&notice == noticeView_.get()) {
        // Remembers how many changes there were when the user put the notice away.
        lastHideChangeCount_ = changeCount_;
        notice.hide(true);
        return false;
    }
    if (&notice == noticeViewLongTime_.get()) noticeViewLongTime_.reset();
    return true;
}

// Reached after an open, after an unlock and when a waiting view appears. A locked document stops
// it early, and a correct password runs it again from the start.
void ZELDocumentController::setupViewWhenDocumentReady() {
    if (openState_->cancel || !document_ || !isViewLoaded()) return;
    if (document_->isLocked()) {
        // The tip first: the prompt, shown later, lies on top of it.
        showTutorialAlert();
        // Before the screen has appeared the prompt is left to viewDidAppear.
        if (viewDidAppear_) showPasswordAlert();
        return;
    }
    if (snapshotImageView_) snapshotImageView_->setHidden(snapshotImageView_->image() == nullptr);
    layoutSnapshotView();
    if (noticeViewLongTime_) {
        noticeViewLongTime_->hide(true);
        noticeViewLongTime_.reset();
    }
    // Taken from the canvas and not from the view, so the sizes include the gaps. The page table
    // and the content size below are worked out from them.
    width_ = static_cast<int>(canvas_->bounds().size.width);
    height_ = static_cast<int>(canvas_->bounds().size.height);
    // Continuous mode needs its table of page frames before the content size can be computed.
    if (pageTurningType_ == canvasgeometry::kContinuous) calculatePageFrame();
    indicatorBox_->setHidden(false);
    updateContentSize();
    const float padding = delegate_ && !delegate_->isTabbarHidden() ? delegate_->tabBarHeight() : 0;
    // Pages start below the tab bar; the move to the start page below sets the offset.
    pageTopInset_ = std::trunc(padding);
    // Only continuous mode shifts the whole canvas. Each loaded page view is given the inset as
    // well, in either mode.
    canvas_->setContentInset({pageTurningType_ == canvasgeometry::kContinuous ? pageTopInset_ : 0, 0, 0, 0});
    for (ZELPDFPageView* view : loadedPageViews()) view->setTopInset(pageTopInset_);
    // The tool bar is made once; a second set-up only adjusts and shows it again.
    if (!rightToolBar_) {
        rightToolBar_ = std::make_shared<ZELRightToolBarView>();
        rightToolBar_->setDelegate(this);
        view()->addSubview(rightToolBar_);
    }
    rightToolBar_->setTopPadding(padding);
    rightToolBar_->hideToolBar();
    rightToolBar_->showToolBar();
    setupLeftToolBar(padding);
    updateRedoUndoButtonState();

    updateSliderAndPageIndicatorValue();
    // Set before the first page is opened; keyPressed refuses the page keys until then.
    ready_ = true;
    const int page = delegate_ ? delegate_->selectedPage(*this) : currentPage_;
    // Starts one page off, so that the wanted page is not yet the current one when gotoPage runs.
    // For page 0 this is -1.
    currentPage_ = page - 1;
    gotoPage(page, false);
    // The page views spin until their pictures show; the screen's spinner stays only over the
    // snapshot, which hides them.
    if (!snapshotImageView_ || snapshotImageView_->isHidden()) removeActivityIndicator();
    // The tip waits for the first page to be drawn: its text layout would hold that page back.
    if (firstPageShown_) showTutorialAlert();
    else tutorialAfterFirstPage_ = true;
}

void ZELDocumentController::showPasswordAlert() {
    if (snapshotImageView_) snapshotImageView_->setHidden(true);
    if (activityIndicator_) activityIndicator_->stopAnimating();
    // Both viewDidAppear and the set-up may ask, so a prompt that is already visible is kept.
    if (passwordAlert_ && passwordAlert_->isVisible()) return;
    passwordAlert_ = ui::AlertView::make(foundation::localizedString("Password protected"), "", this,
                                         foundation::localizedString("Cancel"), {foundation::localizedString("OK")});
    passwordAlert_->setAlertViewStyle(ui::AlertViewStyle::SecureTextInput);
    // Makes the Return key reach textFieldShouldReturn, which presses OK.
    if (auto* field = passwordAlert_->textFieldAtIndex(0)) field->setDelegate(this);
    passwordAlert_->setTag(kPasswordAlertTag);
    passwordAlert_->show();
    // Waiting for a password counts as an outcome, so a reader closed at the prompt does not
    // announce a second one.
    announceOpenOutcome(kOpenWaitsForPassword);
}

bool ZELDocumentController::textFieldShouldReturn(ui::TextField&) {
    // Index 1 is OK and 0 is Cancel, so this takes the same way as a tap on OK.
    if (passwordAlert_ && passwordAlert_->isVisible()) passwordAlert_->dismissWithClickedButtonIndex(1, true);
    return true;
}

void ZELDocumentController::alertViewWillDismissWithButtonIndex(ui::AlertView& alert, int buttonIndex) {
    switch (alert.tag()) {
    case kPasswordAlertTag: {
        // Cancel leaves the document locked and the screen as it is.
        if (buttonIndex == alert.cancelButtonIndex()) return;
        ui::TextField* field = alert.textFieldAtIndex(0);
        std::string password = field ? field->text() : std::string();
        // The field is emptied as soon as its text has been copied, whether or not the password
        // turns out right.
        if (field) field->setText("");
        if (document_ && document_->tryUnlockWithPassword(password)) {
            // An earlier password is overwritten before the new one takes its place.
            wipePassword();
            validPassword_ = std::move(password);
            setupViewWhenDocumentReady();
        } else {
            wipe(password);
            auto* self = this;
            std::weak_ptr<ui::ViewController> weak = shared_from_this();
            // After this alert has gone.
            foundation::DispatchQueue::mainQueue()->async([self, weak] {
                if (!weak.lock()) return;
                self->infoAlert_ = ui::AlertView::make(foundation::localizedString("Lumora Pro"),
                                                       foundation::localizedString("Invalid password. Try again"), self,
                                                       foundation::localizedString("OK"));
                self->infoAlert_->setTag(kInvalidPasswordAlertTag);
                self->infoAlert_->show();
            });
        }
        return;
    }
    case kInvalidPasswordAlertTag: {
        auto* self = this;
        std::weak_ptr<ui::ViewController> weak = shared_from_this();
        // Asks again once this alert has gone, so prompt and message alternate until the password
        // is right or the user cancels.
        foundation::DispatchQueue::mainQueue()->async([self, weak] {
            if (weak.lock()) self->showPasswordAlert();
        });
        return;
    }
    case kOpenFailedAlertTag: {
        auto* delegate = delegate_;
        std::weak_ptr<ui::ViewController> weak = shared_from_this();
        // Runs in a later turn of the main queue, and only if the controller still exists by then.
        foundation::DispatchQueue::mainQueue()->async([delegate, weak] {
            if (weak.lock() && delegate) delegate->documentControllerAskToReturnLibrary();
        });
        return;
    }
    default:
        return;
    }
}

void ZELDocumentController::wipePassword() { wipe(validPassword_); }

void ZELDocumentController::showTutorialAlert() {
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    // Any stored value counts as shown, since only the presence of the key is tested.
    if (defaults.objectForKey(settings::kTutorialLongPressToolbar)) return;
    Util::displayAlertWithMessage(
        foundation::localizedString("\xF0\x9F\x92\xA1 Feel missing any tools on the Right Toolbar? Try to LONG-PRESS & DRAG "
                                    "TO THE LEFT on the buttons with \xE2\x97\x81 indicator. This message won't appear "
                                    "any more."),
        0);
    defaults.setInteger(1, settings::kTutorialLongPressToolbar);
    defaults.synchronize();
}

// --- appearance ---

void ZELDocumentController::viewWillAppear(bool) {
    viewDidAppear_ = false;
    layoutSnapshotView();
    // Does the set-up that initManagedDocument put off because the view had no superview.
    if (needSetupDocumentWhenViewAppear_) {
        needSetupDocumentWhenViewAppear_ = false;
        setupViewWhenDocumentReady();
    }
}

void ZELDocumentController::viewDidAppear(bool) {
    viewDidAppear_ = true;
    startUpdateChangeTimer();
    // A locked document set up before the screen appeared has not asked for its password yet, so
    // the prompt is shown here.
    if (!needSetupDocumentWhenViewAppear_ && document_ && document_->isLocked()) showPasswordAlert();
}

void ZELDocumentController::viewDidDisappear(bool) {
    // The timer is stopped with the screen, and the changes are reported once more so that the
    // last ones do not wait for it.
    if (updateChangeTimer_) updateChangeTimer_->invalidate();
    updateChangeTimer_.reset();
    if (managedDocument_) managedDocument_->updateChangeCount(data::ManagedDocument::ChangeKind::Done);
}

void ZELDocumentController::didReceiveMemoryWarning() {
    ZELBaseViewController::didReceiveMemoryWarning();
    if (managedDocument_) managedDocument_->updateChangeCount(data::ManagedDocument::ChangeKind::Done);
    // Held weakly, so the queued reload does not keep a document alive that was closed in the
    // meantime.
    std::weak_ptr<ZELPDFDocument> weak = document_;
    // The reload runs on the main thread; nothing waits for it.
    ZELOperationQueue::queueHighPriorityBlock([weak] {
        foundation::DispatchQueue::mainQueue()->async([weak] {
            if (auto document = weak.lock()) document->reloadDocument();
        });
    });
}

// --- snapshots ---

std::string ZELDocumentController::snapshotPath(int page) const {
    // Page 3 gives snapshot.3.jpg in the package's thumbnail folder. The buffer has room for any
    // int.
    char name[48];
    std::snprintf(name, sizeof name, "snapshot.%d.jpg", page);
    return ZELManagedDocument::thumbnailPathForFileURL(documentPath_) + "/" + name;
}

graphics::ImagePtr ZELDocumentController::snapshotImage() const {
    const std::string path = snapshotPath(currentPage_);
    if (!foundation::fileExistsAtPath(path)) return nullptr;
    return graphics::Image::fromFile(path);
}

void ZELDocumentController::saveCurrentViewImage() {
    ZELPDFPageView* view = currentPageView();
    // Nothing is written for a deleted document, nor for a page that has no picture yet.
    if (isDeleted_ || !view || !view->imageView()) return;
    graphics::ImagePtr image = view->imageView()->backgroundImage();
    if (!image) return;
    // Worked out here and not in the block, because the current page may change before the worker
    // runs.
    const std::string path = snapshotPath(currentPage_);
    // Written into the package: a removal of it waits for the picture.
    auto hold = data::PackageHold::make(documentPath_);
    if (!hold->granted()) return;
    // The block holds the package until the picture is written, and lets go when it ends.
    foundation::DispatchQueue::globalQueue(foundation::DispatchQueue::Priority::Background)->async([image, path, hold] {
        // Written under another name and then renamed over the old file, so a reader of the path
        // does not meet half a picture. If the writing fails, the earlier snapshot stays.
        const std::string temporary = path + ".tmp";
        if (image->writeJPEG(temporary, 1.0f)) std::rename(temporary.c_str(), path.c_str());
        else std::remove(temporary.c_str());
    });
}

// --- closing ---

std::shared_ptr<ZELPDFPageView> ZELDocumentController::removePageView(ZELPDFPageView* view) {
    // Returned to the caller, so that the view survives being taken out of its superview and can
    // be kept or dropped afterwards.
    auto keep = std::static_pointer_cast<ZELPDFPageView>(view->shared_from_this());
    if (activeEditor_ && activeEditor_->pageView() && &activeEditor_->pageView()->pageView() == view)
        activeEditor_->doDone();
    // The editor and the form field end first and the data is flushed next, all while the view
    // still has its delegate. Cutting the delegate earlier could lose their last changes.
    endFormFilling(view);
    view->flushEditingData();
    view->setPageDelegate(nullptr);
    view->removeFromSuperview();
    // The table uses the view's address as its key, so the entry must not outlive the view.
    editorPageViews_.erase(view);
    return keep;
}

// Takes the reader apart in order: what still has to be saved first, then the views, then the
// editors, and the document last. It also works if the view was never loaded. The managed document
// stays with the controller; the argument only decides whether its PDF file is closed now.
void ZELDocumentController::closeDocument(bool closePDFFile) {
    // A recording still running is kept in its note; the shared player stops.
    if (recorderController_) {
        // Cut off first, so that ending the recording cannot call back into a closing reader with
        // its save question.
        recorderController_->setDelegate(nullptr);
        saveSoundAnnotationIfNeed();
    }
    ZELSoundPlayerController::shareInstance().stop();
    observations_.clear();
    importObservation_ = {};
    backgroundObservation_ = {};
    noticeView_.reset();
    reloadButton_.reset();
    // A scroll while closing (an editor ending gives back its keyboard room) makes no page views.
    if (canvas_) canvas_->setDelegate(nullptr);
    if (isViewLoaded()) {
        if (ZELPDFPageView* current = currentPageView()) {
            // The current page gives up its data early, so the snapshot taken next comes after its
            // last edits.
            current->flushEditingData();
            current->setPageDelegate(nullptr);
        }
        // Needs the current page view and its picture, so it must come before the page views are
        // removed.
        saveCurrentViewImage();
        for (ZELPDFPageView* view : loadedPageViews()) removePageView(view);
        snapshotImageView_.reset();
        if (view()->superview()) view()->removeFromSuperview();
        setView(nullptr);
    }
    // An open still running will find this when it completes: the document then gets its cover and
    // is closed, without set-up or failure message. The notice timer stops on it too.
    openState_->cancel = true;
    if (openOutcomeDue_) announceOpenOutcome(kOpenClosed);
    if (updateChangeTimer_) updateChangeTimer_->invalidate();
    updateChangeTimer_.reset();
    // An editor still active after the page views went is dismissed here, before the objects it
    // works with are released.
    if (activeEditor_) activeEditor_->dismissEditor();
    activeEditor_.reset();
    endFormFilling();
    formInteractive_.reset();
    formHost_.reset();
    // The window sets itself again when it shows the reader.
    delegate_ = nullptr;
    setHostedViewController(nullptr);
    editorPageViews_.clear();
    // The undo manager may be held elsewhere, so it must forget this controller before being let
    // go.
    if (undoManager_) undoManager_->setDocumentController(nullptr);
    undoManager_.reset();
    wipePassword();
    // Index 0 is Cancel, so the alert handler returns without trying to unlock anything.
    if (passwordAlert_ && passwordAlert_->isVisible()) passwordAlert_->dismissWithClickedButtonIndex(0, false);
    passwordAlert_.reset();
    if (rightToolBar_) rightToolBar_->setDelegate(nullptr);
    rightToolBar_.reset();
    closeLeftToolBar();
    pageViewHolder_.reset();
    canvas_.reset();
    indicator_.reset();
    indicatorBox_.reset();
    noticeViewLongTime_.reset();
    activityIndicator_.reset();
    pageFrame_.clear();
    ready_ = false;
    tutorialAfterFirstPage_ = false;
    if (thumbnailManager_) {
        // Stopped first and then taken out of the document, which holds a plain pointer to it.
        thumbnailManager_->stop();
        if (document_) document_->setPageThumbManager(nullptr);
        thumbnailManager_.reset();
    }
    document_.reset();
    if (closePDFFile && managedDocument_) managedDocument_->closePDFFile();
}

void ZELDocumentController::closeManagedDocument() {
    // Has to come before closeDocument, which lets the document go. A deleted document stores
    // nothing.
    if (document_ && !isDeleted_) document_->storeShownTexts();
    closeDocument(false);
    if (!managedDocument_) return;
    managedDocument_->updateChangeCount(data::ManagedDocument::ChangeKind::Done);
    // The package is gone, so the managed document is dropped without a cover or a regular close.
    if (isDeleted_) {
        managedDocument_.reset();
        return;
    }
    // The controller gives up its hold here; the closing then runs on its own without the reader.
    closeAfterCover(std::move(managedDocument_));
}

void ZELDocumentController::closeAfterCover(std::shared_ptr<ZELManagedDocument> document) {
    // Until it closes, a reader of the package may take the document back.
    const unsigned mark = document->beginClosing();
    ZELOperationQueue::queueLowPriorityBlock([document, mark] {
        // A reader closed before its document finished opening: the open is waited for here, so
        // that the document gets its cover and is closed below.
        document->openAndWait();
        // Drawn on the worker once the open has finished, and before the close is queued, because
        // the cover needs the PDF.
        document->createPreviewImage();
        foundation::DispatchQueue::mainQueue()->async([document, mark] {
            // If a new reader has taken the document back since the mark was made, it must stay
            // open, and the close is skipped.
            if (!document->closeStillWanted(mark)) return;
            // The state is a set of flags, so a single bit is tested. A document closed by other
            // means is not closed twice.
            if (!(document->documentState() & data::ManagedDocument::Closed)) {
                document->closePDFFile();
                // The empty handler captures the document so that it lives until the closing is
                // done.
                document->closeWithCompletionHandler([document](bool) {});
            }
        });
    });
}

// --- keys ---

void ZELDocumentController::scrollByLine(float lines) {
    const graphics::Point offset = canvas_->contentOffset();
    // One line is 40 points, so one line up from an offset of 100 asks for 60. The canvas then
    // corrects a target that lies outside its limits.
    graphics::Point target{offset.x, offset.y + lines * 40};
    canvas_->setContentOffset(canvas_->validateContentOffset(target), false);
    // A jump without animation has no deceleration to end, so the handler is called by hand to
    // bring pages and indicator up to date.
    scrollViewDidEndDecelerating(*canvas_);
}

// Returns whether the key was used. A form field being filled comes first, then Escape, then the
// keys that need an open document.
bool ZELDocumentController::keyPressed(ui::Key key) {
    if (formInteractive_ && formInteractive_->handleKey(key)) return true;
    if (key == ui::Key::Escape) {
        // Escape closes one thing at a time. An open editor has precedence over the left tool bar;
        // with neither, the key is left unused.
        if (!activeEditor_ && leftToolBar_ && leftToolBar_->isShow()) {
            leftToolBar_->hideToolBar(true);
            return true;
        }
        if (!activeEditor_) return false;
        activeEditor_->doDone();
        return true;
    }
    // Escape is handled above this test, so it works even while the document is still opening.
    if (!ready_ || !document_) return false;
    const bool continuous = pageTurningType_ == canvasgeometry::kContinuous;
    switch (key) {
    case ui::Key::PageDown: gotoPage(currentPage_ + 1, false); return true;
    case ui::Key::PageUp: gotoPage(currentPage_ - 1, false); return true;
    case ui::Key::Home: gotoPage(0, false); return true;
    case ui::Key::End: gotoPage(document_->pageCount() - 1, false); return true;
    // Up and Down move by a line in continuous mode. In the paged modes there is nothing to scroll
    // by lines, so they turn the page.
    case ui::Key::Down:
        if (continuous) scrollByLine(1);
        else gotoPage(currentPage_ + 1, false);
        return true;
    case ui::Key::Up:
        if (continuous) scrollByLine(-1);
        else gotoPage(currentPage_ - 1, false);
        return true;
    case ui::Key::Right: gotoPage(currentPage_ + 1, false); return true;
    case ui::Key::Left: gotoPage(currentPage_ - 1, false); return true;
    case ui::Key::Undo:
    case ui::Key::Redo: {
        const bool undo = key == ui::Key::Undo;
        // While an editor is open the keys belong to it. They count as used even if its button is
        // missing or disabled, so they cannot undo a step of the document behind the editor's
        // back.
        if (activeEditor_) {
            // The open editor's own Undo and Redo buttons, as a click would press them; nothing
            // where its property toolbar has none or they are disabled.
            ui::Control* button = annotToolbar_ ? annotToolbar_->stepButton(!undo) : nullptr;
            if (button && button->isEnabled()) button->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
            return true;
        }
        // With nothing to undo or redo the key is reported as unused.
        if (!hasUndoManager() || !(undo ? undoManager().canUndo() : undoManager().canRedo())) return false;
        if (undo) rightToolBarDidTapUndoButton();
        else rightToolBarDidTapRedoButton();
        return true;
    }
    case ui::Key::Find:
        if (!leftToolBar_ || !leftToolBar_->isViewLoaded()) return false;
        if (!leftToolBar_->isShow()) leftToolBar_->showToolBar(true);
        // The search panel is selected before it is fetched below, so that its search bar can take
        // the keyboard.
        leftToolBar_->doBottomButtonClick(ZELLeftPanelSearch);
        if (auto* search = dynamic_cast<ZELSearchViewController*>(leftToolBar_->panel(ZELLeftPanelSearch)))
            if (search->searchBar()) search->searchBar()->becomeFirstResponder();
        return true;
    default: return false;
    }
}
