/*
 * Lets the user tick PDFs and zip archives and hands them to a ZELDownloadRun that imports them
 * under parentID_. Rows come from the service's listing or, without a service, from the documents
 * folder, and both routes end in toggle(), which keeps the ticks until a run takes them. The run
 * asks its questions through the callbacks built in makeHost(), and the service's download events
 * are forwarded to it by source. finished() then reports what did not come in, stores each status
 * by download link and empties the ticks.
 */
#include "cloud/screens/ZELUploadDownloadVC.h"

#include <algorithm>
#include <cctype>

#include "cloud/ZELTransfer.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Paths.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"
#include "store/library/ZELFileManager.h"

namespace {
// Finished rows, wholly or with entries left out, are not ticked again.
bool isDone(int status) { return status == ZELTransferStatusDone || status == ZELTransferStatusPartlyDone; }
}  // namespace

ZELUploadDownloadVC::ZELUploadDownloadVC() = default;

// The host's callbacks hold a bare pointer to this screen, and the run is shared, so it may
// outlive the screen. Detaching comes before cancelling so that nothing the cancel sets off is
// reported to a screen being destroyed.
ZELUploadDownloadVC::~ZELUploadDownloadVC() {
    if (run_) {
        run_->detachHost();
        run_->cancel();
    }
}

std::string ZELUploadDownloadVC::screenTitle() const {
    if (!service_) return foundation::localizedString("Download to Itunes");
    return foundation::withArgument(foundation::localizedString("Download from %@"), service_->serviceName());
}

std::string ZELUploadDownloadVC::actionTitle() const { return foundation::localizedString("Download"); }

// The same two types that listSharingFolder() accepts, so the cloud and local lists offer the same
// kinds of file.
void ZELUploadDownloadVC::prepareService(ZUDCloudServicesManager& service) {
    service.setExtensions(std::vector<std::string>{"pdf", "zip"});
}

void ZELUploadDownloadVC::didLoad() {
    panel_ = ZELExportPanels::makeProgressPanel();
    if (!service_ && sharingService_ == 0) listSharingFolder();
}

// Fills arrFiles_ from the documents folder, but only while sharingActionType_ is 0. If the folder
// can't be read, the earlier list stays, because clearing happens after the names have arrived.
void ZELUploadDownloadVC::listSharingFolder() {
    if (sharingActionType_ != 0) return;
    const std::string folder = foundation::documentsDirectory();
    auto names = foundation::contentsOfDirectoryAtPath(folder);
    if (!names) return;
    arrFiles_.clear();
    for (const auto& name : *names) {
        const std::string type = cloudFileType(name);
        // The name alone is not enough: a directory called "a.pdf" passes the type test but is not
        // a regular file, and a symbolic link is not followed.
        if ((type != "pdf" && type != "zip") || !foundation::isRegularFileNoFollow(folder + "/" + name)) continue;
        ZELCloudFileFields f;
        f.name = name;
        f.type = type;
        // The full path doubles as the download link, which is the key for ticks and stored
        // statuses, so local files work with the same code as cloud entries.
        f.downloadLink = f.identifier = f.path = folder + "/" + name;
        arrFiles_.push_back(makeCloudFileEntry(f));
    }
    if (tableView_) tableView_->reloadData();
}

// Returning no index path refuses the selection of a finished row. Rows without an entry, such as
// the Back row, stay selectable.
std::optional<ui::IndexPath> ZELUploadDownloadVC::willSelectRowAtIndexPath(ui::TableView&, ui::IndexPath indexPath) {
    auto entry = service_ ? entryAtRow(indexPath.row)
                          : (indexPath.row < static_cast<int>(arrFiles_.size()) ? arrFiles_[indexPath.row] : nullptr);
    if (entry && isDone(ZELDownloadRun::statusOf(*entry))) return std::nullopt;
    return indexPath;
}

// Serves cloud and local rows alike. The tick is looked up by link rather than by entry object, so
// it shows again when a folder is listed anew with fresh entries.
void ZELUploadDownloadVC::configureEntryCell(ui::TableViewCell& cell, const ZELCloudFileEntry& entry) {
    if (isCloudFolderEntry(entry)) return;
    const std::string link = cloudEntryText(entry, kCloudDataSourceFileDownloadLink);
    if (std::find(selectedFiles_.begin(), selectedFiles_.end(), link) != selectedFiles_.end())
        cell.setAccessoryType(ui::TableViewCellAccessoryType::Checkmark);
    if (ZELDownloadRun::statusOf(entry) == ZELTransferStatusDone)
        cell.setAccessoryView(stateLabel(foundation::localizedString("Downloaded")));
    else if (ZELDownloadRun::statusOf(entry) == ZELTransferStatusPartlyDone)
        cell.setAccessoryView(stateLabel(foundation::localizedString("Some left out")));
}

int ZELUploadDownloadVC::localRowCount() const { return static_cast<int>(arrFiles_.size()); }

void ZELUploadDownloadVC::configureLocalCell(ui::TableViewCell& cell, int row) {
    if (row < 0 || row >= static_cast<int>(arrFiles_.size())) return;
    cell.textLabel().setText(cloudEntryText(*arrFiles_[row], kCloudDataSourceFileName));
    cell.imageView().setImage(rowImage(arrFiles_[row].get()));
    configureEntryCell(cell, *arrFiles_[row]);
}

void ZELUploadDownloadVC::localRowSelected(int row) {
    if (row < 0 || row >= static_cast<int>(arrFiles_.size())) return;
    toggle(arrFiles_[row]);
    if (tableView_) tableView_->reloadData();
}

void ZELUploadDownloadVC::fileRowSelected(const ZELCloudFileEntryPtr& entry) { toggle(entry); }

// selectedFiles_ and processingArray_ run in parallel: index i in both is the same file, so they
// must be changed together. Ticks are frozen while a run is unfinished, since finished() still
// reads processingArray_ for the statuses.
void ZELUploadDownloadVC::toggle(const ZELCloudFileEntryPtr& entry) {
    if (run_ && !run_->isFinished()) return;
    if (isDone(ZELDownloadRun::statusOf(*entry))) return;
    const std::string link = cloudEntryText(*entry, kCloudDataSourceFileDownloadLink);
    auto at = std::find(selectedFiles_.begin(), selectedFiles_.end(), link);
    if (at == selectedFiles_.end()) {
        selectedFiles_.push_back(link);
        processingArray_.push_back(entry);
    } else {
        // The position is taken from the iterator before selectedFiles_ is changed, as erasing
        // there invalidates it. With links a, b, c and b unticked, the offset is 1, so the second
        // entry leaves both lists.
        processingArray_.erase(processingArray_.begin() + (at - selectedFiles_.begin()));
        selectedFiles_.erase(at);
    }
    if (actionItem_) actionItem_->setEnabled(!selectedFiles_.empty());
}

void ZELUploadDownloadVC::listingChanged() {
    // A folder listed again brings new entries: the states of this screen's runs carry over.
    for (auto& entry : arrFiles_) {
        auto known = statuses_.find(cloudEntryText(*entry, kCloudDataSourceFileDownloadLink));
        if (known != statuses_.end()) ZELDownloadRun::setStatus(*entry, known->second);
    }
    // Ticks made in other folders are still held after walking on, so the button follows the ticks
    // and not the rows now shown.
    if (actionItem_) actionItem_->setEnabled(!selectedFiles_.empty());
}

// Each callback captures this screen without owning it, which is why the destructor has to detach
// the host.
ZELDownloadRun::Host ZELUploadDownloadVC::makeHost() {
    ZELDownloadRun::Host host;
    host.progress = [this](float value) {
        if (!panel_) return;
        panel_->setTitle(foundation::localizedString("Downloading..."));
        panel_->setValue(value);
    };
    // "Abort" is the cancel button at index 0 and "Overwrite" follows at 1, hence the destructive
    // index. With just one other button, the first block needs no index and answers true, while
    // cancelling answers false.
    host.askOverwrite = [this](const std::string& name, std::function<void(bool)> answer) {
        alert_ = ui::AlertView::showWithBlocks(
            foundation::localizedString("Lumora Pro"),
            foundation::withArgument(foundation::localizedString("File %@ already exist. Do you want to override?"), name),
            foundation::localizedString("Abort"), {foundation::localizedString("Overwrite")},
            [answer](int) { answer(true); }, [answer] { answer(false); });
        alert_->setTag(4000);
        alert_->setDestructiveButtonIndex(1);
    };
    // The roles are reversed from the overwrite question: "Yes" is the cancel button, so the
    // cancel block answers true and the other block false. Swapping the titles without the blocks
    // would turn the answers round.
    host.askUnzip = [this](const std::string& name, std::function<void(bool)> answer) {
        alert_ = ui::AlertView::showWithBlocks(
            foundation::localizedString("Lumora Pro"),
            foundation::withArgument(foundation::localizedString("Do you want to unzip and save file %@"), name),
            foundation::localizedString("Yes"), {foundation::localizedString("No")}, [answer](int) { answer(false); },
            [answer] { answer(true); });
        alert_->setTag(3000);
        alert_->setSafeButtonIndex(1);
    };
    host.askPassword = [this](const std::string& archive, std::function<void(std::optional<std::string>)> answer) {
        askSecret(foundation::withArgument(foundation::localizedString("Password for Unzip: %@"), archive), std::move(answer));
    };
    host.alert = [this](const std::string& message, std::function<void()> dismissed) {
        showAlert(message, 5000, std::move(dismissed));
    };
    // Kept, not shown at once, so that finished() can put it into the same alert as the invalid
    // files.
    host.leftOut = [this](const std::vector<std::string>& entries) { leftOut_ = entries; };
    host.finished = [this](const std::vector<std::string>& invalid, bool) { finished(invalid); };
    return host;
}

// Does nothing without ticks or while a run is unfinished. The left-out list is emptied first, or
// the last run's entries would be named again.
void ZELUploadDownloadVC::startDoingActionsToFiles() {
    if (processingArray_.empty() || (run_ && !run_->isFinished())) return;
    leftOut_.clear();
    auto manager = manager_ ? manager_ : ZELFileManager::defaultManager();
    if (!manager) return;
    showProgress(foundation::localizedString("Downloading..."), processingArray_.size(), [this] { cancelRun(); });
    // run_ is set before start(), so service events arriving during the start already find it.
    run_ = ZELDownloadRun::make(manager, service_.get(), processingArray_, parentID_, makeHost());
    // A run that did not start is wound up here with no invalid names, which closes the panel and
    // clears the ticks.
    if (!run_->start()) finished({});
}

void ZELUploadDownloadVC::cancelRun() {
    if (run_) run_->cancel();
}

// Builds one message from the invalid files and the left-out entries, and shows no alert when both
// are empty.
void ZELUploadDownloadVC::finished(const std::vector<std::string>& invalid) {
    std::string message;
    if (!invalid.empty()) {
        std::string names;
        for (const auto& name : invalid) names += (names.empty() ? "" : ", ") + name;
        message = foundation::withArgument(foundation::localizedString("The following files:\"%@\" are invalid or corrupted"), names);
    }
    if (!leftOut_.empty()) {
        // Every entry is named, up to a screenful; the rest are counted.
        constexpr std::size_t kShown = 20;
        if (!message.empty()) message += "\n\n";
        message += foundation::localizedString("Left out of the archives:");
        for (std::size_t i = 0; i < leftOut_.size() && i < kShown; ++i) message += "\n" + leftOut_[i];
        // With 23 entries left out, 20 are listed and the last line counts 3 more; with exactly 20
        // there is no such line.
        if (leftOut_.size() > kShown)
            message += "\n" + foundation::withArgument(foundation::localizedString("and %@ more"), std::to_string(leftOut_.size() - kShown));
    }
    if (!message.empty()) alert_ = ui::AlertView::showWithBlocks("Lumora Pro", message, "Dismiss", {}, [](int) {}, [] {});
    if (panel_) panel_->close();
    prompt_.reset();
    if (actionItem_) actionItem_->setEnabled(false);
    // The statuses must be read before processingArray_ is cleared. listingChanged() puts them
    // onto the new entries when a folder is listed again.
    for (const auto& entry : processingArray_)
        statuses_[cloudEntryText(*entry, kCloudDataSourceFileDownloadLink)] = ZELDownloadRun::statusOf(*entry);
    processingArray_.clear();
    selectedFiles_.clear();
    // Called once the lists are empty, so a delegate that looks at selectedFiles() or
    // processingArray() finds nothing left over.
    if (delegate_) delegate_->ZELUploadDownloadVCOnFinishDownloading(*this);
    if (tableView_) tableView_->reloadData();
}

void ZELUploadDownloadVC::updateDownloadFile(M&, const S&, const S& src, const S&, float size, float downloaded) {
    if (run_) run_->downloadProgress(src, size, downloaded);
}

void ZELUploadDownloadVC::endDownloadFile(M&, const S&, const S& src, const S&) {
    if (run_) run_->downloadEnded(src);
}

// The run learns which source failed, but the service's error is not passed on to it.
void ZELUploadDownloadVC::cloudServicesManagerDidFailToDownLoad(M&, const ZUDCloudError*, const S&, const S& src,
                                                               const S&) {
    if (run_) run_->downloadFailed(src);
}
