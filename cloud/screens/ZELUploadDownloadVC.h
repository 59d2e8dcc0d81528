#pragma once
// The download screen: PDFs and zip archives ticked in the folders of a cloud service (or
// listed from the file-sharing folder) are brought into the library folder `parentID` by a
// ZELDownloadRun behind the progress panel; its questions become this screen's alerts, and
// the files that could not be imported, and every archive entry left out with its reason, are
// named at the end. Main thread only.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cloud/export/ZELExportPanels.h"
#include "cloud/screens/ZELCloudBrowseController.h"
#include "cloud/transfer/ZELDownloadRun.h"

class ZELFileManager;
class ZELUploadDownloadVC;

class ZELUploadDownloadVCDelegate {
public:
    virtual ~ZELUploadDownloadVCDelegate() = default;
    virtual void ZELUploadDownloadVCOnFinishDownloading(ZELUploadDownloadVC&) {}
};

class ZELUploadDownloadVC : public ZELCloudBrowseController {
public:
    ZELUploadDownloadVC();
    ~ZELUploadDownloadVC() override;

    const std::string& parentID() const { return parentID_; }
    void setParentID(std::string parentID) { parentID_ = std::move(parentID); }
    ZELUploadDownloadVCDelegate* delegate() const { return delegate_; }
    void setDelegate(ZELUploadDownloadVCDelegate* delegate) { delegate_ = delegate; }
    int sharingActionType() const { return sharingActionType_; }
    void setSharingActionType(int type) { sharingActionType_ = type; }
    // The shared file manager when unset.
    void setFileManager(std::shared_ptr<ZELFileManager> manager) { manager_ = std::move(manager); }

    const std::vector<std::string>& selectedFiles() const { return selectedFiles_; }
    const std::vector<ZELCloudFileEntryPtr>& processingArray() const { return processingArray_; }
    const std::shared_ptr<ZELDownloadRun>& run() const { return run_; }
    ZELExportProgressPanel* progressPanel() const { return panel_.get(); }

    // Lists the file-sharing folder's PDFs and archives.
    void listSharingFolder();
    void startDoingActionsToFiles();
    // The progress panel's Cancel.
    void cancelRun();

    std::optional<ui::IndexPath> willSelectRowAtIndexPath(ui::TableView&, ui::IndexPath) override;

    void updateDownloadFile(M&, const S&, const S& src, const S&, float size, float downloaded) override;
    void endDownloadFile(M&, const S&, const S& src, const S&) override;
    void cloudServicesManagerDidFailToDownLoad(M&, const ZUDCloudError*, const S&, const S& src, const S&) override;

protected:
    std::string screenTitle() const override;
    std::string actionTitle() const override;
    void doAction() override { startDoingActionsToFiles(); }
    void prepareService(ZUDCloudServicesManager& service) override;
    void didLoad() override;
    void configureEntryCell(ui::TableViewCell& cell, const ZELCloudFileEntry& entry) override;
    void fileRowSelected(const ZELCloudFileEntryPtr& entry) override;
    void listingChanged() override;
    int localRowCount() const override;
    void configureLocalCell(ui::TableViewCell& cell, int row) override;
    void localRowSelected(int row) override;

private:
    void toggle(const ZELCloudFileEntryPtr& entry);
    void finished(const std::vector<std::string>& invalid);
    ZELDownloadRun::Host makeHost();

    std::string parentID_;
    ZELUploadDownloadVCDelegate* delegate_ = nullptr;
    int sharingActionType_ = 0;
    std::shared_ptr<ZELFileManager> manager_;
    std::vector<std::string> selectedFiles_;
    std::vector<ZELCloudFileEntryPtr> processingArray_;
    std::map<std::string, int> statuses_;  // by download link, after each run
    std::shared_ptr<ZELDownloadRun> run_;
    std::vector<std::string> leftOut_;  // the current run's archive entries that did not come in
};
