// Tool dispatch, the page-view and editor callbacks, and the chrome.
#include <algorithm>
#include <array>
#include <atomic>
#include <map>
#include <utility>

#include "PDFEngines/ZELPDFDocument.h"
#include "PDFEngines/ZELPDFPage.h"
#include "app/services/ZELAnalyticsClient.h"
#include "app/settings/UserDefaultsKeys.h"
#include "editing/ZELAnnotationEditor.h"
#include "editing/ZELEditorFactory.h"
#include "editing/values/ZELPDFRectValues.h"
#include "pageview/ZELPDFPageView.h"
#include "pageview/soundui/ZELSoundPlayerController.h"
#include "platform/foundation/Array.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/Device.h"
#include "platform/ui/MenuController.h"
#include "store/library/ZELManagedDocument.h"
#include "tools/annotlist/ZELAnnotationCommentPresenter.h"
#include "tools/colorpicker/ZELColorPickerViewController.h"
#include "tools/notetext/ZELNoteTextEditorPresenter.h"
#include "viewer/document/ZELAnnotationToolTag.h"
#include "viewer/document/ZELDocumentController.h"

#include "forms/ui/ZELFormInteractive.h"
#include "viewer/document/ZELToolDispatch.h"
#include "tools/richtext/RichTextEditorViewController.h"
#include "tools/toolbar/ZELAnnotToolbarController.h"
#include "platform/ui/NavigationController.h"

namespace {
// One flag per hint, shared by every reader of the run.
std::array<std::atomic<bool>, 18> gHintShown{};
}  // namespace

// What an editor needs of the reader.
class ZELDocumentController::EditorHost : public ZELEditorDocumentController, public ZELAnnotToolbarControllerDelegate {
public:
    explicit EditorHost(ZELDocumentController& owner) : owner_(owner) {}
    ui::View& view() override { return *owner_.view(); }
    ui::View* canvas() override {
        return owner_.pageTurningType_ == canvasgeometry::kContinuous ? owner_.canvas_.get() : nullptr;
    }
    float tabBarVisibleHeight() const override { return owner_.tabBarVisibleHeight(); }
    void pageViewDoRecordAudio(ZELAnnotationEditor& editor) override { owner_.pageViewDoRecordAudio(editor); }
    std::vector<ZELEditorPageView*> loadedEditorPageViews() override {
        std::vector<ZELEditorPageView*> views;
        for (ZELPDFPageView* view : owner_.loadedPageViews()) views.push_back(owner_.editorPageView(view));
        return views;
    }
    ZELEditorPageView* currentEditorPageView() override {
        ZELPDFPageView* view = owner_.currentPageView();
        return view ? owner_.editorPageView(view) : nullptr;
    }
    ZELUndoManager* undoManager() override { return &owner_.undoManager(); }
    void updateRedoUndoButtonState() override { owner_.updateRedoUndoButtonState(); }
    void beginEditingAnnotation() override { owner_.beginEditingAnnotation(); }
    void setActiveAnnotationEditor(ZELAnnotationEditor* editor) override {
        owner_.setActiveAnnotationEditor(
            editor ? std::static_pointer_cast<ZELAnnotationEditor>(editor->shared_from_this()) : nullptr);
    }
    void hideAllControllersForCreatingAnnotation() override { owner_.hideAllControllersForCreatingAnnotation(); }
    std::shared_ptr<ZELEditorToolbar> makeAnnotToolbar(ZELAnnotationEditor& editor, float topPadding) override {
        auto toolbar = std::make_shared<ZELAnnotToolbarController>(editor, topPadding);
        toolbar->setDelegate(this);
        return toolbar;
    }
    void annotToolbarControllerPresentViewController(std::shared_ptr<ui::ViewController> controller) override {
        owner_.presentViewController(std::move(controller), true);
    }
    void setAnnotToolbar(ZELEditorToolbar* toolbar) override { owner_.annotToolbar_ = toolbar; }
    void editorDidCommitAnnotation(ZELAnnotationEditor& editor, const ZELPDFAnnotationPtr& annotation, bool added,
                                   const foundation::DataPtr& backup) override {
        if (owner_.managedDocument_) owner_.managedDocument_->updateChangeCount(data::ManagedDocument::ChangeKind::Done);
        owner_.undoManager().registerEditorCommit(annotation, editor.page(), added, backup);
        owner_.updateRedoUndoButtonState();
    }
    void endEditingAnnotation(ZELAnnotationEditor& editor, const ZELPDFAnnotationPtr&) override {
        if (owner_.activeEditor_.get() == &editor) owner_.endEditingAnnotation();
    }
    void presentNoteTextEditor(ZELAnnotationEditor& editor, ZELNoteTextEditorDelegate& note, graphics::Rect anchor,
                               bool showKeyboard) override {
        noteText_.present(editor, note, anchor, showKeyboard, owner_);
    }
    void dismissNoteTextEditor() override { noteText_.dismiss(); }
    void showCommentThread(ZELAnnotationEditor& editor, graphics::Rect rect) override {
        comments_.present(editor, rect, owner_);
    }
    void dismissCommentThread(bool animated) override { comments_.dismiss(animated); }
    void presentCreateLinkScreen(ZELAnnotationEditor& editor, bool editMode) override {
        auto* delegate = editMode ? dynamic_cast<ZELCreateLinkControllerDelegate*>(&editor)
                                  : static_cast<ZELCreateLinkControllerDelegate*>(&owner_);
        owner_.presentCreateLinkScreen(editor.page(), editor.annotation(), editMode, delegate);
    }
    std::shared_ptr<ui::ViewController> makeColorPicker(const std::optional<graphics::Color>& color,
                                                        std::function<void(const graphics::Color&)> changed) override {
        return std::make_shared<ZELColorPickerViewController>(color, std::move(changed));
    }
    bool presentRichTextEditor(ZELAnnotationEditor&, ZELRichTextEditorClient& client) override {
        auto screen = std::make_shared<RichTextEditorViewController>();
        screen->setEditor(&client);
        owner_.presentViewController(std::make_shared<ui::NavigationController>(screen), true);
        return true;
    }

private:
    ZELDocumentController& owner_;
    ZELNoteTextEditorPresenter noteText_;
    ZELAnnotationCommentPresenter comments_;
};

ZELDocumentController::~ZELDocumentController() {
    *alive_ = false;
    // An alert still showing outlives the reader.
    for (const auto& alert : {infoAlert_, passwordAlert_})
        if (alert && alert->delegate() == this) alert->setDelegate(nullptr);
    zoomInManager_.reset();
    releaseStampAndSoundScreens();
    closeManagedDocument();
    observations_.clear();
}

ZELEditorDocumentController& ZELDocumentController::editorHost() {
    if (!editorHost_) editorHost_ = std::make_shared<EditorHost>(*this);
    return *editorHost_;
}

ZELUndoManager& ZELDocumentController::undoManager() {
    if (!undoManager_) {
        undoManager_ = std::make_shared<ZELUndoManager>();
        undoManager_->setDocumentController(this);
    }
    return *undoManager_;
}

ZELEditorPageView* ZELDocumentController::editorPageView(ZELPDFPageView* view) {
    if (!view) return nullptr;
    auto& host = editorPageViews_[view];
    if (!host) host = std::make_shared<ZELPDFPageViewEditorHost>(std::static_pointer_cast<ZELPDFPageView>(view->shared_from_this()));
    return host.get();
}

bool ZELDocumentController::hintShown(int flag) {
    return flag >= 0 && flag < static_cast<int>(gHintShown.size()) && gHintShown[flag].load();
}

void ZELDocumentController::resetHintsForTesting() {
    for (auto& flag : gHintShown) flag = false;
}

void ZELDocumentController::showToast(const std::string& text) {
    toastLog_.push_back(text);
    if (isViewLoaded()) ZELToastView::show(*view(), text);
}

// --- dispatch ---

void ZELDocumentController::toolBarDidCallActionAtIndex(int tag) {
    std::shared_ptr<ZELPDFAnnotation> annotation;
    const ZELToolInfo* tool = ZELToolInfoForTag(tag);
    const bool builds = tool && tag != 16 && tag != 17;
    if (builds && tag != 12) {
        if (tool->event && tag != 14) ZELAnalyticsClient::logEvent(tool->event);
        if (tag == 6) ZELSoundPlayerController::shareInstance().stop();
        if (bEnableTips_ && tool->hint && tool->hintFlag >= 0 && !gHintShown[tool->hintFlag].exchange(true))
            showToast(foundation::localizedString(tool->hint));
        if (tag == 14) ZELAnalyticsClient::logEvent(tool->event);
        ZELPDFPageView* current = currentPageView();
        annotation = ZELAnnotationForTool(tag, current ? current->page() : nullptr);
    }
    if (tag == ZELAnnotationToolTagSignature && isViewLoaded()) {
        // Nothing to build: the pad opens with the stored signature.
        auto pad = std::make_shared<ZELSignatureController>(ZELSignatureModeMine);
        pad->setDelegate(this);
        presentViewController(pad, true);
    }
    if (activeEditor_) activeEditor_->doDone();
    if (!annotation) return;
    annotation->setIsEmpty(true);
    const graphics::Rect frame = canvas_ ? canvas_->bounds() : graphics::Rect();
    auto editor = ZELEditorFactory::editorForAnnot(annotation, frame, nullptr, true);
    if (!editor) return;
    editor->presentEditorInDocument(&editorHost());
    if (!activeEditor_) setActiveAnnotationEditor(editor);
    if (annotation->type() == ZELPDFAnnotationTypeInk && !annotation->isInkHighlighterAnnotation())
        inkEditorDidPresent(*editor);
}

void ZELDocumentController::toolBarDidShowImageStampPicker(ui::View* view, graphics::Rect rect) {
    if (!isViewLoaded()) return;
    // No camera here: only the photo library is offered.
    auto sheet = std::make_shared<ui::ActionSheet>(std::string(), this, foundation::localizedString("Cancel"), std::nullopt,
                                       std::vector<std::string>{foundation::localizedString("Choose Existing")});
    sheet->setTag(3000);
    imageSourceSheet_ = sheet;
    if (ui::Device::currentDevice().userInterfaceIdiom() == ui::UserInterfaceIdiom::Pad) {
        if (view) rect = view->convertRectToView(rect, this->view());
        auto& defaults = foundation::UserDefaults::standardUserDefaults();
        defaults.setObject(ZELPDFArrayFromRect(rect), settings::kZELStampImagePositionKey);
        defaults.synchronize();
        sheet->showFromRect(rect, this->view(), true);
    } else {
        sheet->showInView(this->view());
    }
}

// --- editors ---

void ZELDocumentController::setActiveAnnotationEditor(std::shared_ptr<ZELAnnotationEditor> editor) {
    activeEditor_ = std::move(editor);
    updateRedoUndoButtonState();
}

void ZELDocumentController::updateActiveAnnotationEditorFrame() {
    if (activeEditor_) activeEditor_->updateFrame();
}

void ZELDocumentController::activeAnnotationEditorDoDone() {
    if (activeEditor_) activeEditor_->doDone();
}

void ZELDocumentController::beginEditingAnnotation() { endFormFilling(); }

void ZELDocumentController::endEditingAnnotation() {
    auto keep = activeEditor_;
    removeZoomInManager();
    activeEditor_.reset();
    showAllControllersAfterCreatingAnnotation();
    if (managedDocument_) managedDocument_->updateChangeCount(data::ManagedDocument::ChangeKind::Done);
    updateRedoUndoButtonState();
}

void ZELDocumentController::updateRedoUndoButtonState() {
    if (!rightToolBar_) return;
    const bool idle = !activeEditor_;
    rightToolBar_->undoButton()->setEnabled(idle && undoManager_ && undoManager_->canUndo());
    rightToolBar_->redoButton()->setEnabled(idle && undoManager_ && undoManager_->canRedo());
}

void ZELDocumentController::rightToolBarDidTapUndoButton() {
    ZELAnalyticsClient::logEvent("Undo");
    if (bEnableTips_) showToast(foundation::localizedString("Undo last action"));
    undoManager().undo();
}

void ZELDocumentController::rightToolBarDidTapRedoButton() {
    ZELAnalyticsClient::logEvent("Redo");
    if (bEnableTips_) showToast(foundation::localizedString("Redo last action"));
    undoManager().redo();
}

bool ZELDocumentController::undoMarkupText() {
    undoManager().undoMarkupText(true);
    return undoManager().canUndo();
}

bool ZELDocumentController::redoMarkupText() {
    undoManager().redoMarkupText(true);
    return undoManager().canRedo();
}

void ZELDocumentController::documentDidRedrawAnnotationOfPage(int page, const ZELPDFAnnotationPtr& annotation,
                                                              bool markupText) {
    for (ZELPDFPageView* view : loadedPageViews()) {
        if (view->pageNumber() != page) continue;
        view->redrawAnnotation(annotation);
        if (activeEditor_ && !markupText) activeEditor_->doDone();
    }
    updateRedoUndoButtonState();
}

void ZELDocumentController::rightToolBarViewMenuControllerIfNeed() {
    ZELPDFPageView* view = currentPageView();
    auto& menu = ui::MenuController::sharedMenuController();
    if (view && view->page() && view->page()->hasSelection() && !menu.isMenuVisible()) menu.setMenuVisible(true, true);
}

// --- page view callbacks ---

void ZELDocumentController::pageDidLoaded(ZELPDFPageView&) {
    // Also the first page after the password was given.
    if (!std::exchange(firstPageShown_, true) || openOutcomeDue_) announceOpenOutcome(kOpenedPage);
    if (std::exchange(tutorialAfterFirstPage_, false)) {
        // In a later turn, after the window has drawn the page.
        std::weak_ptr<ui::ViewController> weak = shared_from_this();
        foundation::DispatchQueue::mainQueue()->async([weak, self = this] {
            if (weak.lock() && self->ready_) self->showTutorialAlert();
        });
    }
    removeActivityIndicator();
    if (snapshotImageView_) {
        snapshotImageView_->removeFromSuperview();
        snapshotImageView_.reset();
    }
}

void ZELDocumentController::pageViewWillBeginZooming(ZELPDFPageView&) {
    if (formInteractive_) formInteractive_->formWillBeginZooming();
}

void ZELDocumentController::pageViewDidZoom(ZELPDFPageView&) { updateActiveAnnotationEditorFrame(); }

void ZELDocumentController::pageViewDidEndZooming(ZELPDFPageView&) {
    updateActiveAnnotationEditorFrame();
    if (formInteractive_) {
        formInteractive_->formDidEndZooming();
        formInteractive_->visibleAreaDidChange();
    }
}

void ZELDocumentController::pageViewDidScroll(ZELPDFPageView&) {
    if (formInteractive_) formInteractive_->visibleAreaDidChange();
}

void ZELDocumentController::pageViewDidTapOnAnnotation(ZELPDFPageView& view, const AnnotationPtr& annotation) {
    endFormFilling();
    if (document_) document_->clearSelection();
    if (activeEditor_) activeEditor_->dismissEditor();
    const graphics::Rect frame = canvas_ ? canvas_->bounds() : graphics::Rect();
    auto editor = ZELEditorFactory::editorForAnnot(annotation, frame, editorPageView(&view), false);
    if (!editor) return;
    editor->presentEditorInDocument(&editorHost());
    if (!activeEditor_) setActiveAnnotationEditor(editor);
}

void ZELDocumentController::pageViewDidDoubleTap(ZELPDFPageView& view, graphics::Point tap) {
    if (document_) document_->clearSelection();
    ui::MenuController::sharedMenuController().setMenuVisible(false, false);
    graphics::Rect block;
    if (view.page()) block = view.page()->textBlockAtPoint(view.convertToPagePoint(tap));
    if (!block.isEmpty()) block = view.convertPageRectToScreenRect(block);
    const bool continuous = pageTurningType_ == canvasgeometry::kContinuous && canvas_;
    isZoomingProgrammatically_ = true;
    if (block.isEmpty()) {
        if (continuous) {
            const graphics::Point p = view.convertPointToView(tap, pageViewHolder_.get());
            if (canvas_->zoomScale() > 1) canvas_->setZoomScale(1, true);
            else canvas_->zoomToPoint(p, 5, true);
        } else {
            if (view.zoomScale() >= 5) view.setZoomScale(1, true);
            else view.zoomToPoint(tap, 5, true);
        }
    } else {
        const float z = view.zoomScale();
        graphics::Rect hint(block.origin.x / z, block.origin.y / z, block.size.width / z, block.size.height / z);
        hint = hint.inset(-10, -10);
        graphics::Rect zoom = hint;
        if (hint.size.width > 0 && hint.size.height / hint.size.width > 2 && canvas_) {
            const graphics::Size c = canvas_->bounds().size;
            const float h = c.height / (c.width / hint.size.width);
            zoom.size.height = h;
            zoom.origin.y = tap.y - h / 2;
        }
        if (continuous) {
            graphics::Rect inCanvas = view.superview()->convertRectToView(view.frame(), canvas_.get());
            const float cz = canvas_->zoomScale();
            inCanvas = graphics::Rect(inCanvas.origin.x / cz, inCanvas.origin.y / cz, inCanvas.size.width / cz,
                                      inCanvas.size.height / cz)
                           .integral();
            zoom = zoom.offset(inCanvas.origin.x, inCanvas.origin.y);
            hint = hint.offset(inCanvas.origin.x, inCanvas.origin.y);
            canvas_->smartZoomToRect(zoom, view.convertPointToView(tap, pageViewHolder_.get()), hint);
        } else {
            view.smartZoomToRect(zoom, tap, hint);
        }
    }
    isZoomingProgrammatically_ = false;
}

void ZELDocumentController::pageViewDidAddAnnotation(ZELPDFPageView& view, const AnnotationPtr& annotation) {
    undoManager().registerUndoWithObject(annotation, view.page(), ZELUndoActionAdded, false);
    updateRedoUndoButtonState();
}

void ZELDocumentController::pageViewDidEditAnnotation(ZELPDFPageView& view, const AnnotationPtr& before,
                                                      const AnnotationPtr& after) {
    undoManager().registerUndoWithObject(before, after, view.page(), ZELUndoActionEdited, false);
    updateRedoUndoButtonState();
}

void ZELDocumentController::pageViewDidMergeAnnotations(ZELPDFPageView& view, const std::vector<AnnotationPtr>& merged,
                                                        const AnnotationPtr& annotation) {
    auto array = foundation::Array::make();
    for (const auto& a : merged) array->addObject(a);
    undoManager().registerUndoWithObject(array, annotation, view.page(), ZELUndoActionMerged, false);
    updateRedoUndoButtonState();
}

void ZELDocumentController::registerUndoForAddMySignatureAction(ZELPDFPageView& view, const AnnotationPtr& annotation) {
    undoManager().registerUndoWithObject(annotation, view.page(), ZELUndoActionAdded, false);
}

// --- chrome ---

float ZELDocumentController::tabBarVisibleHeight() const {
    if (!delegate_ || delegate_->isTabbarHidden()) return 0;
    return delegate_->tabBarHeight();
}

void ZELDocumentController::pageViewDidTap(ZELPDFPageView&, graphics::Point) {
    if (document_) document_->clearSelection();
    endFormFilling();
    // A showing side bar is hidden first; the tap does nothing else.
    if (leftToolBar_ && leftToolBar_->isShow()) {
        leftToolBar_->hideToolBar(true);
        return;
    }
    const float a = delegate_ && delegate_->isTabbarHidden() ? std::trunc(delegate_->tabBarHeight()) : 0;
    placeChromeBelowTabBar(a);
    if (delegate_) delegate_->documentControllerDidShowHideTabar();
}

void ZELDocumentController::setPageTopInset(float a) {
    pageTopInset_ = a;
    if (!canvas_) return;
    if (pageTurningType_ != canvasgeometry::kContinuous) {
        for (ZELPDFPageView* view : loadedPageViews()) view->setTopInset(a);
        return;
    }
    ui::EdgeInsets inset = canvas_->contentInset();
    if (inset.top == a) return;
    const graphics::Point offset = canvas_->contentOffset();
    const bool atTop = offset.y <= -inset.top;
    inset.top = a;
    canvas_->setContentInset(inset);
    if (atTop || offset.y < -a) canvas_->setContentOffset({offset.x, -a});
}

// The side bars, the page label, the recording bar and the sound stop button placed for a tab bar
// taking `a` points at the top (0: hidden).
void ZELDocumentController::placeChromeBelowTabBar(float a) {
    setPageTopInset(a);
    if (leftToolBar_) leftToolBar_->setTopPading(a);
    if (rightToolBar_) rightToolBar_->setTopPadding(a);
    auto right = rightToolBar_;
    auto left = leftToolBar_;
    auto pageLabel = pageLabelViews();
    ui::View::animate(0.3, [left, right, pageLabel, a] {
        if (left) left->updateLayout();
        if (right) right->updateLayout();
        for (const auto& view : pageLabel) view->setAlpha(a != 0 ? 1 : 0);
    });
    if (recorderController_) {
        recorderController_->setTopPading(a);
        recorderController_->updateLayout(true);
    }
    ZELSoundPlayerController::shareInstance().setPosition({55, a + 45}, true);
}

std::vector<std::shared_ptr<ui::View>> ZELDocumentController::pageLabelViews() const {
    std::vector<std::shared_ptr<ui::View>> views;
    if (indicator_) views.push_back(indicator_);
    if (indicatorBox_) views.push_back(indicatorBox_);
    return views;
}

void ZELDocumentController::hideAllBars() {
    auto pageLabel = pageLabelViews();
    ui::View::animate(
        0.3, 0, 0, [pageLabel] { for (const auto& view : pageLabel) view->setAlpha(0); },
        [pageLabel](bool) { for (const auto& view : pageLabel) view->setHidden(true); });
}

void ZELDocumentController::showAllBars() {
    auto pageLabel = pageLabelViews();
    for (const auto& view : pageLabel) view->setHidden(false);
    ui::View::animate(0.3, [pageLabel] { for (const auto& view : pageLabel) view->setAlpha(1); });
}

void ZELDocumentController::hideAllControllersForCreatingAnnotation() {
    if (!rightToolBar_) return;
    // Hiding a bar clears its flag; the flags bring the bars back afterwards.
    const bool rightVisible = rightToolBar_->visible();
    const bool leftVisible = leftToolBar_ && leftToolBar_->visible();
    if (delegate_) delegate_->hideTabbar();
    hideAllBars();
    if (annotToolbar_) annotToolbar_->setTopPadding(0);
    if (leftToolBar_) {
        leftToolBar_->hideToolBar(true);
        if (leftToolBar_->isViewLoaded()) leftToolBar_->view()->setHidden(true);
        leftToolBar_->setVisible(leftVisible);
    }
    rightToolBar_->hideToolBar();
    rightToolBar_->setHidden(true);
    rightToolBar_->setVisible(rightVisible);
    if (annotToolbar_) annotToolbar_->layoutToolbar();
}

void ZELDocumentController::showAllControllersAfterCreatingAnnotation() {
    if (!rightToolBar_) return;
    showAllBars();
    if (leftToolBar_ && leftToolBar_->isViewLoaded()) leftToolBar_->view()->setHidden(false);
    rightToolBar_->setHidden(false);
    // Both side bars keep the padding they had: above 0, the tab bar was shown before.
    const bool tabBarWasShown = rightToolBar_->topPadding() > 0 && (!leftToolBar_ || leftToolBar_->topPading() > 0);
    if (tabBarWasShown && delegate_ && delegate_->isTabbarHidden()) delegate_->documentControllerDidShowHideTabar();
    const float a = delegate_ && !delegate_->isTabbarHidden() ? std::trunc(delegate_->tabBarHeight()) : 0;
    placeChromeBelowTabBar(a);
    if (rightToolBar_->visible()) rightToolBar_->showToolBar();
    if (leftToolBar_ && leftToolBar_->visible()) leftToolBar_->showToolBar(true);
}
