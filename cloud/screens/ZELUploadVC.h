#pragma once
// The upload screen: library documents sent, in the chosen form, to the file-sharing folder or
// into the folder of a cloud service shown on the screen, by a ZELUploadRun behind the
// progress panel; the run's questions become this screen's alerts (the password field is
// secure). The upload target is the folder shown, "Back ..." included. On a cloud screen
// "Upload" is enabled only while no listing is under way and no run has been made: once the
// folder's listing has arrived or failed (its alert shown). Main thread only.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cloud/ZELTransfer.h"
#include "cloud/export/ZELExportPanels.h"
#include "cloud/screens/ZELCloudBrowseController.h"
#include "cloud/transfer/ZELUploadRun.h"
#include "store/files/ZELEntityFile.h"

class ZELFileManager;
class ZELUploadVC;

class ZELUploadDelegate {
public:
    virtual ~ZELUploadDelegate() = default;
    virtual void uploadVCDidFinish(ZELUploadVC&) = 0;
};

class ZELUploadVC : public ZELCloudBrowseController {
public:
    // Library items become records named by their display names.
    explicit ZELUploadVC(const std::vector<ZELEntityFilePtr>& items);
    explicit ZELUploadVC(std::vector<ZELFileDUPtr> records);
    ~ZELUploadVC() override;

    void setDelegate(ZELUploadDelegate* delegate) { delegate_ = delegate; }
    int sharingChoser() const { return sharingChoser_; }
    void setSharingChoser(int option) { sharingChoser_ = option; }
    const std::string& pathWillUpload() const { return pathWillUpload_; }
    void setFileManager(std::shared_ptr<ZELFileManager> manager) { manager_ = std::move(manager); }
    // The name rule of "Don't" (a free "name (n).pdf"); the run's own when unset.
    void setFreeNameRule(ZELUploadRun::FreeNameRule rule) { freeName_ = std::move(rule); }

    const std::vector<ZELFileDUPtr>& uploadFiles() const { return uploadFiles_; }
    const std::shared_ptr<ZELUploadRun>& run() const { return run_; }
    ZELExportProgressPanel* progressPanel() const { return panel_.get(); }

    void startDoingActionsToFiles();
    void cancelRun();

    // Opens the screen for the export controller's upload hand-off.
    static void installPresenter();

    void beginUploadFile(M&, const S&, const S& src, const S&) override;
    void updateUploadFile(M&, const S&, const S& src, const S&, float size, float uploaded) override;
    void endUploadFile(M&, const S&, const S& src, const S&) override;
    void cloudServicesManagerDidFailToUpLoad(M&, const ZUDCloudError* error, const S&, const S& src, const S&) override;

protected:
    std::string screenTitle() const override;
    std::string actionTitle() const override;
    void doAction() override { startDoingActionsToFiles(); }
    void didLoad() override;
    void folderOpened(const ZELCloudFileEntry& entry) override;
    void wentBack() override;
    void listingBegan() override;
    void listingEnded() override;
    bool listingFailed() override;
    int localRowCount() const override;
    void configureLocalCell(ui::TableViewCell& cell, int row) override;

private:
    ZELUploadRun::Host makeHost();
    void finished();

    ZELUploadDelegate* delegate_ = nullptr;
    int sharingChoser_ = 0;
    std::string pathWillUpload_;
    std::map<std::string, std::string> uploadLinks_;  // folder id -> its upload designator
    std::shared_ptr<ZELFileManager> manager_;
    ZELUploadRun::FreeNameRule freeName_;
    std::vector<ZELFileDUPtr> uploadFiles_;
    std::shared_ptr<ZELUploadRun> run_;
};
