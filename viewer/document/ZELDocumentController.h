#pragma once
// The reader of one library document and the hub its page views, editors and tool bars talk to.
//
// Life: made with the package path and a start page (settings read, nothing open); loading the
// view builds the canvas, the page indicator, the snapshot of the page last shown and the
// spinner, and opens the package on its queue with a watchdog that shows "Still working..."
// after 15 s. Once the PDF model exists the reader is set up (or asks for the password of a
// locked file first). closeDocument tears the reader down (the package stays open);
// closeManagedDocument also writes the package's preview and closes it in the background.
// A package that cannot be opened shows "Cannot open the pdf. File not found" (or, for a file
// that shows no page, why), stops the spinner and asks the host to return to the library.
//
// Canvas: three page-turning types (1 vertical paging, 2 continuous, others horizontal paging);
// page views exist for the current page +-1 (continuous: also +2), never beyond +-2, and are
// rendered by their own operation-queue pipeline; the main thread never renders.
//
// The unlocking password lives only in memory while the document is open and is wiped on close.
// Main thread only, except the watchdog (atomics only) and the snapshot write.

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "editing/ZELAnnotationEditorHosts.h"
#include "editing/ZELCreateLinkControllerDelegate.h"
#include "editing/ZELPDFPageViewEditorHost.h"
#include "editing/ZELUndoManager.h"
#include "editing/signature/ZELSignatureController.h"
#include "pageview/ZELPageViewDelegate.h"
#include "pageview/ZELScrollView.h"
#include "pageview/soundui/ZELRecordingAudioController.h"
#include "pageview/soundui/ZELRecordingOptionController.h"
#include "platform/foundation/NotificationToken.h"
#include "platform/foundation/Timer.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImagePickerController.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollViewDelegate.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/TextField.h"
#include "tools/stamps/ZELStampStyleController.h"
#include "tools/toolbar/ZELRecentToolViewController.h"
#include "viewer/base/ZELBaseViewController.h"
#include "viewer/document/ZELCanvasGeometry.h"
#include "viewer/document/ZELNoticeViews.h"
#include "viewer/document/ZELRightToolBarView.h"
#include "viewer/panels/ZELBookmarkEditorController.h"
#include "viewer/panels/ZELLeftToolBarController.h"
#include "viewer/panels/ZELPageHistory.h"
#include "tools/zoomin/ZELZoomInManager.h"

class ZELAnnotationEditor;
class ZELFormInteractive;
class ZELManagedDocument;
class ZELPDFDocument;
class ZELPDFPageView;
class ZELPageThumbnailManager;
class ZELDocumentController;

// What the reader asks of the window that holds it (the tabbed container, or a one-document host).
class ZELDocumentDelegate {
public:
    virtual ~ZELDocumentDelegate() = default;
    // The container toggles its tab bar.
    virtual void documentControllerDidShowHideTabar() = 0;
    virtual bool isTabbarHidden() const = 0;
    virtual float tabBarHeight() const = 0;
    virtual void hideTabbar() = 0;
    // The page the reader starts on, and the page it shows now: the asking reader's own,
    // whichever tab is selected.
    virtual int selectedPage(const ZELDocumentController& reader) const = 0;
    virtual void setSelectedPage(const ZELDocumentController& reader, int page) = 0;
    // The reader's document could not be opened; its alert is up. Called before the open's
    // outcome is announced.
    virtual void documentControllerOpenFailed(ZELDocumentController& /*reader*/) {}
    // The document cannot be shown: go back to the library.
    virtual void documentControllerAskToReturnLibrary() = 0;
    // A mail to the "mailto" address with the document at `path` attached, and printing.
    virtual void documentControllerSendEmail(const std::string& /*path*/, const std::string& /*mailto*/) {}
    virtual void documentControllerPrintDocument() {}
    // The left tool bar slid in or out: the container lays its tab strip's shadow anew.
    virtual void updateShadow() {}
    // The container presents a screen of the reader modally; false when it cannot.
    virtual bool documentControllerPresentModal(const std::shared_ptr<ui::ViewController>& /*screen*/, bool /*animated*/) {
        return false;
    }
};

class ZELDocumentController : public ZELBaseViewController,
                              public ui::ScrollViewDelegate,
                              public ZELPageViewDelegate,
                              public ZELPageViewDocumentController,
                              public ui::AlertViewDelegate,
                              public ui::TextFieldDelegate,
                              public ZELDropdownNoticeDelegate,
                              public ZELRightToolBarViewDelegate,
                              public ZELUndoDocumentController,
                              public ZELStampStyleControllerDelegate,
                              public ZELSignatureControllerDelegate,
                              public ZELRecentToolViewControllerDelegate,
                              public ui::ImagePickerControllerDelegate,
                              public ui::ActionSheetDelegate,
                              public ui::PopoverControllerDelegate,
                              public ZELRecordingOptionControllerDelegate,
                              public ZELRecordingAudioControllerDelegate,
                              public ZELLeftToolBarViewDelegate,
                              public ZELBookmarkEditorControllerDelegate,
                              public ZELCreateLinkControllerDelegate {
public:
    static constexpr double kOpenNoticeSeconds = 15;
    static constexpr int kPasswordAlertTag = 2000;
    static constexpr int kInvalidPasswordAlertTag = 2001;
    static constexpr int kOpenFailedAlertTag = 2002;
    // Posted on the main thread when an open of the reader's document comes to an end for now
    // (object: the reader; user info: kOpenPathKey, the package, and kOpenOutcomeKey, one of the
    // outcomes below): its first page is drawn, its password prompt is up, its failure is reported,
    // or the reader closed before any of these.
    static constexpr const char* kOpenOutcomeNotification = "ZELDocumentControllerOpenOutcome";
    static constexpr const char* kOpenPathKey = "path";
    static constexpr const char* kOpenOutcomeKey = "outcome";
    static constexpr const char* kOpenedPage = "page";
    static constexpr const char* kOpenWaitsForPassword = "password";
    static constexpr const char* kOpenFailed = "failed";
    static constexpr const char* kOpenClosed = "closed";

    ZELDocumentController(std::string documentPath, int selectedPage = 0);
    ~ZELDocumentController() override;

    // --- life (opening and closing) ---
    void loadView() override;
    void initManagedDocument();
    void setupViewWhenDocumentReady();
    void showPasswordAlert();
    void showTutorialAlert();
    void showNoticeWarningOpenLongTime();
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void didReceiveMemoryWarning() override;
    // On the phone layout the screen stays portrait while the writing pad is open.
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) override;
    uint32_t supportedInterfaceOrientations() override;
    void willRotateToInterfaceOrientation(ui::InterfaceOrientation o, double duration) override;
    void willAnimateRotationToInterfaceOrientation(ui::InterfaceOrientation, double duration) override;
    void didRotateFromInterfaceOrientation(ui::InterfaceOrientation) override;
    void closeDocument() { closeDocument(true); }
    void closeDocument(bool closePDFFile);
    void closeManagedDocument();
    // On the low-priority queue: waits for the document's open, writes its library cover when it has
    // none, then closes it on the main thread.
    static void closeAfterCover(std::shared_ptr<ZELManagedDocument> document);
    // The stored snapshot of the current page, or null; and its path.
    graphics::ImagePtr snapshotImage() const;
    std::string snapshotPath(int page) const;
    void saveCurrentViewImage();
    // The desktop keys: Page Down / Up page, Home and End go to the ends, arrows scroll a line
    // (a page in the paging types), Escape ends the active editor or the left bar.
    bool keyPressed(ui::Key key) override;

    // --- canvas ---
    graphics::Rect pageFramePageNo(int page) const;
    graphics::Point contentOfSetPageNo(int page) const;
    graphics::Size canvasContentSize() const;
    int canvasOffsetToPageNo() const;
    void calculatePageFrame();
    void updateContentSize();
    std::vector<ZELPDFPageView*> loadedPageViews() const;
    ZELPDFPageView* pageViewForPageNumber(int page) const;
    ZELPDFPageView* currentPageView() const { return pageViewForPageNumber(currentPage_); }
    std::vector<ZELPDFPageView*> visiblePageViews() const;
    ZELPDFPageView* mostVisiblePageView() const;
    ZELPDFPageView* pageViewAtPoint(graphics::Point holderPoint) const;
    ZELPDFPageView* createPageView(int page);
    void gotoPage(int page, bool animated);
    void onGotoPageFinished();
    void updateSliderAndPageIndicatorValue();
    canvasgeometry::Layout layout() const;

    // ui::ScrollViewDelegate (the canvas)
    void scrollViewDidScroll(ui::ScrollView&) override;
    void scrollViewWillBeginDragging(ui::ScrollView&) override;
    void scrollViewDidEndDragging(ui::ScrollView&, bool decelerate) override;
    void scrollViewDidEndDecelerating(ui::ScrollView&) override;
    void scrollViewDidEndScrollingAnimation(ui::ScrollView&) override;
    bool scrollViewShouldScrollToTop(ui::ScrollView&) override;
    ui::View* viewForZoomingInScrollView(ui::ScrollView&) override;
    void scrollViewWillBeginZooming(ui::ScrollView&, ui::View* view) override;
    void scrollViewDidZoom(ui::ScrollView&) override;
    void scrollViewDidEndZooming(ui::ScrollView&, ui::View* view, float scale) override;

    // --- page view callbacks ---
    graphics::Rect tileViewFrameForPageView(ZELPDFPageView&) override;
    graphics::Rect tileImageFrameForPageView(ZELPDFPageView&) override;
    float tileScaleForPageView(ZELPDFPageView&) override;
    void pageDidLoaded(ZELPDFPageView&) override;
    void pageViewWillBeginZooming(ZELPDFPageView&) override;
    void pageViewDidZoom(ZELPDFPageView&) override;
    void pageViewDidEndZooming(ZELPDFPageView&) override;
    void pageViewDidScroll(ZELPDFPageView&) override;
    void pageViewDidTap(ZELPDFPageView&, graphics::Point point) override;
    void pageViewDidTapOnAnnotation(ZELPDFPageView&, const AnnotationPtr& annotation) override;
    void pageViewDidDoubleTap(ZELPDFPageView&, graphics::Point point) override;
    void pageViewAskToGotoPage(int page) override;
    void pageViewDidAddAnnotation(ZELPDFPageView&, const AnnotationPtr& annotation) override;
    void pageViewDidEditAnnotation(ZELPDFPageView&, const AnnotationPtr& before, const AnnotationPtr& after) override;
    void pageViewDidMergeAnnotations(ZELPDFPageView&, const std::vector<AnnotationPtr>& merged,
                                     const AnnotationPtr& annotation) override;
    void registerUndoForAddMySignatureAction(ZELPDFPageView&, const AnnotationPtr& annotation) override;

    // ZELPageViewDocumentController
    int pageTurningType() const override { return pageTurningType_; }
    int pageViewType() const override { return pageViewType_; }
    ZELAnnotationEditor* activeAnnotationEditor() override { return activeEditor_.get(); }
    void updateActiveAnnotationEditorFrame() override;
    void activeAnnotationEditorDoDone() override;

    // --- tools ---
    void toolBarDidCallActionAtIndex(int tag) override;
    void toolBarDidShowStampOption(ui::View* view, graphics::Rect rect) override;
    void toolBarDidShowImageStampPicker(ui::View* view, graphics::Rect rect) override;
    void rightToolBarViewMenuControllerIfNeed() override;
    void rightToolBarDidTapUndoButton() override;
    void rightToolBarDidTapRedoButton() override;
    // Selects the pen with the zoom-in toolbar and opens the writing pad at the page point.
    void startZoomInWritingAtPoint(graphics::Point pagePoint, ZELPDFPageView& pageView) override;
    // Pen ink (not the highlighter) shows the zoom-in toolbar: made with the first ink editor,
    // handed every later one.
    void inkEditorDidPresent(ZELAnnotationEditor& editor);
    // The zoom-in writing manager while pen ink is being edited, else null.
    ZELZoomInManager* zoomInManager() const { return zoomInManager_.get(); }
    // Stores the zoom-in state and removes toolbar, pad and box.
    void removeZoomInManager();
    // The hint toasts shown in this run, by tool flag (process-wide).
    static bool hintShown(int flag);
    static void resetHintsForTesting();

    // --- stamps, signatures and recent tools (ZELDocumentController+Stamps.cpp) ---
    static constexpr int kImageSizeSheetTag = 1000;
    static constexpr int kImageStampSourceSheetTag = 3000;
    void createStampAnnotationWithName(const std::string& name) override;
    void createCustomStampAnnotationWithImageByTakePhoto(bool camera, graphics::Rect position, bool save) override;
    void createCustomStampAnnotationWithImage(const graphics::ImagePtr& image) override;
    void imagePickerController(ui::ImagePickerController& picker, const ui::ImagePickerInfo& info) override;
    void imagePickerControllerDidCancel(ui::ImagePickerController& picker) override;
    void actionSheetClickedButtonAtIndex(ui::ActionSheet& sheet, int buttonIndex) override;
    void addMySignatureAtTouchPoint(ZELPDFPageView& view, graphics::Point point) override;
    void addCustomSignatureAtTouchPoint(ZELPDFPageView& view, graphics::Point point) override;
    void signatureControllerCreateSignature(ZELSignatureController& pad, const foundation::DataPtr& data,
                                            graphics::Point point) override;
    void showRecentToolAtPosition(ZELPDFPageView& view, graphics::Rect rect) override;
    void recentToolViewControllerDidCallAction(ZELRecentToolViewController& controller, int tool,
                                               graphics::Point touchPoint) override;
    void popoverControllerDidDismissPopover(ui::PopoverController&) override {}
    // Dismisses and releases the one popover of the reader.
    void dismissPopover(bool animated);
    // Closes the sheets, popover and pickers that report to this reader (when it goes).
    void releaseStampAndSoundScreens();
    ui::PopoverController* popoverController() const { return popoverController_.get(); }
    ui::ImagePickerController* imagePicker() const { return imagePicker_.get(); }
    const graphics::ImagePtr& selectedStampImage() const { return selectedStampImage_; }
    ui::ActionSheet* sizeSheet() const { return sizeSheet_.get(); }
    ui::ActionSheet* imageSourceSheet() const { return imageSourceSheet_.get(); }
    bool needSaveCustomStamp() const { return needSaveCustomStamp_; }
    // The folder of saved custom stamps ("<library>/stamps" unless set).
    std::string stampsDirectory() const;
    void setStampsDirectory(std::string path) { stampsDirectory_ = std::move(path); }
    // The number of custom stamp writes still running (any thread).
    static int pendingStampWrites();

    // --- sound notes (ZELDocumentController+Sound.cpp) ---
    static constexpr int kSaveRecordSheetTag = 2000;
    // Offers the two sources (record, or a sound file) for the sound editor's new note.
    void pageViewDoRecordAudio(ZELAnnotationEditor& editor);
    using ZELPageViewDelegate::pageViewDoRecordAudio;
    void askForSaveSoundAtPosition(ZELPDFPageView& view, graphics::Rect rect) override;
    void ZELRecordingOptionControllerDidStartRecord(const std::shared_ptr<ZELPDFAnnotation>& annotation,
                                                    const std::shared_ptr<ZELPDFPage>& page, int pageNumber) override;
    void ZELRecordingOptionControllerDidShowMusicLibrary(const std::shared_ptr<ZELPDFAnnotation>& annotation,
                                                         const std::shared_ptr<ZELPDFPage>& page,
                                                         int pageNumber) override;
    void recordingAudioDidEditingFinish(ZELRecordingAudioController& recorder) override;
    bool popoverControllerShouldDismissPopover(ui::PopoverController&) override;
    void stopSoundRecording(bool cancel);
    void saveSoundAnnotationIfNeed();
    // Converts the sound file off the main thread into the note's samples; false when the
    // conversion cannot start.
    bool exportItem(const std::string& path);
    // Moves converted samples into the document and gives them to the sound editor.
    void updateSoundAnnotation(const std::string& path);
    ZELRecordingAudioController* recorderController() const { return recorderController_.get(); }
    ui::ImagePickerController* soundPicker() const { return soundPicker_.get(); }
    bool isConvertingSound() const { return loadingView_ != nullptr; }
    ui::ActionSheet* saveRecordSheet() const { return saveRecordSheet_.get(); }

    // --- editors and chrome ---
    void beginEditingAnnotation();
    void endEditingAnnotation();
    void updateRedoUndoButtonState() override;
    void removeRecordingControllerIfNeed() override;
    void documentDidRedrawAnnotationOfPage(int page, const ZELPDFAnnotationPtr& annotation, bool markupText) override;
    bool undoMarkupText();
    bool redoMarkupText();
    // Made on first use; the undo manager tells this controller about its changes.
    ZELUndoManager& undoManager();
    bool hasUndoManager() const { return undoManager_ != nullptr; }
    // The editors' view of a loaded page view (kept while the page view is loaded).
    ZELEditorPageView* editorPageView(ZELPDFPageView* view);
    float tabBarVisibleHeight() const;
    // Where the user sees the pages, in this controller's view: the canvas below the tab bar and
    // beside the left side bar shown; and what lies over them there besides (the right tool bar).
    graphics::Rect pagesSeenRect();
    std::vector<graphics::Rect> pagesCoveringRects();
    void hideAllBars();
    void showAllBars();
    void hideAllControllersForCreatingAnnotation();
    void showAllControllersAfterCreatingAnnotation();
    // The side bars, the page label, the recording bar and the sound stop button placed below a
    // tab bar taking `tabBarHeight` points (0: hidden).
    void placeChromeBelowTabBar(float tabBarHeight);
    // Pages start below a tab bar taking `height` points (0: hidden) and scroll up under it.
    void setPageTopInset(float height);
    // The page label and the background view it sits on, which fade together.
    std::vector<std::shared_ptr<ui::View>> pageLabelViews() const;
    void setActiveAnnotationEditor(std::shared_ptr<ZELAnnotationEditor> editor);
    ZELEditorDocumentController& editorHost();

    // --- links, web addresses, e-mail, print and define (ZELDocumentControllerLinks.cpp) ---
    // Every address is shown before it is opened: http and https in the desktop's browser (or
    // the in-app one, when there is a maker), mailto with or without the document attached;
    // every other scheme is refused with a message.
    void openURILink(const std::string& address);
    void pageViewAskToGotoWeb(const std::string& address) override { openURILink(address); }
    // A mail with the document attached; only for "mailto" addresses.
    void openEmailURILink(const std::string& address);
    void printDocument();
    void pageViewShowDefine(const std::string& term, graphics::Rect inRect, ui::View& onView) override;
    // The in-app browser for an address, when one exists; offered as a second choice.
    static std::function<std::shared_ptr<ui::ViewController>(const std::string& url)>& internalBrowserMaker();
    // The create-link screen for a new link (made over selected text, or drawn by the link
    // editor); this controller hears its answers. In edit mode `delegate` does.
    void pageViewDidCreateLinkAnnotation(ZELPDFPageView& pageView, const AnnotationPtr& annotation) override;
    void presentCreateLinkScreen(const std::shared_ptr<ZELPDFPage>& page, const AnnotationPtr& annotation, bool editMode,
                                 ZELCreateLinkControllerDelegate* delegate);
    // Done on a new link commits it (through its editor, when one holds it) as an added step;
    // Close takes it away again.
    void ZELCreateLinkControllerDidUpdateLinkAnnotation(const ZELPDFAnnotationPtr& annotation, bool editingMode) override;
    void ZELCreateLinkControllerDidCancelCreateLinkAnnotation(const ZELPDFAnnotationPtr& annotation) override;
    ui::AlertView* addressAlert() const { return addressAlert_.get(); }

    // --- the left tool bar and the page history ---
    // The back and forward buttons; the one place the mouse's back and forward buttons call.
    void undoPage();
    void redoPage();
    const ZELPageHistory& pageHistory() const { return pageHistory_; }
    ZELLeftToolBarController* leftToolbarController() const { return leftToolBar_.get(); }
    void thumbnailScrollViewDidSelectPage(unsigned page) override;
    void leftToolBarViewDidSelectAnnotation(const std::shared_ptr<ZELPDFAnnotation>& annotation) override;
    void searchViewDidSelectSearchResult(const std::shared_ptr<ZELTextItem>& hit) override;
    void viewMenuControllerIfNeed() override { rightToolBarViewMenuControllerIfNeed(); }
    void reloadPageAtIndex(int page) override;
    void beginEditingPages(ZELLeftToolBarController& bar) override;
    void presentModalControllerView(std::shared_ptr<ui::ViewController> controller) override;
    // The pad layout: dialogs as form sheets.
    static bool isPadIdiom();
    // A modal screen of the reader, presented by the container (by the reader itself without one).
    void presentModalViewController(std::shared_ptr<ui::ViewController> controller, bool animated);
    void leftToolBarControllerShowDialogWithControllerView(std::shared_ptr<ui::ViewController> controller) override;
    void bookmarkControllerRegisterForUndoPage() override;
    void leftBarVisibleStateChanged(bool visible) override;
    void pageCountChanged();
    // The bookmark editor for the current page, titled with the selected text.
    void addBookmark();
    void pageViewAddBookmark(ZELPDFPageView&) override { addBookmark(); }
    void bookmarkEditorControllerDidDone(const std::shared_ptr<ZELOutline>& root, const ZELOutlineItem::Items& parents,
                                         int editMode) override;
    // The document has an interactive form; every field of it back to its default value.
    bool hasAcroForm() const;
    void resetAllFormFields();

    // --- form filling (ZELDocumentController+Forms.cpp) ---
    // A tap on a form widget: the form filling controller, made on first use, takes it.
    void pageViewDidTapWidget(ZELPDFPageView& pageView, const std::shared_ptr<ZELPDFFormWidgetProtocol>& widget) override;
    ZELFormInteractive* formInteractive() const { return formInteractive_.get(); }
    ZELFormInteractive& ensureFormInteractive();
    // Ends form filling on the page view (or on any when null) and stores its changed widgets.
    void endFormFilling(ZELPDFPageView* pageView = nullptr);
    // The field being typed committed and every form change stored, filling going on: what the
    // store holds is what the screen shows.
    void storePendingFormEdits();

    // --- ui::AlertViewDelegate, ui::TextFieldDelegate, ZELDropdownNoticeDelegate ---
    void alertViewWillDismissWithButtonIndex(ui::AlertView& alert, int buttonIndex) override;
    bool textFieldShouldReturn(ui::TextField& field) override;
    bool dropdownViewShouldHide(ZELDropdownNotice& notice) override;

    // --- changes merged from another device (the sync notice and the reload) ---
    void documentDidImportData();
    // Leaving the foreground marks the document changed, so its store saves in the background.
    void applicationDidEnterBackground();
    void updateChangeCountNotice();
    void showNotice();
    void reloadDocumentAndUI();
    // "Your document has just got synced (02 changes). Tap Reload button to reload."
    static std::string syncNoticeText(int changeCount);
    int changeCount() const { return changeCount_; }
    int lastHideChangeCount() const { return lastHideChangeCount_; }
    ZELDropdownNotice* noticeView() const { return noticeView_.get(); }
    ui::Button* reloadButton() const { return reloadButton_.get(); }

    // --- state ---
    const std::string& documentPath() const { return documentPath_; }
    ZELDocumentDelegate* delegate() const { return delegate_; }
    void setDelegate(ZELDocumentDelegate* delegate) { delegate_ = delegate; }
    const std::shared_ptr<ZELManagedDocument>& managedDocument() const { return managedDocument_; }
    const std::shared_ptr<ZELPDFDocument>& document() const { return document_; }
    ZELScrollView* canvas() const { return canvas_.get(); }
    ui::View* pageViewHolder() const { return pageViewHolder_.get(); }
    ui::Label* indicator() const { return indicator_.get(); }
    ui::View* indicatorBox() const { return indicatorBox_.get(); }
    // The page history's back and forward buttons beside the page indicator.
    ui::Button* pageUndoButton() const { return pageUndoButton_.get(); }
    ui::Button* pageRedoButton() const { return pageRedoButton_.get(); }
    ZELRightToolBarView* rightToolBar() const { return rightToolBar_.get(); }
    ui::ImageView* snapshotImageView() const { return snapshotImageView_.get(); }
    ui::ActivityIndicatorView* activityIndicator() const { return activityIndicator_.get(); }
    ZELDropdownNotice* noticeViewLongTime() const { return noticeViewLongTime_.get(); }
    ui::AlertView* passwordAlert() const { return passwordAlert_.get(); }
    int currentPage() const { return currentPage_; }
    int getCurrentPage() const override { return currentPage_; }
    int horizontalGap() const { return horizontalGap_; }
    int verticalGap() const { return verticalGap_; }
    bool cancelBackgroundRunning() const { return openState_->cancel.load(); }
    void setCancelBackgroundRunning(bool cancel) { openState_->cancel = cancel; }
    bool isDeleted() const { return isDeleted_; }
    void setIsDeleted(bool deleted) { isDeleted_ = deleted; }
    bool keepPageViewState() const { return keepPageViewState_; }
    void setKeepPageViewState(bool keep) { keepPageViewState_ = keep; }
    bool hasValidPassword() const { return !validPassword_.empty(); }
    bool isReady() const { return ready_; }
    bool firstPageShown() const { return firstPageShown_; }
    bool enableTips() const { return bEnableTips_; }
    // The page frame table (continuous type), normalised to a width of 1000.
    const std::vector<graphics::Rect>& pageFrameTable() const { return pageFrame_; }
    // The toasts shown, newest last (text only).
    const std::vector<std::string>& toastLog() const { return toastLog_; }

private:
    struct OpenState {
        std::atomic<double> begin{0};  // seconds on the monotonic clock; 0: no open in progress
        std::atomic<bool> cancel{false};
    };
    class EditorHost;
    class FormHost;
    class ZoomInHost;

    void checkOpenDocumentTimer();
    void openCompleted(bool success);
    void adoptOpenDocument();
    // `reason`: why the file shows no page, when known.
    void openFailed(const std::string& reason = {});
    void announceOpenOutcome(const char* outcome);
    void showToast(const std::string& text);
    void wipePassword();
    void layoutSnapshotView();
    // The screen's spinner goes for good: the page views spin for their own pages.
    void removeActivityIndicator();
    void scrollByLine(float lines);
    bool endInterruptedPageMove();
    std::shared_ptr<ZELPDFPageView> removePageView(ZELPDFPageView* view);

    std::string documentPath_;
    ZELDocumentDelegate* delegate_ = nullptr;  // not owned
    std::shared_ptr<ZELManagedDocument> managedDocument_;
    std::shared_ptr<ZELPDFDocument> document_;
    std::shared_ptr<ZELPageThumbnailManager> thumbnailManager_;
    int currentPage_ = 0;
    int pageTurningType_ = canvasgeometry::kContinuous;
    float pageTopInset_ = 0;
    int pageViewType_ = 0;
    int horizontalGap_ = 0;
    int verticalGap_ = 2;
    int width_ = 0;
    int height_ = 0;
    std::vector<graphics::Rect> pageFrame_;
    std::shared_ptr<OpenState> openState_ = std::make_shared<OpenState>();
    bool isDeleted_ = false;
    bool needSetupDocumentWhenViewAppear_ = false;
    bool viewDidAppear_ = false;
    bool ready_ = false;
    bool firstPageShown_ = false;
    bool openOutcomeDue_ = false;  // an open began and its outcome was not yet announced
    bool tutorialAfterFirstPage_ = false;  // the first-use tip is due once a page is drawn
    bool bEnableTips_ = true;
    bool scrollAnimating_ = false;
    bool isFirstScroll_ = true;
    bool isMenuShowed_ = false;
    bool isZoomingProgrammatically_ = false;
    bool keepPageViewState_ = false;
    bool rightBarVisibleBeforePlacing_ = false;
    graphics::Point offsetRatio_;
    float contentSizeDelta_ = 0;
    std::string validPassword_;
    std::shared_ptr<ui::AlertView> passwordAlert_;
    std::shared_ptr<ui::AlertView> infoAlert_;
    std::shared_ptr<ui::AlertView> addressAlert_;
    std::shared_ptr<ZELScrollView> canvas_;
    std::shared_ptr<ui::View> pageViewHolder_;
    std::shared_ptr<ui::View> indicatorBox_;
    std::shared_ptr<ui::Label> indicator_;
    std::shared_ptr<ui::Button> bookmarkButton_, pageUndoButton_, pageRedoButton_;
    std::shared_ptr<ui::ImageView> snapshotImageView_;
    std::shared_ptr<ui::ActivityIndicatorView> activityIndicator_;
    std::shared_ptr<ZELDropdownNotice> noticeViewLongTime_;
    std::shared_ptr<ZELRightToolBarView> rightToolBar_;
    std::shared_ptr<ZELLeftToolBarController> leftToolBar_;
    ZELPageHistory pageHistory_;
    std::vector<foundation::NotificationToken> panelObservations_;
    void setupLeftToolBar(float topPadding);
    void closeLeftToolBar();
    void updatePageHistoryButtons();
    std::shared_ptr<ZELAnnotationEditor> activeEditor_;
    std::shared_ptr<EditorHost> editorHost_;
    std::unique_ptr<ZELZoomInDocumentController> zoomInHost_;
    std::unique_ptr<ZELZoomInManager> zoomInManager_;
    std::shared_ptr<foundation::Timer> updateChangeTimer_;
    std::vector<foundation::NotificationToken> observations_;
    std::shared_ptr<ZELUndoManager> undoManager_;
    std::map<ZELPDFPageView*, std::shared_ptr<ZELPDFPageViewEditorHost>> editorPageViews_;
    std::vector<std::string> toastLog_;
    // Stamps, signatures and recent tools.
    std::shared_ptr<ui::PopoverController> popoverController_;
    std::shared_ptr<ui::ImagePickerController> imagePicker_;
    std::shared_ptr<ui::ActionSheet> sizeSheet_;
    std::shared_ptr<ui::ActionSheet> imageSourceSheet_;
    graphics::ImagePtr selectedStampImage_;
    bool needSaveCustomStamp_ = false;
    std::string stampsDirectory_;
    // Sound notes.
    std::shared_ptr<ZELRecordingAudioController> recorderController_;
    // The open editor's property toolbar (the editor owns it).
    ZELEditorToolbar* annotToolbar_ = nullptr;
    std::shared_ptr<ui::ImagePickerController> soundPicker_;
    std::shared_ptr<ui::AlertView> loadingView_;
    std::shared_ptr<ui::ActionSheet> saveRecordSheet_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    void observeImportedData();
    void startUpdateChangeTimer();
    int changeCount_ = 0;
    int lastHideChangeCount_ = 0;
    std::shared_ptr<ZELDropdownNotice> noticeView_;
    std::shared_ptr<ui::Button> reloadButton_;
    foundation::NotificationToken importObservation_;
    foundation::NotificationToken backgroundObservation_;
    std::shared_ptr<FormHost> formHost_;
    std::shared_ptr<ZELFormInteractive> formInteractive_;
};
