// Form widgets on the document screen: taps forwarded to the form filling controller, and what
// that controller asks of the screen.
#include "PDFEngines/ZELPDFDocument.h"
#include "forms/ZELForm.h"
#include "forms/links/ZELLinkActionSubmitForm.h"
#include "forms/submit/ZELFormSubmission.h"
#include "forms/ui/ZELFormInteractive.h"
#include "forms/ui/ZELFormInteractiveHost.h"
#include "pageview/ZELPDFPageView.h"
#include "platform/ui/NavigationController.h"
#include "viewer/document/ZELDocumentController.h"
#include "viewer/document/ZELRightToolBarView.h"
#include "viewer/panels/ZELLeftToolBarController.h"

class ZELDocumentController::FormHost : public ZELFormInteractiveHost {
public:
    explicit FormHost(ZELDocumentController& owner) : owner_(owner) {}
    ui::View& formHostView() override { return *owner_.view(); }
    ZELScrollView* formCanvas() override { return owner_.canvas(); }
    ui::View* formCanvasZoomingView() override {
        return owner_.canvas() ? owner_.viewForZoomingInScrollView(*owner_.canvas()) : nullptr;
    }
    graphics::Rect formVisibleRect() const override { return owner_.pagesSeenRect(); }
    std::vector<graphics::Rect> formCoveringRects() const override { return owner_.pagesCoveringRects(); }
    int formPageTurningType() const override { return owner_.pageTurningType(); }
    std::vector<ZELPDFPageView*> formLoadedPageViews() const override { return owner_.loadedPageViews(); }
    bool formHasActiveAnnotationEditor() override { return owner_.activeAnnotationEditor() != nullptr; }
    std::shared_ptr<ZELPDFDocument> formDocument() const override { return owner_.document(); }
    void formGotoPage(int page) override { owner_.gotoPage(page, false); }
    void formPresentModal(std::shared_ptr<ui::ViewController> controller) override {
        owner_.presentViewController(controller, true);
    }
    void openURILink(const std::string& address) override { owner_.openURILink(address); }
    void printDocument() override { owner_.printDocument(); }
    void formSubmit(const std::shared_ptr<ZELLinkActionSubmitForm>& action) override {
        auto document = owner_.document();
        auto form = document ? std::dynamic_pointer_cast<ZELForm>(document->getAcroForm()) : nullptr;
        if (!form || !action) return;
        // A newer submission takes the place of one still asking or sending.
        submission_ = std::make_unique<ZELFormSubmission>(
            form, [this](const std::string& mailto) { owner_.openEmailURILink(mailto); });
        submission_->doSubmitForm(*action);
    }

private:
    ZELDocumentController& owner_;
    std::unique_ptr<ZELFormSubmission> submission_;
};

graphics::Rect ZELDocumentController::pagesSeenRect() {
    if (!canvas_ || !isViewLoaded()) return {};
    graphics::Rect seen = canvas_->convertRectToView(canvas_->bounds(), view());
    float left = seen.minX(), top = std::max(seen.minY(), tabBarVisibleHeight());
    if (leftToolBar_ && leftToolBar_->isShow() && leftToolBar_->isViewLoaded() && !leftToolBar_->view()->isHidden())
        left = std::max(left, leftToolBar_->view()->frame().maxX());
    return {left, top, std::max(0.f, seen.maxX() - left), std::max(0.f, seen.maxY() - top)};
}

std::vector<graphics::Rect> ZELDocumentController::pagesCoveringRects() {
    // The right tool bar, slid in or only its grabber showing, where it lies within the view.
    if (!rightToolBar_ || rightToolBar_->isHidden() || !isViewLoaded()) return {};
    const graphics::Rect shown = rightToolBar_->frame().intersection(view()->bounds());
    if (shown.isEmpty()) return {};
    return {shown};
}

ZELFormInteractive& ZELDocumentController::ensureFormInteractive() {
    if (!formInteractive_) {
        formHost_ = std::make_shared<FormHost>(*this);
        formInteractive_ = ZELFormInteractive::make(*formHost_);
    }
    return *formInteractive_;
}

void ZELDocumentController::pageViewDidTapWidget(ZELPDFPageView& pageView,
                                                 const std::shared_ptr<ZELPDFFormWidgetProtocol>& widget) {
    ZELFormInteractive& form = ensureFormInteractive();
    if (rightToolBar_) rightToolBar_->hideToolBar();
    if (leftToolBar_) leftToolBar_->hideToolBar(true);
    form.pageViewDidTapWidget(pageView, widget);
}

void ZELDocumentController::storePendingFormEdits() {
    if (formInteractive_) formInteractive_->storePendingChanges();
    // What the fields show, formatted since the last store, goes with the values.
    if (document_) document_->storeShownTexts();
}

void ZELDocumentController::endFormFilling(ZELPDFPageView* pageView) {
    if (!formInteractive_ || !formInteractive_->isActive()) return;
    if (pageView && formInteractive_->activePageView() != pageView) return;
    formInteractive_->deselectWidgetAndHideKeyboardInActivePageView();
}
