/*
 * Fills three hooks that other classes expose, so that export panels, document links and
 * home-screen exports get their user interface from here. Two of the hooks are makers that build a
 * fresh object at each call, a progress panel or a browser. The third is a handler stored in the
 * home screen itself, and it keeps one export controller between calls.
 */
#include "app/delegate/ZELLibraryPanels.h"

#include <functional>
#include <memory>

#include "cloud/export/ZELExportFileController.h"
#include "cloud/export/ZELExportPanels.h"
#include "library/ZELHomeVC.h"
#include "library/browser/OrvWebBrowser.h"
#include "library/progress/ZELProgressView.h"
#include "platform/ui/Screen.h"
#include "viewer/document/ZELDocumentController.h"

namespace {

// ZELProgressView counting by value, its Cancel button reported to the panel's owner.
class LibraryProgressPanel : public ZELExportProgressPanel, public ZELProgressViewDelegate {
public:
    LibraryProgressPanel() : view_(std::make_shared<ZELProgressView>(ui::Screen::mainScreen().bounds())) {
        view_->setDelegate(this);
    }
    ~LibraryProgressPanel() override {
        // The view is shared and may outlive this panel, so its pointer back here is cleared
        // first; closing it afterwards cannot report a cancel to a half-destroyed object.
        view_->setDelegate(nullptr);
        if (view_->isShowing()) view_->closeProgressView();
    }
    void setTitle(const std::string& title) override { view_->updateTitle(title); }
    void setMaxValue(float value) override { view_->setMaxValue(value); }
    void setValue(float value) override { view_->setValue(value); }
    float value() const override { return view_->value(); }
    void show(std::function<void()> onCancel) override {
        onCancel_ = std::move(onCancel);
        view_->showProgressView();
    }
    void close() override { view_->closeProgressView(); }
    bool isShowing() const override { return view_->isShowing(); }
    void ZELProgressViewOnCancelCopying(ZELProgressView&) override {
        // Calling an empty std::function throws, so a cancel with no callback given is dropped.
        if (onCancel_) onCancel_();
    }

private:
    std::shared_ptr<ZELProgressView> view_;
    std::function<void()> onCancel_;
};

}  // namespace

void installLibraryProgressPanel() {
    ZELExportPanels::progressPanelMaker() = [] { return std::make_unique<LibraryProgressPanel>(); };
}

void installDocumentLinkBrowser() {
    ZELDocumentController::internalBrowserMaker() = [](const std::string& url) -> std::shared_ptr<ui::ViewController> {
        auto browser = std::make_shared<OrvWebBrowser>(url);
        browser->setAllowDownloading(false);
        browser->setShowDoneButton(true);
        return browser;
    };
}

void installHomeExport(ZELHomeVC& home) {
    std::shared_ptr<ZELExportFileController> controller;
    // The captured pointer starts out null and lives inside the handler; mutable lets the first
    // call fill it, and later calls find it there.
    home.exportPresenter = [&home, controller](const std::vector<ZELEntityFilePtr>& documents, int service,
                                               ui::Button* sender) mutable {
        if (!controller) controller = std::make_shared<ZELExportFileController>(&home);
        controller->presentShareWithFile(documents, service);
        if (service == 3 && sender)  // Open-In: the menu shows from the button
            controller->setOpenInTempView(std::static_pointer_cast<ui::View>(sender->shared_from_this()));
    };
}
