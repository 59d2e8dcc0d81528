/*
 * Sends a fixed list of files to a cloud folder or, without a service, to the file-sharing folder,
 * through a ZELUploadRun. Walking the folders keeps pathWillUpload_ at the destination, and the
 * action button is held back while a listing is under way. Once a run exists, listing and upload
 * events are forwarded to it, and its questions come back through the callbacks from makeHost().
 * finished() closes the panel, tells the delegate and redraws the rows.
 */
#include "cloud/screens/ZELUploadVC.h"

#include "library/images/ZELLibraryImages.h"
#include "platform/foundation/Localization.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/TableViewCell.h"
#include "store/library/ZELFileManager.h"

// Makes an upload record for each library item, with the item's path as both file id and file
// path. Null items are skipped here and in the other constructor, so later code uses uploadFiles_
// without null checks.
ZELUploadVC::ZELUploadVC(const std::vector<ZELEntityFilePtr>& items) {
    for (const auto& item : items) {
        if (!item) continue;
        auto record = std::make_shared<ZELFileDU>();
        record->setFileID(item->path());
        record->setFilePath(item->path());
        record->setFileName(item->fileName());
        uploadFiles_.push_back(record);
    }
}

ZELUploadVC::ZELUploadVC(std::vector<ZELFileDUPtr> records) {
    for (auto& record : records)
        if (record) uploadFiles_.push_back(std::move(record));
}

// The run is shared and may outlive this screen, while its callbacks point back here, so they are
// cut off first.
ZELUploadVC::~ZELUploadVC() {
    if (run_) run_->detachHost();
}

// Registers the function that builds and presents this screen, so code holding just
// ZELExportPanels can open it. The screen gets its service and option before it is presented, as
// loading the view depends on them.
void ZELUploadVC::installPresenter() {
    ZELExportPanels::uploadPresenter() = [](ui::ViewController& host, const std::vector<ZELEntityFilePtr>& items,
                                            int sharingService, int sharingOption, ui::ViewController*) {
        auto screen = std::make_shared<ZELUploadVC>(items);
        screen->setSharingService(sharingService);
        screen->setSharingChoser(sharingOption);
        host.presentViewController(std::make_shared<ui::NavigationController>(screen), true);
    };
}

std::string ZELUploadVC::screenTitle() const {
    if (!service_) return foundation::localizedString("Upload to Itunes");
    return foundation::withArgument(foundation::localizedString("Upload to %@"), service_->serviceName());
}

std::string ZELUploadVC::actionTitle() const { return foundation::localizedString("Upload"); }

// The destination starts as the last folder on the service's stack, which must not be empty. A
// cloud screen's button starts disabled and waits for a listing to end; a local one is enabled at
// once if there are files.
void ZELUploadVC::didLoad() {
    panel_ = ZELExportPanels::makeProgressPanel();
    if (service_) pathWillUpload_ = service_->trackerList().back();
    if (actionItem_) actionItem_->setEnabled(!service_ && !uploadFiles_.empty());
}

// Some entries carry a separate upload link; without one the id serves. The link is stored under
// the id because the folder stack is what wentBack() has to look it up with.
void ZELUploadVC::folderOpened(const ZELCloudFileEntry& entry) {
    const std::string id = cloudEntryText(entry, kCloudDataSourceFileID);
    std::string link = cloudEntryText(entry, kCloudDataSourceFileUploadLink);
    if (link.empty()) link = id;
    uploadLinks_[id] = link;
    pathWillUpload_ = link;
}

void ZELUploadVC::wentBack() {
    // The folder now shown: its upload designator when it was opened here, else its id.
    const std::string shown = service_->trackerList().back();
    // If folder "7" was opened with link "u7", coming back to it gives "u7" again. A folder not
    // opened on this screen, such as the starting one, gives its own id.
    auto known = uploadLinks_.find(shown);
    pathWillUpload_ = known != uploadLinks_.end() ? known->second : shown;
}

// The button stays off until the listing settles, so no upload starts in between. With a run
// present the listing may be the run's own, and the button is left alone.
void ZELUploadVC::listingBegan() {
    if (actionItem_ && !run_) actionItem_->setEnabled(false);
}

void ZELUploadVC::listingEnded() {
    if (run_) return run_->listingEnded();
    if (actionItem_) actionItem_->setEnabled(true);
}

// Returns true only when the run was waiting for this very listing; the run then deals with the
// failure. Otherwise the button comes back, unless a run exists, and the base class shows its
// alert.
bool ZELUploadVC::listingFailed() {
    if (run_ && run_->waiting() == ZELUploadRun::Waiting::Listing) {
        run_->listingFailed();
        return true;
    }
    if (actionItem_ && !run_) actionItem_->setEnabled(true);
    return false;
}

int ZELUploadVC::localRowCount() const { return sharingService_ == 0 ? static_cast<int>(uploadFiles_.size()) : 0; }

void ZELUploadVC::configureLocalCell(ui::TableViewCell& cell, int row) {
    if (sharingService_ != 0 || row < 0 || row >= static_cast<int>(uploadFiles_.size())) return;
    cell.textLabel().setText(uploadFiles_[row]->fileName());
    cell.imageView().setImage(ZELLibraryImages::named("images/pdf_icon"));
    if (uploadFiles_[row]->status() != ZELTransferStatusDone) return;
    cell.setAccessoryView(stateLabel(foundation::localizedString("Uploaded")));
}

ZELUploadRun::Host ZELUploadVC::makeHost() {
    ZELUploadRun::Host host;
    host.progress = [this](float value) {
        if (panel_) panel_->setValue(value);
    };
    host.title = [this](const std::string& title) {
        if (panel_) panel_->setTitle(title);
    };
    // There is no cancel button, so "YES" is index 0 and "NO" index 1. Only index 0 answers true;
    // closing the alert in another way counts as a no.
    host.confirmRestricted = [this](const ZELFileDU& record, const std::string& text, std::function<void(bool)> answer) {
        const bool local = !service_;
        alert_ = ui::AlertView::showWithBlocks(
            record.fileName(), text, std::nullopt,
            {local ? foundation::localizedString("YES") : "YES", local ? foundation::localizedString("NO") : "NO"},
            [answer](int index) { answer(index == 0); }, [answer] { answer(false); });
        alert_->setSafeButtonIndex(1);
    };
    host.askPassword = [this](const ZELFileDU&, std::function<void(std::optional<std::string>)> answer) {
        askSecret(foundation::localizedString("Password protected"), std::move(answer));
    };
    // As above, index 0 means replace, and here it is also the destructive button. "Don't" and a
    // cancelled alert both answer false.
    host.askClash = [this](const ZELFileDU& record, std::function<void(bool)> answer) {
        alert_ = ui::AlertView::showWithBlocks(
            foundation::localizedString("Lumora Pro"),
            foundation::withArgument(foundation::localizedString("File %@ already exist. Do you want to replace?"), record.fileName()),
            std::nullopt, {foundation::localizedString("Overwrite"), foundation::localizedString("Don't")},
            [answer](int index) { answer(index == 0); }, [answer] { answer(false); });
        alert_->setTag(service_ ? 4000 : 3000);
        alert_->setDestructiveButtonIndex(0);
    };
    host.alert = [this](const std::string& message, std::function<void()> dismissed) {
        showAlert(message, 5000, std::move(dismissed));
    };
    host.uploadStarted = [this] { navigationItem().setRightBarButtonItem(nullptr); };
    host.leftOut = [this](const std::vector<std::string>& names) {
        std::string joined;
        for (const auto& name : names) joined += (joined.empty() ? "" : ", ") + name;
        alert_ = ui::AlertView::showWithBlocks(
            foundation::localizedString("Lumora Pro"),
            foundation::withArgument(foundation::localizedString("The following files:\"%@\" were not uploaded"), joined),
            std::nullopt, {foundation::localizedString("OK")}, [](int) {}, [] {});
    };
    host.finished = [this](bool) { finished(); };
    return host;
}

// The button's enabled state is checked too, so a direct call can't start an upload while a
// listing has it switched off.
void ZELUploadVC::startDoingActionsToFiles() {
    if (uploadFiles_.empty() || (run_ && !run_->isFinished()) || (actionItem_ && !actionItem_->isEnabled())) return;
    auto manager = manager_ ? manager_ : ZELFileManager::defaultManager();
    if (!manager) return;
    showProgress(foundation::localizedString("Exporting..."), uploadFiles_.size(), [this] { cancelRun(); });
    run_ = ZELUploadRun::make(manager, service_.get(), uploadFiles_, sharingChoser_, pathWillUpload_, makeHost());
    // The rule has to be in place before start(), which may already need it.
    if (freeName_) run_->setFreeNameRule(freeName_);
    // A run that did not start still goes through finished(), or the progress panel would stay up.
    if (!run_->start()) finished();
}

void ZELUploadVC::cancelRun() {
    if (!run_) return;
    run_->cancel();
    // A cloud screen runs once; the sharing folder's may export again at once.
    if (actionItem_ && service_) actionItem_->setEnabled(false);
}

// uploadFiles_ is kept, unlike the ticks of the download screen, so the redrawn local rows can
// show "Uploaded" and the same files can be exported again.
void ZELUploadVC::finished() {
    if (panel_) panel_->close();
    prompt_.reset();
    // A cloud screen runs once.
    if (service_) navigationItem().setRightBarButtonItem(nullptr);
    if (delegate_) delegate_->uploadVCDidFinish(*this);
    if (tableView_) tableView_->reloadData();
}

void ZELUploadVC::beginUploadFile(M&, const S&, const S& src, const S&) {
    if (run_) run_->uploadBegan(src);
}

void ZELUploadVC::updateUploadFile(M&, const S&, const S& src, const S&, float size, float uploaded) {
    if (run_) run_->uploadProgress(src, size, uploaded);
}

void ZELUploadVC::endUploadFile(M&, const S&, const S& src, const S&) {
    if (run_) run_->uploadEnded(src);
}

// The service's error goes along with the source, so the run can take the cause into account.
void ZELUploadVC::cloudServicesManagerDidFailToUpLoad(M&, const ZUDCloudError* error, const S&, const S& src, const S&) {
    if (run_) run_->uploadFailed(src, error);
}
