#pragma once
// The one owner of the document library on disk: ZELFileManagerCore (items, names, move,
// rename, delete, storage state, recent documents) with the documents on top: imports, copies,
// the managed documents of packages and the storage switch.
//
// Every operation takes and answers paths (URLForFileObject and ZELEntityFile::fileURL give the
// "file://" text for the outside world).
//
// Threading: as ZELFileManagerCore; the storage switch runs on the serial queue
// "ZELFileManager" and completes on the main queue.
//
// Imports never touch the disk on the caller's thread: a few at a time, each PDF is checked
// and built into a whole package in the temporary folder (store, PDF, page list, preview) on
// the import workers, written without flushes; the packages built meanwhile are then flushed
// together, with one flush of the disk, and named and moved into their folders one by one on
// the serial queue, in the order the imports were asked, and the completions run on the main
// queue in that order, refusals included. A failed import leaves nothing behind; one that was
// asked always finishes (exit waits for it), so nothing half-made is left.
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/DispatchOperationQueue.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Values.h"
#include "store/files/ZELFileManagerCore.h"

class ZELManagedDocument;

class ZELFileManager : public ZELFileManagerCore, public std::enable_shared_from_this<ZELFileManager> {
public:
    static constexpr const char* kDefaultManagerChangedNotification = "ZELFileManagerDefaultManagerChangedNotification";
    static constexpr const char* kErrorDomain = "ZELFileManager";
    static constexpr const char* kTransLogs = "TransLogs";

    struct Error {
        std::string domain;
        int code = 0;
    };
    using ImportCompletion = std::function<void(ZELEntityFilePtr)>;
    // Why an import gave no item: the file is no PDF that opens (or could not be read), or the
    // disk had no room for its package.
    enum class ImportFailure { None, Invalid, NoRoom };
    using ImportAnswer = std::function<void(ZELEntityFilePtr file, ImportFailure failure)>;
    // What the user is told of an import of `fileName` that failed so.
    static std::string importFailureMessage(ImportFailure failure, const std::string& fileName);
    using SwitchCompletion = std::function<void(std::optional<std::string> url, std::optional<Error> error)>;

    static std::shared_ptr<ZELFileManager> defaultManager();
    static void setDefaultManager(std::shared_ptr<ZELFileManager> manager);

    // Applies the stored storage choice ("ZELCloudEnabled") and makes the library root.
    static std::shared_ptr<ZELFileManager> make();
    ~ZELFileManager() override;
    ZELFileManager(const ZELFileManager&) = delete;
    ZELFileManager& operator=(const ZELFileManager&) = delete;

    // --- changing the library ---
    void importFileFromPath(const std::string& path, const ZELEntityFilePtr& toFolder, ImportCompletion completion);
    void importFileFromPath(const std::string& path, const ZELEntityFilePtr& toFolder, ImportAnswer answer);
    void importFileFromPath(const std::string& path, const ZELEntityFilePtr& toFolder, const std::string& underFileName,
                            ImportCompletion completion);
    void importFileFromPath(const std::string& path, const ZELEntityFilePtr& toFolder, const std::string& underFileName,
                            ImportAnswer answer);
    static void setUpInitialDataWithCompletionHandler(std::function<void()> completion);
    void importArray(std::vector<std::string> paths, const ZELEntityFilePtr& toFolder, std::size_t index,
                     std::function<void()> completeHandler);
    struct ImportItem {
        std::string path;
        ZELEntityFilePtr folder;
        std::string name;  // the document's display name
        // The file is a private one of ours that nothing changes and that is removed after the
        // import: the package may take it over (moved in place of a copy).
        bool privateFile = false;
    };
    // Imports the items with at most `window` asked and not yet built (those built wait for their
    // flush and placement while the next are built), and four times that not yet answered. On
    // the main thread:
    // `each` gets every answer (the item's index, the new item or nil and why) in the items' order;
    // `proceed`, when given, is asked before each further item and a NO asks no more; `done`
    // follows the last answer.
    void importFiles(std::vector<ImportItem> items, std::size_t window,
                     std::function<void(std::size_t index, ZELEntityFilePtr file, ImportFailure failure)> each,
                     std::function<void()> done,
                     std::function<bool()> proceed = {});
    // How many imports are built at once: the machine's cores but one, from 2 to 8.
    static std::size_t importWorkerCount();
    // Waits until every import asked in this process is placed or dropped (their answers to the
    // main thread may still be on their way), or at once when the dispatch pool was stopped. Not
    // on the main thread while it must answer. Exit calls it before the pool stops.
    static void waitForImports();
    void createPreviewImageForFileURL(const std::string& package, std::function<void()> completeBlock);
    static bool addSkipBackupAttributeToItemAtURL(const std::string& path);
    // A copy named with " copy"; nil on failure, leaving nothing behind. In cloud storage a
    // package's copy rebuilds its store with the blocking document calls: not on the main thread.
    ZELEntityFilePtr makeCopyFile(const ZELEntityFilePtr& file, const ZELEntityFilePtr& toFolder);
    // Removes the item once no work of a document in it (its store, its cover, its thumbnails)
    // holds it (data/PackageHold.h), so nothing is written into it while it goes: at once when
    // none does; off the main thread after waiting for them, at most deleteWaitSeconds(); on the
    // main thread, which never waits, a held item is left. From the call on, the item is marked
    // as being removed: a document opened in it meanwhile opens nothing. Then it goes as
    // ZELFileManagerCore removes items, and the user defaults that named it or anything in it go
    // (ZELRecentManager::removePath). True when it is gone from the library.
    bool deleteFileWithFileID(const std::string& path) override;
    // The same, waiting at most `waitSeconds` off the main thread.
    bool deleteFileWithFileID(const std::string& path, double waitSeconds);
    // A move across file systems removes its source the same way: it waits for the work in it,
    // and on the main thread a held item stays where it is.
    static constexpr double kDeleteWaitSeconds = 30;
    double deleteWaitSeconds() const { return deleteWaitSeconds_; }
    void setDeleteWaitSeconds(double seconds) { deleteWaitSeconds_ = seconds; }

    // --- storage ---
    bool storeDataInCloud(bool toCloud, bool cleanUp, SwitchCompletion completionHandle);
    foundation::DictionaryPtr generatePersistentStoreOptions(const std::string& contentName,
                                                             const std::string& ubiquitousContentURL);
    std::optional<std::string> URLForTempUbiquity();
    std::shared_ptr<ZELManagedDocument> newManagedDocumentWithURL(const std::string& package);
    // For work that only reads the package (an export, a cover, a copy's rebuild) while a reader
    // may have it open: the package's document whose close waits for changes its store refused,
    // lent by that close as it is (a reader may still take it back; see
    // ManagedDocument::closingWithRefusedChanges); else a new one that opens the store for
    // reading (data::kReadOnlyOption). Either way the borrower reads the PDF through
    // ZELManagedDocument::openPDFFileForReading: a package has one writer, its reader.
    std::shared_ptr<ZELManagedDocument> newDocumentForReading(const std::string& package);
    // For a reader, the package's writer: the package's document whose close is on its way (a
    // reader let it go a moment ago) or waits for changes its store refused, taken back from that
    // close with the changes it holds (`takenBack` true); else a new one.
    std::shared_ptr<ZELManagedDocument> documentForReader(const std::string& package, bool* takenBack);

protected:
    std::shared_ptr<void> claimForRemoval(const std::string& path) override;

private:
    ZELFileManager();
    bool rebuildPackage(const std::string& sourcePackage, const std::string& temporary);
    struct ImportJob;
    // `built`, when given, goes to the main thread once the import is built (or refused), before
    // its flush and placement.
    void importItem(const ImportItem& item, ImportAnswer answer, std::function<void()> built = {});
    void buildImport(ImportJob& job);
    void noteWhyImportFailed(ImportJob& job) const;
    void flushBuiltImports();
    void placeReadyImports();
    ZELEntityFilePtr placeImport(ImportJob& job);
    void redrawImportCover(const std::string& package);

    foundation::DispatchQueuePtr queue_;
    std::unique_ptr<foundation::DispatchOperationQueue> importWorkers_;
    std::mutex importMutex_;
    std::deque<std::shared_ptr<ImportJob>> importJobs_;  // in the order asked, until placed
    std::vector<std::shared_ptr<ImportJob>> unflushedImports_;  // built, waiting for the next flush
    bool flushingImports_ = false;
    std::atomic<double> deleteWaitSeconds_{kDeleteWaitSeconds};
};
