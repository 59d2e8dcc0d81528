#include "cloud/transfer/ZELDownloadRun.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>

#include "cloud/ZELTransfer.h"
#include "cloud/ZUDCloudServicesManager.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/DispatchThreadPool.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Number.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/String.h"
#include "store/library/ZELFileManager.h"

namespace {
// The run folders and unpacked archives still held.
struct HeldFolders {
    std::mutex mutex;
    std::set<std::string> paths;
};
HeldFolders& heldFolders() {
    static auto* const held = new HeldFolders;  // used by exit handlers: never destroyed
    return *held;
}

// Removals, off the main thread (an unpacked archive may hold many files), one after the other,
// so that a folder and one inside it are never removed at the same time. The pool drops jobs not
// yet started when the process exits: exit first waits for these removals, then, once the
// imports under way have ended, removes the folders still held (a Cancel's imports had not
// answered on the main thread).
const foundation::DispatchQueuePtr& cleanupQueue() {
    static const foundation::DispatchQueuePtr* const queue = [] {
        static const foundation::DispatchQueuePtr made = foundation::DispatchQueue::makeSerial("ZELDownloadRunCleanup");
        // Registered after the pool's own exit handler, so it runs before the pool stops.
        foundation::DispatchThreadPool::shared();
        std::atexit([] {
            made->sync([] {});
            ZELFileManager::waitForImports();
            std::lock_guard lock(heldFolders().mutex);
            for (const auto& path : heldFolders().paths) foundation::removeItemAtPath(path);
        });
        return &made;
    }();
    return *queue;
}

void removeInBackground(std::string path) {
    cleanupQueue()->async([path = std::move(path)] { foundation::removeItemAtPath(path); });
}

// How long the replacement of a document waits for work on it that ends by itself.
constexpr double kReplaceWaitSeconds = 2;

// The target folder's look-ups and overwrite deletes, one after the other in the records' order.
const foundation::DispatchQueuePtr& lookupQueue() {
    static const foundation::DispatchQueuePtr queue = foundation::DispatchQueue::makeSerial("ZELDownloadRunLookup");
    return queue;
}
}  // namespace

// A private folder removed (in the background) when its last holder lets go, or at exit.
class ZELDownloadRun::Scratch {
public:
    explicit Scratch(std::string path) : path_(std::move(path)) {
        cleanupQueue();  // its exit handler is in place
        std::lock_guard lock(heldFolders().mutex);
        heldFolders().paths.insert(path_);
    }
    ~Scratch() {
        {
            std::lock_guard lock(heldFolders().mutex);
            heldFolders().paths.erase(path_);
        }
        removeInBackground(path_);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// What an unpacked archive becomes: its library folders (made off the main thread) and the
// PDFs to import into them.
struct ZELDownloadRun::Plan {
    struct Item {
        std::string path;
        ZELEntityFilePtr folder;
        std::string name;   // the document's display name
        std::string shown;  // the member's path in the archive
    };
    std::vector<Item> items;
    // The folders made for the archive's folders, in the order made, and whether the archive's
    // folder held any entry: one that did and is empty after the imports goes.
    struct Made {
        ZELEntityFilePtr folder;
        bool hadEntries = false;
    };
    std::vector<Made> made;
    ZELEntityFilePtr top;
    std::string archiveName;
    std::size_t imported = 0;
    std::vector<std::string> leftOut;                // "archive.zip/entry: reason"
    std::map<std::string, std::string> entryNames;  // written path -> the entry's own name, where they differ
    std::shared_ptr<Scratch> unzipFolder;
    std::shared_ptr<Scratch> runFolder;
};

namespace {

constexpr int kMaxTreeDepth = 64;

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The name without its last extension (a leading dot is not one).
std::string stemOf(const std::string& name) {
    auto dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string extensionOf(const std::string& name) {
    auto dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? std::string() : lowered(name.substr(dot + 1));
}

std::string lastComponent(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void onMain(std::function<void()> block) { foundation::RunLoop::main().post(std::move(block)); }

// Walks an unpacked folder: sub-folders become library folders named without their extension,
// files without an extension empty library folders, PDFs plan items; hidden names are passed
// over and other files named as left out. A folder deeper than the library's levels, or whose
// library path would be too long, is not made: every entry below it is named.
void walk(ZELFileManager& manager, const std::string& unpacked, const ZELEntityFilePtr& top, ZELDownloadRun::Plan& plan);

// One line of the left-out list: the entry as the archive names it (cut short and made printable)
// and the reason.
std::string leftOutLine(const std::string& archive, const std::string& entry, ZELLeftOutReason reason) {
    constexpr std::size_t kShown = 80;
    std::string name = archive + "/" + entry;
    for (char& c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    if (name.size() > kShown) {
        std::size_t head = kShown / 2;
        while (head > 0 && (static_cast<unsigned char>(name[head]) & 0xc0) == 0x80) --head;
        std::size_t tail = name.size() - kShown / 2;
        while (tail < name.size() && (static_cast<unsigned char>(name[tail]) & 0xc0) == 0x80) ++tail;
        name = name.substr(0, head) + "\u2026" + name.substr(tail);
    }
    return name + ": " + ZELZipArchive::reasonText(reason);
}

}  // namespace

namespace {
void walk(ZELFileManager& manager, const std::string& unpacked, const ZELEntityFilePtr& top, ZELDownloadRun::Plan& plan) {
    // One frame per folder under way; iterative, as an archive's depth is the archive's choice.
    struct Frame {
        std::string path;
        std::string shown;  // its path as written, "" for the top
        ZELEntityFilePtr folder;  // null: the folder is left out
        int depth = 0;
        std::optional<ZELLeftOutReason> leftOut;
        std::optional<std::size_t> made;  // its index in plan.made
        std::vector<std::string> names;
        std::size_t next = 0;
        bool hadEntries = false;
    };
    std::vector<Frame> frames;
    auto enter = [&](std::string path, std::string shown, ZELEntityFilePtr folder, int depth,
                     std::optional<ZELLeftOutReason> leftOut) {
        Frame frame{std::move(path), std::move(shown), std::move(folder), depth, leftOut};
        if (frame.folder && !frame.shown.empty()) {
            frame.made = plan.made.size();
            plan.made.push_back({frame.folder, false});
        }
        frame.names = foundation::contentsOfDirectoryAtPath(frame.path).value_or(std::vector<std::string>{});
        std::sort(frame.names.begin(), frame.names.end());
        frames.push_back(std::move(frame));
    };
    // The entry as the archive names it.
    auto entryOf = [&](const std::string& written) {
        const auto own = plan.entryNames.find(written);
        return own == plan.entryNames.end() ? written : own->second;
    };
    auto leaveOut = [&](const std::string& written, ZELLeftOutReason reason) {
        plan.leftOut.push_back(leftOutLine(plan.archiveName, entryOf(written), reason));
    };
    enter(unpacked, "", top, 0, std::nullopt);
    while (!frames.empty()) {
        Frame& frame = frames.back();
        if (frame.next == frame.names.size()) {
            // A folder left out that holds nothing is named itself.
            if (frame.leftOut && !frame.hadEntries) leaveOut(frame.shown, *frame.leftOut);
            if (frame.made) plan.made[*frame.made].hadEntries = frame.hadEntries;
            frames.pop_back();
            continue;
        }
        const std::string name = frame.names[frame.next++];
        if (name.empty() || name[0] == '.') continue;
        const std::string child = frame.path + "/" + name;
        const std::string written = frame.shown.empty() ? name : frame.shown + "/" + name;
        struct stat st {};
        if (::lstat(child.c_str(), &st) != 0) continue;
        frame.hadEntries = true;
        const bool pdf = S_ISREG(st.st_mode) && extensionOf(name) == "pdf";
        const bool bare = S_ISREG(st.st_mode) && extensionOf(name).empty();
        if (S_ISDIR(st.st_mode)) {
            const int depth = frame.depth + 1;
            std::optional<ZELLeftOutReason> leftOut = frame.leftOut;
            ZELEntityFilePtr sub;
            if (!leftOut && (depth > kMaxTreeDepth || !ZELFileManager::nameFitsInFolder(stemOf(name), frame.folder->path(), true)))
                leftOut = ZELLeftOutReason::NameTooLong;
            if (!leftOut && !(sub = manager.addNewFolderWithName(stemOf(name), frame.folder->path())))
                leftOut = ZELLeftOutReason::NotPDF;
            enter(child, written, sub, depth, leftOut);  // `frame` is not used past this point
        } else if (S_ISREG(st.st_mode) && !pdf && !bare) {
            leaveOut(written, ZELLeftOutReason::NotPDF);
        } else if (pdf || bare) {
            if (frame.leftOut) {
                leaveOut(written, *frame.leftOut);
            } else if (!ZELFileManager::nameFitsInFolder(pdf ? stemOf(name) : name, frame.folder->path(), bare)) {
                leaveOut(written, ZELLeftOutReason::NameTooLong);
            } else if (pdf) {
                plan.items.push_back({child, frame.folder, stemOf(name), entryOf(written)});
            } else {
                manager.addNewFolderWithName(name, frame.folder->path());
            }
        }
    }
}
}  // namespace

std::shared_ptr<ZELDownloadRun> ZELDownloadRun::make(std::shared_ptr<ZELFileManager> manager,
                                                     ZUDCloudServicesManager* service,
                                                     std::vector<ZELCloudFileEntryPtr> records, std::string parentID,
                                                     Host host) {
    std::shared_ptr<ZELDownloadRun> run(new ZELDownloadRun());
    run->manager_ = std::move(manager);
    run->service_ = service;
    run->records_ = std::move(records);
    run->parentID_ = std::move(parentID);
    run->host_ = std::move(host);
    return run;
}

int ZELDownloadRun::statusOf(const ZELCloudFileEntry& entry) {
    return static_cast<int>(cloudEntryNumber(entry, kCloudDataSourceFileStatus));
}

void ZELDownloadRun::setStatus(ZELCloudFileEntry& entry, int status) {
    entry.setObject(foundation::Number::numberWithInt(status), kCloudDataSourceFileStatus);
}

std::string ZELDownloadRun::downloadsFolder() { return foundation::temporaryDirectory() + "/Downloads"; }

bool ZELDownloadRun::start() {
    if (records_.empty() || !manager_) return false;
    const std::string base = downloadsFolder();
    foundation::createDirectoryAtPath(base);
    ::chmod(base.c_str(), 0700);
    std::string pattern = base + "/run-XXXXXX";
    if (!::mkdtemp(pattern.data())) return false;
    scratch_ = std::make_shared<Scratch>(pattern);
    // Failed records start again; finished ones are not ticked.
    for (auto& record : records_) {
        int status = statusOf(*record);
        if (status == ZELTransferStatusImportFailed || status == ZELTransferStatusFailed)
            setStatus(*record, ZELTransferStatusNew);
    }
    index_ = 0;
    next();
    return true;
}

void ZELDownloadRun::cancel() {
    if (finished_) return;
    cancelled_ = true;
    if (service_ && waiting_ == Waiting::Download) service_->cancelAllOperations();
    finish();
}

// Off the main thread: the target folder's document of that display name, if any.
ZELEntityFilePtr ZELDownloadRun::existingDocument(ZELFileManager& manager, const std::string& folder,
                                                  const std::string& displayName) {
    auto items = manager.listFiles(folder, 1, 0);
    if (!items) return nullptr;
    for (const auto& item : *items)
        if (item->fileName() == displayName) return item;
    return nullptr;
}

void ZELDownloadRun::advance() {
    replacing_.clear();
    ++index_;
    next();
}

void ZELDownloadRun::next() {
    if (finished_) return;
    waiting_ = Waiting::Nothing;
    if (host_.progress) host_.progress(static_cast<float>(index_));
    if (index_ >= records_.size()) return finish();
    auto record = current();
    const int status = statusOf(*record);
    if (lowered(cloudEntryText(*record, kCloudDataSourceFileType)) != "pdf") return proceed(status);
    // The target folder is listed, and a document being overwritten deleted, on the lookup
    // queue; the answer is taken in the record's turn.
    waiting_ = Waiting::Checking;
    auto self = shared_from_this();
    auto manager = manager_;
    lookupQueue()->async([self, record, manager, parent = parentID_, status,
                          name = stemOf(cloudEntryText(*record, kCloudDataSourceFileName))] {
        auto existing = existingDocument(*manager, parent, name);
        int result = status;
        std::string replacing;
        if (status == ZELTransferStatusNew && existing) result = ZELTransferStatusExists;
        if (status == ZELTransferStatusReplace) {
            // The old document goes only once the new one has arrived and been imported.
            if (existing) replacing = existing->path();
            result = ZELTransferStatusNew;
        }
        onMain([self, record, result, replacing] {
            if (self->finished_ || self->current() != record) return;
            setStatus(*record, result);
            self->replacing_ = replacing;
            self->proceed(result);
        });
    });
}

void ZELDownloadRun::proceed(int status) {
    auto record = current();
    const std::string name = cloudEntryText(*record, kCloudDataSourceFileName);
    waiting_ = Waiting::Nothing;
    switch (status) {
    case ZELTransferStatusNew:
        return fetch(record);
    case ZELTransferStatusExists: {
        waiting_ = Waiting::Overwrite;
        auto self = shared_from_this();
        auto answer = [self, record](bool overwrite) {
            if (self->finished_ || self->current() != record) return;
            if (overwrite) {
                setStatus(*record, ZELTransferStatusReplace);
                self->next();
            } else {
                self->index_ = self->records_.size();
                self->finish();
            }
        };
        if (host_.askOverwrite) host_.askOverwrite(name, answer);
        else answer(false);
        return;
    }
    default:
        // Done, skipped or failed before: passed over.
        return advance();
    }
}

void ZELDownloadRun::fetch(const ZELCloudFileEntryPtr& record) {
    const std::string name = cloudEntryText(*record, kCloudDataSourceFileName);
    if (!service_) return received(cloudEntryText(*record, kCloudDataSourceFilePath), false);
    const std::string folder = scratch_->path() + "/" + std::to_string(index_);
    foundation::removeItemAtPath(folder);
    if (::mkdir(folder.c_str(), 0700) != 0) return failRecord(ZELTransferStatusFailed, foundation::localizedString("An error occurred: Failed to download files"));
    const std::string path = ZUDCloudServicesManager::localPathFor(folder, name);
    record->setObject(foundation::String::make(path), kCloudDataSourceFilePath);
    pendingSource_ = cloudEntryText(*record, kCloudDataSourceFileDownloadLink);
    waiting_ = Waiting::Download;
    service_->downloadFile(name, pendingSource_, folder);
}

void ZELDownloadRun::downloadProgress(const std::string& source, float size, float downloaded) {
    if (finished_ || waiting_ != Waiting::Download || source != pendingSource_) return;
    double fraction = size != 0 ? double(downloaded) / double(size) : double(downloaded);
    fraction = std::clamp(fraction, 0.0, 1.0);
    if (host_.progress) host_.progress(static_cast<float>(double(index_) + 0.3 + 0.7 * fraction));
}

void ZELDownloadRun::downloadEnded(const std::string& source) {
    if (finished_ || waiting_ != Waiting::Download || source != pendingSource_) return;
    pendingSource_.clear();
    received(cloudEntryText(*current(), kCloudDataSourceFilePath), true);
}

void ZELDownloadRun::downloadFailed(const std::string& source) {
    if (finished_ || waiting_ != Waiting::Download || source != pendingSource_) return;
    pendingSource_.clear();
    failRecord(ZELTransferStatusFailed, foundation::localizedString("An error occurred: Failed to download files"));
}

void ZELDownloadRun::failRecord(int status, const std::string& message) {
    auto record = current();
    waiting_ = Waiting::Alert;
    auto self = shared_from_this();
    auto dismissed = [self, record, status] {
        if (self->finished_ || self->current() != record) return;
        setStatus(*record, status);
        self->advance();
    };
    if (host_.alert) host_.alert(message, dismissed);
    else dismissed();
}

void ZELDownloadRun::received(const std::string& path, bool downloaded) {
    auto record = current();
    const std::string type = lowered(cloudEntryText(*record, kCloudDataSourceFileType));
    const std::string name = cloudEntryText(*record, kCloudDataSourceFileName);
    auto self = shared_from_this();
    if (type == "pdf") {
        waiting_ = Waiting::Imports;
        auto folder = manager_->fileWithPath(parentID_);
        auto scratch = scratch_;
        const std::string replacing = replacing_;
        manager_->importFileFromPath(path, folder, stemOf(name), [self, record, path, downloaded, scratch, replacing,
                                                                  stem = stemOf(name), name](
                                                                     ZELEntityFilePtr file,
                                                                     ZELFileManager::ImportFailure failure) {
            if (downloaded) removeInBackground(path);
            if (failure == ZELFileManager::ImportFailure::NoRoom) {
                if (self->finished_ || self->current() != record) return;
                return self->failRecord(ZELTransferStatusFailed, ZELFileManager::importFailureMessage(failure, name));
            }
            if (!file || replacing.empty()) {
                if (self->finished_ || self->current() != record) return;
                setStatus(*record, file ? ZELTransferStatusDone : ZELTransferStatusImportFailed);
                return self->advance();
            }
            // The new document is in: the old one goes and the new one takes its name. Work on
            // the old one that ends by itself is waited for a little; when it is still in use
            // (open in a reader), both stay under their own names and the user is told.
            auto manager = self->manager_;
            lookupQueue()->async([self, record, manager, file, replacing, stem] {
                const bool replaced = manager->deleteFileWithFileID(replacing, kReplaceWaitSeconds);
                if (replaced) manager->renameFile(file, stem);
                onMain([self, record, replaced, stem, kept = file->fileName()] {
                    if (self->finished_ || self->current() != record) return;
                    if (replaced) {
                        setStatus(*record, ZELTransferStatusDone);
                        return self->advance();
                    }
                    self->failRecord(ZELTransferStatusDone,
                                     foundation::withArgument(foundation::withArgument(foundation::localizedString(
                                                                  "\"%@\" is in use and was not replaced. The "
                                                                  "downloaded file was kept as \"%@\"."),
                                                              stem),
                                                              kept));
                });
            });
        });
        return;
    }
    if (type == "zip") {
        waiting_ = Waiting::Unzip;
        auto answer = [self, record, path](bool unzip) {
            if (self->finished_ || self->current() != record) return;
            if (!unzip) {
                setStatus(*record, ZELTransferStatusSkipped);
                return self->advance();
            }
            self->forgetPassword();
            self->unzip(path);
        };
        if (host_.askUnzip) host_.askUnzip(name, answer);
        else answer(false);
        return;
    }
    setStatus(*record, ZELTransferStatusImportFailed);
    advance();
}

void ZELDownloadRun::unzip(const std::string& archive) {
    waiting_ = Waiting::Unpacking;
    const std::string folder = scratch_->path() + "/unzip-" + std::to_string(index_) + "-" + std::to_string(++attempt_);
    auto self = shared_from_this();
    auto scratch = scratch_;
    foundation::globalQueue()->async([self, scratch, archive, folder, password = password_, limits = limits_]() mutable {
        ZELUnzipResult result = ZELZipArchive::unpack(archive, folder, password, limits);
        std::fill(password.begin(), password.end(), '\0');
        onMain([self, scratch, result, folder, archive] { self->unpacked(result, folder, archive); });
    });
}

void ZELDownloadRun::unpacked(const ZELUnzipResult& result, const std::string& folder, const std::string& archive) {
    if (finished_) {
        removeInBackground(folder);
        return;
    }
    auto record = current();
    const std::string name = cloudEntryText(*record, kCloudDataSourceFileName);
    auto self = shared_from_this();
    switch (result.status) {
    case ZELUnzipStatus::Unpacked:
        break;
    case ZELUnzipStatus::NeedsPassword: {
        waiting_ = Waiting::Password;
        auto answer = [self, record, archive](std::optional<std::string> password) {
            if (self->finished_ || self->current() != record) return;
            if (!password) {
                self->forgetPassword();
                setStatus(*record, ZELTransferStatusSkipped);
                return self->advance();
            }
            self->password_ = std::move(*password);
            std::fill(password->begin(), password->end(), '\0');
            self->unzip(archive);
        };
        if (host_.askPassword) host_.askPassword(lastComponent(name), answer);
        else answer(std::nullopt);
        return;
    }
    case ZELUnzipStatus::DiskFull:
        forgetPassword();
        return failRecord(ZELTransferStatusFailed, ZELZipArchive::messageFor(result.status, name));
    default:
        forgetPassword();
        return failRecord(ZELTransferStatusImportFailed, ZELZipArchive::messageFor(result.status, name));
    }
    forgetPassword();
    waiting_ = Waiting::Imports;
    auto plan = std::make_shared<Plan>();
    plan->archiveName = name;
    for (const auto& refused : result.refused) plan->leftOut.push_back(leftOutLine(name, refused.name, refused.reason));
    for (const auto& [written, entry] : result.renamed) plan->entryNames[written] = entry;
    plan->unzipFolder = std::make_shared<Scratch>(folder);
    plan->runFolder = scratch_;
    auto manager = manager_;
    const std::string parent = parentID_;
    // The library folders are made off the main thread, then the imports follow one by one.
    foundation::globalQueue()->async([self, plan, manager, parent] {
        plan->top = manager->addNewFolderWithName(stemOf(plan->archiveName), parent);
        if (plan->top) walk(*manager, plan->unzipFolder->path(), plan->top, *plan);
        onMain([self, plan] { self->importAll(plan); });
    });
}

void ZELDownloadRun::importAll(const std::shared_ptr<Plan>& plan) {
    if (finished_) return;
    std::vector<ZELFileManager::ImportItem> items;
    // The unpacked files are the run's own: each package takes its file over (moved in), so little is left
    // for the folder's removal at the end.
    for (const auto& item : plan->items) items.push_back({item.path, item.folder, item.name, true});
    auto self = shared_from_this();
    // A few imports wait to be built at once (those built are flushed and placed meanwhile); after Cancel no more
    // are asked, and the unzip folder goes once the last one asked has answered.
    manager_->importFiles(
        std::move(items), 2 * ZELFileManager::importWorkerCount(),
        [plan](std::size_t at, ZELEntityFilePtr file, ZELFileManager::ImportFailure failure) {
            if (file) return void(++plan->imported);
            plan->leftOut.push_back(leftOutLine(plan->archiveName, plan->items[at].shown,
                                                failure == ZELFileManager::ImportFailure::NoRoom
                                                    ? ZELLeftOutReason::NoSpace
                                                    : ZELLeftOutReason::NotPDF));
        },
        [self, plan] {
            if (!self->finished_) return self->archiveDone(plan);
            // Cancelled: the unpacked files are no longer read, and the run has let go of its folder.
            releaseFolders(*plan);
        },
        [self] { return !self->finished_; });
}

void ZELDownloadRun::archiveDone(const std::shared_ptr<Plan>& plan) {
    auto record = current();
    // The unpacked files are no longer read: the run alone holds its folder from here on.
    releaseFolders(*plan);
    auto self = shared_from_this();
    auto manager = manager_;
    // No empty folder tree is left in the library: none when nothing came in, and no folder whose
    // entries were all left out (the deepest first, so that their parents empty in turn).
    lookupQueue()->async([self, record, plan, manager]() mutable {
        if (plan->imported == 0) {
            if (plan->top) manager->deleteFileWithFileID(plan->top->path());
        } else {
            for (auto made = plan->made.rbegin(); made != plan->made.rend(); ++made) {
                if (!made->hadEntries) continue;
                auto items = manager->listFiles(made->folder->path(), ZELSortOrderName);
                if (items && items->empty()) manager->deleteFileWithFileID(made->folder->path());
            }
        }
        // Moved on, so the last hold of the unpacked files is never this queue's: their removal is
        // asked for before the run reports its end.
        onMain([self = std::move(self), record = std::move(record), plan = std::move(plan)] {
            if (self->finished_ || self->current() != record) return;
            if (plan->imported == 0)
                setStatus(*record, ZELTransferStatusImportFailed);
            else
                setStatus(*record, plan->leftOut.empty() ? ZELTransferStatusDone : ZELTransferStatusPartlyDone);
            self->leftOut_.insert(self->leftOut_.end(), plan->leftOut.begin(), plan->leftOut.end());
            self->advance();
        });
    });
}

void ZELDownloadRun::releaseFolders(Plan& plan) {
    plan.unzipFolder.reset();
    plan.runFolder.reset();
}

void ZELDownloadRun::forgetPassword() {
    std::fill(password_.begin(), password_.end(), '\0');
    password_.clear();
}

void ZELDownloadRun::finish() {
    if (finished_) return;
    finished_ = true;
    waiting_ = Waiting::Nothing;
    pendingSource_.clear();
    forgetPassword();
    std::vector<std::string> invalid;
    for (const auto& record : records_)
        if (statusOf(*record) == ZELTransferStatusImportFailed)
            invalid.push_back(cloudEntryText(*record, kCloudDataSourceFileName));
    scratch_.reset();
    auto host = std::move(host_);
    host_ = {};
    if (host.leftOut && !leftOut_.empty()) host.leftOut(leftOut_);
    if (host.finished) host.finished(invalid, cancelled_);
}
