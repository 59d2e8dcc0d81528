// The home screen's commands on the library: the command row, the folder picker, the progress
// panel and the name dialog.
#include "app/services/ZELAnalyticsClient.h"
#include "app/settings/UserDefaultsKeys.h"
#include "app/util/Util.h"
#include "library/ZELHomeVC.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/String.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "store/library/ZELFileManager.h"

namespace {

foundation::UserDefaults& defaults() { return foundation::UserDefaults::standardUserDefaults(); }

// "%d" of a localized text filled with a count.
std::string withCount(const char* key, int count) {
    // Replaces the first "%d" and leaves a second one standing, which the copy report relies on:
    // "Copied %d of %d documents." with 3 gives "Copied 3 of %d documents.". A translation without
    // "%d" comes back unchanged.
    std::string text = foundation::localizedString(key);
    if (auto at = text.find("%d"); at != std::string::npos) text.replace(at, 2, std::to_string(count));
    return text;
}

}  // namespace

void ZELHomeVC::onDownloadButtonTouch(ui::Button& sender) {
    if (sourceSheetPresenter) sourceSheetPresenter(sender);
}

void ZELHomeVC::onUploadButtonTouch(ui::Button& sender) {
    if (uploadSheetPresenter) uploadSheetPresenter(sender);
}

void ZELHomeVC::editingWithAction(int command, ui::Button& sender) {
    auto& list = thumbView(ZELLibraryListDocuments);
    if (list.isWorking()) return;  // one run on the selection at a time
    // Documents and folders are read separately because the commands differ: move, copy and delete
    // accept either kind, while email, open-in and upload need at least one document.
    const auto documents = list.getSelectedFileList();
    const std::size_t folders = list.getSelectedDirectoryIDList().size();
    const bool any = !documents.empty() || folders > 0;
    switch (command) {
    case ZELLibraryCommandMove:
        if (!any) return;
        ZELAnalyticsClient::logEvent("MoveDocuments");
        onStartingCopyAndMoveFiles(list, ZELFilesTreeActionMove);
        return;
    case ZELLibraryCommandDelete:
        if (!any) return;
        ZELAnalyticsClient::logEvent("TrashDocuments");
        list.thumbviewDoDelete();
        return;
    case ZELLibraryCommandCopy:
        if (!any) return;
        ZELAnalyticsClient::logEvent("CopyDocuments");
        onStartingCopyAndMoveFiles(list, ZELFilesTreeActionCopy);
        return;
    case ZELLibraryCommandEmail:
    case ZELLibraryCommandOpenIn:
        // Folders never leave the library: these look at the documents only.
        if (documents.empty()) return;
        ZELAnalyticsClient::logEvent(command == ZELLibraryCommandEmail ? "EmailDocuments"
                                                                       : "OpenInDocument (in FileManagement)");
        // The service number tells the presenter what to do with the documents: 1 for email, 3 for
        // open-in. The button goes along here, but shareSelectedDocuments passes null, so a
        // presenter has to cope with both.
        if (exportPresenter) exportPresenter(documents, command == ZELLibraryCommandEmail ? 1 : 3, &sender);
        return;
    case ZELLibraryCommandUpload:
        if (documents.empty()) return;
        ZELAnalyticsClient::logEvent("UploadDocuments");
        // The selection is checked above but not handed on: the upload sheet gets just the button.
        onUploadButtonTouch(sender);
        return;
    default: return;
    }
}

// --- copy and move ---

void ZELHomeVC::onStartingCopyAndMoveFiles(ZELThumbView& list, int actionType) {
    // A new picker is made for each run. It carries the action type and hands it back in
    // ZELFilesTreeVCOnFinishMovingAndCopyFiles, so this screen needs no state of its own between
    // the two calls.
    filesTree_ = std::make_shared<ZELFilesTreeVC>(actionType);
    filesTree_->setDelegate(this);
    // The selected folders themselves are given to the picker as denied nodes, since a folder
    // cannot sensibly be moved or copied into itself.
    filesTree_->setArrDeniedNodeIDs(list.getSelectedDirectoryIDList());
    auto navigation = std::make_shared<ui::NavigationController>(filesTree_);
    navigation->setModalPresentationStyle(ui::ModalPresentationStyle::FormSheet);
    presentViewController(navigation, true);
}

// Makes the panel on first use and keeps it for later runs. Call it where a run starts; the
// progress callbacks test progressView_ instead, so that a worker's thread never builds a view.
ZELProgressView& ZELHomeVC::ensureProgressView() {
    if (!progressView_) {
        progressView_ = std::make_shared<ZELProgressView>(ui::Screen::mainScreen().bounds());
        progressView_->setDelegate(this);
    }
    return *progressView_;
}

void ZELHomeVC::ZELFilesTreeVCOnFinishMovingAndCopyFiles(ZELFilesTreeVC&, int actionType, const std::string& fileID) {
    auto& list = thumbView(ZELLibraryListDocuments);
    // A move opens no panel here. Its panel is set up in ZELThumbViewOnStartingBatch, where the
    // total is already known.
    if (actionType == ZELFilesTreeActionMove) {
        list.moveFilesToFolder(fileID);
    } else if (actionType == ZELFilesTreeActionCopy) {
        // The total is counted on the copy engine's thread and shown when it comes.
        auto& panel = ensureProgressView();
        panel.setTotalItems(0);
        panel.lblTitle()->setText(foundation::localizedString("Copying..."));
        // The panel must be showing before the copy starts, because the progress callbacks drop
        // whatever arrives while it is not.
        panel.showProgressView();
        list.copyFilesToFolder(fileID);
    }
}

void ZELHomeVC::ZELThumbViewOnStartingBatch(ZELThumbView&, int action, int total) {
    auto& panel = ensureProgressView();
    panel.setTotalItems(total);
    // Any action other than delete is titled as a move. The singular text covers totals below 2,
    // so 1 gives "Moving 1 item...." and 2 gives "Moving 2 items....".
    if (action == ZELThumbViewBatchDelete)
        panel.lblTitle()->setText(foundation::localizedString("Deleting..."));
    else
        panel.lblTitle()->setText(withCount(total < 2 ? "Moving %d item...." : "Moving %d items....", total));
    panel.showProgressView();
}

// The progress callbacks may come from a worker's thread: they only reach the panel's
// thread-safe operations.
void ZELHomeVC::ZELThumbViewOnCountingCopiedItems(ZELThumbView&, int documents) {
    // A count that arrives after the panel was closed is dropped; it must not open the panel
    // again.
    if (!progressView_ || !progressView_->isShowing()) return;
    progressView_->updateTotalItems(documents);
    progressView_->updateTitle(withCount(documents < 2 ? "Copying %d item...." : "Copying %d items....", documents));
}

void ZELHomeVC::ZELThumbViewOnStartingCopyAndMoveAnItem(ZELThumbView& list, const std::string& itemName, int itemType) {
    // The title follows single items only while the copy engine is running. The null test has to
    // come before isRunning(), as a list may have no copy manager.
    if (!progressView_ || !progressView_->isShowing() || list.copyFileManager() == nullptr ||
        !list.copyFileManager()->isRunning())
        return;
    // Type 1 selects the text for a file and any other value the one for a directory; the item's
    // name takes the place of "%@".
    progressView_->updateTitle(foundation::withArgument(
        foundation::localizedString(itemType == 1 ? "Copying '%@' file" : "Copying '%@' directory"), itemName));
}

void ZELHomeVC::ZELThumbViewOnFinishingCopyAndMoveAnItem(ZELThumbView&) {
    if (progressView_ && progressView_->isShowing()) progressView_->incrementValue();
}

void ZELHomeVC::ZELThumbViewOnFinishingCopyAndMoveFiles(ZELThumbView&) {
    if (progressView_ && progressView_->isShowing()) progressView_->closeProgressView();
}

// Every document that could not be copied and every hidden item left out is named, then the
// sum; a copy that went through says nothing.
void ZELHomeVC::ZELThumbViewOnCopyReport(ZELThumbView&, int copied, const std::vector<std::string>& failed,
                                        const std::vector<std::string>& leftOut) {
    if (failed.empty() && leftOut.empty()) return;
    std::string message;
    for (const auto& name : failed)
        message += foundation::withArgument(foundation::localizedString("Could not copy \"%@\"."), name) + "\n";
    for (const auto& name : leftOut)
        message += foundation::withArgument(foundation::localizedString("Left out \"%@\": its name begins with \".\"."), name) + "\n";
    // The sum is filled in two steps, the copied count first and then the number tried. With 3
    // copied and 2 failed it becomes "Copied 3 of %d documents." and then "Copied 3 of 5
    // documents.". Items left out are not part of the 5 and get their own sentence below.
    std::string sum = withCount("Copied %d of %d documents.", copied);
    if (auto at = sum.find("%d"); at != std::string::npos)
        sum.replace(at, 2, std::to_string(copied + static_cast<int>(failed.size())));
    message += "\n" + sum;
    if (!leftOut.empty()) message += " " + withCount("%d left out.", static_cast<int>(leftOut.size()));
    Util::displayAlertWithMessage(message, 0);
}

void ZELHomeVC::ZELProgressViewOnCancelCopying(ZELProgressView&) {
    // Passes the request to the list and leaves the panel open;
    // ZELThumbViewOnFinishingCopyAndMoveFiles is what closes it.
    thumbView(ZELLibraryListDocuments).cancelCopyingFiles();
}

// --- names ---

void ZELHomeVC::ZELThumbViewOnRename(ZELThumbView&, ZELThumbItemView& cell, const ZELEntityFilePtr& file) {
    auto dialog = std::make_shared<ZELRenameVC>();
    dialog->setDelegate(this);
    dialog->setFileObj(file);
    // shared_from_this() needs a cell that is already held by a shared pointer, so a cell on the
    // stack would not do here.
    dialog->setFileThumb(std::static_pointer_cast<ZELThumbItemView>(cell.shared_from_this()));
    dialog->presentFrom(*this);
}

void ZELHomeVC::ZELRenameVCOnFinishRenaming(ZELRenameVC&, const std::string& newPath) {
    // The dialog renamed the item itself; its selection follows it.
    thumbView(ZELLibraryListDocuments).didRenameItem(newPath);
}

void ZELHomeVC::ZELRenameVCOnFinishAddNewFolder(ZELRenameVC&, const std::string& folderName) {
    thumbView(ZELLibraryListDocuments).addNewFolderWithName(folderName);
}

void ZELHomeVC::ZELRenameVCOnFinishAddNewBlankPDF(ZELRenameVC&, const std::string& fileName) {
    thumbView(ZELLibraryListDocuments).addNewBlankPageWithName(fileName);
}

// Opens the rename dialog in its other mode, where it asks for a new name. The dialog does not
// create the item: the name comes back through one of the two OnFinishAddNew callbacks and the
// list does the work.
void ZELHomeVC::showNameDialog(bool newFolder) {
    ZELAnalyticsClient::logEvent(newFolder ? "NewFolder" : "NewBlankDocument");
    auto manager = ZELFileManager::defaultManager();
    auto dialog = std::make_shared<ZELRenameVC>();
    dialog->setDelegate(this);
    dialog->setIsRenameMode(false);
    dialog->setIsNewFolder(newFolder);
    // The dialog is given the open folder as its file object, not a selected item. Without a
    // manager it opens with none set.
    if (manager) dialog->setFileObj(manager->fileWithPath(thumbView(ZELLibraryListDocuments).getCurrentParentID()));
    dialog->presentFrom(*this);
}

void ZELHomeVC::ZELSharingControllerDidTapAddNewFolderButton() { showNameDialog(true); }

void ZELHomeVC::ZELSharingControllerDidTapAddNewBlankPDFButton() { showNameDialog(false); }

// --- the source sheet ---

std::string ZELHomeVC::ZELSharingControllerGetParentID() {
    // Asking for the folder also stores it under kParentID, so this getter changes the user
    // defaults on each call.
    const std::string folder = thumbView(ZELLibraryListDocuments).getCurrentParentID();
    defaults().setObject(foundation::str(folder), settings::kParentID);
    defaults().synchronize();
    return folder;
}

void ZELHomeVC::ZELSharingControllerDidCancelAndNeedReloadHomeView() {
    auto& d = defaults();
    // The flag is used once: it is cleared after the reload, so viewWillAppear does not repeat the
    // work for the same change.
    if (!d.boolForKey(settings::kReloadHomeView)) return;
    thumbView(ZELLibraryListDocuments).updateData();
    d.setBool(false, settings::kReloadHomeView);
    d.synchronize();
}

bool ZELHomeVC::popoverControllerShouldDismissPopover() {
    // Closing the popover by a touch outside must pick up new files too, so the question is used
    // to run the same check as a cancel. The popover is always allowed to close.
    ZELSharingControllerDidCancelAndNeedReloadHomeView();
    return true;
}

void ZELHomeVC::ZELUploadDownloadVCOnFinishDownloading() { thumbView(ZELLibraryListDocuments).updateData(); }

void ZELHomeVC::shareSelectedDocuments(int sharingService) {
    const auto documents = thumbView(ZELLibraryListDocuments).getSelectedFileList();
    // There is no button to point at on this route, hence the null sender.
    if (exportPresenter && !documents.empty()) exportPresenter(documents, sharingService, nullptr);
}
