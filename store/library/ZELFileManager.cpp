#include "store/library/ZELFileManager.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <unordered_set>
#include <cstdlib>
#include <thread>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "PDFEngines/ZELPDFDocument.h"
#include "PDFEngines/ZELPDFEngine.h"
#include "PDFEngines/model/ZELObjectExtension.h"
#include "app/categories/FileManagerExtension.h"
#include "app/settings/UserDefaultsKeys.h"
#include "platform/data/ManagedDocument.h"
#include "platform/data/PersistentStore.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/DispatchThreadPool.h"
#include "platform/foundation/FileSync.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UUID.h"
#include "platform/foundation/UserDefaults.h"
#include "store/ZELManagedObject.h"
#include "store/library/ZELManagedDocument.h"
#include "store/library/ZELPDFFileMonitor.h"
#include "store/library/ZELRecentManager.h"
#include "store/library/iCloudDownloadManager.h"
#include "store/library/iCloudExtension.h"

using namespace ZELLibraryPath;

namespace {

constexpr std::size_t kMaximumComponentBytes = 255;
constexpr int kMaximumDepth = 64;
// "." + 8 characters + "." + "zel", the longer of the two suffixes (a folder's is ".folder").
constexpr std::size_t kPackageSuffixBytes = 13;
constexpr const char* kBackupExclusionAttribute = "user.lumora.excluded-from-backup";

std::atomic<bool> gFirstRun{false};
std::mutex gDefaultMutex;
std::shared_ptr<ZELFileManager> gDefaultManager;

std::optional<std::string> realPath(const std::string& path) {
    char buffer[PATH_MAX];
    if (!::realpath(path.c_str(), buffer)) return std::nullopt;
    return std::string(buffer);
}

bool isInside(const std::string& path, const std::string& root) {
    return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                            path[root.size()] == '/');
}

bool isLink(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool existsNoFollow(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

foundation::DatePtr dateOf(const struct stat& st) {
    return foundation::Date::dateWithTimeIntervalSince1970(static_cast<double>(st.st_mtim.tv_sec) +
                                                           st.st_mtim.tv_nsec / 1e9);
}

// The longest prefix of `text` of at most `bytes` bytes that ends at a UTF-8 character boundary.
std::string cutAtCharacter(const std::string& text, std::size_t bytes) {
    if (text.size() <= bytes) return text;
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

// A unique candidate: `start` followed by `tail`, `start` cut so that the component fits.
std::string fitted(const std::string& start, const std::string& tail, std::size_t suffixBytes) {
    const std::size_t room = kMaximumComponentBytes - suffixBytes;
    if (tail.size() >= room) return "";
    return cutAtCharacter(start, room - tail.size()) + tail;
}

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

// The folder's entries, and once per folder the chain of folders above it up to the root (a
// folder made for an archive's tree is new in its parent). Folders are known by path and
// inode: one made again under an old name is new in its parent.
void flushFolder(const std::string& folder, const std::string& root) {
    static std::mutex mutex;
    static std::unordered_set<std::string> flushed;
    foundation::syncItemAtPath(folder, false);
    const auto seenBefore = [](const std::string& at) {
        struct stat st;
        std::lock_guard lock(mutex);
        return ::lstat(at.c_str(), &st) == 0 && !flushed.insert(at + "\n" + std::to_string(st.st_ino)).second;
    };
    for (std::string at = folder; at.size() > root.size() && isInside(at, root) && !seenBefore(at);) {
        at = at.substr(0, at.rfind('/'));
        foundation::syncItemAtPath(at, false);
    }
}

// The imports' flushes, several at once: each mostly waits on the disk.
foundation::DispatchOperationQueue& importFlushers() {
    static foundation::DispatchOperationQueue* const queue = [] {
        auto* made = new foundation::DispatchOperationQueue("ZELFileManagerImportFlush");
        made->setMaxConcurrentOperationCount(8);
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
    manager->updateCloudStatus(foundation::UserDefaults::standardUserDefaults().boolForKey(settings::kZELCloudEnabled));
    manager->createStoreDirectoryIfNeed();
    return manager;
}

ZELFileManager::~ZELFileManager() {
    // The monitor's queries belong to the main thread.
    if (fileMonitor_ && !foundation::isMainThread())
        foundation::dispatchAsync(foundation::mainQueue(), [monitor = std::move(fileMonitor_)] {});
}

void ZELFileManager::createStoreDirectoryIfNeed() {
    foundation::createDirectoryAtPath(localBaseURL() + "/Database");
    const std::string root = rootPath();
    if (!foundation::fileExistsAtPath(root)) foundation::createDirectoryAtPath(root);
    if (!isUbiquity()) ::chmod((localBaseURL() + "/Documents").c_str(), 0700);
}

// --- paths ---

std::string ZELFileManager::localBaseURL() const { return foundation::libraryDirectory(); }

std::optional<std::string> ZELFileManager::iCloudBaseURL() const {
    std::lock_guard lock(mutex_);
    if (!urlForUbiquity_) return std::nullopt;
    return *urlForUbiquity_ + "/Library";
}

std::string ZELFileManager::rootPathLocked() const {
    if (isUbiquity_ && urlForUbiquity_) return *urlForUbiquity_ + "/Library/Documents";
    return localBaseURL() + "/Documents";
}

std::string ZELFileManager::rootPath() const {
    std::lock_guard lock(mutex_);
    return rootPathLocked();
}

ZELFileManager::Roots ZELFileManager::libraryRoots() const {
    Roots roots{localBaseURL() + "/Documents", std::nullopt};
    std::lock_guard lock(mutex_);
    if (urlForUbiquity_) roots.cloud = *urlForUbiquity_ + "/Library/Documents";
    return roots;
}

std::optional<std::string> ZELFileManager::resolvedRoot(const std::string& root) const {
    {
        std::lock_guard lock(mutex_);
        if (auto it = resolvedRoots_.find(root); it != resolvedRoots_.end()) return it->second;
    }
    auto resolved = realPath(root);
    if (!resolved) return std::nullopt;
    std::lock_guard lock(mutex_);
    return resolvedRoots_.emplace(root, *resolved).first->second;
}

bool ZELFileManager::resolvesInsideLibrary(const std::string& path) const {
    return resolvesInsideLibrary(path, libraryRoots());
}

bool ZELFileManager::resolvesInsideLibrary(const std::string& path, const Roots& roots) const {
    const auto written = [&](const std::string& root) {
        return isInside(path, root) && foundation::isDirectoryBelowWithoutLinks(root, path);
    };
    if (written(roots.device) || (roots.cloud && written(*roots.cloud))) return true;
    // Any other spelling (a link on the way, "..", a file) is resolved whole.
    auto resolved = realPath(path);
    if (!resolved) return false;
    if (auto device = resolvedRoot(roots.device); device && isInside(*resolved, *device)) return true;
    if (!roots.cloud) return false;
    auto cloud = resolvedRoot(*roots.cloud);
    return cloud && isInside(*resolved, *cloud);
}

// The root, or a library folder item: every component below the root a real directory named
// as a folder (so never a package, nor anything inside one).
bool ZELFileManager::isUsableFolder(const std::string& folder) const {
    if (folder.empty() || isLink(folder) || !foundation::isDirectoryAtPath(folder) || !resolvesInsideLibrary(folder))
        return false;
    std::vector<std::string> roots{rootPath(), localBaseURL() + "/Documents"};
    {
        std::lock_guard lock(mutex_);
        if (urlForUbiquity_) roots.push_back(*urlForUbiquity_ + "/Library/Documents");
    }
    const auto root = std::find_if(roots.begin(), roots.end(), [&](const std::string& r) { return isInside(folder, r); });
    if (root == roots.end()) return false;
    if (folder == *root) return true;
    if (!foundation::isDirectoryBelowWithoutLinks(*root, folder)) return false;
    for (std::size_t at = root->size(); at < folder.size();) {
        const std::size_t next = std::min(folder.find('/', at + 1), folder.size());
        if (pathExtension(folder.substr(at + 1, next - at - 1)) != ZELEntityFile::kFolderExtension) return false;
        at = next;
    }
    return true;
}

// --- items ---

ZELEntityFilePtr ZELFileManager::fileWithPath(const std::string& path) { return fileWithPath(path, libraryRoots()); }

ZELEntityFilePtr ZELFileManager::fileWithPath(const std::string& path, const Roots& roots) {
    struct stat st;
    if (path.empty() || ::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return nullptr;
    const std::string extension = pathExtension(path);
    bool ubiquity;
    {
        std::lock_guard lock(mutex_);
        ubiquity = isUbiquity_;
        if (extension != ZELEntityFile::kPackageExtension && extension != ZELEntityFile::kFolderExtension &&
            path != rootPathLocked())
            return nullptr;
    }
    if (!resolvesInsideLibrary(path, roots)) return nullptr;
    auto file = std::make_shared<ZELEntityFile>(path);
    file->setLastModified(dateOf(st));
    file->setIsUbiquity(ubiquity);
    return file;
}

void sortFiles(ZELEntityFileList& files, int sortOrder) {
    if (sortOrder == ZELSortOrderName) {
        // Case-folded names compare as the names do without regard to case.
        std::vector<std::pair<std::string, ZELEntityFilePtr>> keyed;
        keyed.reserve(files.size());
        for (auto& file : files) {
            std::string key;
            icu::UnicodeString::fromUTF8(file->fileName()).foldCase().toUTF8String(key);
            keyed.emplace_back(std::move(key), std::move(file));
        }
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (std::size_t i = 0; i < keyed.size(); ++i) files[i] = std::move(keyed[i].second);
    } else if (sortOrder == ZELSortOrderLastModified) {
        std::stable_sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
            const double ta = a->lastModified() ? a->lastModified()->timeIntervalSinceReferenceDate() : 0;
            const double tb = b->lastModified() ? b->lastModified()->timeIntervalSinceReferenceDate() : 0;
            return ta > tb;
        });
    }
}

// The valid items directly in a checked folder, of one type (-1: both). Entries are examined
// relative to the open folder, so none is followed through a link.
std::optional<ZELEntityFileList> ZELFileManager::listEntries(const std::string& folder, int type, int sortOrder) {
    if (!isUsableFolder(folder)) return std::nullopt;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return std::nullopt;
    const int fd = ::dirfd(dir);
    const bool ubiquity = isUbiquity();
    ZELEntityFileList files;
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        const std::string extension = pathExtension(name);
        const bool package = extension == ZELEntityFile::kPackageExtension;
        if (!package && extension != ZELEntityFile::kFolderExtension) continue;
        if (type == 0 && package) continue;
        if (type == 1 && !package) continue;
        struct stat st;
        if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(st.st_mode)) continue;
        if (package) {
            struct stat pdf;
            // The package's own file, not a link to one elsewhere.
            if (::fstatat(fd, (name + "/" + ZELEntityFile::kPDFFileName).c_str(), &pdf, AT_SYMLINK_NOFOLLOW) != 0 ||
                !S_ISREG(pdf.st_mode))
                continue;
        }
        auto file = std::make_shared<ZELEntityFile>(folder + "/" + name);
        file->setLastModified(dateOf(st));
        file->setIsUbiquity(ubiquity);
        files.push_back(std::move(file));
    }
    ::closedir(dir);
    sortFiles(files, sortOrder);
    return files;
}

std::optional<ZELEntityFileList> ZELFileManager::listFiles(const std::string& folder, int sortOrder) {
    return listEntries(folder, -1, sortOrder);
}

std::optional<ZELEntityFileList> ZELFileManager::listFiles(const std::string& folder, int type, int sortOrder) {
    return listEntries(folder, type == 0 ? 0 : 1, sortOrder);
}

void ZELFileManager::recurseInto(const std::string& folder, ZELEntityFileList& out, int depth) {
    if (depth > kMaximumDepth) return;
    auto files = listEntries(folder, -1, ZELSortOrderName);
    if (!files) return;
    for (auto& file : *files) {
        if (file->isDirectory())
            recurseInto(file->path(), out, depth + 1);
        else
            out.push_back(std::move(file));
    }
}

ZELEntityFileList ZELFileManager::getRescurseAllChildOfFolder(const std::string& folder) {
    ZELEntityFileList out;
    recurseInto(folder, out, 0);
    return out;
}

static std::string lowered(const std::string& text) {
    std::string out;
    icu::UnicodeString::fromUTF8(text).toLower(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

void ZELFileManager::searchInto(const std::string& keyword, const std::string& folder, ZELEntityFileList& out,
                                int depth) {
    if (depth > kMaximumDepth) return;
    auto files = listEntries(folder, -1, -1);
    if (!files) return;
    for (auto& file : *files) {
        if (file->isDirectory())
            searchInto(keyword, file->path(), out, depth + 1);
        else if (keyword.empty() || lowered(file->fileName()).find(keyword) != std::string::npos)
            out.push_back(std::move(file));
    }
}

ZELEntityFileList ZELFileManager::searchFilesWithKeyword(const std::string& keyword, const std::string& parentID,
                                                         int sortOrder) {
    ZELEntityFileList out;
    searchInto(lowered(keyword), parentID, out, 0);
    sortFiles(out, sortOrder);
    return out;
}

ZELEntityFileList ZELFileManager::filterNotExistingFiles(const ZELEntityFileList& files) const {
    ZELEntityFileList out;
    for (const auto& file : files)
        if (file && (file->isDirectory() || foundation::fileExistsAtPath(file->path()))) out.push_back(file);
    return out;
}

void ZELFileManager::clearContentOfDirectoryAtPath(const std::string& folder) {
    if (!isUsableFolder(folder)) return;
    foundation::removeContentsOfDirectoryNoFollow(folder);
}

bool ZELFileManager::validateFileObject(const ZELEntityFilePtr& file) {
    return file && foundation::fileExistsAtPath(file->path());
}

// --- names ---

std::string ZELFileManager::cleanedName(const std::string& name, std::size_t suffixBytes) {
    std::string out;
    out.reserve(name.size());
    for (char c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\0')
            out += '-';
        else if (u < 0x20 || u == 0x7F)
            continue;
        else
            out += c;
    }
    if (suffixBytes >= kMaximumComponentBytes) return "";
    return cutAtCharacter(out, kMaximumComponentBytes - suffixBytes);
}

bool ZELFileManager::fileHasSameName(const std::string& name, const std::string& atFolder) {
    auto names = foundation::contentsOfDirectoryAtPath(atFolder);
    if (!names) return false;
    for (const auto& entry : *names)
        if (ZELEntityFile(atFolder + "/" + entry).fileName() == name) return true;
    return false;
}

std::string ZELFileManager::createACopiedNameOfFile(const std::string& name, const std::string& parentID, bool isCopy) {
    return freeName(name, isCopy, [&](const std::string& candidate) { return fileHasSameName(candidate, parentID); });
}

std::string ZELFileManager::freeName(const std::string& name, bool isCopy,
                                     const std::function<bool(const std::string&)>& taken) {
    // The longer suffix is assumed so that one name serves both kinds.
    std::string start = cleanedName(name, kPackageSuffixBytes);
    if (start.empty()) return "";
    if (isCopy) start += " copy";
    std::string candidate = fitted(start, "", kPackageSuffixBytes);
    if (!taken(candidate)) return candidate;
    for (int number = 1; number < INT_MAX; ++number) {
        std::string tail(1, ' ');
        tail += std::to_string(number);
        candidate = fitted(start, tail, kPackageSuffixBytes);
        if (candidate.empty()) return "";
        if (!taken(candidate)) return candidate;
    }
    return "";
}

// --- recent documents ---

std::shared_ptr<ZELRecentManager> ZELFileManager::recentManager() const {
    std::lock_guard lock(mutex_);
    return recentManager_;
}

bool ZELFileManager::updateLastOpenedDateForFile(const std::string& path) {
    if (auto recent = recentManager()) recent->addRecentPath(path);
    return true;
}

ZELEntityFileList ZELFileManager::getAllRecentFiles() {
    ZELEntityFileList out;
    auto recent = recentManager();
    if (!recent) return out;
    auto entries = recent->recentPaths();
    for (const auto& value : *entries) {
        auto entry = foundation::cast<foundation::Dictionary>(value);
        auto file = fileWithPath(*entry->textForKey(ZELRecentManager::kPathKey));
        if (!file) continue;  // gone entries stay in the stored list
        file->setLastOpened(entry->objectForKeyAs<foundation::Date>(ZELRecentManager::kDateKey));
        out.push_back(std::move(file));
    }
    return out;
}

bool ZELFileManager::clearAllRecentFile() {
    if (auto recent = recentManager()) recent->clearAllRecents();
    return true;
}

// --- folder, copy, move, rename, delete ---

ZELEntityFilePtr ZELFileManager::addNewFolderWithName(const std::string& name, const std::string& parentID) {
    if (!isUsableFolder(parentID)) return nullptr;
    const std::string unique = createACopiedNameOfFile(name, parentID, false);
    if (unique.empty()) return nullptr;
    const std::string path = parentID + "/" + unique + "." + ZELEntityFile::kFolderExtension;
    if (!foundation::createDirectoryAtPath(path, false)) return nullptr;
    if (isUbiquity()) foundation::writeFileAtomically(path + "/" + kFolderPlist, std::vector<uint8_t>{});
    return fileWithPath(path);
}

static bool isSameOrBelow(const std::string& folder, const std::string& item) {
    auto a = realPath(folder);
    auto b = realPath(item);
    return a && b && isInside(*a, *b);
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

// Renames a checked item into the folder under a unique form of the wanted name, never over
// another entry; the record follows. nullopt when nothing moved.
std::optional<std::string> ZELFileManager::placeItem(const ZELEntityFilePtr& file, const ZELEntityFile& source,
                                                     const std::string& folder, const std::string& wantedName,
                                                     std::unordered_set<std::string>* names,
                                                     std::vector<std::pair<std::string, std::string>>* recentMoves) {
    const std::string suffix = source.pathExtensionIncludeUUID();
    const std::string name = names ? freeName(wantedName, false, [&](const std::string& n) { return names->contains(n); })
                                   : createACopiedNameOfFile(wantedName, folder, false);
    if (name.empty()) return std::nullopt;
    const std::string destination = folder + "/" + name + "." + suffix;
    if (::renameat2(AT_FDCWD, source.path().c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) != 0)
        return std::nullopt;
    if (names) names->insert(name);
    // Recent entries follow the item (and, for a folder, the documents inside it); a batch
    // hands them over at its end.
    if (recentMoves) recentMoves->emplace_back(source.path(), destination);
    else if (auto recent = recentManager()) recent->replacePath(source.path(), destination);
    file->setFileName(name);
    file->setPath(destination);
    return name;
}

bool ZELFileManager::moveFile(const ZELEntityFilePtr& file, const std::string& toFolder) {
    if (!file) return false;
    auto source = fileWithPath(file->path());
    if (!source || source->path() == rootPath() || !isUsableFolder(toFolder)) return false;
    if (source->isDirectory() && isSameOrBelow(toFolder, source->path())) return false;
    return placeItem(file, *source, toFolder, source->fileName()).has_value();
}

std::size_t ZELFileManager::moveFiles(const ZELEntityFileList& files, const std::string& toFolder,
                                     const std::function<bool(std::size_t, bool)>& each) {
    const bool usable = isUsableFolder(toFolder);
    // The folder's names are read once; each move adds its own.
    std::unordered_set<std::string> names;
    if (usable)
        for (const auto& entry : foundation::contentsOfDirectoryAtPath(toFolder).value_or(std::vector<std::string>{}))
            names.insert(ZELEntityFile(toFolder + "/" + entry).fileName());
    const std::string root = rootPath();
    const Roots roots = libraryRoots();
    std::vector<std::pair<std::string, std::string>> recentMoves;
    std::size_t moved = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        bool done = false;
        if (usable && files[i]) {
            auto source = fileWithPath(files[i]->path(), roots);
            if (source && source->path() != root && !(source->isDirectory() && isSameOrBelow(toFolder, source->path())))
                done = placeItem(files[i], *source, toFolder, source->fileName(), &names, &recentMoves).has_value();
        }
        if (done) ++moved;
        if (each && !each(i, done)) break;
    }
    if (auto recent = recentManager(); recent && !recentMoves.empty()) recent->replacePaths(recentMoves);
    return moved;
}

std::string ZELFileManager::renameFile(const ZELEntityFilePtr& file, const std::string& toName) {
    if (!file) return "";
    const std::string oldName = file->fileName();
    auto source = fileWithPath(file->path());
    if (!source || source->path() == rootPath()) return oldName;
    return placeItem(file, *source, source->parentPath(), toName).value_or(oldName);
}

bool ZELFileManager::deleteFileWithFileID(const std::string& path) {
    auto file = fileWithPath(path);
    if (!file || file->path() == rootPath()) return false;
    foundation::removeItemAtPath(path);
    return !existsNoFollow(path);
}

// --- import ---

// One import on its way: asked, then built in the temporary folder, then placed.
struct ZELFileManager::ImportJob {
    std::string path;
    std::string folder;
    std::string name;
    ImportCompletion completion;
    bool built = false;  // under importMutex_
    // What the build left for the placement: the whole package, its transaction-log folder
    // (in cloud storage) and its preview.
    std::string temporary;
    std::string logs;
    std::optional<std::vector<uint8_t>> preview;

    // Removes what the build left.
    void discard() {
        if (!temporary.empty()) foundation::removeItemAtPath(temporary);
        if (!logs.empty()) foundation::removeItemAtPath(logs);
        temporary.clear();
        logs.clear();
        preview.reset();
    }
};

std::size_t ZELFileManager::importWorkerCount() {
    return std::clamp<std::size_t>(std::thread::hardware_concurrency() / 2, 2, 4);
}

void ZELFileManager::importFileFromPath(const std::string& path, const ZELEntityFilePtr& toFolder,
                                        ImportCompletion completion) {
    importFileFromPath(path, toFolder, lastPathComponent(deletingPathExtension(path)), std::move(completion));
}

void ZELFileManager::importFileFromPath(const std::string& path, const ZELEntityFilePtr& toFolder,
                                        const std::string& underFileName, ImportCompletion completion) {
    auto job = std::make_shared<ImportJob>();
    job->path = path;
    job->folder = toFolder ? toFolder->path() : rootPath();
    job->name = underFileName;
    job->completion = completion ? std::move(completion) : [](ZELEntityFilePtr) {};
    // A path handed over is outside input: a NUL would cut it short (it is refused in its turn),
    // and a FIFO or device in place of the file would block its reader, so it is checked (and
    // read) on a worker.
    const bool refused = path.empty() || path.find('\0') != std::string::npos;
    auto self = shared_from_this();
    {
        std::lock_guard lock(importMutex_);
        importJobs_.push_back(job);
        job->built = refused;
        if (!refused) {
            if (!importWorkers_) {
                importWorkers_ = std::make_unique<foundation::DispatchOperationQueue>("ZELFileManagerImport");
                importWorkers_->setMaxConcurrentOperationCount(static_cast<int>(importWorkerCount()));
            }
            importWorkers_->addOperationWithBlock([self, job] {
                self->buildImport(*job);
                // Flushing waits on the disk, not the processor: it runs apart, so that the
                // workers go on building.
                importFlushers().addOperationWithBlock([self, job] {
                    if (!job->temporary.empty()) {
                        foundation::DispatchThreadPool::BlockingScope waitingOnDisk;
                        if (!foundation::syncItemAtPath(job->temporary)) job->discard();
                    }
                    {
                        std::lock_guard lock(self->importMutex_);
                        job->built = true;
                    }
                    self->placeReadyImports();
                });
            });
        }
    }
    if (refused) placeReadyImports();
}

// On an import worker: the package is made whole in the temporary folder, where no one else
// looks, written without flushes (synced once afterwards, as a whole), so that placing it is
// one rename. The PDF is read once, from the package's copy: a file that is not a PDF fails there.
void ZELFileManager::buildImport(ImportJob& job) {
    if (!foundation::isReadableRegularFile(job.path)) return;
    const std::string temporary = foundation::temporaryDirectory() + "/" + foundation::newUUIDString() + ".zel";
    auto document = newManagedDocumentWithURL(temporary);
    document->setAdditionalPDFPath(job.path);
    auto options = document->persistentStoreOptions();
    if (const std::string* url = options->textForKey(data::kUbiquitousContentURLKey)) job.logs = *url;
    options->setObject(foundation::boolean(true), data::kBuildWithoutSyncOption);
    bool ok = document->saveToURLAndWait(temporary, data::ManagedDocument::SaveOperation::ForCreating) &&
              copyFileContents(job.path, temporary + "/" + ZELEntityFile::kPDFFileName);
    if (ok) {
        // The page list goes into the store and the preview beside it before the package is seen.
        auto pdf = document->openPDFFile();
        ok = pdf && pdf->isValidPDFFile();
        if (ok) job.preview = document->writePreviewImage();
        document->closePDFFile();
    }
    job.temporary = temporary;
    if (!(document->closeAndWait() && ok)) job.discard();
}

// Places the built imports at the head of the line on the serial queue, so that names are
// chosen and completions sent in the order the imports were asked. The folders that received
// packages are flushed before the completions go: an import reported is on disk.
void ZELFileManager::placeReadyImports() {
    auto self = shared_from_this();
    queue_->async([self] {
        for (;;) {
            std::vector<std::pair<ImportCompletion, ZELEntityFilePtr>> answers;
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
                if (file) folders.insert(job->folder);
                answers.emplace_back(std::move(job->completion), std::move(file));
            }
            if (answers.empty()) return;
            for (const auto& folder : folders) flushFolder(folder, self->rootPath());
            foundation::dispatchAsync(foundation::mainQueue(), [answers = std::move(answers)] {
                for (const auto& [completion, file] : answers) completion(file);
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
    if (job.preview) ZELManagedDocument::announcePreview(destination, std::move(*job.preview), nullptr);
    return fileWithPath(destination);
}

void ZELFileManager::createPreviewImageForFileURL(const std::string& package, std::function<void()> completeBlock) {
    auto document = newDocumentForReading(package);
    foundation::globalQueue()->async([document, completeBlock] {
        if (document->openAndWait()) {
            document->openPDFFile();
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

void ZELFileManager::importFiles(std::vector<ImportItem> items, std::size_t window,
                                 std::function<void(std::size_t, ZELEntityFilePtr)> each, std::function<void()> done,
                                 std::function<bool()> proceed) {
    struct Batch {
        std::vector<ImportItem> items;
        std::size_t window = 1, next = 0, waiting = 0;
        bool stopped = false;
        std::function<void(std::size_t, ZELEntityFilePtr)> each;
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
    // Asks for items while the window has room; the batch ends once nothing is asked or waited for.
    auto fill = std::make_shared<std::function<void()>>();
    *fill = [self, batch, weakFill = std::weak_ptr<std::function<void()>>(fill)] {
        while (!batch->stopped && batch->waiting < batch->window && batch->next < batch->items.size()) {
            if (batch->proceed && !batch->proceed()) {
                batch->stopped = true;
                break;
            }
            const std::size_t at = batch->next++;
            ++batch->waiting;
            const ImportItem& item = batch->items[at];
            auto again = weakFill.lock();
            self->importFileFromPath(item.path, item.folder, item.name, [batch, at, again](ZELEntityFilePtr file) {
                --batch->waiting;
                if (batch->each) batch->each(at, file);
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

std::shared_ptr<ZELPDFFileMonitor> ZELFileManager::fileMonitor() const {
    std::lock_guard lock(mutex_);
    return fileMonitor_;
}

void ZELFileManager::setFileMonitor(std::shared_ptr<ZELPDFFileMonitor> monitor) {
    std::lock_guard lock(mutex_);
    fileMonitor_ = std::move(monitor);
}

std::optional<std::string> ZELFileManager::URLForUbiquity() const {
    std::lock_guard lock(mutex_);
    return urlForUbiquity_;
}

void ZELFileManager::setURLForUbiquity(std::optional<std::string> url) {
    std::lock_guard lock(mutex_);
    urlForUbiquity_ = std::move(url);
}

bool ZELFileManager::isUbiquity() const {
    std::lock_guard lock(mutex_);
    return isUbiquity_;
}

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

void ZELFileManager::updateCloudStatus(bool cloud) {
    std::shared_ptr<ZELPDFFileMonitor> oldMonitor;
    std::shared_ptr<ZELRecentManager> oldRecent;
    bool ubiquity;
    {
        std::lock_guard lock(mutex_);
        if (cloud && !urlForUbiquity_) urlForUbiquity_ = icloud::containerPath();
        if (!urlForUbiquity_) cloud = false;
        isUbiquity_ = cloud;
        ubiquity = cloud;
        const std::string root = rootPathLocked();
        if (!foundation::fileExistsAtPath(root)) {
            foundation::createDirectoryAtPath(root);
            if (!cloud) ::chmod(root.c_str(), 0700);
        }
        oldMonitor = std::move(fileMonitor_);
        if (cloud) {
            fileMonitor_ = std::make_shared<ZELPDFFileMonitor>(root);
            fileMonitor_->start();
        }
        oldRecent = std::move(recentManager_);
        recentManager_ = std::make_shared<ZELRecentManager>(cloud);
    }
    // Both observe notifications on the main thread; they go away there.
    if (oldMonitor || oldRecent)
        foundation::dispatchAsync(foundation::mainQueue(), [oldMonitor = std::move(oldMonitor), oldRecent = std::move(oldRecent)] {});
    // Written only when it changes (a missing key reads false), so starting the store writes nothing.
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    if (defaults.boolForKey(settings::kZELCloudEnabled) != ubiquity) defaults.setBool(ubiquity, settings::kZELCloudEnabled);
    foundation::NotificationCenter::defaultCenter().postNotificationName(kRefetchAllDatabaseDataNotificationKey, this);
}

void ZELFileManager::coredataManager(void*, bool didSwitchToiCloud) { updateCloudStatus(didSwitchToiCloud); }

foundation::DictionaryPtr ZELFileManager::generatePersistentStoreOptions(const std::string& contentName,
                                                                         const std::string& ubiquitousContentURL) {
    auto options = foundation::Dictionary::make({{data::kMigratePersistentStoresAutomaticallyOption, foundation::boolean(true)},
                                                 {data::kInferMappingModelAutomaticallyOption, foundation::boolean(true)}});
    if (isUbiquity() && !ubiquitousContentURL.empty()) {
        foundation::createDirectoryAtPath(ubiquitousContentURL);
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
    return ZELManagedDocument::make(package, generatePersistentStoreOptions("Data", package + "/" + kTransLogs));
}

void ZELFileManager::requestDownloadFileAt(const std::string& path,
                                           std::function<void(std::optional<icloud::Error>)> completeBlock) {
    iCloudDownloadManager::shareManager().startDownloadFileAtURL(path, std::move(completeBlock));
}

bool ZELFileManager::isDownloaded(const std::string& path) {
    if (!iCloudExtension::isUbiquitous(path) || iCloudExtension::isDownloaded(path)) return true;
    auto monitor = fileMonitor();
    auto item = monitor ? monitor->itemForURL(path) : nullptr;
    return item && item->downloaded;
}

float ZELFileManager::itemPercentDownloaded(const std::string& path) {
    auto monitor = fileMonitor();
    auto item = monitor ? monitor->itemForURL(path) : nullptr;
    return item ? item->percentDownloaded : iCloudExtension::itemPercentDownloaded(path);
}

bool ZELFileManager::isDownloading(const std::string& path) {
    if (iCloudExtension::isDownloading(path)) return true;
    auto monitor = fileMonitor();
    auto item = monitor ? monitor->itemForURL(path) : nullptr;
    return item && item->downloading;
}
