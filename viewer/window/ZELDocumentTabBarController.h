#pragma once
// The document window: one tab per open document (the open-tabs list, newest first, restored
// at the next opening with the last page of each; a document that could not be opened leaves
// it), one reader per tab of which only the selected one has its view (the one shown before is
// torn down 0.2 s after a switch, its package kept open), the tab strip with Library and the
// action menu (Delete, Open In..., Email..., Print..., one Upload per cloud service, Save to
// iTunes, Reset Form for a document with a form), the delete flow, and the return to the
// library. Main thread only.
#include <memory>
#include <string>
#include <vector>

#include "cloud/ZUDCloudServiceFactory.h"
#include "platform/foundation/Timer.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "store/files/ZELEntityFile.h"
#include "viewer/base/ZELBaseViewController.h"
#include "viewer/document/ZELDocumentController.h"
#include "viewer/tabs/TavTabView.h"
#include "viewer/tabs/ZELTabsView.h"

class ZELExportFileController;

class ZELDocumentTabBarControllerDelegate {
public:
    virtual ~ZELDocumentTabBarControllerDelegate() = default;
    // The package at the path was deleted, after its reader's work had ended (on the main thread;
    // a removal that failed is told to the user and not reported).
    virtual void ZELDocumentTabBarControllerDidDeleteFileAtPath(const std::string& /*path*/) {}
    // The window has gone; `reload`: the library must list its documents again.
    virtual void ZELDocumentTabBarControllerDidRetunLibrary(bool /*reload*/) {}
};

class ZELDocumentTabBarController : public ZELBaseViewController,
                                    public ZELTabContainerViewDelegate,
                                    public ZELDocumentDelegate,
                                    public ui::ActionSheetDelegate,
                                    public ui::AlertViewDelegate {
public:
    static constexpr int kDeleteConfirmTag = 5;
    static constexpr double kClosePreviousDelay = 0.2;
    static constexpr double kReturnDuration = 0.25;

    // Records the package as the newest open tab (the name is not used).
    ZELDocumentTabBarController(const std::string& packagePath, const std::string& fileName = {});
    ~ZELDocumentTabBarController() override;

    // The open-tabs list; the home screen clears it when the storage moves.
    static void clearAllRecentTabs();

    ZELDocumentTabBarControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(ZELDocumentTabBarControllerDelegate* delegate) { delegate_ = delegate; }
    graphics::Point returnCenterPoint() const { return returnCenterPoint_; }
    void setReturnCenterPoint(graphics::Point point) { returnCenterPoint_ = point; }

    // The reader of the selected tab, or null; every reader in tab order.
    ZELDocumentController* selectedDocument() const;
    const std::vector<std::shared_ptr<ZELDocumentController>>& documentControllers() const { return readers_; }
    ZELDocumentTabsView* tabsContainerView() const { return tabs_.get(); }
    ui::Button* libraryButton() const { return libraryButton_.get(); }
    ui::Button* actionButton() const { return actionButton_.get(); }
    ui::ActionSheet* actionSheet() const { return actionSheet_.get(); }
    ZELExportFileController& exportController();
    // The title of the selected tab.
    std::string selectedTitle() const;
    // The selected reader has its first page on screen.
    bool hasPage() const;
    // The selected reader's document waits for its password: the prompt is up.
    bool waitsForPassword() const;
    bool isNeedReloadHomeview() const { return isNeedReloadHomeview_; }

    void loadView() override;
    void loadCurrentSelectedDocument();
    void closePrevTab();

    // ZELTabContainerViewDelegate
    bool tabsViewShouldSelectTabAtIndex(unsigned index) override;
    void tabsViewDidSelectTabAtIndex(unsigned index) override;
    bool tabsViewShouldDeleteTabAtIndex(unsigned index) override;
    void tabsViewDidDeleteTabAtIndex(unsigned index) override;

    // ZELDocumentDelegate
    void documentControllerDidShowHideTabar() override;
    bool isTabbarHidden() const override { return isTabbarHiden_; }
    float tabBarHeight() const override;
    void hideTabbar() override;
    void showTabbar();
    // The strip's shadow starts beside the selected reader's left tool bar when that is out.
    void updateShadow() override;
    // A reader's last page, stored under its own document whichever tab is selected.
    int selectedPage(const ZELDocumentController& reader) const override;
    void setSelectedPage(const ZELDocumentController& reader, int page) override;
    // The selected document's last page.
    int selectedPage() const;
    // A document that cannot be opened is no open tab: a window made before its alert's OK (a
    // file handed over next) or after it does not bring its tab back.
    void documentControllerOpenFailed(ZELDocumentController& reader) override;
    void documentControllerAskToReturnLibrary() override;
    void documentControllerSendEmail(const std::string& path, const std::string& mailto) override {
        sendEmailFileAtPath(path, mailto);
    }
    void documentControllerPrintDocument() override { printDocument(); }
    bool documentControllerPresentModal(const std::shared_ptr<ui::ViewController>& screen, bool animated) override {
        presentViewController(screen, animated);
        return true;
    }

    // The action menu and its choices.
    void doActionMenu();
    void actionSheetClickedButtonAtIndex(ui::ActionSheet& sheet, int buttonIndex) override;
    void alertViewWillDismissWithButtonIndex(ui::AlertView& alert, int buttonIndex) override;
    void sendEmailFileAtPath(const std::string& path, const std::string& mailto);
    void printDocument();
    void doReturnLibrary();

    // Back and Forward step through the selected reader's page history; other keys go to it.
    bool keyPressed(ui::Key key) override;

    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    uint32_t supportedInterfaceOrientations() override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) override;
    void willAnimateRotationToInterfaceOrientation(ui::InterfaceOrientation o, double duration) override;
    void didRotateFromInterfaceOrientation(ui::InterfaceOrientation o) override;
    void didReceiveMemoryWarning() override;

private:
    void addReader(const std::string& path, int page);
    // Closes the tab at the index as its cross does (the strip's rule moves the selection).
    void closeTabAtIndex(int index);
    void layoutContent();
    std::string selectedPath() const;
    // The package of the reader's tab; empty for a reader that has none.
    std::string pathOf(const ZELDocumentController& reader) const;
    ZELEntityFilePtr resolvedSelectedFile() const;
    void resetForm();

    std::shared_ptr<TavTabStyle> style_;
    std::shared_ptr<ZELDocumentTabsView> tabs_;
    std::shared_ptr<TavTabsFooterView> footerView_;
    std::weak_ptr<ui::View> contentView_;
    std::shared_ptr<ui::Button> libraryButton_, actionButton_;
    std::vector<std::shared_ptr<ZELDocumentController>> readers_;
    std::vector<std::string> paths_;  // by tab
    int prevSelecredIndex_ = -1;
    ui::InterfaceOrientation lastOrientation_ = ui::InterfaceOrientation::Portrait;
    bool isAppear_ = false;
    bool isTabbarHiden_ = false;
    bool isNeedReloadHomeview_ = false;
    bool returning_ = false;
    std::shared_ptr<ZELExportFileController> exportFileController_;
    std::vector<ZUDCloudServiceItem> cloudServices_;
    bool cloudServicesFetched_ = false;
    std::shared_ptr<ui::ActionSheet> actionSheet_;
    std::shared_ptr<ui::AlertView> confirmAlert_;
    std::shared_ptr<foundation::Timer> closePrevTimer_;
    ZELDocumentTabBarControllerDelegate* delegate_ = nullptr;  // not owned
    graphics::Point returnCenterPoint_;
};
