#pragma once
// Copies library items (documents and folders, folders with everything in them) into one
// folder on a thread of its own. The run first counts its documents; every document, at any
// depth, is then announced, then copied or
// reported as failed (a failed copy leaves nothing of itself behind), then finished; folders
// get no callbacks of their own, and items inside them whose names begin with "." are left out
// and named in the run's report. The run ends with the finish callback, also after a cancel,
// which is looked at before each selected item.
//
// Threading: the setters and startCopyingFiles on one thread (the owner's); cancelCopyingFiles
// from any thread. Callbacks come on the engine's thread. A run works on the items and the
// folder as they were when it started; a second run is refused while one runs.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "store/files/ZELBaseFileManager.h"
#include "store/files/ZELEntityFile.h"

class ZELCopyFileManager;
class ZELFileManager;

// Every operation is optional. Not owned; it must outlive the run.
class ZELCopyFileManagerDelegate {
public:
    virtual ~ZELCopyFileManagerDelegate() = default;
    // The documents the run will copy (those inside folders counted), before the first is announced.
    virtual void ZELCopyFileManagerOnCountingItems(ZELCopyFileManager&, int /*documents*/) {}
    virtual void ZELCopyFileManagerOnFinishingCopyAndMoveFiles(ZELCopyFileManager&) {}
    virtual void ZELCopyFileManagerOnStartCopyingAnItem(ZELCopyFileManager&, const std::string& /*itemName*/,
                                                        int /*fileType*/) {}
    virtual void ZELCopyFileManagerFinishingCopyAndMoveAnItem(ZELCopyFileManager&) {}
    virtual void ZELCopyFileManagerOnCancelCopyingFiles(ZELCopyFileManager&) {}
    // The document announced last could not be copied; sent before its finish callback.
    virtual void ZELCopyFileManagerOnFailedCopyingAnItem(ZELCopyFileManager&, const std::string& /*itemName*/) {}
};

class ZELCopyFileManager : public std::enable_shared_from_this<ZELCopyFileManager> {
public:
    // Folders nest no deeper than this in a copy.
    static constexpr int kMaxDepth = 64;

    static std::shared_ptr<ZELCopyFileManager> make();

    // Forgets the folder and the items and clears the cancel flag; nothing while a run runs.
    bool refreshData();
    const std::string& parentID() const { return parentID_; }
    void setParentID(std::string path) { parentID_ = std::move(path); }
    ZELEntityFileList& arrCopiedFiles() { return arrCopiedFiles_; }
    // The store; the default manager when none is set.
    void setFileManager(std::shared_ptr<ZELFileManager> manager) { fileManager_ = std::move(manager); }
    ZELCopyFileManagerDelegate* delegate() const { return delegate_.load(); }
    void setDelegate(ZELCopyFileManagerDelegate* delegate) { delegate_.store(delegate); }

    // The documents a run of the present items would copy (those inside folders counted):
    // the total for a progress panel. Reads the disk; not on the main thread for large trees.
    int countDocuments() const;

    // Starts a run on a new thread; false (and nothing started) while one runs.
    bool startCopyingFiles();
    void cancelCopyingFiles() { isCanceled_.store(true); }
    bool isCanceled() const { return isCanceled_.load(); }
    bool isRunning() const { return running_.load(); }

    // What the last run did, read once the finish callback came: the names of the documents
    // it could not copy, in order; of the items inside folders it left out because their names
    // begin with "." (hidden); and how many documents it copied.
    std::vector<std::string> failedItems() const;
    std::vector<std::string> leftOutItems() const;
    int copiedCount() const;

    // One document into a folder; the copy's path, empty when it failed.
    std::string doCopyAnFileItem(const ZELEntityFilePtr& item, const std::string& toParentID);
    // One folder into a folder.
    void doCopyFolder(const ZELEntityFilePtr& item, const std::string& toParentID);

private:
    ZELCopyFileManager() = default;
    struct Run;
    void threadForCopyingFiles(Run& run);
    static int countDocuments(ZELFileManager* store, const std::vector<std::string>& paths);
    void copyFolder(Run& run, const ZELEntityFilePtr& item, const std::string& toParentID, int depth);
    std::string copyDocument(Run& run, const ZELEntityFilePtr& item, const std::string& toParentID);
    void failDocumentsBelow(Run& run, const ZELEntityFilePtr& folder, int depth);
    std::shared_ptr<ZELFileManager> manager() const;

    ZELEntityFileList arrCopiedFiles_;
    std::string parentID_;
    std::shared_ptr<ZELFileManager> fileManager_;
    std::atomic<ZELCopyFileManagerDelegate*> delegate_{nullptr};
    std::atomic<bool> isCanceled_{false};
    std::atomic<bool> running_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> failed_;
    std::vector<std::string> leftOut_;
    int copied_ = 0;
};
