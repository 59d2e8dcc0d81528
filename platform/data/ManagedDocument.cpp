/*
 * Manages a package directory holding a store file and a metadata file, and the root context over
 * that store. Opening, closing and saving run on the document's serial queue; their bodies are
 * shared by calls that complete on the main queue and calls that wait. When the store refuses a
 * save and the document keeps refused changes, a global list holds the document alive, a
 * notification goes out and the save is retried. A close in that state is put off until the
 * changes are written, and meanwhile the document can be lent out or taken back from the close.
 * The lists and the lending counts are guarded by refusedMutex(), the paths and pointers by
 * mutex_.
 */
#include "platform/data/ManagedDocument.h"

#include "platform/data/PackageHold.h"
#include "platform/data/PersistentStore.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/FileSync.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Number.h"

namespace data {

namespace {

// The documents holding refused changes; never destroyed, as exit may find some.
std::mutex& refusedMutex() {
    static auto& mutex = *new std::mutex;
    return mutex;
}
std::vector<std::shared_ptr<ManagedDocument>>& refusedDocuments() {
    static auto& documents = *new std::vector<std::shared_ptr<ManagedDocument>>;
    return documents;
}
// The documents whose close is on its way (under refusedMutex).
std::vector<std::weak_ptr<ManagedDocument>>& closingDocuments() {
    static auto& documents = *new std::vector<std::weak_ptr<ManagedDocument>>;
    return documents;
}

}  // namespace

bool ObjectIDValue::isEqual(const Object& other) const {
    auto* value = dynamic_cast<const ObjectIDValue*>(&other);
    return value && value->id_ == id_;
}

// The initialiser of hold_ reads the member fileURL_, not the parameter, which has been moved
// from; fileURL_ must therefore be declared before hold_.
ManagedDocument::ManagedDocument(std::string fileURL, std::shared_ptr<const Model> model)
    : model_(std::move(model)),
      queue_(foundation::DispatchQueue::makeSerial("ManagedDocument", foundation::DispatchQueue::Priority::High)),
      fileURL_(std::move(fileURL)),
      hold_(std::make_unique<PackageHold>(fileURL_)) {}

ManagedDocument::~ManagedDocument() = default;

std::string ManagedDocument::fileURL() const {
    std::lock_guard lock(mutex_);
    return fileURL_;
}

foundation::DictionaryPtr ManagedDocument::persistentStoreOptions() const {
    std::lock_guard lock(mutex_);
    return options_;
}

void ManagedDocument::setPersistentStoreOptions(foundation::DictionaryPtr options) {
    std::lock_guard lock(mutex_);
    options_ = std::move(options);
}

std::shared_ptr<Context> ManagedDocument::managedObjectContext() const {
    std::lock_guard lock(mutex_);
    return context_;
}

std::shared_ptr<PersistentStore> ManagedDocument::persistentStore() const {
    std::lock_guard lock(mutex_);
    return store_;
}

void ManagedDocument::handleError(const std::string&, bool) {}

void ManagedDocument::complete(Completion completion, bool success) {
    if (!completion) return;
    // The completion is posted to the main queue even when the outcome is already known, so it
    // does not run inside the call that asked for it.
    foundation::dispatchAsync(foundation::mainQueue(), [completion = std::move(completion), success] {
        completion(success);
    });
}

// Runs on the queue. Writes the metadata file when missing, then opens the store. Nothing is
// opened or written in a package being removed.
bool ManagedDocument::openStoreAt(const std::string& path, bool create) {
    {
        std::lock_guard lock(mutex_);
        // A hold refused at the making is asked for again: that removal may have been given up.
        if (!hold_->granted()) hold_ = std::make_unique<PackageHold>(fileURL_);
        if (!hold_->granted()) return false;
    }
    // The hold above is for fileURL_, while a save to a new place passes another path, so that
    // path is checked too.
    if (PackageHold::isBeingRemoved(path)) return false;
    const std::string storePath = path + "/" + kStoreFileName;
    // A package built where no one else reads it is flushed once, whole, by its builder.
    const auto options = persistentStoreOptions();
    const auto option = [&](const char* key) {
        const auto set = options ? options->objectForKeyAs<foundation::Number>(key) : nullptr;
        return set && set->boolValue();
    };
    const bool durable = !option(kBuildWithoutSyncOption);
    // A document that only reads the package writes nothing into it.
    if (option(kReadOnlyOption)) {
        // A reader cannot create a package, and it skips the metadata step below, which could
        // write a file.
        if (create || !foundation::isDirectoryAtPath(path)) return false;
        return adoptStore(path, PersistentStore::openForReading(storePath, model_));
    }
    if (create) {
        // Creating demands that nothing is at the path yet. The failure branches below rely on
        // this: they remove the whole package, which is right only because this call has just made
        // it.
        if (foundation::fileExistsAtPath(path) || !foundation::createDirectoryAtPath(path, false)) return false;
    } else if (!foundation::isDirectoryAtPath(path) || !foundation::fileExistsAtPath(storePath)) {
        return false;
    }
    const std::string metadataPath = path + "/" + kMetadataFileName;
    if (!foundation::fileExistsAtPath(metadataPath)) {
        auto metadata = foundation::Dictionary::make({{"StoreFileName", foundation::str(kStoreFileName)}});
        if (auto options = persistentStoreOptions())
            if (auto name = options->objectForKey(kUbiquitousContentNameKey))
                metadata->setObject(name, kUbiquitousContentNameKey);
        auto data = foundation::KeyedArchiver::archivedDataWithRootObject(metadata);
        // A package just made for building is written in place; it is flushed whole later.
        const bool written = data && (create && !durable ? foundation::writeNewFile(metadataPath, data->bytes())
                                                         : foundation::writeFileAtomically(metadataPath, data->bytes(), durable));
        if (!written) {
            if (create) foundation::removeItemAtPath(path);
            return false;
        }
    }
    auto store = PersistentStore::open(storePath, model_, durable);
    // A package that existed before is left in place when its store does not open.
    if (!store) {
        if (create) foundation::removeItemAtPath(path);
        return false;
    }
    return adoptStore(path, std::move(store));
}

bool ManagedDocument::adoptStore(const std::string& path, std::shared_ptr<PersistentStore> store) {
    // Tested before any state changes, so callers can pass the result of a failed open straight
    // in.
    if (!store) return false;
    auto context = Context::makeWithStore(store);
    // The document owns the context and the context owns this observer, so a strong reference here
    // would form a cycle that keeps all of them alive.
    context->setWriteObserver([weak = weak_from_this()](WriteFailure failure) {
        if (auto self = weak.lock()) self->storeWrote(failure);
    });
    {
        std::lock_guard lock(mutex_);
        // A document saved to a new place moves its hold along; the new hold is made before the
        // assignment lets go of the old one.
        if (path != fileURL_) hold_ = std::make_unique<PackageHold>(path);
        fileURL_ = path;
        store_ = store;
        context_ = std::move(context);
    }
    // State and count are reset before storeDidOpen(), which runs with mutex_ released, after the
    // new store and context are in place.
    state_ = Normal;
    changeCount_ = 0;
    storeDidOpen();
    return true;
}

bool ManagedDocument::saveContext() {
    auto context = managedObjectContext();
    if (!context) return false;
    SaveError error;
    // A context without changes counts as saved and clears SavingError. During save() the write
    // observer runs storeWrote(), so refused_ already tells the outcome when this returns;
    // closeNow() depends on that.
    bool ok = !context->hasChanges() || context->save(&error);
    if (ok) {
        changeCount_ = 0;
        state_ = state_ & ~SavingError;
    } else {
        state_ = state_ | SavingError;
        handleError(error.message, false);
    }
    return ok;
}

void ManagedDocument::closeStore() {
    closeWhenWritten_ = false;
    closing_ = false;
    // The list may hold the last other reference to this document, so a caller must keep one of
    // its own through this call.
    if (refused_.exchange(false)) {
        std::lock_guard lock(refusedMutex());
        std::erase_if(refusedDocuments(), [this](const auto& document) { return document.get() == this; });
    }
    // Comes before the pointers are reset, so the store and context can still be reached from it.
    // Changes still unsaved in the context are let go of below.
    storeWillClose();
    std::lock_guard lock(mutex_);
    context_.reset();
    store_.reset();
    state_ = Closed;
}

// Run on the queue: the bodies of open, close and save, shared by the calls that complete on
// the main queue and those that wait.
bool ManagedDocument::openNow() {
    // Taken back from a close: what the close let go of is made again.
    if (closeWhenWritten_.exchange(false) | reopened_.exchange(false)) storeDidReopen();
    // The single | above evaluates both exchanges, so both flags are cleared even when the first
    // was set. A document that is still open succeeds here without opening its store again.
    bool ok = !(state_ & Closed) || openStoreAt(fileURL(), false);
    if (!ok) handleError("The document could not be opened", false);
    return ok;
}

bool ManagedDocument::closeNow(unsigned mark) {
    if (state_ & Closed) return true;
    // A close that is no longer wanted answers true and leaves the store open.
    if (!closeStillWanted(mark)) return true;
    bool ok = saveContext();
    // Changes the store refused are not dropped: the store stays open until they are written.
    if (!ok && refused_ && !PackageHold::isBeingRemoved(fileURL())) {
        // retryRefusedSave() looks at this flag and finishes the close once the store has taken
        // the changes.
        closeWhenWritten_ = true;
        return false;
    }
    // When no refused changes are kept, a failed save does not hold up the close: the store closes
    // and false is returned.
    closeStore();
    return ok;
}

bool ManagedDocument::saveNow(const std::string& url, SaveOperation operation) {
    // Overwriting needs an open document. The other operations make a new package and need a
    // closed one, so an open document is not moved to another path.
    if (operation == SaveOperation::ForOverwriting) return !(state_ & Closed) && saveContext();
    bool ok = (state_ & Closed) && openStoreAt(url, true);
    if (!ok) handleError("The document could not be created", false);
    return ok;
}

void ManagedDocument::openWithCompletionHandler(Completion completion) {
    auto self = shared_from_this();
    queue_->async([self, completion = std::move(completion)]() mutable {
        self->complete(std::move(completion), self->openNow());
    });
}

void ManagedDocument::closeWithCompletionHandler(Completion completion) {
    auto self = shared_from_this();
    // The mark is taken on the calling thread, before queueing. If the document is taken back
    // while the block waits, takenBack_ moves on, say from 3 to 4, and this close still carries 3.
    // No mark means there is nothing to close, which completes with true.
    const std::optional<unsigned> mark = closeMark();
    queue_->async([self, mark, completion = std::move(completion)]() mutable {
        self->complete(std::move(completion), !mark || self->closeNow(*mark));
    });
}

void ManagedDocument::saveToURL(const std::string& url, SaveOperation operation, Completion completion) {
    auto self = shared_from_this();
    queue_->async([self, url, operation, completion = std::move(completion)]() mutable {
        self->complete(std::move(completion), self->saveNow(url, operation));
    });
}

bool ManagedDocument::openAndWait() {
    bool ok = false;
    queue_->sync([&] { ok = openNow(); });
    return ok;
}

bool ManagedDocument::closeAndWait() {
    const std::optional<unsigned> mark = closeMark();
    if (!mark) return true;
    bool ok = false;
    queue_->sync([&] { ok = closeNow(*mark); });
    return ok;
}

bool ManagedDocument::saveToURLAndWait(const std::string& url, SaveOperation operation) {
    bool ok = false;
    queue_->sync([&] { ok = saveNow(url, operation); });
    return ok;
}

void ManagedDocument::updateChangeCount(ChangeKind change) {
    switch (change) {
        case ChangeKind::Done: ++changeCount_; break;
        case ChangeKind::Undone: if (changeCount_ > 0) --changeCount_; break;
        case ChangeKind::Cleared: changeCount_ = 0; break;
    }
    // Scheduled whenever changes are left, even after an undo: done, done, undone leaves a count
    // of 1 and asks for an autosave.
    if (changeCount_ > 0) scheduleAutosave();
}

bool ManagedDocument::hasUnsavedChanges() const {
    if (changeCount_ > 0) return true;
    // Edits made directly in the context count as unsaved too, even if nobody called
    // updateChangeCount().
    auto context = managedObjectContext();
    return context && context->hasChanges();
}

void ManagedDocument::autosaveWithCompletionHandler(Completion completion) {
    auto self = shared_from_this();
    queue_->async([self, completion = std::move(completion)]() mutable {
        bool ok = true;
        // A closed or unchanged document completes with true without saving.
        if (!(self->state_ & Closed) && self->hasUnsavedChanges()) ok = self->saveContext();
        self->complete(std::move(completion), ok);
    });
}

void ManagedDocument::scheduleAutosave() {
    // At most one timer is pending, so a burst of edits leads to one autosave.
    if (autosaveScheduled_.exchange(true)) return;
    std::weak_ptr<ManagedDocument> weak = weak_from_this();
    foundation::dispatchAfter(kAutosaveDelay, foundation::mainQueue(), [weak] {
        auto self = weak.lock();
        if (!self) return;
        // Cleared before the save is queued, so an edit made from now on can schedule the next
        // autosave.
        self->autosaveScheduled_ = false;
        self->autosaveWithCompletionHandler(nullptr);
    });
}

void ManagedDocument::storeWrote(WriteFailure failure) {
    // Runs on the saving thread inside Context::save(), with the context locked, so it only
    // updates flags and lists and queues further work; it must not call the context.
    if (!keepsRefused_) return;
    if (failure == WriteFailure::None) {
        // Leaves the list only if it was on it; the exchange makes the removal happen once for
        // each refusal.
        if (!refused_.exchange(false)) return;
        std::lock_guard lock(refusedMutex());
        std::erase_if(refusedDocuments(), [this](const auto& document) { return document.get() == this; });
        return;
    }
    refusedBecause_ = failure;
    if (refused_.exchange(true)) {
        // A full disk is tried until it takes them.
        if (failure == WriteFailure::NoRoom) scheduleRefusedRetry();
        return;
    }
    // Only the first refusal in a row gets here: it restarts the count of tries, lists the
    // document and posts the notification. The strong reference in the list keeps the document and
    // its unsaved changes alive when its users have let go.
    refusedTries_ = 0;
    auto self = shared_from_this();
    {
        std::lock_guard lock(refusedMutex());
        refusedDocuments().push_back(self);
    }
    auto info = foundation::Dictionary::make({{kPathKey, foundation::str(fileURL())},
                                              {kFailureKey, foundation::integer(static_cast<int>(failure))}});
    foundation::dispatchAsync(foundation::mainQueue(), [self, info] {
        foundation::NotificationCenter::defaultCenter().postNotificationName(kSaveRefusedNotification, self.get(), info);
    });
    // The same rows conflict again however often they are tried.
    if (failure != WriteFailure::Conflict) scheduleRefusedRetry();
}

void ManagedDocument::scheduleRefusedRetry() {
    if (!refusedRetryScheduled_.exchange(true)) armRefusedRetry();
}

// The mark stays set from the schedule through the try to the next one, or the end of the tries.
void ManagedDocument::armRefusedRetry() {
    std::weak_ptr<ManagedDocument> weak = weak_from_this();
    // Retries run on the document's own queue, so they do not overlap an open, close or save. The
    // weak reference lets a document that is no longer needed go away while the timer runs.
    queue_->after(kRefusedSaveRetrySeconds, [weak] {
        auto self = weak.lock();
        if (!self) return;
        // For reasons other than NoRoom, each try that is still refused adds 1 before the
        // comparison: with a limit of 3 the counts are 1, 2 and 3, and the third try ends the
        // chain. NoRoom is tested first and skips the count.
        self->retryRefusedSave();
        // A disk without room may get some; another refusal is tried a few times only.
        if (self->refused_ &&
            (self->refusedBecause_ == WriteFailure::NoRoom || ++self->refusedTries_ < kRefusedSaveTries))
            self->armRefusedRetry();
        else
            self->refusedRetryScheduled_ = false;
    });
}

void ManagedDocument::retryRefusedSave() {
    if (!refused_ || (state_ & Closed)) return;
    // The user removes the package: nothing is kept of it.
    if (PackageHold::isBeingRemoved(fileURL())) {
        closeStore();
        return;
    }
    // Saves through the context rather than saveContext(), so a repeated refusal does not call
    // handleError() again. storeWrote() has updated refused_ by the time this returns.
    if (auto context = managedObjectContext()) context->save();
    bool lent;
    {
        // The lock ends with this block because closeStore() may take the same mutex, which is not
        // recursive.
        std::lock_guard lock(refusedMutex());
        lent = borrowers_ > 0;
    }
    // Finishes a close that was put off, provided the changes are written, nobody has taken the
    // document back and no borrower still reads it.
    if (!refused_ && closeWhenWritten_ && closing_ && !lent) closeStore();
}

std::vector<std::shared_ptr<ManagedDocument>> ManagedDocument::documentsHoldingRefusedChanges() {
    // Returns a copy, so callers can walk the documents without holding the lock.
    std::lock_guard lock(refusedMutex());
    return refusedDocuments();
}

std::shared_ptr<ManagedDocument> ManagedDocument::closingWithRefusedChanges(const std::string& package) {
    for (auto& document : documentsHoldingRefusedChanges())
        if (document->closing_ && !(document->state_ & Closed) && document->fileURL() == package) {
            // Still closing, so a reader takes it back from the close rather than making another.
            std::lock_guard lock(refusedMutex());
            // The first borrower records the current take-back count, and later ones share it.
            // Each loan is paid back by one close call, through closeMark().
            if (document->borrowers_++ == 0) document->borrowMark_ = document->takenBack_;
            return document;
        }
    return nullptr;
}

std::optional<unsigned> ManagedDocument::closeMark() {
    {
        std::lock_guard lock(refusedMutex());
        if (borrowers_ > 0) {
            // With two borrowers the first close lowers the count to 1 and gets no mark; the
            // second reaches 0 and gets the mark of the first loan. If the document was taken back
            // in between, the counts differ and it stays open for whoever took it.
            --borrowers_;
            if (borrowers_ > 0 || takenBack_ != borrowMark_) return std::nullopt;
            return borrowMark_;
        }
    }
    // Called after the block has released refusedMutex, because beginClosing() locks it again.
    return beginClosing();
}

unsigned ManagedDocument::beginClosing() {
    std::lock_guard lock(refusedMutex());
    // Repeated close calls share one entry in the list and get the same mark, as long as nobody
    // takes the document back between them.
    if (!closing_.exchange(true)) {
        auto& closing = closingDocuments();
        std::erase_if(closing, [](const auto& weak) { return weak.expired(); });
        closing.push_back(weak_from_this());
    }
    return takenBack_;
}

// Under refusedMutex.
void ManagedDocument::markTakenBack() {
    // Raising the count sets this document apart from closes marked earlier. reopened_ makes the
    // next openNow() call storeDidReopen().
    ++takenBack_;
    reopened_ = true;
    closing_ = false;
    const std::weak_ptr<ManagedDocument> self = weak_from_this();
    // Two weak pointers with neither ordered before the other share one owner, so this finds the
    // document's own entry without locking it. Expired entries go at the same time.
    std::erase_if(closingDocuments(), [&self](const auto& weak) {
        return weak.expired() || (!weak.owner_before(self) && !self.owner_before(weak));
    });
}

std::shared_ptr<ManagedDocument> ManagedDocument::takeBackClosing(const std::string& package) {
    // Search and take-back share one lock, so two callers cannot both get the same document.
    // fileURL() takes mutex_ under it, so refusedMutex() must not be locked while mutex_ is held.
    std::lock_guard lock(refusedMutex());
    std::shared_ptr<ManagedDocument> found;
    for (const auto& weak : closingDocuments())
        if (auto document = weak.lock();
            document && document->closing_ && !(document->state_ & Closed) && document->fileURL() == package) {
            found = std::move(document);
            break;
        }
    if (found) found->markTakenBack();
    return found;
}

void ManagedDocument::retryRefusedSaves(std::function<void(bool allWritten)> done) {
    const auto documents = documentsHoldingRefusedChanges();
    auto finish = [done = std::move(done)] {
        foundation::dispatchAsync(foundation::mainQueue(), [done] {
            // Reports on the whole list at this moment, so a document refused after the retries
            // began also makes the answer false.
            if (done) done(documentsHoldingRefusedChanges().empty());
        });
    };
    if (documents.empty()) return finish();
    // Each document retries on its own queue, and the block that brings the count to 0 reports.
    // With three documents the count goes 2, 1, 0 in whatever order they finish.
    auto left = std::make_shared<std::atomic<std::size_t>>(documents.size());
    for (const auto& document : documents)
        document->queue_->async([document, left, finish] {
            document->retryRefusedSave();
            if (--*left == 0) finish();
        });
}

bool ManagedDocument::postImportedChanges(const std::vector<ObjectID>& inserted, const std::vector<ObjectID>& updated,
                                          const std::vector<ObjectID>& deleted) {
    // Without an open store nothing is posted. The store is the notification's object, and a kind
    // of change with no IDs still gets its key, with an empty array.
    auto store = persistentStore();
    if (!store) return false;
    auto list = [](const std::vector<ObjectID>& ids) {
        auto array = foundation::Array::make();
        for (const auto& id : ids) array->addObject(std::make_shared<ObjectIDValue>(id));
        return array;
    };
    auto info = foundation::Dictionary::make({{kInsertedObjectsKey, list(inserted)},
                                              {kUpdatedObjectsKey, list(updated)},
                                              {kDeletedObjectsKey, list(deleted)}});
    foundation::NotificationCenter::defaultCenter().postNotificationName(kDidImportUbiquitousContentChangesNotification,
                                                                         store.get(), info);
    return true;
}

}  // namespace data
