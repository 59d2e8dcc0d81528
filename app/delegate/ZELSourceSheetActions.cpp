/*
 * Turns taps in the source sheet into screens shown over the home screen. Showing the sheet makes
 * this object its delegate; a chosen row then comes back to the select callback, which branches on
 * export, browser or download. The device type decides the presentation: a popover to close on the
 * pad, a modal navigation controller to dismiss or push onto elsewhere. Reloads after a browser
 * import hang on a flag in the user defaults, read when the sheet is cancelled or its popover is
 * about to close.
 */
#include "app/delegate/ZELSourceSheetActions.h"

#include "app/settings/UserDefaultsKeys.h"
#include "cloud/ZELSharing.h"
#include "library/ZELHomeVC.h"
#include "library/browser/OrvWebBrowser.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"

namespace {

bool isPad() { return ui::Device::currentDevice().userInterfaceIdiom() == ui::UserInterfaceIdiom::Pad; }

foundation::UserDefaults& defaults() { return foundation::UserDefaults::standardUserDefaults(); }

std::string currentFolder(ZELHomeVC& home) {
    return home.documenThumbView() ? home.documenThumbView()->getCurrentParentID() : std::string();
}

}  // namespace

ZELSourceSheetActions::ZELSourceSheetActions(ZELHomeVC& home) : home_(home) {
    background_ = foundation::NotificationCenter::defaultCenter().addObserverForName(
        ui::ApplicationDidEnterBackgroundNotification, nullptr, [this](const foundation::Notification&) {
            if (popover_ && popover_->isPopoverVisible()) popover_->dismissPopoverAnimated(false);
        });
}

ZELSourceSheetActions::~ZELSourceSheetActions() {
    // Sheet and popover are shared and may live on in the interface after this object, so neither
    // may keep a pointer to it.
    if (sheet_) sheet_->setDelegate(nullptr);
    if (popover_) {
        popover_->setDelegate(nullptr);
        popover_->dismissPopoverAnimated(false);
    }
}

void ZELSourceSheetActions::showSharingController(ui::View& sender, int type) {
    closePopover();
    // A sheet from an earlier call may still be held by the interface; cut off here, it can no
    // longer report to this object.
    if (sheet_) sheet_->setDelegate(nullptr);
    sheet_ = std::make_shared<ZELSharingController>();
    sheet_->setType(type);
    sheet_->setDelegate(this);
    auto navigation = std::make_shared<ui::NavigationController>(sheet_);
    if (!isPad()) return home_.presentViewController(navigation, true);
    popover_ = std::make_shared<ui::PopoverController>(navigation);
    popover_->setDelegate(this);
    popover_->setPopoverContentSize({320, 610});
    // A view's frame is in its superview's coordinates, while the popover is placed in the home
    // view's: a button at x 10 in a bar whose left edge is at 100 gives 110, then 112 after the
    // shift below.
    graphics::Rect anchor = sender.superview() ? sender.superview()->convertRectToView(sender.frame(), home_.view())
                                               : sender.frame();
    anchor.origin.x += 2;
    popover_->presentPopoverFromRect(anchor, home_.view(), ui::PopoverArrowDirectionAny, true);
}

void ZELSourceSheetActions::closePopover() {
    if (popover_ && popover_->isPopoverVisible()) popover_->dismissPopoverAnimated(true);
}

void ZELSourceSheetActions::ZELSharingControllerOnSelect(ZELSharingController& sheet, int service,
                                                         const foundation::ObjectPtr&, int type) {
    if (isPad()) closePopover();
    if (type != ZELSourceSheetTypeImport) {
        // The selected documents leave through the command row's export controller.
        if (!isPad()) sheet.dismissViewControllerAnimated(true);
        home_.shareSelectedDocuments(service);
        return;
    }
    if (service == ZELSharingServiceBrowser) {
        std::string start = kDefaultStartPage;
        // A missing or empty stored address leaves the default start page in place.
        if (auto stored = defaults().stringForKey(settings::kZELLastDownloadSite); stored && !stored->value().empty())
            start = stored->value();
        browser_ = std::make_shared<OrvWebBrowser>(start);
        browser_->setAllowDownloading(true);
        browser_->setShowDoneButton(true);
        if (isPad()) return home_.presentViewController(browser_, true);
        auto navigation = std::make_shared<ui::NavigationController>(browser_);
        navigation->setNavigationBarHidden(true);
        // The sheet goes without animation because the browser is presented from the home screen
        // right after it.
        sheet.dismissViewControllerAnimated(false);
        return home_.presentViewController(navigation, true);
    }
    auto download = std::make_shared<ZELUploadDownloadVC>();
    download->setSharingService(service);
    download->setDelegate(this);
    download->setSharingActionType(0);
    download->setParentID(currentFolder(home_));
    // On the phone the sheet's navigation stack is still up, so the download screen is pushed
    // there; on the pad the popover is already closed and the home screen presents a form sheet.
    if (!isPad()) {
        if (auto* navigation = sheet.navigationController()) navigation->pushViewController(download, true);
        return;
    }
    auto navigation = std::make_shared<ui::NavigationController>(download);
    navigation->setModalPresentationStyle(ui::ModalPresentationStyle::FormSheet);
    home_.presentViewController(navigation, true);
}

// Despite the name nothing is returned: the current folder's ID is handed over through the
// defaults, as an empty string when there is no thumbnail view.
void ZELSourceSheetActions::ZELSharingControllerGetParentID() {
    defaults().setObject(foundation::String::make(currentFolder(home_)), settings::kParentID);
    defaults().synchronize();
}

void ZELSourceSheetActions::reloadIfNeeded() {
    // An absent flag counts as false; clearing it after the reload keeps the next close from
    // reloading again.
    if (!defaults().objectForKey(settings::kReloadHomeView) || !defaults().boolForKey(settings::kReloadHomeView)) return;
    home_.reloadData();
    defaults().setBool(false, settings::kReloadHomeView);
    defaults().synchronize();
}

void ZELSourceSheetActions::ZELSharingControllerDidCancelAndNeedReloadHomeView() { reloadIfNeeded(); }

bool ZELSourceSheetActions::popoverControllerShouldDismissPopover(ui::PopoverController&) {
    reloadIfNeeded();
    return true;
}

void ZELSourceSheetActions::ZELSharingControllerDidTapAddNewFolderButton() {
    if (isPad()) closePopover();
    else if (sheet_) sheet_->dismissViewControllerAnimated(false);
    home_.ZELSharingControllerDidTapAddNewFolderButton();
}

void ZELSourceSheetActions::ZELSharingControllerDidTapAddNewBlankPDFButton() {
    if (isPad()) closePopover();
    else if (sheet_) sheet_->dismissViewControllerAnimated(false);
    home_.ZELSharingControllerDidTapAddNewBlankPDFButton();
}

void ZELSourceSheetActions::ZELUploadDownloadVCOnFinishDownloading(ZELUploadDownloadVC&) { home_.reloadData(); }
