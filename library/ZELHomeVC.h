#pragma once
// The home screen: the Recent and Documents lists of the library under a tab strip at the
// bottom, with the library bar in the navigation bar above the Documents list. A tapped
// document opens in the tabbed document window, which grows out of the tapped cell; coming
// back refreshes what may have changed. It follows library notifications, asks before moving
// the library between the device and the cloud container when "ZELCloudEnabled" changes (only
// the user's own "YES" moves it; any other way out restores the setting), and offers the
// support sheet, the settings screen (a popover on the iPad, closed when the application goes
// to the background) and the what's-new page through presenters the application may replace. The commands on the library (ZELHomeVC+Commands.cpp): the command row on
// the selection (move and copy through the folder picker, delete, e-mail, Open-In, upload),
// the copy's, move's and delete's progress panel, the name dialog for rename, new folder and
// new document. Main thread only, apart from the progress callbacks, which only reach the
// progress panel.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "library/bar/ZELDocumentToolbar.h"
#include "library/grid/ZELThumbView.h"
#include "library/names/ZELRenameVC.h"
#include "library/progress/ZELProgressView.h"
#include "library/tree/ZELFilesTreeVC.h"
#include "library/settings/ZELAppSettingsViewController.h"
#include "library/settings/ZELSupportSheet.h"
#include "platform/foundation/NotificationToken.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/ViewController.h"
#include "store/files/ZELEntityFile.h"
#include "viewer/tabs/TavTabView.h"
#include "viewer/tabs/ZELTabsView.h"
#include "viewer/window/ZELDocumentTabBarController.h"

class ZELHomeVC : public ui::ViewController,
                  public ZELThumbViewDelegate,
                  public ZELTabContainerViewDelegate,
                  public ZELDocumentToolbarDelegate,
                  public ui::SearchBarDelegate,
                  public ui::AlertViewDelegate,
                  public ZELDocumentTabBarControllerDelegate,
                  public ZELAppSettingsDelegate,
                  public ZELFilesTreeVCDelegate,
                  public ZELProgressViewDelegate,
                  public ZELRenameVCDelegate {
public:
    static constexpr float kTabStripHeight = 44;
    static constexpr int kStorageSwitchAlertTag = 77;

    ZELHomeVC();
    ~ZELHomeVC() override;

    // The screens the home opens; each gets the tapped button. The support sheet, the settings
    // and the what's-new page are set from the start; a button whose presenter is empty does nothing.
    std::function<void(ui::Button& sender)> supportSheetPresenter;  // the info button
    std::function<void(ui::Button& sender)> settingsPresenter;      // the settings button
    std::function<void(ui::Button& sender)> sourceSheetPresenter;   // the bar's (+) button
    std::function<void()> welcomePresenter;                         // the what's-new page
    // The upload source sheet (the command row's upload), set by the application.
    std::function<void(ui::Button& sender)> uploadSheetPresenter;
    // Documents leaving the library through the export controller: the documents, the sharing
    // service (1 e-mail, 3 Open-In) and the button the Open-In menu is shown from. Set by the
    // application.
    std::function<void(const std::vector<ZELEntityFilePtr>& documents, int sharingService, ui::Button* sender)>
        exportPresenter;

    // Opens a library item in the document window: "File is not existing!" when its file is
    // gone. `thumbView` is the list it was tapped in (the window grows out of the tapped
    // cell), or nullptr (it grows out of the window's origin).
    void ZELThumbViewOnReadingPDFFile(ZELThumbView* thumbView, const ZELEntityFilePtr& fileObj) override;
    void ZELThumbViewOnGoingFolder(ZELThumbView& thumbView, bool root, const std::string& title, int count) override;
    void ZELThumbViewUpdateNumberOfSelectedFiles(int count) override;
    void ZELThumbViewDidUpdateNumberOfFiles(int count) override;
    void ZELDocumentTabBarControllerDidDeleteFileAtPath(const std::string& path) override;
    void ZELDocumentTabBarControllerDidRetunLibrary(bool reload) override;
    void tabsViewDidSelectTabAtIndex(unsigned index) override;
    void editingWithAction(int command, ui::Button& sender) override;
    void searchBarTextDidChange(ui::SearchBar& bar, const std::string& text) override;
    void searchBarCancelButtonClicked(ui::SearchBar& bar) override;
    void alertViewClickedButtonAtIndex(ui::AlertView& alert, int buttonIndex) override;
    void settingsViewControllerDidEnd(ZELAppSettingsViewController& screen) override;
    ZELSupportSheet* supportSheet() const { return supportSheet_.get(); }
    // The settings screen (made on first use) and, on the iPad, the popover it is shown in.
    ZELAppSettingsViewController* appSettingsViewController() const { return appSettingsViewController_.get(); }
    ui::PopoverController* settingsPopover() const { return settingsPopover_.get(); }
    void alertViewDidDismissWithButtonIndex(ui::AlertView& alert, int buttonIndex) override;

    // --- commands (ZELHomeVC+Commands.cpp) ---
    void onDownloadButtonTouch(ui::Button& sender);
    void onUploadButtonTouch(ui::Button& sender);
    // Opens the folder picker for a copy (0) or move (1) of the list's selection.
    void onStartingCopyAndMoveFiles(ZELThumbView& list, int actionType);
    void ZELFilesTreeVCOnFinishMovingAndCopyFiles(ZELFilesTreeVC& picker, int actionType, const std::string& fileID) override;
    void ZELProgressViewOnCancelCopying(ZELProgressView&) override;
    void ZELThumbViewOnRename(ZELThumbView&, ZELThumbItemView& cell, const ZELEntityFilePtr& file) override;
    void ZELThumbViewOnStartingBatch(ZELThumbView&, int action, int total) override;
    void ZELThumbViewOnCountingCopiedItems(ZELThumbView&, int documents) override;
    void ZELThumbViewOnStartingCopyAndMoveAnItem(ZELThumbView&, const std::string& itemName, int itemType) override;
    void ZELThumbViewOnFinishingCopyAndMoveAnItem(ZELThumbView&) override;
    void ZELThumbViewOnFinishingCopyAndMoveFiles(ZELThumbView&) override;
    void ZELThumbViewOnCopyReport(ZELThumbView&, int copied, const std::vector<std::string>& failed,
                                  const std::vector<std::string>& leftOut) override;
    void ZELRenameVCOnFinishRenaming(ZELRenameVC&, const std::string& newPath) override;
    void ZELRenameVCOnFinishAddNewFolder(ZELRenameVC&, const std::string& folderName) override;
    void ZELRenameVCOnFinishAddNewBlankPDF(ZELRenameVC&, const std::string& fileName) override;
    // What the source sheet asks of the home screen.
    void ZELSharingControllerDidTapAddNewFolderButton();
    void ZELSharingControllerDidTapAddNewBlankPDFButton();
    // Stores the Documents list's folder under "ParentID" (the browser imports there).
    std::string ZELSharingControllerGetParentID();
    // A sheet or popover closed: the Documents list reloads once after an import.
    void ZELSharingControllerDidCancelAndNeedReloadHomeView();
    bool popoverControllerShouldDismissPopover();
    void ZELUploadDownloadVCOnFinishDownloading();
    // An upload service chosen in the upload sheet: the selected documents go to the export
    // controller with it.
    void shareSelectedDocuments(int sharingService);
    ZELProgressView* progressView() const { return progressView_.get(); }
    ZELFilesTreeVC* filesTree() const { return filesTree_.get(); }

    void changeDocumentType(int type);
    void refreshUIs();
    void showWelcome();
    void onBackButtonTouch();
    void onSortTypeChanged();
    void pressOnBarButtonEdit();
    void pressOnClearAllRecentFiles();
    // "kAppSettingChanged" with its key and new value.
    void settingsChanged(const std::string& key, bool value);

    // The Documents list's items and a reload of them.
    const std::vector<ZELEntityFilePtr>& files() const;
    void reloadData();
    ZELThumbView* recentThumbView() const { return recentThumbView_.get(); }
    ZELThumbView* documenThumbView() const { return documenThumbView_.get(); }
    // The list on screen.
    ZELThumbView* currentThumbView() const;
    ZELDocumentToolbar* toolbarView() const { return toolbarView_.get(); }
    ZELDocumentTabsView* tabsContainerView() const { return tabsContainerView_.get(); }
    ui::Button* infoButton() const { return infoButton_.get(); }
    ui::Button* settingsButton() const { return settingsButton_.get(); }
    ui::BarButtonItem* btnClearAllRecents() const { return btnClearAllRecents_.get(); }
    ZELDocumentTabBarController* documentController() const { return documentController_.get(); }
    // How many document windows were made so far: a new one may take a freed one's address.
    std::size_t documentWindowsMade() const { return documentWindowsMade_; }
    // The cover growing out of the tapped cell while a document opens, or null.
    std::shared_ptr<ui::ImageView> openingCover() const { return openingCover_.lock(); }
    bool isEditing() const { return isEditing_; }
    int currentDocumentType() const { return currentDocumentType_; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void didReceiveMemoryWarning() override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return true; }
    void willRotateToInterfaceOrientation(ui::InterfaceOrientation orientation, double duration) override;
    void didRotateFromInterfaceOrientation(ui::InterfaceOrientation orientation) override;

private:
    void loadTabView();
    // The settings screen from the tapped button: a popover on the iPad, modal on the phone.
    void showSettings(ui::Button& sender);
    void initTopToolbar();
    ZELThumbView& thumbView(int type);
    void updateTitle();
    void showBarTitle(bool shown);
    static graphics::ImagePtr currentCover(ZELThumbView* list, const std::string& path);
    void animateOpening(graphics::Point start, graphics::ImagePtr cover);
    void showNameDialog(bool newFolder);
    ZELProgressView& ensureProgressView();

    bool isEditing_ = false;
    int currentDocumentType_ = ZELLibraryListDocuments;
    std::shared_ptr<ZELThumbView> recentThumbView_;
    std::shared_ptr<ZELThumbView> documenThumbView_;
    std::shared_ptr<ui::BarButtonItem> btnClearAllRecents_;
    std::shared_ptr<ZELDocumentTabsView> tabsContainerView_;
    std::shared_ptr<TavTabStyle> tabStyle_;
    std::shared_ptr<TavTabsFooterView> footerView_;
    std::shared_ptr<ui::Button> infoButton_;
    std::shared_ptr<ui::Button> settingsButton_;
    std::shared_ptr<ZELDocumentToolbar> toolbarView_;
    std::shared_ptr<ui::View> titlePlaceholder_;
    std::shared_ptr<ZELDocumentTabBarController> documentController_;
    std::size_t documentWindowsMade_ = 0;
    std::weak_ptr<ui::ImageView> openingCover_;
    std::shared_ptr<ui::AlertView> storageAlert_;
    std::unique_ptr<ZELSupportSheet> supportSheet_;
    std::shared_ptr<ZELAppSettingsViewController> appSettingsViewController_;
    std::shared_ptr<ui::NavigationController> settingsNavigation_;
    std::shared_ptr<ui::PopoverController> settingsPopover_;
    bool storageSwitchTo_ = false;
    bool storageSwitchAccepted_ = false;
    std::vector<foundation::NotificationToken> observations_;
    std::shared_ptr<ZELProgressView> progressView_;
    std::shared_ptr<ZELFilesTreeVC> filesTree_;
};
