#pragma once
// A document package opened with its row store: the package is a folder holding one SQLite
// file (kStoreFileName) and kMetadataFileName, which names the store and is written at
// creation and at an open that finds it missing. Open, close and save run on the document's
// own serial queue; their completions run on the main queue.
//
// The document holds its package (PackageHold.h) from its making to its end, so a removal of the
// package waits for the work queued on the document; one opened while its package is being
// removed opens nothing there.
//
// A document the user edits keeps the changes its store refuses (a full disk): see
// setKeepsRefusedChanges. A document made with kReadOnlyOption among its store options (work that
// only reads the package while its reader may write it) opens the store for reading: it makes
// and writes nothing in the package, and its saves are refused.
//
// Threading: the operations may be called from any thread; documentState(), the context and
// the change count are safe to read from any thread. Subclass hooks run on the document's queue.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/data/Context.h"
#include "platform/data/Model.h"
#include "platform/data/ObjectID.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Values.h"

namespace data {

class PackageHold;
class PersistentStore;

// Store option keys.
inline constexpr char kMigratePersistentStoresAutomaticallyOption[] = "MigratePersistentStoresAutomatically";
inline constexpr char kInferMappingModelAutomaticallyOption[] = "InferMappingModelAutomatically";
inline constexpr char kUbiquitousContentNameKey[] = "UbiquitousContentName";
inline constexpr char kUbiquitousContentURLKey[] = "UbiquitousContentURL";

// An object identifier as a value, for the user info of the imported-changes notification.
class ObjectIDValue final : public foundation::Object {
public:
    explicit ObjectIDValue(ObjectID id) : id_(id) {}
    const ObjectID& objectID() const { return id_; }
    const char* className() const override { return "NSManagedObjectID"; }
    bool isEqual(const Object& other) const override;

private:
    ObjectID id_;
};

class ManagedDocument : public std::enable_shared_from_this<ManagedDocument> {
public:
    static constexpr const char* kStoreFileName = "Store.sqlite";
    static constexpr const char* kMetadataFileName = "DocumentMetadata.plist";
    // Posted by the store when rows arrive from another device: object the persistent store,
    // user info kInsertedObjectsKey, kUpdatedObjectsKey, kDeletedObjectsKey (arrays of ObjectIDValue).
    static constexpr const char* kDidImportUbiquitousContentChangesNotification =
        "PersistentStoreDidImportUbiquitousContentChanges";
    static constexpr const char* kInsertedObjectsKey = "inserted";
    static constexpr const char* kUpdatedObjectsKey = "updated";
    static constexpr const char* kDeletedObjectsKey = "deleted";
    // Seconds after a change before the document saves itself.
    static constexpr double kAutosaveDelay = 10;
    // Posted on the main queue when the store of a document that keeps refused changes refuses
    // a save, once until a save goes through again: object the document, user info kPathKey
    // (the package) and kFailureKey (a number: the WriteFailure).
    static constexpr const char* kSaveRefusedNotification = "ManagedDocumentSaveRefused";
    static constexpr const char* kPathKey = "path";
    static constexpr const char* kFailureKey = "failure";
    // Seconds between the tries of a refused save.
    static constexpr double kRefusedSaveRetrySeconds = 2;
    // Timed tries of a save refused for another reason than a full disk (read-only, I/O error).
    static constexpr int kRefusedSaveTries = 3;

    enum DocumentState : unsigned {
        Normal = 0,
        Closed = 1 << 0,
        InConflict = 1 << 1,
        SavingError = 1 << 2,
        EditingDisabled = 1 << 3,
    };
    enum class SaveOperation { ForCreating, ForOverwriting };
    enum class ChangeKind { Done, Undone, Cleared };
    using Completion = std::function<void(bool success)>;

    ManagedDocument(std::string fileURL, std::shared_ptr<const Model> model);
    virtual ~ManagedDocument();
    ManagedDocument(const ManagedDocument&) = delete;
    ManagedDocument& operator=(const ManagedDocument&) = delete;

    // The package path.
    std::string fileURL() const;
    unsigned documentState() const { return state_; }
    foundation::DictionaryPtr persistentStoreOptions() const;
    void setPersistentStoreOptions(foundation::DictionaryPtr options);
    // The main context over the package's store; nullptr until the store is open.
    std::shared_ptr<Context> managedObjectContext() const;
    std::shared_ptr<PersistentStore> persistentStore() const;

    // Opens the store of an existing package (false when it has none or it cannot be read).
    void openWithCompletionHandler(Completion completion);
    // Saves pending changes and closes the store; the completion tells whether the save worked.
    void closeWithCompletionHandler(Completion completion);
    // ForCreating makes a new package at the path (false when something is there) with an
    // empty store and opens it; ForOverwriting saves the context.
    void saveToURL(const std::string& url, SaveOperation forSaveOperation, Completion completionHandler);
    // The same three run on the document's queue while the caller waits, with no trip through
    // the main queue: for background threads, never from a block of the document's own queue.
    bool openAndWait();
    bool closeAndWait();
    bool saveToURLAndWait(const std::string& url, SaveOperation forSaveOperation);

    // For a document the user edits; set before the open. Changes its store refuses stay in the
    // context and are told of (kSaveRefusedNotification); they are tried again by every save of
    // the context, by retryRefusedSaves and every kRefusedSaveRetrySeconds on the document's
    // queue: while the disk is full until they are written, a conflict never (WriteFailure), else
    // kRefusedSaveTries times. A close
    // meanwhile leaves the store open and the document alive until they are written (or until
    // the package is being removed: they are dropped), and an open takes it back.
    void setKeepsRefusedChanges(bool keep) { keepsRefused_ = keep; }
    bool holdsRefusedChanges() const { return refused_; }
    // Why the store refused the changes held; None when none are.
    WriteFailure refusedBecause() const { return refused_ ? refusedBecause_.load() : WriteFailure::None; }
    // Whether a timed try of the refused changes is on its way.
    bool triesRefusedChangesAgain() const { return refusedRetryScheduled_; }
    // The documents holding changes their store refused.
    static std::vector<std::shared_ptr<ManagedDocument>> documentsHoldingRefusedChanges();
    // The one among them of the package whose close waits, lent by that close: until the
    // borrower closes it, a reader may still take it back (takeBackClosing), and the borrower's
    // close then closes nothing; else that close carries on the one it was lent by. nullptr when
    // there is none.
    static std::shared_ptr<ManagedDocument> closingWithRefusedChanges(const std::string& package);

    // Marks a close on its way, for a caller that closes after other work of its own: until the
    // close is done, takeBackClosing may hand the document to a new user of its package. Answers
    // the mark closeStillWanted compares; closeWithCompletionHandler marks too.
    unsigned beginClosing();
    // False once the document was taken back since `mark`: it stays open for its new user.
    bool closeStillWanted(unsigned mark) const { return takenBack_ == mark; }
    // The document of the package whose close is on its way or waits for changes its store
    // refused, taken back from that close, which then closes nothing; its changes not yet written
    // come with it. nullptr when there is none.
    static std::shared_ptr<ManagedDocument> takeBackClosing(const std::string& package);
    // Tries each of them again now, on its queue; then `done` on the main queue, true when none
    // holds refused changes any more.
    static void retryRefusedSaves(std::function<void(bool allWritten)> done);

    void updateChangeCount(ChangeKind change);
    bool hasUnsavedChanges() const;
    // Saves when there is something to save.
    void autosaveWithCompletionHandler(Completion completion);

    // Posts kDidImportUbiquitousContentChangesNotification for this document's store on the
    // calling thread, as the store does when another device's rows arrive. False when closed.
    bool postImportedChanges(const std::vector<ObjectID>& inserted, const std::vector<ObjectID>& updated,
                             const std::vector<ObjectID>& deleted);

protected:
    // Called on the document's queue once the store is open, and before it closes.
    virtual void storeDidOpen() {}
    virtual void storeWillClose() {}
    // Called on the document's queue when an open takes back the document from its close.
    virtual void storeDidReopen() {}
    // Failures of open, save and close; nothing by default.
    virtual void handleError(const std::string& message, bool userInteractionPermitted);

private:
    bool openStoreAt(const std::string& path, bool create);
    // Makes the opened store the document's, under the package at `path`.
    bool adoptStore(const std::string& path, std::shared_ptr<PersistentStore> store);
    bool openNow();
    // Closes unless the document was taken back since `mark`.
    bool closeNow(unsigned mark);
    // The mark of a close asked for now: a borrower's carries on the close that lent the
    // document, nullopt (nothing to close) once it was taken back or another borrower has it.
    std::optional<unsigned> closeMark();
    void markTakenBack();
    bool saveNow(const std::string& url, SaveOperation operation);
    bool saveContext();
    void closeStore();
    void scheduleAutosave();
    void complete(Completion completion, bool success);
    // The store wrote a save of the context, or refused it.
    void storeWrote(WriteFailure failure);
    void scheduleRefusedRetry();
    void armRefusedRetry();
    // On the queue: saves the refused changes again, closes once they are written when a close
    // waits; drops them in a package being removed.
    void retryRefusedSave();

    std::shared_ptr<const Model> model_;
    foundation::DispatchQueuePtr queue_;
    mutable std::mutex mutex_;
    std::string fileURL_;
    std::unique_ptr<PackageHold> hold_;  // of fileURL_
    foundation::DictionaryPtr options_;
    std::shared_ptr<PersistentStore> store_;
    std::shared_ptr<Context> context_;
    std::atomic<unsigned> state_{Closed};
    std::atomic<int> changeCount_{0};
    std::atomic<bool> autosaveScheduled_{false};
    std::atomic<bool> keepsRefused_{false};
    std::atomic<bool> refused_{false};
    std::atomic<bool> refusedRetryScheduled_{false};
    std::atomic<WriteFailure> refusedBecause_{WriteFailure::None};
    std::atomic<int> refusedTries_{0};
    int borrowers_ = 0;         // under refusedMutex
    unsigned borrowMark_ = 0;   // under refusedMutex
    std::atomic<bool> closeWhenWritten_{false};
    std::atomic<bool> closing_{false};
    std::atomic<unsigned> takenBack_{0};
    std::atomic<bool> reopened_{false};
};

}  // namespace data
