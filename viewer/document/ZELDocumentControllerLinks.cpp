// Addresses from the document (links, push buttons, form submission), e-mail, print and define.
#include "PDFEngines/ZELPDFPage.h"
#include "app/util/Util.h"
#include "editing/ZELAnnotationEditor.h"
#include "editing/links/ZELCreateLinkController.h"
#include "pageview/ZELPDFPageView.h"
#include "cloud/ZELMailtoParser.h"
#include "forms/links/ZELLinkAddress.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/SystemOpener.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/ReferenceLibrary.h"
#include "viewer/document/ZELDocumentController.h"

// Turns addresses found in a document into a question for the user and then into an action, which
// runs later from the alert's block. Because those blocks run after openURILink has returned, they
// hold the address by value and test alive_ before they touch the controller. A mail link can go
// on to openEmailURILink, which passes the document path and the address to the delegate. The same
// code shows the dictionary and create-link screens; the latter's done and cancel callbacks leave
// the annotation to the active editor if that editor holds it, and otherwise settle it on its
// page.
bool ZELDocumentController::isPadIdiom() {
    return ui::Device::currentDevice().userInterfaceIdiom() == ui::UserInterfaceIdiom::Pad;
}

// The function-local static gives the whole process one maker, and the returned reference lets a
// caller install it by assignment. While it is empty, web links offer the system browser alone.
std::function<std::shared_ptr<ui::ViewController>(const std::string&)>& ZELDocumentController::internalBrowserMaker() {
    static std::function<std::shared_ptr<ui::ViewController>(const std::string&)> maker;
    return maker;
}

void ZELDocumentController::openURILink(const std::string& text) {
    const ZELLinkAddress address = ZELClassifyLinkAddress(text);
    const std::string title = foundation::localizedString("Lumora Pro");
    // One address prompt stands at a time, so a visible one is closed, without animation, before
    // its pointer is dropped.
    if (addressAlert_ && addressAlert_->isVisible()) addressAlert_->dismissWithClickedButtonIndex(0, false);
    addressAlert_.reset();
    switch (address.kind) {
    // A refused address is shown back to the user, trimmed, and nothing is opened.
    case ZELLinkAddressKind::Refused:
        Util::displayAlertWithMessage(
            foundation::withArgument(foundation::localizedString("This link is not opened: %@"), Util::trimString(text)), 0);
        return;
    case ZELLinkAddressKind::Web: {
        // The order of this list fixes the index the block receives: 0 is Safari and 1 is the
        // internal browser. A new choice must go at the end or the block must change with it.
        std::vector<std::string> choices = {foundation::localizedString("Use Safari")};
        const bool browser = static_cast<bool>(internalBrowserMaker());
        if (browser) choices.push_back(foundation::localizedString("Use internal browser"));
        std::weak_ptr<bool> alive = alive_;
        const std::string url = address.url;
        addressAlert_ = ui::AlertView::showWithBlocks(
            title, foundation::localizedString("Open") + " " + url, foundation::localizedString("Cancel"), choices,
            [this, alive, url](int index) {
                if (alive.expired()) return;
                if (index == 0) {
                    foundation::openWithSystem(url);
                } else if (index == 1 && internalBrowserMaker()) {
                    // The maker may return null, and then no screen is presented.
                    if (auto screen = internalBrowserMaker()(url)) {
                        screen->setModalPresentationStyle(ui::ModalPresentationStyle::PageSheet);
                        presentViewController(screen, true);
                    }
                }
            },
            {});
        return;
    }
    case ZELLinkAddressKind::Mail: {
        auto fields = ZELMailtoParser::parameterDictionaryFromMailtoString(&address.url);
        // The recipients are collected for the wording of the question; the mail itself is made
        // from the whole address. A recipient A with a cc of B reads "A, B", and empty fields add
        // no comma.
        std::string recipients = fields["recipient"];
        for (const char* key : {"to", "cc", "bcc"})
            if (fields.count(key) && !fields[key].empty()) recipients += (recipients.empty() ? "" : ", ") + fields[key];
        std::weak_ptr<bool> alive = alive_;
        const std::string url = address.url;
        // Yes arrives as index 0 and mails the document through the delegate. The last block is
        // the No answer: it still opens the mail address, but with the system and without the
        // document.
        addressAlert_ = ui::AlertView::showWithBlocks(
            title,
            foundation::withArgument(foundation::localizedString("Do you want to include this document when emailing to %@?"), recipients),
            foundation::localizedString("No"), {foundation::localizedString("Yes")},
            [this, alive, url](int index) {
                if (!alive.expired() && index == 0) openEmailURILink(url);
            },
            [alive, url] {
                if (!alive.expired()) foundation::openWithSystem(url);
            });
        return;
    }
    }
}

void ZELDocumentController::openEmailURILink(const std::string& text) {
    // The text is classified again here, so a caller that passes something other than a mail
    // address gets no action.
    const ZELLinkAddress address = ZELClassifyLinkAddress(text);
    if (address.kind != ZELLinkAddressKind::Mail || !delegate_) return;
    delegate_->documentControllerSendEmail(documentPath_, address.url);
}

void ZELDocumentController::printDocument() {
    if (delegate_) delegate_->documentControllerPrintDocument();
}

void ZELDocumentController::pageViewShowDefine(const std::string& term, graphics::Rect inRect, ui::View& onView) {
    auto screen = std::make_shared<ui::ReferenceLibraryViewController>(term);
    auto navigation = std::make_shared<ui::NavigationController>(screen);
    // Away from the pad the dictionary covers the screen as a modal, so the tab bar is hidden
    // first and the popover code below is not reached.
    if (!isPadIdiom()) {
        if (delegate_ && !delegate_->isTabbarHidden()) delegate_->hideTabbar();
        presentViewController(navigation, true);
        return;
    }
    // The old popover has to go before popoverController_ is overwritten, since that member is the
    // handle used to dismiss it.
    dismissPopover(false);
    popoverController_ = std::make_shared<ui::PopoverController>(navigation);
    popoverController_->setDelegate(this);
    popoverController_->setPopoverContentSize({320, 480});
    popoverController_->presentPopoverFromRect(inRect, &onView, ui::PopoverArrowDirectionAny, true);
}

// --- the create-link screen ---

void ZELDocumentController::pageViewDidCreateLinkAnnotation(ZELPDFPageView& pageView, const AnnotationPtr& annotation) {
    // Edit mode is false because the link was just made on the page; this controller gets the
    // screen's answers as delegate.
    presentCreateLinkScreen(pageView.page(), annotation, false, this);
}

// The caller names the delegate, so the answers need not come to this controller. A missing page
// or annotation shows nothing.
void ZELDocumentController::presentCreateLinkScreen(const std::shared_ptr<ZELPDFPage>& page, const AnnotationPtr& annotation,
                                                    bool editMode, ZELCreateLinkControllerDelegate* delegate) {
    if (!page || !annotation) return;
    auto screen = std::make_shared<ZELCreateLinkController>(page, annotation, editMode);
    screen->setDelegate(delegate);
    auto navigation = std::make_shared<ui::NavigationController>(screen);
    if (isPadIdiom()) navigation->setModalPresentationStyle(ui::ModalPresentationStyle::FormSheet);
    presentViewController(navigation, true);
}

void ZELDocumentController::ZELCreateLinkControllerDidUpdateLinkAnnotation(const ZELPDFAnnotationPtr& annotation,
                                                                          bool editingMode) {
    // A link changed in edit mode needs no new undo record from this method, so it stops here.
    if (editingMode || !annotation) return;
    // When the active editor holds this annotation, finishing the edit is its job. Returning here
    // keeps the undo registration below from running as well.
    if (activeEditor_ && activeEditor_->annotation() == annotation) {
        activeEditor_->doDone();
        return;
    }
    ZELPDFPageView* pageView = pageViewForPageNumber(annotation->pageNo());
    if (!pageView) pageView = currentPageView();
    // The undo record is made even if no page view is found, with a null page. The buttons are
    // refreshed after it, as the new record changes what they may offer.
    undoManager().registerUndoWithObject(annotation, pageView ? pageView->page() : nullptr, 1, true);
    updateRedoUndoButtonState();
    if (pageView) pageView->redrawLinkAnnots();
}

void ZELDocumentController::ZELCreateLinkControllerDidCancelCreateLinkAnnotation(const ZELPDFAnnotationPtr& annotation) {
    if (!annotation) return;
    // The editor drops its own unfinished annotation. Without such an editor the link is already
    // on the page and has to be removed by hand below; no undo record is involved, because this
    // controller makes one on completion, not on creation.
    if (activeEditor_ && activeEditor_->annotation() == annotation) {
        activeEditor_->doCancel();
        return;
    }
    ZELPDFPageView* pageView = pageViewForPageNumber(annotation->pageNo());
    if (!pageView) pageView = currentPageView();
    if (!pageView || !pageView->page()) return;
    pageView->page()->removeAnnotation(annotation);
    pageView->redrawLinkAnnots();
}
