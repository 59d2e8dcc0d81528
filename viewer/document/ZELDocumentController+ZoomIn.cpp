// Zoom-in writing on the document screen: the manager made for pen ink, the screen's answers
// to it, and the portrait rule while the pad is open on the phone layout.
#include "editing/ZELInkAnnotationEditor.h"
#include "pageview/ZELPDFPageView.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Device.h"
#include "app/settings/UserDefaultsKeys.h"
#include "viewer/document/ZELAnnotationToolTag.h"
#include "viewer/document/ZELDocumentController.h"

// Connects the zoom-in writing manager to the document screen: each question about views, pages
// and editors is passed on to the owning controller. The controller makes one host and one manager
// when the first pen editor is presented, and hands later pen editors to the same manager. While
// the manager has its writing pad open on a device that is not a pad, the screen allows portrait
// only. The host holds a plain reference, so the controller must outlive it.
class ZELDocumentController::ZoomInHost : public ZELZoomInDocumentController {
public:
    explicit ZoomInHost(ZELDocumentController& owner) : owner_(owner) {}
    ui::View& zoomInView() override { return *owner_.view(); }
    ZELScrollView* zoomInCanvas() override { return owner_.canvas(); }
    ZELAnnotationEditor* zoomInActiveEditor() override { return owner_.activeAnnotationEditor(); }
    ZELPDFPageView* zoomInMostVisiblePageView() override { return owner_.mostVisiblePageView(); }
    ZELPDFPageView* zoomInPageViewForPageNumber(int page) override { return owner_.pageViewForPageNumber(page); }
    ZELPDFPageView* zoomInPageViewAtPoint(graphics::Point viewPoint) override {
        for (ZELPDFPageView* view : owner_.loadedPageViews()) {
            // The point is converted into each page view's own coordinates, and the first view
            // that contains it wins. A point in the gap between pages gives null.
            const graphics::Point local = owner_.view()->convertPointToView(viewPoint, view);
            if (view->bounds().contains(local)) return view;
        }
        return nullptr;
    }
    ZELEditorPageView* zoomInEditorPageView(ZELPDFPageView& view) override { return owner_.editorPageView(&view); }
    void zoomInGotoPage(int page, bool animated) override { owner_.gotoPage(page, animated); }
    int zoomInPageTurningType() const override { return owner_.pageTurningType(); }
    void zoomInSetKeepPageViewState(bool keep) override { owner_.setKeepPageViewState(keep); }
    void zoomInShowToast(const std::string& text) override { owner_.showToast(text); }

private:
    ZELDocumentController& owner_;
};

namespace {

// False without a manager and also while the manager has no pad open, so a visible toolbar alone
// does not restrict rotation.
bool phoneWithPad(const ZELZoomInManager* manager) {
    return manager && manager->zoomView() &&
           ui::Device::currentDevice().userInterfaceIdiom() != ui::UserInterfaceIdiom::Pad;
}

}  // namespace

void ZELDocumentController::inkEditorDidPresent(ZELAnnotationEditor& editor) {
    auto* ink = dynamic_cast<ZELInkAnnotationEditor*>(&editor);
    // Editors of other kinds are ignored, so the caller may report each editor it presents.
    if (!ink || !isViewLoaded()) return;
    if (!zoomInManager_) {
        if (!zoomInHost_) zoomInHost_ = std::make_unique<ZoomInHost>(*this);
        zoomInManager_ = std::make_unique<ZELZoomInManager>(*zoomInHost_);
        zoomInManager_->showZoomInToolbar();
        return;
    }
    // From the second pen editor on, the existing manager changes over to it. An open pad is
    // refreshed so that it shows the new editor's ink.
    zoomInManager_->changeInkEditor(ink);
    if (auto* pad = zoomInManager_->zoomView()) pad->refreshView();
}

void ZELDocumentController::removeZoomInManager() {
    if (!zoomInManager_) return;
    // The toolbar has to go while the manager still exists to remove it.
    zoomInManager_->removeZoomInToolbar();
    zoomInManager_.reset();
}

void ZELDocumentController::startZoomInWritingAtPoint(graphics::Point pagePoint, ZELPDFPageView& pageView) {
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    // Written before the pen is selected, so the editor that opens below already finds the new
    // setting.
    defaults.setBool(false, settings::kZoomInMode);
    defaults.synchronize();
    // Selecting the pen may end an earlier edit; the page view is looked up again afterwards.
    const int page = pageView.pageNumber();
    toolBarDidCallActionAtIndex(ZELAnnotationToolTagInk);
    ZELPDFPageView* view = pageViewForPageNumber(page);
    // Selecting the pen should have led to inkEditorDidPresent and so to a manager. If it did not,
    // or the page is no longer loaded, nothing starts.
    if (zoomInManager_ && view) zoomInManager_->beginZoomInWritingAtPoint(pagePoint, *view);
}

// Must agree with supportedInterfaceOrientations, which is why both ask phoneWithPad.
bool ZELDocumentController::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) {
    return !phoneWithPad(zoomInManager_.get()) || ui::isPortrait(o);
}

uint32_t ZELDocumentController::supportedInterfaceOrientations() {
    return phoneWithPad(zoomInManager_.get()) ? ui::InterfaceOrientationMaskPortrait : ui::InterfaceOrientationMaskAll;
}
