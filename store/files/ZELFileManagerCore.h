#pragma once
// The library's items on disk, without their documents: the storage state (device or cloud
// container root), listing, search, names, new folders, move, rename, delete and the recent
// documents' bookkeeping. ZELFileManager builds imports, copies and the storage switch on it;
// a program that only moves or deletes items uses this alone.
//
// The folder tree under the library root is the library: "Documents" in the application's
// library folder (made 0700), or "Library/Documents" in the cloud container. A folder is its
// display name + ".folder" (in the container with an empty "Folder.plist"); a package is its
// display name + "." + 8 upper-case hexadecimal characters + ".zel", holding "Document.pdf",
// the store, "Resources" and "Thumbnails.nosync".
//
// Every item path accepted or acted on must resolve, links followed, to a place below the
// device or container library root; a symbolic link is never an item, and the root is known
// only by its exact path. Display names that become path components are cleaned first (see
// cleanedName).
//
// Threading: listing, search, naming and look-ups run on the caller's thread; the storage
// state (root, monitor, recent list) changes under the manager's lock.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "store/files/ZELBaseFileManager.h"

class ZELPDFFileMonitor;
class ZELRecentManager;

class ZELFileManagerCore : public ZELBaseFileManager {
public:
    static constexpr const char* kRefetchAllDatabaseDataNotificationKey = "kRefetchAllDatabaseDataNotificationKey";
    static constexpr const char* kFolderPlist = "Folder.plist";

    // Applies the stored storage choice ("ZELCloudEnabled") and makes the library root.
    static std::shared_ptr<ZELFileManagerCore> make();
    ~ZELFileManagerCore() override;
    ZELFileManagerCore(const ZELFileManagerCore&) = delete;
    ZELFileManagerCore& operator=(const ZELFileManagerCore&) = delete;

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
    // Whether a folder (or a document's package) of that display name made in `folder` keeps its
    // path, and the paths of what it holds, within what the file system takes; a number that
    // makes the name unique counted in.
    static bool nameFitsInFolder(const std::string& name, const std::string& folder, bool isFolder);
    std::string fileIDForPath(const std::string& path) const { return ZELLibraryPath::lastPathComponent(path); }
    ZELEntityFileList filterNotExistingFiles(const ZELEntityFileList& files) const;
    void clearContentOfDirectoryAtPath(const std::string& folder);
    void applicationDidEnterBackground() {}
    void* activeDatabase() const { return nullptr; }

    // A display name made fit for a path component with `suffix` after a dot: "/" and NUL become
    // "-", other control characters go, and it is cut at a character boundary so that the
    // component fits 255 bytes. Empty when nothing is left.
    static std::string cleanedName(const std::string& name, std::size_t suffixBytes);
    // Lower case without regard to locale, as search compares names.
    static std::string lowered(const std::string& text);
    // True when `path` is `root` or below it, as written.
    static bool isInside(const std::string& path, const std::string& root);

    // --- changing the library ---
    bool moveFile(const ZELEntityFilePtr& file, const std::string& toFolder) override;
    // moveFile for each item in order, reading the folder's names once: `each` hears every
    // item's index and whether it moved, and stops the run by answering false. The count moved.
    std::size_t moveFiles(const ZELEntityFileList& files, const std::string& toFolder,
                          const std::function<bool(std::size_t index, bool moved)>& each = {});
    std::string renameFile(const ZELEntityFilePtr& file, const std::string& toName) override;
    // Moves the item aside in one rename (kRemovedPrefix and a UUID in its library root, or in
    // its folder where the root is on another file system: a name the library does not list),
    // then removes it. True once it is gone from the library; false, the item whole, when it
    // could not be moved. Items left aside are removed at the next start.
    bool deleteFileWithFileID(const std::string& path) override;
    static constexpr const char* kRemovedPrefix = ".removing-";

    // --- storage ---
    void updateCloudStatus(bool cloud);
    void coredataManager(void* manager, bool didSwitchToiCloud);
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

protected:
    ZELFileManagerCore();
    // Applies the stored storage choice and makes the library root: what make() does to a new manager.
    void start();
    // The root, or a library folder item: every component below the root a real directory named
    // as a folder (so never a package, nor anything inside one).
    bool isUsableFolder(const std::string& folder) const;
    // True when `item` is a folder that holds `folder` or is it, links resolved.
    static bool isSameOrBelow(const std::string& folder, const std::string& item);
    static bool existsNoFollow(const std::string& path);
    // Claims an item that a move across file systems removes once its copy is placed: held until
    // the claim goes; nullptr while something still holds the item.
    virtual std::shared_ptr<void> claimForRemoval(const std::string& path);

private:
    void createStoreDirectoryIfNeed();
    // What deletes left aside in the library (the process ended or the removal failed) goes, off
    // the caller's thread.
    void removeLeftAside();
    std::string rootPathLocked() const;
    // The folders items may live under: the device's root and, with a container, the cloud's.
    struct Roots {
        std::string device;
        std::optional<std::string> cloud;
    };
    Roots libraryRoots() const;
    // The item moved aside on its own file system, then removed (deleteFileWithFileID).
    bool removeAside(const std::string& path, const Roots& roots);
    // A root resolved through its links, resolved once and kept; nullopt while it cannot be.
    std::optional<std::string> resolvedRoot(const std::string& root) const;
    // True when the path, resolved, lies in one of the roots. A path written below a root
    // through real folders only is inside without being resolved.
    bool resolvesInsideLibrary(const std::string& path) const;
    bool resolvesInsideLibrary(const std::string& path, const Roots& roots) const;
    ZELEntityFilePtr fileWithPath(const std::string& path, const Roots& roots);
    std::optional<ZELEntityFileList> listEntries(const std::string& folder, int type, int sortOrder);
    std::optional<std::string> placeItem(const ZELEntityFilePtr& file, const ZELEntityFile& source,
                                         const std::string& folder, const std::string& wantedName,
                                         std::unordered_set<std::string>* names = nullptr,
                                         std::vector<std::pair<std::string, std::string>>* recentMoves = nullptr);
    void searchInto(const std::string& keyword, const std::string& folder, ZELEntityFileList& out, int depth);
    void recurseInto(const std::string& folder, ZELEntityFileList& out, int depth);

    mutable std::recursive_mutex mutex_;
    bool isUbiquity_ = false;
    std::optional<std::string> urlForUbiquity_;
    std::shared_ptr<ZELPDFFileMonitor> fileMonitor_;
    std::shared_ptr<ZELRecentManager> recentManager_;
    mutable std::map<std::string, std::string> resolvedRoots_;  // under mutex_
};

void sortFiles(ZELEntityFileList& files, int sortOrder);
