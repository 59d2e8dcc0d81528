#pragma once
// What the home screen does with the source sheet: shows it (a popover on the iPad, a modal
// navigation controller on the phone) and carries out the chosen row: the in-app browser on the
// last page it loaded, importing into the folder the Documents list shows; the download screen
// for the iTunes folder and the cloud services; a reload after a browser import when the sheet
// closes; the popover is closed, without animation, when the application goes to the
// background. Main thread only.
#include <memory>

#include "cloud/screens/ZELUploadDownloadVC.h"
#include "library/sheet/ZELSharingController.h"
#include "platform/foundation/NotificationToken.h"
#include "platform/ui/PopoverController.h"

class ZELHomeVC;
class OrvWebBrowser;
namespace ui {
class View;
}

class ZELSourceSheetActions : public ZELSharingControllerDelegate,
                              public ui::PopoverControllerDelegate,
                              public ZELUploadDownloadVCDelegate {
public:
    // The browser's first page, before one has been loaded.
    static constexpr const char* kDefaultStartPage = "https://en.wikipedia.org/wiki/PDF";

    explicit ZELSourceSheetActions(ZELHomeVC& home);
    ~ZELSourceSheetActions() override;

    // Opens the sheet of `type` (ZELSourceSheetType) from the tapped view.
    void showSharingController(ui::View& sender, int type);
    ZELSharingController* sheet() const { return sheet_.get(); }
    ui::PopoverController* popover() const { return popover_.get(); }
    OrvWebBrowser* browser() const { return browser_.get(); }

    void ZELSharingControllerOnSelect(ZELSharingController& sheet, int sharingServive,
                                      const foundation::ObjectPtr& account, int type) override;
    void ZELSharingControllerGetParentID() override;
    void ZELSharingControllerDidCancelAndNeedReloadHomeView() override;
    void ZELSharingControllerDidTapAddNewFolderButton() override;
    void ZELSharingControllerDidTapAddNewBlankPDFButton() override;
    bool popoverControllerShouldDismissPopover(ui::PopoverController&) override;
    void ZELUploadDownloadVCOnFinishDownloading(ZELUploadDownloadVC&) override;

private:
    void closePopover();
    void reloadIfNeeded();

    ZELHomeVC& home_;
    std::shared_ptr<ZELSharingController> sheet_;
    std::shared_ptr<ui::PopoverController> popover_;
    std::shared_ptr<OrvWebBrowser> browser_;
    foundation::NotificationToken background_;
};
