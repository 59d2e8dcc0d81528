#pragma once
// The export option sheet: Annotated, Flattened or Original, with the outline and notes
// switches. For mail, Open-In and print it runs the export (ZELExportRun) behind a progress
// panel and hands the written files to its delegate; for the file-sharing folder and the
// cloud services it hands the library items over at once. Main thread only.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cloud/ZELTransfer.h"
#include "cloud/export/ZELExportPanels.h"
#include "cloud/export/ZELExportRun.h"
#include "platform/ui/ViewController.h"
#include "store/files/ZELEntityFile.h"

namespace ui {
class Button;
class Label;
class Switch;
}  // namespace ui

class ZELFileManager;

struct ZELSharingResult {
    std::vector<ZELFileDUPtr> files;        // an export run's written files
    std::vector<ZELEntityFilePtr> items;    // a hand-off's library items
    int sharingOption = 0;
    int sharingService = 0;
    ui::ViewController* sharingController = nullptr;
    std::optional<std::string> mailto;
};

class ZELSharingOptionControllerDelegate {
public:
    virtual ~ZELSharingOptionControllerDelegate() = default;
    virtual void sharingOptionControllerDoExportPDF(const ZELSharingResult& result) = 0;
};

class ZELSharingOptionController : public ui::ViewController {
public:
    ZELSharingOptionController();
    ~ZELSharingOptionController() override;

    ZELSharingOptionControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(ZELSharingOptionControllerDelegate* delegate) { delegate_ = delegate; }
    int sharingService() const { return sharingService_; }
    void setSharingService(int service) { sharingService_ = service; }
    ui::ViewController* sharingController() const { return sharingController_; }
    void setSharingController(ui::ViewController* controller) { sharingController_ = controller; }
    const std::vector<ZELEntityFilePtr>& selectedFiles() const { return selectedFiles_; }
    void setSelectedFiles(std::vector<ZELEntityFilePtr> files) { selectedFiles_ = std::move(files); }
    const std::optional<std::string>& mailToURI() const { return mailToURI_; }
    void setMailToURI(std::optional<std::string> uri) { mailToURI_ = std::move(uri); }
    // The file manager the exports use; the shared one when unset.
    void setFileManager(std::shared_ptr<ZELFileManager> manager) { manager_ = std::move(manager); }

    void loadView() override;
    void viewDidUnload() override;

    void annotatedChoose();
    void flattenedChoose();
    void originalChoose();
    void switchChangedValue();
    void switchNoteChangedValue();
    void doCancel();
    // The progress panel's Cancel.
    void cancelRun();

    // The run under way or last finished; null before the first.
    const std::shared_ptr<ZELExportRun>& run() const { return run_; }
    ZELExportProgressPanel* progressPanel() const { return panel_.get(); }
    ui::Switch* outlineSwitch() const { return outlineSwitch_.get(); }
    ui::Switch* notesSwitch() const { return notesSwitch_.get(); }
    // The text that tells the three forms apart.
    ui::Label* informationLabel() const { return informationLabel_.get(); }

private:
    void choose(int option);
    void prepareForExportingFiles();
    void completeDoingAction(const std::vector<ZELFileDUPtr>& written, bool cancelled);
    // Dismisses the sheet and gives the delegate the result with this sheet's destination.
    void handBack(ZELSharingResult result);
    void dismiss(bool animated);
    void storeSwitches(bool synchronize);

    ZELSharingOptionControllerDelegate* delegate_ = nullptr;
    int sharingService_ = 0;
    int sharingOption_ = 0;
    ui::ViewController* sharingController_ = nullptr;
    std::vector<ZELEntityFilePtr> selectedFiles_;
    std::optional<std::string> mailToURI_;
    std::shared_ptr<ZELFileManager> manager_;
    std::shared_ptr<ZELExportRun> run_;
    std::string password_;
    std::unique_ptr<ZELExportProgressPanel> panel_;
    std::unique_ptr<ZELExportTextPrompt> prompt_;
    std::shared_ptr<ui::Switch> outlineSwitch_;
    std::shared_ptr<ui::Switch> notesSwitch_;
    std::shared_ptr<ui::Button> annotatedButton_;
    std::shared_ptr<ui::Button> flattenedButton_;
    std::shared_ptr<ui::Label> informationLabel_;
};
