#include "store/library/ZELFileManager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <unordered_set>

#include "PDFEngines/ZELPDFDocument.h"
#include "PDFEngines/ZELPDFEngine.h"
#include "PDFEngines/ZELOperationQueue.h"
#include "PDFEngines/model/ZELObjectExtension.h"
#include "app/categories/FileManagerExtension.h"
#include "platform/data/ManagedDocument.h"
#include "platform/data/PackageHold.h"
#include "platform/data/PersistentStore.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/DispatchThreadPool.h"
#include "platform/foundation/FileSync.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UUID.h"
#include "store/ZELManagedObject.h"
#include "store/files/ZELRecentManager.h"
#include "store/library/ZELManagedDocument.h"

using namespace ZELLibraryPath;

namespace {

constexpr const char* kBackupExclusionAttribute = "user.lumora.excluded-from-backup";

std::atomic<bool> gFirstRun{false};
std::mutex gDefaultMutex;
std::shared_ptr<ZELFileManager> gDefaultManager;

// Copies a regular file's bytes to a new file, in the kernel where it can (as cp does).
bool copyFileContents(const std::string& from, const std::string& to) {
    const int in = ::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);  // a FIFO never blocks
    if (in < 0) return false;
    struct stat st;
    const int out = ::fstat(in, &st) == 0 && S_ISREG(st.st_mode)
                        ? ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644)
                        : -1;
    bool ok = out >= 0;
    off_t copied = 0;
    while (ok && copied < st.st_size) {
        ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, static_cast<size_t>(st.st_size - copied), 0);
        if (n <= 0) break;
        copied += n;
    }
    if (ok && copied < st.st_size) {
        // No kernel copy between these files: plain reads and writes from where it stopped.
        std::vector<char> buffer(1 << 20);
        while (ok) {
            ssize_t n = ::pread(in, buffer.data(), buffer.size(), copied);
            if (n == 0) break;
            ok = n > 0 && ::write(out, buffer.data(), static_cast<size_t>(n)) == n;
            copied += n > 0 ? n : 0;
        }
    }
    ::close(in);
    if (out >= 0) ok = ::close(out) == 0 && ok;
    if (!ok && out >= 0) ::unlink(to.c_str());
    return ok;
}

// The mode copyFileContents gives a new file: 0644 less the process's umask.
mode_t copiedFileMode() { return static_cast<mode_t>(foundation::newFileMode()); }

// Moves a regular file (never a link) to its new name with the mode a copy would have: no bytes
// are copied and nothing is left at the old name to remove later. On failure it stays where it was.
bool takeOverRegularFile(const std::string& from, const std::string& to) {
    struct stat st;
    if (::lstat(from.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::rename(from.c_str(), to.c_str()) != 0) return false;
    if (::chmod(to.c_str(), copiedFileMode()) == 0) return true;
    ::rename(to.c_str(), from.c_str());
    return false;
}

// The folder's entries, and once per folder the chain of folders above it up to the root (a
// folder made for an archive's tree is new in its parent). Folders are known by path and
// inode: one made again under an old name is new in its parent.
void flushFolder(const std::string& folder, const std::string& root) {
    static std::mutex mutex;
    static auto& flushed = *new std::unordered_set<std::string>;  // imports are placed while the process exits
    foundation::syncItemAtPath(folder, false);
    const auto seenBefore = [](const std::string& at) {
        struct stat st;
        std::lock_guard lock(mutex);
        return ::lstat(at.c_str(), &st) == 0 && !flushed.insert(at + "\n" + std::to_string(st.st_ino)).second;
    };
    for (std::string at = folder; at.size() > root.size() && ZELFileManagerCore::isInside(at, root) && !seenBefore(at);) {
        at = at.substr(0, at.rfind('/'));
        foundation::syncItemAtPath(at, false);
    }
}

// Imports asked and not yet placed or dropped, in every manager. The pool drops jobs not yet
// started when the process exits, which would leave built packages in the temporary folder:
// exit first waits for these imports to end.
std::mutex gPendingMutex;
std::condition_variable gPendingIdle;
std::size_t gPendingImports = 0;

// Exit handlers and the destructors of statics run in the reverse order of their registration:
// the wait, registered after the pool's own handler, runs before the pool stops. Statics first
// made later, while imports build and place, would be destroyed before it: those are never
// destroyed.
void importAsked() {
    static const bool waitsAtExit = [] {
        foundation::DispatchThreadPool::shared();
        std::atexit(ZELFileManager::waitForImports);
        return true;
    }();
    (void)waitsAtExit;
    std::lock_guard lock(gPendingMutex);
    ++gPendingImports;
}

void importsEnded(std::size_t count) {
    std::lock_guard lock(gPendingMutex);
    gPendingImports -= count;
    if (gPendingImports == 0) gPendingIdle.notify_all();
}

// The imports' flushes, apart from the workers and one at a time: each takes every package
// built since the one before, so that many packages wait on the disk once.
foundation::DispatchOperationQueue& importFlusher() {
    static foundation::DispatchOperationQueue* const queue = [] {
        auto* made = new foundation::DispatchOperationQueue("ZELFileManagerImportFlush");
        made->setMaxConcurrentOperationCount(1);
        return made;
    }();
    return *queue;
}

}  // namespace

// --- shared instance and start-up ---

std::shared_ptr<ZELFileManager> ZELFileManager::defaultManager() {
    std::lock_guard lock(gDefaultMutex);
    return gDefaultManager;
}

void ZELFileManager::setDefaultManager(std::shared_ptr<ZELFileManager> manager) {
    std::shared_ptr<ZELFileManager> previous;
    {
        std::lock_guard lock(gDefaultMutex);
        previous = std::exchange(gDefaultManager, std::move(manager));
    }
    previous.reset();
    foundation::NotificationCenter::defaultCenter().postNotificationName(kDefaultManagerChangedNotification);
}

ZELFileManager::ZELFileManager() : queue_(foundation::DispatchQueue::makeSerial("ZELFileManager")) {}

std::shared_ptr<ZELFileManager> ZELFileManager::make() {
    std::shared_ptr<ZELFileManager> manager(new ZELFileManager());
    manager->start();
    return manager;
}

ZELFileManager::~ZELFileManager() = default;

bool ZELFileManager::deleteFileWithFileID(const std::string& path) { return deleteFileWithFileID(path, deleteWaitSeconds_); }

bool ZELFileManager::deleteFileWithFileID(const std::string& path, double waitSeconds) {
    // Marked before the wait: no new work takes hold of the item while it waits and goes.
    const auto removal = data::PackageHold::beginRemoval(path, foundation::isMainThread() ? 0 : waitSeconds);
    if (!removal || !ZELFileManagerCore::deleteFileWithFileID(path)) return false;
    if (auto recent = recentManager()) recent->removePath(path);
    return true;
}

std::shared_ptr<void> ZELFileManager::claimForRemoval(const std::string& path) {
    return data::PackageHold::beginRemoval(path, foundation::isMainThread() ? 0 : deleteWaitSeconds_.load());
}

ZELEntityFilePtr ZELFileManager::makeCopyFile(const ZELEntityFilePtr& file, const ZELEntityFilePtr& toFolder) {
    if (!file || !toFolder) return nullptr;
    auto source = fileWithPath(file->path());
    if (!source || source->path() == rootPath() || !isUsableFolder(toFolder->path())) return nullptr;
    if (source->isDirectory() && isSameOrBelow(toFolder->path(), source->path())) return nullptr;
    const std::string suffix = source->pathExtensionIncludeUUID();
    const std::string name = createACopiedNameOfFile(source->fileName(), toFolder->path(), true);
    if (name.empty()) return nullptr;
    const std::string destination = toFolder->path() + "/" + name + "." + suffix;
    // Built under a hidden name first, so that a failed copy leaves nothing in the library.
    const std::string temporary = toFolder->path() + "/.copy-" + foundation::newUUIDString();
    const bool built = isUbiquity() && !source->isDirectory() ? rebuildPackage(source->path(), temporary)
                                                              : foundation::copyItemAtPath(source->path(), temporary);
    if (!built || !foundation::moveItemAtPath(temporary, destination)) {
        foundation::removeItemAtPath(temporary);
        return nullptr;
    }
    return fileWithPath(destination);
}

// A cloud package's copy gets a store of its own with the source's rows cloned into it, then
// the source's other entries. Uses the blocking document calls: never on the main thread.
bool ZELFileManager::rebuildPackage(const std::string& sourcePackage, const std::string& temporary) {
    auto source = newDocumentForReading(sourcePackage);
    if (!source->synchronousOpen()) return false;
    auto copy = newManagedDocumentWithURL(temporary);
    bool ok = copy->synchronousSaveToURL(temporary, data::ManagedDocument::SaveOperation::ForCreating);
    if (ok) {
        auto from = source->managedObjectContext();
        auto to = copy->managedObjectContext();
        from->performBlockAndWait([&] {
            for (const char* entity : {"ZELEntityAttribute", "ZELEntityPage", "ZELEntityAnnotation", "ZELEntityStream"}) {
                auto rows = from->executeFetchRequest({entity});
                if (!rows) {
                    ok = false;
                    return;
                }
                for (const auto& row : *rows) ok = ZELManagedObject::managedObjectByClone(row, to) && ok;
            }
        });
        ok = ok && to->save();
        ok = copy->synchronousClose() && ok;
    }
    source->synchronousClose();
    std::string logs;
    if (auto options = copy->persistentStoreOptions())
        if (const std::string* url = options->textForKey(data::kUbiquitousContentURLKey)) logs = *url;
    if (ok) {
        auto names = foundation::contentsOfDirectoryAtPath(sourcePackage);
        ok = names.has_value();
        for (const auto& name : names.value_or(std::vector<std::string>{})) {
            // The copy has a store of its own; the source's store files (and its journal) stay.
            if (name == kTransLogs || name.starts_with(data::ManagedDocument::kStoreFileName) ||
                foundation::fileExistsAtPath(temporary + "/" + name))
                continue;
            ok = foundation::copyItemAtPath(sourcePackage + "/" + name, temporary + "/" + name) && ok;
        }
        foundation::createDirectoryAtPath(temporary + "/" + kTransLogs);
        if (!logs.empty()) ZELExtension::moveContentOfDirectoryAtPath(logs, temporary + "/" + kTransLogs);
    }
    if (!logs.empty()) foundation::removeItemAtPath(logs);
    return ok;
}

// --- import ---

// One import on its way: asked, then built in the temporary folder, then placed.
struct ZELFileManager::ImportJob {
    std::string path;
    std::string folder;
    std::string name;
    bool privateFile = false;
    ImportAnswer completion;
    bool built = false;  // under importMutex_
    std::optional<std::uint64_t> bytes;  // the file's size, once it was found readable
    ImportFailure failure = ImportFailure::Invalid;  // why it gave no item, once it failed
    // What the build left for the placement: the whole package, its transaction-log folder
    // (in cloud storage) and its preview.
    std::string temporary;
    std::string logs;
    std::optional<std::vector<uint8_t>> preview;
    bool coverOwed = false;  // the preview passed over appearances slow to learn

    // Removes what the build left.
    void discard() {
        if (!temporary.empty()) foundation::removeItemAtPath(temporary);
        if (!logs.empty()) foundation::removeItemAtPath(logs);
        temporary.clear();
        logs.clear();
        preview.reset();
    }
};

// A stopped pool has dropped what the imports still had to do: they never end.
void ZELFileManager::waitForImports() {
    std::unique_lock lock(gPendingMutex);
    gPendingIdle.wait(lock,
                      [] { return gPendingImports == 0 || foundation::DispatchThreadPool::shared().isStopped(); });
}

// One core is left to the main thread and the placing queue; the rest build.
std::size_t ZELFileManager::importWorkerCount() {
    const std::size_t cores = std::thread::hardware_concurrency();
    return std::clamp<std::size_t>(cores > 1 ? cores - 1 : 1, 2, 8);
}

std::string ZELFileManager::importFailureMessage(ImportFailure failure, const std::string& fileName) {
    return foundation::withArgument(
        foundation::localizedString(failure == ImportFailure::NoRoom
                                        ? "There is not enough space to import \"%@\""
                                        : "The file \"%@\" is invalid or corrupted"),
        fileName);
}

void ZELFileManager::importFileFromPath(const std::string& path, const ZELEntityFilePtr& toFolder,
                                        ImportCompletion completion) {
    importFileFromPath(path, toFolder, lastPathComponent(deletingPathExtension(path)), std::move(completion));
}

void ZELFileManager::importFileFromPath(const std::string& path, const ZELEntityFilePtr& toFolder, ImportAnswer answer) {
    importFileFromPath(path, toFolder, lastPathComponent(deletingPathExtension(path)), std::move(answer));
}

void ZELFileManager::importFileFromPath(const std::string& path, const ZELEntityFilePtr& toFolder,
                                        const std::string& underFileName, ImportCompletion completion) {
    importFileFromPath(path, toFolder, underFileName,
                       [completion = std::move(completion)](ZELEntityFilePtr file, ImportFailure) {
                           if (completion) completion(std::move(file));
                       });
}

void ZELFileManager::importFileFromPath(const std::string& path, const ZELEntityFilePtr& toFolder,
                                        const std::string& underFileName, ImportAnswer answer) {
    importItem({path, toFolder, underFileName}, std::move(answer));
}

void ZELFileManager::importItem(const ImportItem& item, ImportAnswer completion, std::function<void()> built) {
    const std::string& path = item.path;
    auto job = std::make_shared<ImportJob>();
    job->path = path;
    job->folder = item.folder ? item.folder->path() : rootPath();
    job->name = item.name;
    job->privateFile = item.privateFile;
    job->completion = completion ? std::move(completion) : [](ZELEntityFilePtr, ImportFailure) {};
    const auto tellBuilt = [built = std::move(built)] {
        if (built) foundation::dispatchAsync(foundation::mainQueue(), built);
    };
    // A path handed over is outside input: a NUL would cut it short (it is refused in its turn),
    // and a FIFO or device in place of the file would block its reader, so it is checked (and
    // read) on a worker.
    const bool refused = path.empty() || path.find('\0') != std::string::npos;
    auto self = shared_from_this();
    importAsked();
    {
        std::lock_guard lock(importMutex_);
        importJobs_.push_back(job);
        job->built = refused;
        if (!refused) {
            if (!importWorkers_) {
                importWorkers_ = std::make_unique<foundation::DispatchOperationQueue>("ZELFileManagerImport");
                importWorkers_->setMaxConcurrentOperationCount(static_cast<int>(importWorkerCount()));
            }
            importWorkers_->addOperationWithBlock([self, job, tellBuilt] {
                self->buildImport(*job);
                tellBuilt();
                // Flushing waits on the disk, not the processor: it runs apart, so that the
                // workers go on building.
                bool startFlush;
                {
                    std::lock_guard lock(self->importMutex_);
                    self->unflushedImports_.push_back(job);
                    startFlush = !std::exchange(self->flushingImports_, true);
                }
                if (startFlush) importFlusher().addOperationWithBlock([self] { self->flushBuiltImports(); });
            });
        }
    }
    if (refused) {
        tellBuilt();
        placeReadyImports();
    }
}

// On an import worker: the package is made whole in the temporary folder, where no one else
// looks, written without flushes (synced once afterwards, as a whole), so that placing it is
// one rename. The PDF is read once, from the package's copy: a file that is not a PDF fails there.
void ZELFileManager::buildImport(ImportJob& job) {
    if (!foundation::isReadableRegularFile(job.path)) return;
    job.bytes = foundation::fileSizeAtPath(job.path);
    const std::string temporary = foundation::temporaryDirectory() + "/" + foundation::newUUIDString() + ".zel";
    auto document = newManagedDocumentWithURL(temporary);
    document->setDisplayName(job.name);
    document->setAdditionalPDFPath(job.path);
    auto options = document->persistentStoreOptions();
    if (const std::string* url = options->textForKey(data::kUbiquitousContentURLKey)) job.logs = *url;
    options->setObject(foundation::boolean(true), data::kBuildWithoutSyncOption);
    const std::string pdf = temporary + "/" + ZELEntityFile::kPDFFileName;
    bool ok = document->saveToURLAndWait(temporary, data::ManagedDocument::SaveOperation::ForCreating) &&
              ((job.privateFile && takeOverRegularFile(job.path, pdf)) || copyFileContents(job.path, pdf));
    if (ok) {
        // The page list goes into the store and the preview beside it before the package is seen.
        auto pdf = document->openPDFFile();
        if (pdf) pdf->setFormAsStored();
        ok = pdf && pdf->isValidPDFFile();
        // The wait for the import never includes learning slow appearances: those are drawn
        // otherwise, and the cover is drawn again once the package is placed.
        if (ok) job.preview = document->writePreviewImageAtOnce(job.coverOwed);
        document->closePDFFile();
    }
    job.temporary = temporary;
    if (!(document->closeAndWait() && ok)) job.discard();
}

// A failed import whose package did not fit where it is built or placed lacked room: the
// file and what its store and preview take need more than is free.
void ZELFileManager::noteWhyImportFailed(ImportJob& job) const {
    constexpr std::uint64_t kStoreBytes = 1 << 20;
    job.failure = ImportFailure::Invalid;
    if (!job.bytes) return;
    const std::uint64_t needed = *job.bytes + kStoreBytes;
    for (const std::string& folder : {foundation::temporaryDirectory(), job.folder})
        if (const auto room = foundation::availableBytesAtPath(folder); room && *room < needed) {
            job.failure = ImportFailure::NoRoom;
            return;
        }
}

// Flushes the packages built so far with one wait on the disk, then lets them be placed; again
// while more were built meanwhile. A package that cannot be flushed is dropped.
void ZELFileManager::flushBuiltImports() {
    for (;;) {
        std::vector<std::shared_ptr<ImportJob>> jobs;
        {
            std::lock_guard lock(importMutex_);
            jobs.swap(unflushedImports_);
            if (jobs.empty()) {
                flushingImports_ = false;
                return;
            }
        }
        std::vector<ImportJob*> built;
        std::vector<std::string> packages;
        for (const auto& job : jobs)
            if (!job->temporary.empty()) {
                built.push_back(job.get());
                packages.push_back(job->temporary);
            }
        if (!packages.empty()) {
            foundation::DispatchThreadPool::BlockingScope waitingOnDisk;
            const std::vector<bool> synced = foundation::syncItemsAtPaths(packages);
            for (std::size_t i = 0; i < built.size(); ++i)
                if (!synced[i]) built[i]->discard();
        }
        {
            std::lock_guard lock(importMutex_);
            for (const auto& job : jobs) job->built = true;
        }
        placeReadyImports();
    }
}

// Places the built imports at the head of the line on the serial queue, so that names are
// chosen and completions sent in the order the imports were asked. The folders that received
// packages are flushed before the previews are announced and the completions go: an import
// reported is on disk.
void ZELFileManager::placeReadyImports() {
    auto self = shared_from_this();
    queue_->async([self] {
        for (;;) {
            std::vector<std::tuple<ImportAnswer, ZELEntityFilePtr, ImportFailure>> answers;
            std::vector<std::pair<std::string, std::vector<uint8_t>>> previews;
            std::vector<std::string> owedCovers;
            std::unordered_set<std::string> folders;
            for (;;) {
                std::shared_ptr<ImportJob> job;
                {
                    std::lock_guard lock(self->importMutex_);
                    if (self->importJobs_.empty() || !self->importJobs_.front()->built) break;
                    job = std::move(self->importJobs_.front());
                    self->importJobs_.pop_front();
                }
                auto file = self->placeImport(*job);
                if (file) {
                    folders.insert(job->folder);
                    if (job->preview) previews.emplace_back(file->path(), std::move(*job->preview));
                    if (job->coverOwed) owedCovers.push_back(file->path());
                    job->failure = ImportFailure::None;
                } else {
                    self->noteWhyImportFailed(*job);
                }
                answers.emplace_back(std::move(job->completion), std::move(file), job->failure);
            }
            if (answers.empty()) return;
            for (const auto& folder : folders) flushFolder(folder, self->rootPath());
            for (auto& [package, bytes] : previews) ZELManagedDocument::announcePreview(package, std::move(bytes), nullptr);
            for (const auto& package : owedCovers) self->redrawImportCover(package);
            importsEnded(answers.size());
            foundation::dispatchAsync(foundation::mainQueue(), [answers = std::move(answers)] {
                for (const auto& [completion, file, failure] : answers) completion(file, failure);
            });
        }
    });
}

ZELEntityFilePtr ZELFileManager::placeImport(ImportJob& job) {
    const auto discard = [&] {
        job.discard();
        return nullptr;
    };
    if (job.temporary.empty() || !isUsableFolder(job.folder)) return discard();
    const std::string name = createACopiedNameOfFile(job.name, job.folder, false);
    if (name.empty()) return discard();
    const std::string destination = job.folder + "/" + name + "." + ZELExtension::stringWith8RandomChars() + "." +
                                    ZELEntityFile::kPackageExtension;
    if (existsNoFollow(destination)) return discard();
    if (!job.logs.empty()) {
        foundation::createDirectoryAtPath(job.temporary + "/" + kTransLogs);
        ZELExtension::moveContentOfDirectoryAtPath(job.logs, job.temporary + "/" + kTransLogs);
        foundation::removeItemAtPath(job.logs);
        job.logs.clear();
    }
    // A package reaches the library only with its PDF, and in one rename. A move that had to
    // copy (another file system) is flushed again.
    const std::string staging = job.folder + "/.import-" + foundation::newUUIDString();
    struct stat from, to;
    const bool sameDisk = ::stat(job.temporary.c_str(), &from) == 0 && ::stat(job.folder.c_str(), &to) == 0 &&
                          from.st_dev == to.st_dev;
    if (!foundation::moveItemAtPath(job.temporary, staging) || (!sameDisk && !foundation::syncItemAtPath(staging)) ||
        !foundation::moveItemAtPath(staging, destination)) {
        foundation::removeItemAtPath(staging);
        return discard();
    }
    if (gFirstRun) addSkipBackupAttributeToItemAtURL(destination);
    return fileWithPath(destination);
}

// The cover of a placed import that passed over slow appearances, drawn again learning them
// (within the page's bound), after the work the user waits for.
void ZELFileManager::redrawImportCover(const std::string& package) {
    ZELOperationQueue::queueLowPriorityBlock([self = shared_from_this(), package] {
        auto document = self->newDocumentForReading(package);
        if (!document->openAndWait()) return;
        document->openPDFFileForReading();
        document->redrawPreviewImage();
        document->closePDFFile();
        document->closeAndWait();
    });
}

void ZELFileManager::createPreviewImageForFileURL(const std::string& package, std::function<void()> completeBlock) {
    auto document = newDocumentForReading(package);
    foundation::globalQueue()->async([document, completeBlock] {
        if (document->openAndWait()) {
            document->openPDFFileForReading();
            document->createPreviewImage();
            document->closePDFFile();
            document->closeAndWait();
        }
        if (completeBlock) foundation::dispatchAsync(foundation::mainQueue(), completeBlock);
    });
}

void ZELFileManager::setUpInitialDataWithCompletionHandler(std::function<void()> completion) {
    const std::string folder = foundation::resourcesDirectory() + "/PDFs";
    std::vector<std::string> paths;
    if (auto names = foundation::contentsOfDirectoryAtPath(folder))
        for (const auto& name : *names)
            if (lowered(pathExtension(name)) == "pdf") paths.push_back(folder + "/" + name);
    auto manager = defaultManager();
    if (paths.empty() || !manager) {
        if (completion) completion();
        return;
    }
    gFirstRun = true;
    manager->importArray(std::move(paths), manager->fileWithPath(manager->rootPath()), 0,
                         [completion = std::move(completion)] {
                             gFirstRun = false;
                             if (completion) completion();
                             foundation::NotificationCenter::defaultCenter().postNotificationName(
                                 kRefetchAllDatabaseDataNotificationKey);
                         });
}

void ZELFileManager::importArray(std::vector<std::string> paths, const ZELEntityFilePtr& toFolder, std::size_t index,
                                 std::function<void()> completeHandler) {
    std::vector<ImportItem> items;
    for (std::size_t i = index; i < paths.size(); ++i)
        items.push_back({paths[i], toFolder, lastPathComponent(deletingPathExtension(paths[i]))});
    importFiles(std::move(items), 2 * importWorkerCount(), {}, std::move(completeHandler));
}

// How many windows of a batch may be asked and not yet answered.
constexpr std::size_t kAnsweredWindows = 4;

void ZELFileManager::importFiles(std::vector<ImportItem> items, std::size_t window,
                                 std::function<void(std::size_t, ZELEntityFilePtr, ImportFailure)> each,
                                 std::function<void()> done,
                                 std::function<bool()> proceed) {
    struct Batch {
        std::vector<ImportItem> items;
        std::size_t window = 1, next = 0, waiting = 0, building = 0;
        bool stopped = false;
        std::function<void(std::size_t, ZELEntityFilePtr, ImportFailure)> each;
        std::function<void()> done;
        std::function<bool()> proceed;
    };
    auto batch = std::make_shared<Batch>();
    batch->items = std::move(items);
    batch->window = std::max<std::size_t>(window, 1);
    batch->each = std::move(each);
    batch->done = std::move(done);
    batch->proceed = std::move(proceed);
    auto self = shared_from_this();
    // Asks for items while the window has room (and those built but not yet answered are not too
    // many: a slow flush must not let a whole batch be asked); the batch ends once nothing is
    // asked or waited for.
    auto fill = std::make_shared<std::function<void()>>();
    *fill = [self, batch, weakFill = std::weak_ptr<std::function<void()>>(fill)] {
        while (!batch->stopped && batch->building < batch->window && batch->waiting < kAnsweredWindows * batch->window &&
               batch->next < batch->items.size()) {
            if (batch->proceed && !batch->proceed()) {
                batch->stopped = true;
                break;
            }
            const std::size_t at = batch->next++;
            ++batch->waiting;
            ++batch->building;
            const ImportItem& item = batch->items[at];
            auto again = weakFill.lock();
            self->importItem(
                item,
                [batch, at, again](ZELEntityFilePtr file, ImportFailure failure) {
                    --batch->waiting;
                    if (batch->each) batch->each(at, file, failure);
                    (*again)();
                },
                [batch, again] {
                    --batch->building;
                    (*again)();
                });
        }
        if (batch->waiting == 0 && (batch->stopped || batch->next >= batch->items.size())) {
            auto done = std::move(batch->done);
            batch->done = nullptr;
            if (done) done();
        }
    };
    (*fill)();
}

bool ZELFileManager::addSkipBackupAttributeToItemAtURL(const std::string& path) {
    if (!existsNoFollow(path)) return false;
    return ::lsetxattr(path.c_str(), kBackupExclusionAttribute, "1", 1, 0) == 0;
}

// --- storage ---

bool ZELFileManager::storeDataInCloud(bool toCloud, bool, SwitchCompletion completion) {
    auto self = shared_from_this();
    queue_->async([self, toCloud, completion = std::move(completion)] {
        auto answer = [&](std::optional<std::string> url, std::optional<Error> error) {
            if (completion) foundation::dispatchAsync(foundation::mainQueue(), [completion, url, error] { completion(url, error); });
        };
        if (!toCloud) {
            self->updateCloudStatus(false);
            return answer(self->localBaseURL(), std::nullopt);
        }
        auto container = icloud::containerPath();
        if (!container) {
            answer(std::nullopt, Error{kErrorDomain, 1});
            return self->updateCloudStatus(false);
        }
        self->updateCloudStatus(true);
        answer(*container, std::nullopt);
    });
    return true;
}

foundation::DictionaryPtr ZELFileManager::generatePersistentStoreOptions(const std::string& contentName,
                                                                         const std::string& ubiquitousContentURL) {
    auto options = foundation::Dictionary::make({{data::kMigratePersistentStoresAutomaticallyOption, foundation::boolean(true)},
                                                 {data::kInferMappingModelAutomaticallyOption, foundation::boolean(true)}});
    if (isUbiquity() && !ubiquitousContentURL.empty()) {
        // Inside an existing folder only: a package gone or put aside is not made again.
        foundation::createDirectoryAtPath(ubiquitousContentURL, false);
        options->setObject(foundation::str(ubiquitousContentURL), data::kUbiquitousContentURLKey);
        options->setObject(foundation::str(contentName), data::kUbiquitousContentNameKey);
    }
    return options;
}

std::optional<std::string> ZELFileManager::URLForTempUbiquity() {
    auto container = URLForUbiquity();
    if (!container) return std::nullopt;
    const std::string path = *container + "/tmp.nosync";
    foundation::createDirectoryAtPath(path);
    return path;
}

std::shared_ptr<ZELManagedDocument> ZELFileManager::newManagedDocumentWithURL(const std::string& package) {
    std::string logs;
    if (auto temporary = URLForTempUbiquity()) {
        logs = *temporary + "/" + foundation::newUUIDString();
        foundation::createDirectoryAtPath(logs);
    }
    return ZELManagedDocument::make(package, generatePersistentStoreOptions("Data", logs));
}

std::shared_ptr<ZELManagedDocument> ZELFileManager::newDocumentForReading(const std::string& package) {
    if (auto held = std::dynamic_pointer_cast<ZELManagedDocument>(data::ManagedDocument::closingWithRefusedChanges(package)))
        return held;
    auto options = generatePersistentStoreOptions("Data", package + "/" + kTransLogs);
    options->setObject(foundation::boolean(true), data::kReadOnlyOption);
    return ZELManagedDocument::make(package, options);
}

std::shared_ptr<ZELManagedDocument> ZELFileManager::documentForReader(const std::string& package, bool* takenBack) {
    if (auto held = std::dynamic_pointer_cast<ZELManagedDocument>(data::ManagedDocument::takeBackClosing(package))) {
        if (takenBack) *takenBack = true;
        return held;
    }
    if (takenBack) *takenBack = false;
    if (auto held = std::dynamic_pointer_cast<ZELManagedDocument>(data::ManagedDocument::closingWithRefusedChanges(package)))
        return held;
    return ZELManagedDocument::make(package, generatePersistentStoreOptions("Data", package + "/" + kTransLogs));
}
