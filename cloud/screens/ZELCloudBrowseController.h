#pragma once
// What the download and upload screens share: the service object made for the destination
// code (or handed in), the stored folder stack, the silent sign-in and the one automatic
// sign-in at the first appearance, "Sign In" / "Sign Out" with its confirmation, "Close", the
// "Loading..." indicator (from the sign-in until the folder's listing has arrived or failed),
// the listing sorted folders first then by name without regard to
// case, the "Back ..." row one folder down, and walking into folders. Both turn to every
// orientation. Main thread only.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cloud/ZELCloudFileEntry.h"
#include "cloud/ZUDCloudServicesManager.h"
#include "cloud/export/ZELExportPanels.h"
#include "platform/graphics/Image.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace ui {
class BarButtonItem;
class Label;
}  // namespace ui
class ZUDLoadingView;

class ZELCloudBrowseController : public ui::ViewController,
                                 public ui::TableViewDataSource,
                                 public ui::TableViewDelegate,
                                 public ui::AlertViewDelegate,
                                 public ZUDCloudServicesManagerDelegate {
public:
    static constexpr int kSignOutTag = 6000;
    static constexpr int kLoadErrorTag = -101;

    ZELCloudBrowseController();
    ~ZELCloudBrowseController() override;

    int sharingService() const { return sharingService_; }
    void setSharingService(int service) { sharingService_ = service; }
    // A service object to use in place of the factory's (set before the view loads).
    void setCloudServiceManager(ZUDCloudServicesManagerPtr service) { service_ = std::move(service); }
    ZUDCloudServicesManager* cloudServiceManager() const { return service_.get(); }
    const std::vector<ZELCloudFileEntryPtr>& arrFiles() const { return arrFiles_; }
    ui::TableView* tableView() const { return tableView_.get(); }
    ui::BarButtonItem* signInItem() const { return signInItem_.get(); }
    ui::BarButtonItem* actionItem() const { return actionItem_.get(); }
    ui::BarButtonItem* closeItem() const { return closeItem_.get(); }

    void loadView() override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return true; }
    void viewDidAppear(bool animated) override;

    void doCancel();
    void doSignIn();

    // Folders first, then files; each group by name without regard to case (then by type).
    static void sortEntries(std::vector<ZELCloudFileEntryPtr>& entries);

    // Table.
    int numberOfRowsInSection(ui::TableView&, int) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&, ui::IndexPath) override;
    std::optional<float> heightForHeaderInSection(ui::TableView&, int) override { return 0.f; }
    std::optional<float> heightForFooterInSection(ui::TableView&, int) override { return 0.f; }
    void didSelectRowAtIndexPath(ui::TableView&, ui::IndexPath) override;

    void alertViewClickedButtonAtIndex(ui::AlertView&, int buttonIndex) override;

    // Service callbacks shared by both screens.
    void cloudServicesManagerDidBeginAuthorizing(M&) override;
    void cloudServicesManagerDidEndAuthorizing(M&) override;
    void cloudServicesManagerDidErrorWhenAuthorizing(M&, const ZUDCloudError*) override;
    void cloudServicesManagerDidChangeData(M&) override;
    void cloudServicesManagerDidBeginLoadDirectory(M&) override;
    void cloudServicesManagerDidEndLoadDirectory(M&) override;
    void cloudServicesManagerDidErrorWhenLoadDirectory(M&, const ZUDCloudError*) override;

protected:
    bool hasBackRow() const;
    // The listing entry shown in a row; null for the Back row or past the end.
    ZELCloudFileEntryPtr entryAtRow(int row) const;
    void showLoading(bool show);
    // The alert with one OK; `dismissed` runs after it.
    void showAlert(const std::string& message, int tag, std::function<void()> dismissed = {});

    // The run's progress panel, from 0 of `count`; its Cancel calls `onCancel`.
    void showProgress(const std::string& title, std::size_t count, std::function<void()> onCancel);
    // A run's password prompt, with a secure text field.
    void askSecret(const std::string& title, std::function<void(std::optional<std::string>)> answer);
    // A row's icon: by the entry's type ("pdf", "zip", anything else a folder); the Back row's
    // for no entry.
    static graphics::ImagePtr rowImage(const ZELCloudFileEntry* entry);
    // The blue label a finished row shows ("Downloaded", "Uploaded").
    static std::shared_ptr<ui::Label> stateLabel(const std::string& text);

    // --- For the two screens.
    virtual std::string screenTitle() const = 0;
    virtual std::string actionTitle() const = 0;
    virtual void doAction() = 0;
    virtual void prepareService(ZUDCloudServicesManager&) {}
    // After the bar and table are made; the cloud screen's sign-in check follows.
    virtual void didLoad() {}
    virtual void configureEntryCell(ui::TableViewCell&, const ZELCloudFileEntry&) {}
    virtual void fileRowSelected(const ZELCloudFileEntryPtr&) {}
    virtual void folderOpened(const ZELCloudFileEntry&) {}
    virtual void wentBack() {}
    virtual void listingChanged() {}
    virtual void listingBegan() {}
    virtual void listingEnded() {}
    // A listing failed; true when the screen took it, so the alert and the return to the root
    // are left out.
    virtual bool listingFailed() { return false; }
    // Rows and cells of a screen without a service object.
    virtual int localRowCount() const { return 0; }
    virtual void configureLocalCell(ui::TableViewCell&, int) {}
    virtual void localRowSelected(int) {}

    int sharingService_ = 0;
    ZUDCloudServicesManagerPtr service_;
    std::vector<ZELCloudFileEntryPtr> arrFiles_;
    std::shared_ptr<ui::TableView> tableView_;
    std::shared_ptr<ui::BarButtonItem> closeItem_;
    std::shared_ptr<ui::BarButtonItem> signInItem_;
    std::shared_ptr<ui::BarButtonItem> actionItem_;
    std::shared_ptr<ZUDLoadingView> loadingView_;
    std::shared_ptr<ui::AlertView> alert_;
    std::unique_ptr<ZELExportProgressPanel> panel_;
    std::unique_ptr<ZELExportTextPrompt> prompt_;
    bool isFirstTimeView_ = true;
};
