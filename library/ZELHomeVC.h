#pragma once
// The home screen: the documents of the library root in a plain list, reloaded whenever the
// library changes ("kRefetchAllDatabaseDataNotificationKey", "ZELPDFFileMonitorChangeNotification",
// "ZELRecentUpdatedNotification"). A row opens its document in the tabbed document window;
// coming back reloads the list when asked to or when "RELOAD_HOME_VIEW" is set, and clears that
// key; a document deleted from the window leaves the library.
// Main thread only.
#include <memory>
#include <vector>

#include "platform/foundation/NotificationToken.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "store/library/ZELEntityFile.h"
#include "viewer/window/ZELDocumentTabBarController.h"

class ZELHomeVC : public ui::ViewController,
                  public ui::TableViewDataSource,
                  public ui::TableViewDelegate,
                  public ZELDocumentTabBarControllerDelegate {
public:
    ZELHomeVC();
    ~ZELHomeVC() override;

    // Opens a library item: the "File is not existing!" alert when its file is gone; otherwise
    // the document window replaces any earlier one. `thumbView` is the list the item was
    // tapped in, or nullptr.
    void ZELThumbViewOnReadingPDFFile(ui::View* thumbView, const ZELEntityFilePtr& fileObj);
    void ZELDocumentTabBarControllerDidDeleteFileAtPath(const std::string& path) override;
    void ZELDocumentTabBarControllerDidRetunLibrary(bool reload) override;

    // Lists the root's documents again.
    void reloadData();
    const std::vector<ZELEntityFilePtr>& files() const { return files_; }
    ui::TableView* tableView() const { return tableView_.get(); }
    ZELDocumentTabBarController* documentController() const { return documentController_.get(); }
    bool isEditing() const { return isEditing_; }
    int currentDocumentType() const { return currentDocumentType_; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    // Every orientation, as on a pad.
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return true; }

    int numberOfRowsInSection(ui::TableView&, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&, ui::IndexPath indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView&, ui::IndexPath indexPath) override;

private:
    bool isEditing_ = false;
    int currentDocumentType_ = 1;  // the Documents list
    std::shared_ptr<ui::TableView> tableView_;
    std::vector<ZELEntityFilePtr> files_;
    std::shared_ptr<ZELDocumentTabBarController> documentController_;
    std::vector<foundation::NotificationToken> observations_;
};
