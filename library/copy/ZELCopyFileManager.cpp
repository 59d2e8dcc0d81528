/*
 * Copies chosen library items into one folder on a background thread and reports progress to a
 * delegate. startCopyingFiles takes a snapshot into a Run, and threadForCopyingFiles walks it,
 * sending folders to copyFolder and documents to copyDocument. Results gather in the Run and are
 * published under mutex_ once, at the end. running_ admits one run at a time, and isCanceled_ is
 * tested between the chosen items. A run's delegate calls arrive on the worker thread.
 */
#include "library/copy/ZELCopyFileManager.h"

#include <climits>
#include <cstdlib>
#include <thread>

#include "platform/foundation/FileUtilities.h"
#include "store/library/ZELFileManager.h"

namespace {

// realpath fails for a path that does not exist, and the path is then used as given.
std::string resolved(const std::string& path) {
    char buffer[PATH_MAX];
    return ::realpath(path.c_str(), buffer) ? std::string(buffer) : path;
}

bool isSameOrBelow(const std::string& path, const std::string& folder) {
    const std::string a = resolved(path);
    const std::string b = resolved(folder);
    // The added "/" stops a shared prefix from counting as a parent: "/a/bc" is not below "/a/b",
    // but "/a/b/c" is.
    return a == b || a.starts_with(b + "/");
}

// The library items directly in a folder, hidden entries left out (the library items among
// them go to `hidden` when given), in the file system's order.
ZELEntityFileList entriesOf(ZELFileManager& manager, const std::string& folder, ZELEntityFileList* hidden = nullptr) {
    ZELEntityFileList out;
    // A folder that cannot be listed counts as empty.
    for (const auto& name : foundation::contentsOfDirectoryAtPath(folder).value_or(std::vector<std::string>{})) {
        if (name.empty()) continue;
        auto item = manager.fileWithPath(folder + "/" + name);
        if (!item) continue;
        if (name[0] != '.') out.push_back(std::move(item));
        else if (hidden) hidden->push_back(std::move(item));
    }
    return out;
}

// Counts documents, not folders: a folder with two documents and a subfolder holding one gives 3.
// It stops at the depth where copyFolder stops, so the total fits what a run reports.
int countBelow(ZELFileManager& manager, const ZELEntityFilePtr& item, int depth) {
    if (!item->isDirectory()) return 1;
    if (depth >= ZELCopyFileManager::kMaxDepth) return 0;
    int count = 0;
    for (const auto& entry : entriesOf(manager, item->path())) count += countBelow(manager, entry, depth + 1);
    return count;
}

}  // namespace

// Belongs to a single thread while it is being filled, so its fields need no lock.
struct ZELCopyFileManager::Run {
    std::vector<std::string> paths;
    std::string parentID;
    std::shared_ptr<ZELFileManager> manager;
    std::vector<std::string> failed;
    std::vector<std::string> leftOut;
    int copied = 0;
};

std::shared_ptr<ZELCopyFileManager> ZELCopyFileManager::make() {
    return std::shared_ptr<ZELCopyFileManager>(new ZELCopyFileManager());
}

// May be null when neither manager is available; the users of the result check for that.
std::shared_ptr<ZELFileManager> ZELCopyFileManager::manager() const {
    return fileManager_ ? fileManager_ : ZELFileManager::defaultManager();
}

bool ZELCopyFileManager::refreshData() {
    // During a run nothing is reset, and the caller learns so from the result.
    if (running_.load()) return false;
    parentID_.clear();
    arrCopiedFiles_.clear();
    isCanceled_.store(false);
    return true;
}

int ZELCopyFileManager::countDocuments() const {
    std::vector<std::string> paths;
    for (const auto& item : arrCopiedFiles_)
        if (item) paths.push_back(item->path());
    return countDocuments(manager().get(), paths);
}

int ZELCopyFileManager::countDocuments(ZELFileManager* store, const std::vector<std::string>& paths) {
    if (!store) return 0;
    int count = 0;
    for (const auto& path : paths)
        if (auto current = store->fileWithPath(path)) count += countBelow(*store, current, 0);
    return count;
}

bool ZELCopyFileManager::startCopyingFiles() {
    // exchange tests and sets in one step, so two callers cannot both start a run.
    if (running_.exchange(true)) return false;
    auto run = std::make_shared<Run>();
    // Paths are copied out here, so later changes to the chosen list or the target do not reach
    // the running thread.
    for (const auto& item : arrCopiedFiles_)
        if (item) run->paths.push_back(item->path());
    run->parentID = parentID_;
    run->manager = manager();
    {
        // Old results are dropped first; until the new run publishes, the getters return empty
        // lists and zero.
        std::lock_guard lock(mutex_);
        failed_.clear();
        leftOut_.clear();
        copied_ = 0;
    }
    isCanceled_.store(false);
    // The detached thread holds a shared pointer to this object and to the Run, so both last until
    // it ends. shared_from_this needs an owner, which make() provides.
    std::thread([self = shared_from_this(), run] { self->threadForCopyingFiles(*run); }).detach();
    return true;
}

std::vector<std::string> ZELCopyFileManager::failedItems() const {
    std::lock_guard lock(mutex_);
    return failed_;
}

std::vector<std::string> ZELCopyFileManager::leftOutItems() const {
    std::lock_guard lock(mutex_);
    return leftOut_;
}

int ZELCopyFileManager::copiedCount() const {
    std::lock_guard lock(mutex_);
    return copied_;
}

void ZELCopyFileManager::threadForCopyingFiles(Run& run) {
    if (auto* delegate = delegate_.load())
        delegate->ZELCopyFileManagerOnCountingItems(*this, countDocuments(run.manager.get(), run.paths));
    for (const auto& path : run.paths) {
        if (isCanceled_.load()) break;
        if (!run.manager) break;
        auto item = run.manager->fileWithPath(path);
        if (!item) {
            // Gone since it was chosen: nothing to copy, reported as one failed item.
            const std::string name = ZELEntityFile(path).fileName();
            run.failed.push_back(name);
            continue;
        }
        if (item->isDirectory())
            copyFolder(run, item, run.parentID, 0);
        else
            copyDocument(run, item, run.parentID);
    }
    {
        std::lock_guard lock(mutex_);
        failed_ = run.failed;
        leftOut_ = run.leftOut;
        copied_ = run.copied;
    }
    // Cleared before the final call, so the delegate can already reset or start another run from
    // inside it.
    running_.store(false);
    if (auto* delegate = delegate_.load()) delegate->ZELCopyFileManagerOnFinishingCopyAndMoveFiles(*this);
}

// Returns the new path, or an empty string on failure. The start and finishing calls are sent in
// both cases, with the failed call between them when no copy was made. The delegate is loaded
// again before each call because it may change meanwhile.
std::string ZELCopyFileManager::copyDocument(Run& run, const ZELEntityFilePtr& item, const std::string& toParentID) {
    auto* delegate = delegate_.load();
    if (delegate) delegate->ZELCopyFileManagerOnStartCopyingAnItem(*this, item->fileName(), item->type());
    std::string copied;
    if (run.manager)
        if (auto folder = run.manager->fileWithPath(toParentID))
            if (auto copy = run.manager->makeCopyFile(item, folder)) copied = copy->path();
    if (!copied.empty()) {
        ++run.copied;
    } else {
        run.failed.push_back(item->fileName());
        if ((delegate = delegate_.load())) delegate->ZELCopyFileManagerOnFailedCopyingAnItem(*this, item->fileName());
    }
    if ((delegate = delegate_.load())) delegate->ZELCopyFileManagerFinishingCopyAndMoveAnItem(*this);
    return copied;
}

// Reports each document under a folder that cannot be copied, with the same calls as a failed
// copyDocument, so progress still moves towards the announced total. Hidden items go to leftOut
// instead.
void ZELCopyFileManager::failDocumentsBelow(Run& run, const ZELEntityFilePtr& folder, int depth) {
    if (depth >= kMaxDepth || !run.manager) return;
    ZELEntityFileList hidden;
    const ZELEntityFileList entries = entriesOf(*run.manager, folder->path(), &hidden);
    for (const auto& entry : hidden) run.leftOut.push_back(entry->fileName());
    for (const auto& entry : entries) {
        if (entry->isDirectory()) {
            failDocumentsBelow(run, entry, depth + 1);
            continue;
        }
        run.failed.push_back(entry->fileName());
        if (auto* delegate = delegate_.load()) {
            delegate->ZELCopyFileManagerOnStartCopyingAnItem(*this, entry->fileName(), entry->type());
            delegate->ZELCopyFileManagerOnFailedCopyingAnItem(*this, entry->fileName());
            delegate->ZELCopyFileManagerFinishingCopyAndMoveAnItem(*this);
        }
    }
}

void ZELCopyFileManager::copyFolder(Run& run, const ZELEntityFilePtr& item, const std::string& toParentID, int depth) {
    if (!run.manager) return;
    // Listed before the new folder is made, and never into itself, so a copy cannot copy itself.
    if (depth >= kMaxDepth || isSameOrBelow(toParentID, item->path())) return failDocumentsBelow(run, item, depth);
    ZELEntityFileList hidden;
    const ZELEntityFileList entries = entriesOf(*run.manager, item->path(), &hidden);
    auto created = run.manager->addNewFolderWithName(item->fileName(), toParentID);
    if (!created) return failDocumentsBelow(run, item, depth);
    // Recorded only once the folder exists: failDocumentsBelow lists hidden items itself, so doing
    // this earlier would enter them twice.
    for (const auto& entry : hidden) run.leftOut.push_back(entry->fileName());
    for (const auto& entry : entries) {
        if (entry->isDirectory())
            copyFolder(run, entry, created->path(), depth + 1);
        else
            copyDocument(run, entry, created->path());
    }
}

// Works on the caller's thread with a throwaway Run: the delegate is called, but failedItems() and
// copiedCount() do not change.
std::string ZELCopyFileManager::doCopyAnFileItem(const ZELEntityFilePtr& item, const std::string& toParentID) {
    Run run{{}, toParentID, manager(), {}};
    return item ? copyDocument(run, item, toParentID) : std::string();
}

void ZELCopyFileManager::doCopyFolder(const ZELEntityFilePtr& item, const std::string& toParentID) {
    Run run{{}, toParentID, manager(), {}};
    if (item) copyFolder(run, item, toParentID, 0);
}
