#pragma once
// The source sheet: the table of where documents come from (the import sheet: New Document, New
// Folder, the iTunes folder, the in-app browser and the cloud services) or go to (the upload
// sheet: the iTunes folder and the cloud services). It only reports the chosen row to its
// delegate, which carries the choice out and closes the sheet. Main thread only.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cloud/ZUDCloudServiceFactory.h"
#include "platform/foundation/Values.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

class ZELSharingController;

enum ZELSourceSheetType : int {
    ZELSourceSheetTypeImport = 1,
    ZELSourceSheetTypeUpload = 9,
};

// Every operation is required. Not owned.
class ZELSharingControllerDelegate {
public:
    virtual ~ZELSharingControllerDelegate() = default;
    // A service row: the ZELSharingService code, no account, the sheet's type.
    virtual void ZELSharingControllerOnSelect(ZELSharingController& sheet, int sharingServive,
                                              const foundation::ObjectPtr& account, int type) = 0;
    // Stores the folder that receives the browser's downloads.
    virtual void ZELSharingControllerGetParentID() = 0;
    virtual void ZELSharingControllerDidCancelAndNeedReloadHomeView() = 0;
    virtual void ZELSharingControllerDidTapAddNewFolderButton() = 0;
    virtual void ZELSharingControllerDidTapAddNewBlankPDFButton() = 0;
};

class ZELSharingController : public ui::ViewController,
                             public ui::TableViewDataSource,
                             public ui::TableViewDelegate {
public:
    static constexpr float kRowHeight = 44;
    static constexpr float kPopoverWidth = 400;

    ZELSharingController() = default;
    ~ZELSharingController() override;

    int type() const { return type_; }
    void setType(int type) { type_ = type; }
    ZELSharingControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(ZELSharingControllerDelegate* delegate) { delegate_ = delegate; }
    const std::vector<ZUDCloudServiceItem>& cloudServices() const { return cloudServices_; }
    ui::TableView* tableView() const { return tableView_.get(); }

    // The phone's Cancel: a pending library reload is reported first.
    void pressOnCancel();

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return true; }

    int numberOfSectionsInTableView(ui::TableView&) override;
    int numberOfRowsInSection(ui::TableView&, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&, ui::IndexPath indexPath) override;
    std::optional<std::string> titleForHeaderInSection(ui::TableView&, int section) override;
    bool canEditRowAtIndexPath(ui::TableView&, ui::IndexPath) override { return false; }
    void didSelectRowAtIndexPath(ui::TableView&, ui::IndexPath indexPath) override;

private:
    struct Row {
        std::string text, image;
        bool disclosure = true;
    };
    std::optional<Row> rowAt(ui::IndexPath indexPath) const;
    // The section of the cloud services: 2 in the import sheet, 1 in the upload sheet.
    int servicesSection() const { return type_ == ZELSourceSheetTypeImport ? 2 : 1; }
    void select(int service);
    void dismissOnPhoneThen(void (ZELSharingControllerDelegate::*call)());

    int type_ = 0;
    ZELSharingControllerDelegate* delegate_ = nullptr;
    std::vector<ZUDCloudServiceItem> cloudServices_;
    bool servicesFetched_ = false;
    std::shared_ptr<ui::TableView> tableView_;
};
