/*
 * Ties one document package on disk to its open store, its PDF document and its cover picture.
 * Opening the store sets up an accessor, an import observer and a descriptor that follows the
 * package folder through renames; closing takes them down again, with mutex_ guarding this state
 * because other queues read it. The PDF document is prepared with the store or made on demand, and
 * the cover is drawn from its first page. Imported changes go from the observer to a merge queue
 * that removes duplicate rows, then to a notice queue that joins bursts into one notification. The
 * class-level part works on package paths alone: folders, previews and downloads.
 */
#include "store/library/ZELManagedDocument.h"

#include "store/library/ZELStoreSyncWatcher.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include <chrono>
#include <mutex>
#include <thread>

#include "PDFEngines/ZELPDFDocument.h"
#include "PDFEngines/ZELOperationQueue.h"
#include "PDFEngines/ZELPDFEngine.h"
#include "app/categories/FileManagerExtension.h"
#include "forms/ZELForm.h"
#include "PDFEngines/geometry/ZELTileImage.h"
#include "platform/data/PersistentStore.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/FileSync.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Device.h"
#include "store/DocumentModel.h"
#include "store/ZELDatabaseAccessor.h"
#include "store/files/ZELEntityFile.h"
#include "store/files/iCloudExtension.h"

namespace {

// The ".nosync" in this name matters: allContentAtURL passes over names containing it, so
// thumbnails and covers are left out of the download walk.
constexpr const char* kThumbnailsFolder = "Thumbnails.nosync";
constexpr const char* kPreviewFile = "preview.jpg";

// A folder's path now, through its descriptor (so after renames and moves); empty once it
// was removed.
std::string pathOfDescriptor(int fd) {
    char buffer[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = ::readlink(link.c_str(), buffer, sizeof buffer);
    // readlink writes no terminating zero, so the length alone bounds the text. A length equal to
    // the buffer may be a cut path and counts as a failure.
    if (length <= 0 || length >= static_cast<ssize_t>(sizeof buffer)) return "";
    std::string path(buffer, static_cast<std::size_t>(length));
    // Linux appends " (deleted)" to the link text of a removed folder, which would otherwise look
    // like a real path.
    return path.starts_with("/") && !path.ends_with(" (deleted)") ? path : "";
}

// A null dictionary or no array under the key counts as 0, so the merge can add the three counts
// without testing each.
std::size_t countOf(const foundation::DictionaryPtr& info, const char* key) {
    auto array = info ? info->objectForKeyAs<foundation::Array>(key) : nullptr;
    return array ? array->count() : 0;
}

// Deletes every row but the last of a sorted fetch of the rows sharing the key's value with `row`.
void keepLast(data::Context& context, const data::ManagedObject& row, const std::string& entity, const char* key,
              const char* sortKey, bool ascending, bool markDeletedFirst) {
    // A row without a value for the key can't be matched with others, so it is left alone.
    auto value = row.valueForKey(key);
    if (!value) return;
    // The sort decides which row survives, since the last one is kept. With dates 1, 2 and 3,
    // descending order gives 3, 2, 1 and keeps the oldest; ascending order keeps the newest.
    auto rows = context.executeFetchRequest({entity, {{key, data::Comparison::Op::Equal, value}}, {{sortKey, ascending}}});
    if (!rows || rows->size() < 2) return;
    // The bound `i + 1 < size` spares the last row: with three rows, 0 and 1 are deleted and 2
    // stays.
    for (std::size_t i = 0; i + 1 < rows->size(); ++i) {
        if (markDeletedFirst) (*rows)[i]->setValue(foundation::integer(1), "status");
        context.deleteObject((*rows)[i]);
    }
}

}  // namespace

// The document has to be owned by a shared_ptr, because the observer, the merge jobs and the owed
// covers reach it through weak_from_this or shared_from_this.
std::shared_ptr<ZELManagedDocument> ZELManagedDocument::make(const std::string& fileURL,
                                                             foundation::DictionaryPtr options) {
    std::shared_ptr<ZELManagedDocument> document(new ZELManagedDocument(fileURL, std::move(options)));
    return document;
}

// Merges and notices have separate serial queues: a notice job sleeps before it posts, and on a
// shared queue that sleep would hold up the next merge.
ZELManagedDocument::ZELManagedDocument(const std::string& fileURL, foundation::DictionaryPtr options)
    : data::ManagedDocument(fileURL, store::documentModel()),
      pdfPath_(fileURL + "/" + ZELEntityFile::kPDFFileName),
      noticeQueue_(foundation::DispatchQueue::makeSerial("ZELManagedDocument")),
      mergeQueue_(foundation::DispatchQueue::makeSerial("ZELManagedDocumentMerge")) {
    setPersistentStoreOptions(std::move(options));
}

ZELManagedDocument::~ZELManagedDocument() {
    importObservation_ = {};
    closePDFFile();
    // Reached with an open descriptor only when storeWillClose did not run after the last open.
    if (packageFolder_.fd >= 0) ::close(packageFolder_.fd);
}

// Puts the folder's present real path back into the caller's spelling. With spelled "/home/u" and
// resolved "/data", a package now at "/data/Lib/Work/X" is answered as "/home/u/Lib/Work/X".
// Without an open descriptor, or when the folder was removed or left the resolved root, the answer
// is fileURL().
std::string ZELManagedDocument::currentPackage() const {
    std::lock_guard lock(mutex_);
    if (packageFolder_.fd < 0) return fileURL();
    const std::string now = pathOfDescriptor(packageFolder_.fd);
    const std::string& resolved = packageFolder_.resolved;
    // The test for '/' after the prefix keeps "/data2/X" from passing as something inside "/data".
    // When resolved is empty, the first character of the path is tested, which is a '/', so the
    // real path is returned whole.
    if (now.empty() || !now.starts_with(resolved) || (now.size() > resolved.size() && now[resolved.size()] != '/'))
        return fileURL();
    return packageFolder_.spelled + now.substr(resolved.size());
}

// Null before the store opens and after it starts to close, so callers test it. The returned
// shared_ptr keeps the accessor alive for a caller that is still working when storeWillClose drops
// the member.
std::shared_ptr<ZELDatabaseAccessor> ZELManagedDocument::databaseAccessor() const {
    std::lock_guard lock(mutex_);
    return accessor_;
}

// Everything is built in locals first and moved into the members under the lock at the end, so
// other threads see either the old set or the new one, and the lock is not held during the slow
// work.
void ZELManagedDocument::storeDidOpen() {
    auto main = managedObjectContext();
    auto accessor = std::make_shared<ZELDatabaseAccessor>(data::Context::makeChild(main), main);
    // The observation is a member of this document, so a strong pointer in its block would make
    // the document keep itself alive.
    std::weak_ptr<ZELManagedDocument> weak =
        std::static_pointer_cast<ZELManagedDocument>(weak_from_this().lock());
    auto observation = foundation::NotificationCenter::defaultCenter().addObserverForName(
        kDidImportUbiquitousContentChangesNotification, persistentStore().get(),
        [weak](const foundation::Notification& notification) {
            if (auto self = weak.lock()) self->didImportUbiquitousContent(notification);
        });
    // Another home sharing the container writes into this store directly.
    std::unique_ptr<ZELStoreSyncWatcher> syncWatcher;
    if (!persistentStore()->isReadOnly() && icloud::isUbiquitousItem(fileURL()))
        syncWatcher = std::make_unique<ZELStoreSyncWatcher>(weak_from_this(), persistentStore(), fileURL());
    // Made ahead so that openPDFFile can simply take it over; it stays null when preparing was not
    // asked for.
    std::shared_ptr<ZELPDFDocument> prepared = preparePDFFile_ ? makePDFDocument() : nullptr;
    // The package is followed from here on, so that what is written into it while it is renamed
    // or moved finds it. The part of the path the two spellings share from the end is dropped.
    PackageFolder folder;
    folder.spelled = fileURL();
    // O_PATH gives a handle that only names the folder. With O_NOFOLLOW a package that is itself a
    // link is refused: fd stays negative, the loop below is skipped and currentPackage answers
    // fileURL().
    folder.fd = ::open(folder.spelled.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    folder.resolved = folder.fd >= 0 ? pathOfDescriptor(folder.fd) : "";
    // Strips equal last components from both paths until they differ. "/home/u/Lib/X" and
    // "/data/Lib/X" lose "/X", then "/Lib", which leaves "/home/u" and "/data". Two identical
    // paths shrink to empty strings, and currentPackage then returns the real path unchanged.
    for (std::string& spelled = folder.spelled; !spelled.empty() && !folder.resolved.empty();) {
        const auto a = spelled.rfind('/'), b = folder.resolved.rfind('/');
        if (a == std::string::npos || b == std::string::npos || spelled.compare(a, std::string::npos, folder.resolved, b) != 0)
            break;
        spelled.resize(a);
        folder.resolved.resize(b);
    }
    std::lock_guard lock(mutex_);
    // An open that follows another without a close between them would otherwise leak the earlier
    // descriptor.
    if (packageFolder_.fd >= 0) ::close(packageFolder_.fd);
    packageFolder_ = std::move(folder);
    accessor_ = accessor;
    importObservation_ = std::move(observation);
    syncWatcher_ = std::move(syncWatcher);
    preparedPDFDocument_ = std::move(prepared);
}

void ZELManagedDocument::storeWillClose() {
    std::unique_ptr<ZELStoreSyncWatcher> syncWatcher;
    std::shared_ptr<ZELPDFDocument> prepared;
    {
        // Only the pointers are moved out under the lock; the objects are destroyed after it is
        // released, because their destructors save and wait.
        std::lock_guard lock(mutex_);
        syncWatcher = std::move(syncWatcher_);
        prepared = std::move(preparedPDFDocument_);
    }
    prepared.reset();  // saves its context while the store is still open
    syncWatcher.reset();  // waits for a running check, outside the lock
    std::lock_guard lock(mutex_);
    importObservation_ = {};
    // The accessor's contexts would keep the store file open after the close.
    accessor_.reset();
    if (packageFolder_.fd >= 0) ::close(packageFolder_.fd);
    // From here on the folder is no longer followed and currentPackage answers fileURL().
    packageFolder_ = {};
}

// Renews only the prepared PDF document; the accessor, the observation and the followed folder are
// not touched here.
void ZELManagedDocument::storeDidReopen() {
    if (!preparePDFFile_) return;
    auto prepared = makePDFDocument();
    std::lock_guard lock(mutex_);
    preparedPDFDocument_ = std::move(prepared);
}

std::shared_ptr<ZELPDFDocument> ZELManagedDocument::makePDFDocument(bool forReading) {
    // The document makes its form through the factory the forms library offers.
    static const bool formsReady = (ZELForm::installFactory(), true);
    (void)formsReady;
    // A store opened for reading has only readers.
    const auto store = persistentStore();
    auto document = forReading || (store && store->isReadOnly())
                        ? ZELPDFDocument::makeForReading(pdfPath_, managedObjectContext())
                        : ZELPDFDocument::make(pdfPath_, managedObjectContext());
    // Null is passed on to the callers, each of which handles it.
    if (!document) return nullptr;
    document->engine()->setDisplayName(displayName_.empty() ? ZELEntityFile(fileURL()).fileName() : displayName_);
    // resourceURL() and thumbnailPath() create their folders when asked, so making a PDF document
    // also makes both folders in the package.
    document->setAlternativeResourcePath(resourceURL());
    document->setAlternativeThumbnailPath(thumbnailPath());
    return document;
}

std::shared_ptr<ZELPDFDocument> ZELManagedDocument::openPDFFile() {
    // One a borrower left over a store that writes is not the writer's: its edits would stay unsaved.
    const auto store = persistentStore();
    // True when the current PDF document only reads although the store can be written. It is then
    // replaced below, while a reader over a read-only store is kept.
    const bool borrowed = pdfDocument_ && pdfDocument_->readsOnly() && store && !store->isReadOnly();
    // Once the document is closed no new PDF document is made: the caller gets the current one,
    // which may be null.
    if ((pdfDocument_ && !borrowed) || (documentState() & Closed)) return pdfDocument_;
    std::shared_ptr<ZELPDFDocument> document;
    {
        std::lock_guard lock(mutex_);
        // Moving it out means a prepared document is handed over once; a later open makes its own.
        document = std::move(preparedPDFDocument_);
    }
    if (!document) document = makePDFDocument();
    if (!document) return nullptr;
    // A plain pointer is used because the observation is a member that closePDFFile, also called
    // by the destructor, drops. The observer listens to this one PDF document only.
    ZELManagedDocument* self = this;
    firstPageObservation_ = foundation::NotificationCenter::defaultCenter().addObserverForName(
        ZELPDFDocument::kFirstPageChangedNotification, document.get(),
        [self](const foundation::Notification&) { self->pageThumbnailUpdated(); });
    pdfDocument_ = document;
    return pdfDocument_;
}

// Never hands out a writer. If a writing PDF document is already open, the caller gets a separate
// reader that is not stored, so the caller alone keeps it alive. No first-page observer is added
// here, unlike in openPDFFile.
std::shared_ptr<ZELPDFDocument> ZELManagedDocument::openPDFFileForReading() {
    if (pdfDocument_ && pdfDocument_->readsOnly()) return pdfDocument_;
    if (documentState() & Closed) return nullptr;
    auto document = makePDFDocument(true);
    if (document && !pdfDocument_) pdfDocument_ = document;
    return document;
}

void ZELManagedDocument::closePDFFile() {
    firstPageObservation_ = {};
    pdfDocument_.reset();
    // Declared outside the block so that the prepared document is destroyed after the lock is
    // released.
    std::shared_ptr<ZELPDFDocument> prepared;
    {
        std::lock_guard lock(mutex_);
        prepared = std::move(preparedPDFDocument_);  // a reload reads the file again
    }
}

// Returns null when the document is already closed, since closePDFFile has dropped the old PDF
// document and openPDFFile makes no new one.
std::shared_ptr<ZELPDFDocument> ZELManagedDocument::reloadPDFFile() {
    closePDFFile();
    return openPDFFile();
}

// The package's own thumbnail folder, made when missing; nullopt when it is a link or holds one
// on the way, so nothing is written or removed through it.
std::optional<std::string> ZELManagedDocument::ownThumbnailFolder(const std::string& package) const {
    // Check, create, check again: the second test calls thumbnailPathForFileURL, which makes the
    // folder and returns the same path. A link in its place fails both tests.
    const std::string folder = package + "/" + kThumbnailsFolder;
    // Usually made already (opening the PDF makes it): made again only when missing.
    if (!foundation::isDirectoryBelowWithoutLinks(package, folder) &&
        !foundation::isDirectoryBelowWithoutLinks(package, thumbnailPathForFileURL(package)))
        return std::nullopt;
    return folder;
}

void ZELManagedDocument::createPreviewImage() {
    std::string package;
    // An empty picture is announced too, without an image; only nullopt, meaning nothing was
    // drawn, stays silent.
    if (auto bytes = writePreviewImage(&package)) announcePreview(package, std::move(*bytes), this);
}

std::optional<std::vector<uint8_t>> ZELManagedDocument::writePreviewImage() { return writePreviewImage(nullptr); }

std::optional<std::vector<uint8_t>> ZELManagedDocument::writePreviewImageAtOnce(bool& owed) {
    // Cleared first because writePreviewImage has early returns that never reach the drawing, and
    // the caller's old value would survive them.
    owed = false;
    return writePreviewImage(nullptr, false, &owed);
}

void ZELManagedDocument::redrawPreviewImage() {
    std::string package;
    // Unlike createPreviewImage, an empty result is not announced here.
    if (auto bytes = writePreviewImage(&package, true); bytes && !bytes->empty())
        announcePreview(package, std::move(*bytes), this);
}

// Has three outcomes: nullopt when a cover exists already or there is no PDF document or folder to
// work with, an empty vector when drawing gave no picture, and otherwise the JPEG bytes, returned
// whether or not a write succeeded. `written` receives the package path for the announcement.
std::optional<std::vector<uint8_t>> ZELManagedDocument::writePreviewImage(std::string* written, bool again,
                                                                          bool* owed) {
    std::string package = currentPackage();
    if (written) *written = package;
    struct stat st;
    // lstat looks at the entry itself, so even a dangling link counts as an existing cover.
    // `again` skips the test to draw over a present one.
    if (!again && ::lstat(previewPathForFileURL(package).c_str(), &st) == 0) return std::nullopt;
    if (isDownloadPDFFile() && !pdfDocument_) openPDFFileForReading();
    if (!pdfDocument_ || !ownThumbnailFolder(package)) return std::nullopt;
    std::vector<uint8_t> bytes;
    // The pages of an encrypted file are not drawn: the lock icon's bytes become the cover. If the
    // icon can't be read, the bytes stay empty and nothing is written.
    if (pdfDocument_->isEncrypted()) {
        bytes = foundation::contentsOfFileAtPath(foundation::resourcesDirectory() + "/images/lock_icon.png")
                    .value_or(std::vector<uint8_t>{});
    } else if (auto thumbnail = pdfDocument_->newImageForThumbnailOfPageNumber(0, previewSize(), owed)) {
        if (thumbnail->image()) bytes = thumbnail->image()->jpegData(0.8f);
    }
    if (bytes.empty()) return bytes;
    // A package being built is seen by no one until it is placed whole: its preview is written in place.
    const auto store = persistentStore();
    const bool inPlace = store && !store->isDurable();
    // The package may be renamed or moved while its page is drawn: the picture goes where it is.
    for (int tries = 0; tries < 3; ++tries) {
        const std::string path = previewPathForFileURL(package);
        if (ownThumbnailFolder(package) &&
            (inPlace ? foundation::writeNewFile(path, bytes) : foundation::writeFileAtomically(path, bytes)))
            break;
        const std::string now = currentPackage();
        if (now == package) break;
        package = now;
    }
    if (written) *written = package;
    return bytes;
}

void ZELManagedDocument::announcePreview(const std::string& package, std::vector<uint8_t> bytes, void* sender) {
    auto info = foundation::Dictionary::make({{"path", foundation::str(package)}});
    // Listeners must expect the "image" key to be missing: it is set only when there are bytes.
    if (!bytes.empty()) info->setObject(foundation::Data::make(std::move(bytes)), "image");
    foundation::NotificationCenter::defaultCenter().postNotificationName(kDidUpdatePreviewNotification, sender, info);
}

namespace {

std::mutex gOwedMutex;
// owner_less orders by the control block, which stays stable after a document dies, so expired
// entries don't upset the set and a document noted twice is held once.
std::set<std::weak_ptr<data::ManagedDocument>, std::owner_less<>> gOwedCovers;

}  // namespace

void ZELManagedDocument::pageThumbnailUpdated() {
    // The folder is checked before the removal, so that no file is deleted through a link.
    if (!ownThumbnailFolder(fileURL())) return;
    // The old cover has to go: writePreviewImage and writeOwedCovers both skip a package that
    // still has one.
    foundation::removeItemAtPath(previewPath());
    std::lock_guard lock(gOwedMutex);
    gOwedCovers.insert(weak_from_this());
}

void ZELManagedDocument::writeOwedCovers(double seconds) {
    std::vector<std::shared_ptr<ZELManagedDocument>> owed;
    {
        std::lock_guard lock(gOwedMutex);
        // Documents that are gone by now are skipped. The set is emptied under the same lock, so a
        // cover noted later waits for the next call.
        for (const auto& weak : gOwedCovers)
            if (auto document = std::static_pointer_cast<ZELManagedDocument>(weak.lock())) owed.push_back(document);
        gOwedCovers.clear();
    }
    if (owed.empty()) return;
    // Shared with the job because the wait below can end after `seconds` while the job is still
    // running; a flag on this stack would be gone by then. The job also owns the documents it
    // draws.
    auto done = std::make_shared<std::atomic<bool>>(false);
    // Before every other job: the queue runs no two jobs on one document at once.
    ZELOperationQueue::queueBlock(
        [owed = std::move(owed), done] {
            for (const auto& document : owed)
                if (!foundation::fileExistsAtPath(previewPathForFileURL(document->currentPackage())))
                    document->writePreviewImage();
            *done = true;
        },
        2 * ZELOperationQueue::kHighPriority);
    // The main loop turns meanwhile: work on the queue may wait for it.
    foundation::RunLoop::main().runUntil([&] { return done->load(); }, seconds);
}

// Not a plain getter: it creates the folder, and returns the path whether or not that worked.
std::string ZELManagedDocument::resourceURL() const {
    const std::string path = fileURL() + "/Resources";
    foundation::createDirectoryAtPath(path, false);
    return path;
}

std::string ZELManagedDocument::thumbnailPath() const { return thumbnailPathForFileURL(fileURL()); }
std::string ZELManagedDocument::previewPath() const { return previewPathForFileURL(fileURL()); }
graphics::ImagePtr ZELManagedDocument::previewImage() const { return previewImageForFileURL(fileURL()); }

graphics::Size ZELManagedDocument::previewSize() {
    return ui::Device::currentDevice().userInterfaceIdiom() == ui::UserInterfaceIdiom::Pad ? graphics::Size{158, 205}
                                                                                           : graphics::Size{77, 100};
}

// On the main thread they answer NO at once: the main thread never waits on the store.
bool ZELManagedDocument::synchronousOpen() { return !foundation::isMainThread() && openAndWait(); }

// On the main thread `&&` stops before anything starts, so false can mean a failed close or one
// that was never tried.
bool ZELManagedDocument::synchronousClose() { return !foundation::isMainThread() && closeAndWait(); }

bool ZELManagedDocument::synchronousSaveToURL(const std::string& url, SaveOperation operation) {
    return !foundation::isMainThread() && saveToURLAndWait(url, operation);
}

bool ZELManagedDocument::isDownloadPDFFile() const { return iCloudExtension::isDownloaded(pdfPath_); }

bool ZELManagedDocument::downloadPDFFile(std::optional<icloud::Error>* error) {
    return downloadPDFFileURL(pdfPath_, error);
}

void ZELManagedDocument::downloadPDFFileWithCompletionHandler(
    std::function<void(const std::string&, std::optional<icloud::Error>)> completion) {
    downloadPDFFileForDocumentURL(fileURL(), std::move(completion));
}

// --- imports from another device ---

void ZELManagedDocument::didImportUbiquitousContent(const foundation::Notification& notification) {
    // Raising the counter cancels a notice that is still waiting; see
    // notifyAboutDocumentImportedData.
    ++importCounter_;
    // A strong pointer keeps the document alive until its queued merge has run.
    auto self = std::static_pointer_cast<ZELManagedDocument>(shared_from_this());
    auto info = notification.userInfo();
    mergeQueue_->async([self, info] { self->mergeDataWithUserInfo(info); });
}

void ZELManagedDocument::mergeDataWithUserInfo(const foundation::DictionaryPtr& userInfo) {
    const std::size_t inserted = countOf(userInfo, kInsertedObjectsKey);
    const std::size_t changed = countOf(userInfo, kUpdatedObjectsKey) + countOf(userInfo, kDeletedObjectsKey);
    // With 3 rows inserted, 1 updated and 1 deleted, the total grows by 5.
    numberOfChangesFromLastSync_ += static_cast<int32_t>(inserted + changed);
    // Null once the store is closing: the duplicates are then left as they are, but the notice
    // still goes out.
    auto accessor = databaseAccessor();
    if (inserted > 0 && accessor) {
        auto context = accessor->context();
        auto ids = userInfo->objectForKeyAs<foundation::Array>(kInsertedObjectsKey);
        context->performBlockAndWait([&] {
            for (const auto& value : *ids) {
                auto id = foundation::cast<data::ObjectIDValue>(value);
                auto row = id ? context->existingObjectWithID(id->objectID()) : nullptr;
                // Values that are no object id, and ids whose row no longer exists, are passed
                // over.
                if (!row) continue;
                const std::string& entity = id->objectID().entity->name();
                // For annotations and pages the row with the earliest addedDate survives, for
                // attributes the one with the latest updatedDate. Duplicate pages also get status
                // 1 before they are deleted. Other entities are not checked.
                if (entity == "ZELEntityAnnotation")
                    keepLast(*context, *row, entity, "annotID", "addedDate", false, false);
                else if (entity == "ZELEntityPage")
                    keepLast(*context, *row, entity, "pageID", "addedDate", false, true);
                else if (entity == "ZELEntityAttribute")
                    keepLast(*context, *row, entity, "name", "updatedDate", true, false);
            }
        });
        accessor->saveBackgroundContext();
        // The package came from another device: its thumbnail folder may be a link to anywhere.
        foundation::removeContentsOfDirectoryNoFollow(thumbnailPath());
    }
    if (inserted == 0 && changed < 1) return;
    notifyAboutDocumentImportedData();
}

// Posts once per burst. If a second import raises the counter from 1 to 2 during the first job's
// sleep, that job wakes, finds 2 instead of 1 and gives up; the second job waits its own delay and
// posts.
void ZELManagedDocument::notifyAboutDocumentImportedData() {
    const int64_t seen = importCounter_;
    auto self = std::static_pointer_cast<ZELManagedDocument>(shared_from_this());
    noticeQueue_->async([self, seen] {
        // Tested before the sleep too, so outdated jobs don't each hold the serial queue for the
        // full delay.
        if (self->importCounter_ != seen) return;
        std::this_thread::sleep_for(std::chrono::duration<double>(kImportNoticeDelay));
        if (self->importCounter_ != seen) return;
        // Two merges may have queued notices with the same counter value. Raising it before the
        // post makes the second one drop out.
        ++self->importCounter_;
        foundation::NotificationCenter::defaultCenter().postNotificationName(kImportedDataNotification, self.get());
    });
}

// --- class-level ---

// The folder is made inside an existing package only: asking for a deleted package's paths
// must not bring the package back.
std::string ZELManagedDocument::thumbnailPathForFileURL(const std::string& package) {
    const std::string path = package + "/" + kThumbnailsFolder;
    foundation::createDirectoryAtPath(path, false);
    return path;
}

std::string ZELManagedDocument::cachePathForFileURL(const std::string& package) {
    const std::string path = package + "/Cache.nosync";
    foundation::createDirectoryAtPath(path, false);
    return path;
}

// Creates nothing, unlike the thumbnail and cache paths, so looking for a cover leaves the package
// untouched.
std::string ZELManagedDocument::previewPathForFileURL(const std::string& package) {
    return package + "/" + kThumbnailsFolder + "/" + kPreviewFile;
}

graphics::ImagePtr ZELManagedDocument::previewImageForFileURL(const std::string& package) {
    const std::string path = previewPathForFileURL(package);
    return foundation::fileExistsAtPath(path) ? graphics::Image::fromFile(path) : nullptr;
}

namespace {
std::mutex gCoordinatorMutex;
std::shared_ptr<icloud::FileCoordinator> gCoordinator;
}  // namespace

// The lock covers only the pointer, not the coordinated reads. A caller's own shared_ptr keeps the
// coordinator alive if cancelActiveDownloading drops it during a read.
std::shared_ptr<icloud::FileCoordinator> ZELManagedDocument::shareFileCoordinator() {
    std::lock_guard lock(gCoordinatorMutex);
    if (!gCoordinator) gCoordinator = std::make_shared<icloud::FileCoordinator>();
    return gCoordinator;
}

void ZELManagedDocument::cancelActiveDownloading() {
    std::lock_guard lock(gCoordinatorMutex);
    if (gCoordinator) gCoordinator->cancel();
    // Dropping the cancelled coordinator makes the next download start with a new one.
    gCoordinator.reset();
}

bool ZELManagedDocument::downloadPDFFileURL(const std::string& path, std::optional<icloud::Error>* error) {
    auto result = shareFileCoordinator()->coordinateReadingItemAtPath(path, nullptr);
    // Also assigned on success, which clears an error left from an earlier call.
    if (error) *error = result;
    return !result;
}

float ZELManagedDocument::percentDownloadedDocumentURL(const std::string& package) {
    return iCloudExtension::itemPercentDownloaded(package + "/" + ZELEntityFile::kPDFFileName) / 100.0f;
}

void ZELManagedDocument::downloadPDFFileForDocumentURL(
    const std::string& package, std::function<void(const std::string&, std::optional<icloud::Error>)> completion) {
    foundation::dispatchAsync(foundation::globalQueue(foundation::DispatchQueue::Priority::High), [package, completion] {
        const std::string pdf = package + "/" + ZELEntityFile::kPDFFileName;
        std::optional<icloud::Error> lastError;
        // A PDF that is present and not a cloud item needs no download, so the completion gets no
        // error. A missing one is treated as not yet downloaded.
        if (iCloudExtension::isUbiquitous(pdf) || !foundation::fileExistsAtPath(pdf)) {
            downloadPDFFileURL(package, &lastError);
            allContentAtURL(package, nullptr, [&](const std::string& path) {
                std::optional<icloud::Error> error;
                bool ok = downloadPDFFileURL(path, &error);
                // A later failure replaces an earlier one, and a later success doesn't clear it,
                // so the completion reports the last failure.
                if (!ok) lastError = error;
                return ok;
            });
        }
        if (completion)
            foundation::dispatchAsync(foundation::mainQueue(), [completion, pdf, lastError] { completion(pdf, lastError); });
    });
}

void ZELManagedDocument::allContentAtURL(const std::string& folder, std::vector<std::string>* outArray,
                                         const std::function<bool(const std::string&)>& block) {
    // One set serves the whole walk; a new one for each folder could not tell that a folder had
    // been walked before.
    std::set<std::pair<dev_t, ino_t>> visited;
    allContentAtURL(folder, outArray, block, visited, 0);
}

// Links are never followed (each entry is examined with lstat), every folder is walked once,
// and no deeper than kMaximumContentDepth.
void ZELManagedDocument::allContentAtURL(const std::string& folder, std::vector<std::string>* outArray,
                                         const std::function<bool(const std::string&)>& block,
                                         std::set<std::pair<dev_t, ino_t>>& visited, int depth) {
    struct stat self;
    // Device and inode together identify a folder whatever path led to it; a failed insert means
    // it was already walked.
    if (depth > kMaximumContentDepth || ::lstat(folder.c_str(), &self) != 0 || !S_ISDIR(self.st_mode) ||
        !visited.insert({self.st_dev, self.st_ino}).second)
        return;
    auto names = foundation::contentsOfDirectoryAtPath(folder);
    if (!names) return;
    for (const auto& entry : *names) {
        std::string name = entry;
        bool placeholder = false;
        if (auto item = icloud::itemNameForPlaceholder(entry)) {
            struct stat st;
            // When the item itself lies next to its placeholder, its own entry handles it and the
            // placeholder would report it twice.
            if (::lstat((folder + "/" + *item).c_str(), &st) == 0) continue;  // listed as itself
            name = *item;
            placeholder = true;
        }
        if (name.find(".nosync") != std::string::npos) continue;
        const std::string path = folder + "/" + name;
        // Left unfilled for a placeholder, which has no file at this path, so each use of `st`
        // below tests `placeholder` first.
        struct stat st;
        if (!placeholder && ::lstat(path.c_str(), &st) != 0) continue;
        if (!placeholder && S_ISLNK(st.st_mode)) continue;
        if (!placeholder && S_ISDIR(st.st_mode)) {
            // The block's answer is ignored for folders: the walk goes into them even when it
            // returns false.
            if (block) block(path);
            allContentAtURL(path, outArray, block, visited, depth + 1);
            continue;
        }
        if (ZELLibraryPath::pathExtension(name) == "au") continue;
        // The array receives downloaded files and placeholders alike, while the block below sees
        // only files that still need a download.
        if (outArray) outArray->push_back(path);
        // A false answer ends the current folder only. The call returns nothing, so the parent
        // folder goes on with its next entry.
        if ((placeholder || !iCloudExtension::isDownloaded(path)) && block && !block(path)) return;
    }
}
