#pragma once
// The one owner of the document library on disk. The folder tree under the library root is
// the library: "Documents" in the application's library folder (made 0700), or "Library/
// Documents" in the cloud container. A folder is its display name + ".folder" (in the
// container with an empty "Folder.plist"); a package is its display name + "." + 8 upper-case
// hexadecimal characters + ".zel", holding "Document.pdf", the store, "Resources" and
// "Thumbnails.nosync".
//
// Every item path accepted or acted on must resolve, links followed, to a place below the
// device or container library root; a symbolic link is never an item, and the root is known
// only by its exact path. Display names that become path components are cleaned first (see
// cleanedName).
//
// Every operation takes and answers paths (URLForFileObject and ZELEntityFile::fileURL give the
// "file://" text for the outside world).
//
// Threading: listing, search, naming and look-ups run on the caller's thread; the storage
// state (root, monitor, recent list) changes under the manager's lock; the storage switch
// runs on the serial queue "ZELFileManager" and completes on the main queue.
//
// Imports never touch the disk on the caller's thread: a few at a time, each PDF is checked
// and built into a whole package in the temporary folder (store, PDF, page list, preview) on
// the import workers; the packages are then named and moved into their folders one by one on
// the serial queue, in the order the imports were asked, and the completions run on the main
// queue in that order, refusals included. A failed import leaves nothing behind; one that was
// asked always finishes, so nothing half-made is left.
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/foundation/DispatchOperationQueue.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Values.h"
#include "store/library/ZELBaseFileManager.h"

class ZELManagedDocument;
class ZELPDFFileMonitor;
class ZELRecentManager;

class ZELFileManager : public ZELBaseFileManager, public std::enable_shared_from_this<ZELFileManager> {
public:
    static constexpr const char* kDefaultManagerChangedNotification = "ZELFileManagerDefaultManagerChangedNotification";
    static constexpr const char* kRefetchAllDatabaseDataNotificationKey = "kRefetchAllDatabaseDataNotificationKey";
    static constexpr const char* kErrorDomain = "ZELFileManager";
    static constexpr const char* kFolderPlist = "Folder.plist";
    static constexpr const char* kTransLogs = "TransLogs";

    struct Error {
        std::string domain;
        int code = 0;
    };
    using ImportCompletion = std::function<void(ZELEntityFilePtr)>;
    using SwitchCompletion = std::function<void(std::optional<std::string> url, std::optional<Error> error)>;

    static std::shared_ptr<ZELFileManager> defaultManager();
    static void setDefaultManager(std::shared_ptr<ZELFileManager> manager);

    // Applies the stored storage choice ("ZELCloudEnabled") and makes the library root.
    static std::shared_ptr<ZELFileManager> make();
    ~ZELFileManager() override;
    ZELFileManager(const ZELFileManager&) = delete;
    ZELFileManager& operator=(const ZELFileManager&) = delete;

    // --- the library on disk ---
    ZELEntityFilePtr fileWithPath(const std::string& path) override;
    ZELEntityFilePtr resolveFilePath(const std::string& path) { return fileWithPath(path); }
    ZELEntityFilePtr addNewFolderWithName(const std::string& name, const std::string& parentID) override;
    std::optional<ZELEntityFileList> listFiles(const std::string& folder, int sortOrder) override;
    std::optional<ZELEntityFileList> listFiles(const std::string& folder, int type, int sortOrder) override;
    ZELEntityFileList getRescurseAllChildOfFolder(const std::string& folder) override;
    ZELEntityFileList searchFilesWithKeyword(const std::string& keyword, const std::string& parentID,
                                             int sortOrder) override;
    bool checkExistingOfFileAtPath(const std::string& path) override { return fileWithPath(path) != nullptr; }
    bool updateLastOpenedDateForFile(const std::string& path) override;
    ZELEntityFileList getAllRecentFiles() override;
    bool clearAllRecentFile() override;
    bool validateFileObject(const ZELEntityFilePtr& file) override;

    std::string rootPath() const;
    std::string documentDirectoryURL() const { return rootPath(); }
    std::string localBaseURL() const;
    // "Library" in the container; nullopt without a container.
    std::optional<std::string> iCloudBaseURL() const;
    std::string URLForFileObject(const ZELEntityFilePtr& file) const { return file ? file->fileURL() : ""; }
    // A display name no entry of the folder has: the name (with " copy" for a copy), then with
    // " 1", " 2", ... Empty when the name is empty after cleaning.
    std::string createACopiedNameOfFile(const std::string& name, const std::string& parentID, bool isCopy);
    // The same rule against names `taken` answers for.
    static std::string freeName(const std::string& name, bool isCopy, const std::function<bool(const std::string&)>& taken);
    bool fileHasSameName(const std::string& name, const std::string& atFolder);
    std::string fileIDForPath(const std::string& path) const { return ZELLibraryPath::lastPathComponent(path); }
    ZELEntityFileList filterNotExistingFiles(const ZELEntityFileList& files) const;
    void clearContentOfDirectoryAtPath(const std::string& folder);
    void applicationDidEnterBackground() {}
    void* activeDatabase() const { return nullptr; }

    // A display name made fit for a path component with `suffix` after a dot: "/" and NUL become
    // "-", other control characters go, and it is cut at a character boundary so that the
    // component fits 255 bytes. Empty when nothing is left.
    static std::string cleanedName(const std::string& name, std::size_t suffixBytes);

    // --- changing the library ---
    void importFileFromPath(const std::string& path, const ZELEntityFilePtr& toFolder, ImportCompletion completion);
    void importFileFromPath(const std::string& path, const ZELEntityFilePtr& toFolder, const std::string& underFileName,
                            ImportCompletion completion);
    static void setUpInitialDataWithCompletionHandler(std::function<void()> completion);
    void importArray(std::vector<std::string> paths, const ZELEntityFilePtr& toFolder, std::size_t index,
                     std::function<void()> completeHandler);
    struct ImportItem {
        std::string path;
        ZELEntityFilePtr folder;
        std::string name;  // the document's display name
    };
    // Imports the items with at most `window` asked and not yet answered. On the main thread:
    // `each` gets every answer (the item's index, the new item or nil) in the items' order;
    // `proceed`, when given, is asked before each further item and a NO asks no more; `done`
    // follows the last answer.
    void importFiles(std::vector<ImportItem> items, std::size_t window,
                     std::function<void(std::size_t index, ZELEntityFilePtr file)> each, std::function<void()> done,
                     std::function<bool()> proceed = {});
    // How many imports are built at once.
    static std::size_t importWorkerCount();
    void createPreviewImageForFileURL(const std::string& package, std::function<void()> completeBlock);
    static bool addSkipBackupAttributeToItemAtURL(const std::string& path);
    // A copy named with " copy"; nil on failure, leaving nothing behind. In cloud storage a
    // package's copy rebuilds its store with the blocking document calls: not on the main thread.
    ZELEntityFilePtr makeCopyFile(const ZELEntityFilePtr& file, const ZELEntityFilePtr& toFolder);
    bool moveFile(const ZELEntityFilePtr& file, const std::string& toFolder) override;
    // moveFile for each item in order, reading the folder's names once: `each` hears every
    // item's index and whether it moved, and stops the run by answering false. The count moved.
    std::size_t moveFiles(const ZELEntityFileList& files, const std::string& toFolder,
                          const std::function<bool(std::size_t index, bool moved)>& each = {});
    std::string renameFile(const ZELEntityFilePtr& file, const std::string& toName) override;
    bool deleteFileWithFileID(const std::string& path) override;

    // --- storage ---
    bool storeDataInCloud(bool toCloud, bool cleanUp, SwitchCompletion completionHandle);
    void updateCloudStatus(bool cloud);
    void coredataManager(void* manager, bool didSwitchToiCloud);
    foundation::DictionaryPtr generatePersistentStoreOptions(const std::string& contentName,
                                                             const std::string& ubiquitousContentURL);
    std::optional<std::string> URLForTempUbiquity();
    std::shared_ptr<ZELManagedDocument> newManagedDocumentWithURL(const std::string& package);
    std::shared_ptr<ZELManagedDocument> newDocumentForReading(const std::string& package);
    void requestDownloadFileAt(const std::string& path,
                               std::function<void(std::optional<icloud::Error>)> completeBlock) override;
    bool isDownloaded(const std::string& path);
    float itemPercentDownloaded(const std::string& path);
    bool isDownloading(const std::string& path);

    std::shared_ptr<ZELPDFFileMonitor> fileMonitor() const;
    void setFileMonitor(std::shared_ptr<ZELPDFFileMonitor> monitor);
    std::optional<std::string> URLForUbiquity() const;
    void setURLForUbiquity(std::optional<std::string> url);
    bool isUbiquity() const;
    std::shared_ptr<ZELRecentManager> recentManager() const;

private:
    ZELFileManager();
    void createStoreDirectoryIfNeed();
    std::string rootPathLocked() const;
    // The folders items may live under: the device's root and, with a container, the cloud's.
    struct Roots {
        std::string device;
        std::optional<std::string> cloud;
    };
    Roots libraryRoots() const;
    // A root resolved through its links, resolved once and kept; nullopt while it cannot be.
    std::optional<std::string> resolvedRoot(const std::string& root) const;
    // True when the path, resolved, lies in one of the roots. A path written below a root
    // through real folders only is inside without being resolved.
    bool resolvesInsideLibrary(const std::string& path) const;
    bool resolvesInsideLibrary(const std::string& path, const Roots& roots) const;
    ZELEntityFilePtr fileWithPath(const std::string& path, const Roots& roots);
    bool isUsableFolder(const std::string& folder) const;
    std::optional<ZELEntityFileList> listEntries(const std::string& folder, int type, int sortOrder);
    std::optional<std::string> placeItem(const ZELEntityFilePtr& file, const ZELEntityFile& source,
                                         const std::string& folder, const std::string& wantedName,
                                         std::unordered_set<std::string>* names = nullptr,
                                         std::vector<std::pair<std::string, std::string>>* recentMoves = nullptr);
    bool rebuildPackage(const std::string& sourcePackage, const std::string& temporary);
    void searchInto(const std::string& keyword, const std::string& folder, ZELEntityFileList& out, int depth);
    void recurseInto(const std::string& folder, ZELEntityFileList& out, int depth);
    struct ImportJob;
    void buildImport(ImportJob& job);
    void placeReadyImports();
    ZELEntityFilePtr placeImport(ImportJob& job);

    mutable std::recursive_mutex mutex_;
    foundation::DispatchQueuePtr queue_;
    std::unique_ptr<foundation::DispatchOperationQueue> importWorkers_;
    std::mutex importMutex_;
    std::deque<std::shared_ptr<ImportJob>> importJobs_;  // in the order asked, until placed
    bool isUbiquity_ = false;
    std::optional<std::string> urlForUbiquity_;
    std::shared_ptr<ZELPDFFileMonitor> fileMonitor_;
    std::shared_ptr<ZELRecentManager> recentManager_;
    mutable std::map<std::string, std::string> resolvedRoots_;  // under mutex_
};

void sortFiles(ZELEntityFileList& files, int sortOrder);
