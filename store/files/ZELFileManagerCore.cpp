/*
 * Keeps the document library on disk: folders and packages below a device root or an iCloud root,
 * listed, searched, created, moved, renamed and deleted by path. make() starts it by choosing the
 * storage, creating the directories and queueing the removal of leftovers. Callers' paths go
 * through fileWithPath or isUsableFolder before anything is changed; moves and renames then meet
 * in placeItem, deletions in removeAside. Mode, container path, resolved roots, monitor and recent
 * manager are shared between threads under mutex_, and updateCloudStatus swaps the mode, the
 * monitor and the recent manager in one locked step.
 */
#include "store/files/ZELFileManagerCore.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <cstdlib>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "app/settings/UserDefaultsKeys.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UUID.h"
#include "platform/foundation/UserDefaults.h"
#include "store/files/ZELPDFFileMonitor.h"
#include "store/files/ZELRecentManager.h"
#include "store/files/iCloudDownloadManager.h"
#include "store/files/iCloudExtension.h"

using namespace ZELLibraryPath;

namespace {

// The byte limit for one path component, its suffix included. Names are cut to fit it before a
// path is built.
constexpr std::size_t kMaximumComponentBytes = 255;
// Bounds the recursive listing, the search and the clean-up at start. The folder they begin with
// is depth 0; folders deeper than 64 are skipped without an error.
constexpr int kMaximumDepth = 64;
// "." + 8 characters + "." + "zel", the longer of the two suffixes (a folder's is ".folder").
constexpr std::size_t kPackageSuffixBytes = 13;
// The longest path inside a package, with its leading "/" (a page thumbnail's is about 60
// bytes), with room to spare.
constexpr std::size_t kPackageContentBytes = 96;

std::optional<std::string> realPath(const std::string& path) {
    char buffer[PATH_MAX];
    if (!::realpath(path.c_str(), buffer)) return std::nullopt;
    return std::string(buffer);
}

// False also for a path that cannot be examined, so callers check existence separately.
bool isLink(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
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
    // The loop steps back over continuation bytes. For "aé" (61 C3 A9) cut at 2, byte 2 is a
    // continuation, so the end moves to 1 and only "a" is kept, not half of the é.
    return text.substr(0, end);
}

// A unique candidate: `start` followed by `tail`, `start` cut so that the component fits.
std::string fitted(const std::string& start, const std::string& tail, std::size_t suffixBytes) {
    // suffixBytes must be below the limit, or this unsigned subtraction wraps. With the 13 bytes
    // of a package suffix the room is 242, so the tail " 1" leaves 240 bytes for the start.
    const std::size_t room = kMaximumComponentBytes - suffixBytes;
    if (tail.size() >= room) return "";
    return cutAtCharacter(start, room - tail.size()) + tail;
}

}  // namespace

// --- start-up ---

ZELFileManagerCore::ZELFileManagerCore() = default;

std::shared_ptr<ZELFileManagerCore> ZELFileManagerCore::make() {
    std::shared_ptr<ZELFileManagerCore> manager(new ZELFileManagerCore());
    // start() hands out the manager's pointer in a notification, so construction is finished and a
    // shared owner exists before it runs.
    manager->start();
    return manager;
}

void ZELFileManagerCore::start() {
    // Comes first because it settles the storage mode and the container path, from which the two
    // calls below take their roots.
    updateCloudStatus(foundation::UserDefaults::standardUserDefaults().boolForKey(settings::kZELCloudEnabled));
    createStoreDirectoryIfNeed();
    removeLeftAside();
}

// On the main thread the monitor simply goes with the other members. Elsewhere an empty block on
// the main queue takes over this reference and drops it there.
ZELFileManagerCore::~ZELFileManagerCore() {
    // The monitor's queries belong to the main thread.
    if (fileMonitor_ && !foundation::isMainThread())
        foundation::dispatchAsync(foundation::mainQueue(), [monitor = std::move(fileMonitor_)] {});
}

bool ZELFileManagerCore::isInside(const std::string& path, const std::string& root) {
    // The separator after the root is required, so that "/L/Documents2" does not count as inside
    // "/L/Documents".
    return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                            path[root.size()] == '/');
}

bool ZELFileManagerCore::existsNoFollow(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

bool ZELFileManagerCore::isSameOrBelow(const std::string& folder, const std::string& item) {
    auto a = realPath(folder);
    auto b = realPath(item);
    // Both sides are resolved so that two spellings of one place compare equal. False when either
    // does not resolve.
    return a && b && isInside(*a, *b);
}


void ZELFileManagerCore::createStoreDirectoryIfNeed() {
    // The database directory is always made on the device, whichever storage holds the documents.
    foundation::createDirectoryAtPath(localBaseURL() + "/Database");
    const std::string root = rootPath();
    if (!foundation::fileExistsAtPath(root)) foundation::createDirectoryAtPath(root);
    // Gives the device root owner-only access on each start in device mode, also when the
    // directory was already there.
    if (!isUbiquity()) ::chmod((localBaseURL() + "/Documents").c_str(), 0700);
}

// --- paths ---

std::string ZELFileManagerCore::localBaseURL() const { return foundation::libraryDirectory(); }

std::optional<std::string> ZELFileManagerCore::iCloudBaseURL() const {
    std::lock_guard lock(mutex_);
    if (!urlForUbiquity_) return std::nullopt;
    return *urlForUbiquity_ + "/Library";
}

std::string ZELFileManagerCore::rootPathLocked() const {
    // The caller holds mutex_. fileWithPath and updateCloudStatus need the root inside their own
    // lock, where rootPath would lock a second time. Without a container path the device root is
    // used even if the mode says iCloud.
    if (isUbiquity_ && urlForUbiquity_) return *urlForUbiquity_ + "/Library/Documents";
    return localBaseURL() + "/Documents";
}

std::string ZELFileManagerCore::rootPath() const {
    std::lock_guard lock(mutex_);
    return rootPathLocked();
}

ZELFileManagerCore::Roots ZELFileManagerCore::libraryRoots() const {
    // A snapshot of both roots, whichever is current: the iCloud root is included as soon as its
    // container is known. Batches take it once and pass it along instead of locking again for each
    // item.
    Roots roots{localBaseURL() + "/Documents", std::nullopt};
    std::lock_guard lock(mutex_);
    if (urlForUbiquity_) roots.cloud = *urlForUbiquity_ + "/Library/Documents";
    return roots;
}

std::optional<std::string> ZELFileManagerCore::resolvedRoot(const std::string& root) const {
    {
        std::lock_guard lock(mutex_);
        if (auto it = resolvedRoots_.find(root); it != resolvedRoots_.end()) return it->second;
    }
    // The disk is read outside the lock. Two threads may resolve the same root at once; emplace
    // then keeps the first result and both return it. A failure is not stored, so a root created
    // later can still be resolved.
    auto resolved = realPath(root);
    if (!resolved) return std::nullopt;
    std::lock_guard lock(mutex_);
    return resolvedRoots_.emplace(root, *resolved).first->second;
}

bool ZELFileManagerCore::resolvesInsideLibrary(const std::string& path) const {
    return resolvesInsideLibrary(path, libraryRoots());
}

bool ZELFileManagerCore::resolvesInsideLibrary(const std::string& path, const Roots& roots) const {
    const auto written = [&](const std::string& root) {
        return isInside(path, root) && foundation::isDirectoryBelowWithoutLinks(root, path);
    };
    // The cheap test on the path as written comes first, and settles the ordinary case of a real
    // directory below a root without resolving anything.
    if (written(roots.device) || (roots.cloud && written(*roots.cloud))) return true;
    // Any other spelling (a link on the way, "..", a file) is resolved whole.
    auto resolved = realPath(path);
    // A path that does not exist cannot be resolved and so counts as outside.
    if (!resolved) return false;
    if (auto device = resolvedRoot(roots.device); device && isInside(*resolved, *device)) return true;
    if (!roots.cloud) return false;
    auto cloud = resolvedRoot(*roots.cloud);
    return cloud && isInside(*resolved, *cloud);
}

// The root, or a library folder item: every component below the root a real directory named
// as a folder (so never a package, nor anything inside one).
bool ZELFileManagerCore::isUsableFolder(const std::string& folder) const {
    // The link test is needed besides the directory test, because a link to a directory may pass
    // the latter.
    if (folder.empty() || isLink(folder) || !foundation::isDirectoryAtPath(folder) || !resolvesInsideLibrary(folder))
        return false;
    std::vector<std::string> roots{rootPath(), localBaseURL() + "/Documents"};
    {
        std::lock_guard lock(mutex_);
        if (urlForUbiquity_) roots.push_back(*urlForUbiquity_ + "/Library/Documents");
    }
    // The folder must also be spelled below one of the roots, since the component check below
    // walks the text after the root. Another spelling is refused even if it resolves into the
    // library.
    const auto root = std::find_if(roots.begin(), roots.end(), [&](const std::string& r) { return isInside(folder, r); });
    if (root == roots.end()) return false;
    if (folder == *root) return true;
    if (!foundation::isDirectoryBelowWithoutLinks(*root, folder)) return false;
    // `at` stands on the slash before a component. For "/A.folder/B.folder" after the root, the
    // rounds check "A.folder" and then "B.folder"; at the last one find gives npos and min turns
    // it into the end of the path.
    for (std::size_t at = root->size(); at < folder.size();) {
        const std::size_t next = std::min(folder.find('/', at + 1), folder.size());
        if (pathExtension(folder.substr(at + 1, next - at - 1)) != ZELEntityFile::kFolderExtension) return false;
        at = next;
    }
    return true;
}

// --- items ---

ZELEntityFilePtr ZELFileManagerCore::fileWithPath(const std::string& path) { return fileWithPath(path, libraryRoots()); }

ZELEntityFilePtr ZELFileManagerCore::fileWithPath(const std::string& path, const Roots& roots) {
    struct stat st;
    // lstat examines the entry itself, so a link is refused here and the date set below is the
    // item's own.
    if (path.empty() || ::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return nullptr;
    const std::string extension = pathExtension(path);
    bool ubiquity;
    {
        std::lock_guard lock(mutex_);
        ubiquity = isUbiquity_;
        // Apart from packages and folders, only the current root is an item. The root of the
        // storage not in use has no such extension and gives null. Mode and root are read under
        // one lock so that they belong together.
        if (extension != ZELEntityFile::kPackageExtension && extension != ZELEntityFile::kFolderExtension &&
            path != rootPathLocked())
            return nullptr;
    }
    // Done after the lock is released, because resolving a root takes mutex_ itself.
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
        // The folded keys are made once per file and not in each comparison. The records are moved
        // into the pairs and back, so `files` holds empty pointers in between.
        keyed.reserve(files.size());
        for (auto& file : files) {
            std::string key;
            icu::UnicodeString::fromUTF8(file->fileName()).foldCase().toUTF8String(key);
            keyed.emplace_back(std::move(key), std::move(file));
        }
        // Stable, so names that differ only in case keep the order they came in.
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (std::size_t i = 0; i < keyed.size(); ++i) files[i] = std::move(keyed[i].second);
    } else if (sortOrder == ZELSortOrderLastModified) {
        std::stable_sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
            // A record without a date counts as 0, the reference date, and so comes after those
            // with a later date.
            const double ta = a->lastModified() ? a->lastModified()->timeIntervalSinceReferenceDate() : 0;
            const double tb = b->lastModified() ? b->lastModified()->timeIntervalSinceReferenceDate() : 0;
            return ta > tb;
        });
    }
}

// The valid items directly in a checked folder, of one type (-1: both). Entries are examined
// relative to the open folder, so none is followed through a link.
std::optional<ZELEntityFileList> ZELFileManagerCore::listEntries(const std::string& folder, int type, int sortOrder) {
    // nullopt tells a refused or unreadable folder from an empty one, which gives an empty list.
    if (!isUsableFolder(folder)) return std::nullopt;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return std::nullopt;
    // The descriptor belongs to the directory stream: closedir ends it, and it must not be closed
    // on its own.
    const int fd = ::dirfd(dir);
    const bool ubiquity = isUbiquity();
    ZELEntityFileList files;
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        const std::string extension = pathExtension(name);
        const bool package = extension == ZELEntityFile::kPackageExtension;
        // This also drops "." and "..", whose extension is empty, and items put aside by
        // removeAside, whose names end in a UUID and not in a library extension.
        if (!package && extension != ZELEntityFile::kFolderExtension) continue;
        if (type == 0 && package) continue;
        if (type == 1 && !package) continue;
        struct stat st;
        // An entry that vanished since readdir returned it is skipped; the listing goes on.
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

std::optional<ZELEntityFileList> ZELFileManagerCore::listFiles(const std::string& folder, int sortOrder) {
    return listEntries(folder, -1, sortOrder);
}

std::optional<ZELEntityFileList> ZELFileManagerCore::listFiles(const std::string& folder, int type, int sortOrder) {
    // Any type but 0 means documents here, so the internal -1 for both kinds cannot be asked for
    // through this overload.
    return listEntries(folder, type == 0 ? 0 : 1, sortOrder);
}

void ZELFileManagerCore::recurseInto(const std::string& folder, ZELEntityFileList& out, int depth) {
    if (depth > kMaximumDepth) return;
    // A folder that cannot be listed adds nothing and does not stop the walk. Each level is sorted
    // by name, and a folder's documents stand where the folder itself sorts; the folders are not
    // in the result.
    auto files = listEntries(folder, -1, ZELSortOrderName);
    if (!files) return;
    for (auto& file : *files) {
        if (file->isDirectory())
            recurseInto(file->path(), out, depth + 1);
        else
            out.push_back(std::move(file));
    }
}

ZELEntityFileList ZELFileManagerCore::getRescurseAllChildOfFolder(const std::string& folder) {
    ZELEntityFileList out;
    recurseInto(folder, out, 0);
    return out;
}

std::string ZELFileManagerCore::lowered(const std::string& text) {
    std::string out;
    // The root locale keeps the result independent of the device language: "I" becomes "i", where
    // Turkish rules would give a dotless letter and the keyword would not match.
    icu::UnicodeString::fromUTF8(text).toLower(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

void ZELFileManagerCore::searchInto(const std::string& keyword, const std::string& folder, ZELEntityFileList& out,
                                int depth) {
    if (depth > kMaximumDepth) return;
    // Left unsorted (-1), because searchFilesWithKeyword sorts the whole result once. The keyword
    // must already be lowered. An empty one matches every document, and folders are searched but
    // not returned.
    auto files = listEntries(folder, -1, -1);
    if (!files) return;
    for (auto& file : *files) {
        if (file->isDirectory())
            searchInto(keyword, file->path(), out, depth + 1);
        else if (keyword.empty() || lowered(file->fileName()).find(keyword) != std::string::npos)
            out.push_back(std::move(file));
    }
}

ZELEntityFileList ZELFileManagerCore::searchFilesWithKeyword(const std::string& keyword, const std::string& parentID,
                                                         int sortOrder) {
    ZELEntityFileList out;
    searchInto(lowered(keyword), parentID, out, 0);
    sortFiles(out, sortOrder);
    return out;
}

// Null entries are dropped, and documents must still exist on disk. Folders are kept without a
// look at the disk.
ZELEntityFileList ZELFileManagerCore::filterNotExistingFiles(const ZELEntityFileList& files) const {
    ZELEntityFileList out;
    for (const auto& file : files)
        if (file && (file->isDirectory() || foundation::fileExistsAtPath(file->path()))) out.push_back(file);
    return out;
}

void ZELFileManagerCore::clearContentOfDirectoryAtPath(const std::string& folder) {
    // Without this check a wrong path would empty a directory outside the library or the inside of
    // a package.
    if (!isUsableFolder(folder)) return;
    foundation::removeContentsOfDirectoryNoFollow(folder);
}

bool ZELFileManagerCore::validateFileObject(const ZELEntityFilePtr& file) {
    return file && foundation::fileExistsAtPath(file->path());
}

// --- names ---

std::string ZELFileManagerCore::cleanedName(const std::string& name, std::size_t suffixBytes) {
    // Works on bytes: "/" and NUL become "-", other control characters are dropped, and bytes from
    // 0x80 up pass, so UTF-8 text stays intact. "a/b" followed by a newline gives "a-b". The
    // result is empty when nothing usable is left.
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
    // Keeps the subtraction below from wrapping.
    if (suffixBytes >= kMaximumComponentBytes) return "";
    return cutAtCharacter(out, kMaximumComponentBytes - suffixBytes);
}

bool ZELFileManagerCore::fileHasSameName(const std::string& name, const std::string& atFolder) {
    auto names = foundation::contentsOfDirectoryAtPath(atFolder);
    if (!names) return false;
    // Entries are compared by display name, without UUID or extension. "Report.3F2A9C1B.zel" and
    // "Report.folder" both take the name "Report", so a document and a folder do not share one.
    for (const auto& entry : *names)
        if (ZELEntityFile(atFolder + "/" + entry).fileName() == name) return true;
    return false;
}

bool ZELFileManagerCore::nameFitsInFolder(const std::string& name, const std::string& folder, bool isFolder) {
    const std::string cleaned = cleanedName(name, kPackageSuffixBytes);
    if (cleaned.empty()) return false;
    // The longest unique number the name may get; the name is cut to make room for it.
    constexpr std::size_t kNumberBytes = 4;
    // Four bytes hold a space and a number of up to three digits. A cleaned name of 100 bytes
    // counts as 104; one of 240 counts as 242, the most a component can hold beside the suffix.
    const std::size_t nameBytes = std::min(cleaned.size() + kNumberBytes, kMaximumComponentBytes - kPackageSuffixBytes);
    // The longest path below the item counts too: for a folder its suffix and the plist inside,
    // for a package 13 + 96 = 109 bytes. The sum must stay below PATH_MAX, which includes the
    // ending NUL.
    const std::size_t inside = isFolder ? 1 + std::strlen(ZELEntityFile::kFolderExtension) + 1 + std::strlen(kFolderPlist)
                                        : kPackageSuffixBytes + kPackageContentBytes;
    return folder.size() + 1 + nameBytes + inside < PATH_MAX;
}

std::string ZELFileManagerCore::createACopiedNameOfFile(const std::string& name, const std::string& parentID, bool isCopy) {
    return freeName(name, isCopy, [&](const std::string& candidate) { return fileHasSameName(candidate, parentID); });
}

std::string ZELFileManagerCore::freeName(const std::string& name, bool isCopy,
                                     const std::function<bool(const std::string&)>& taken) {
    // The longer suffix is assumed so that one name serves both kinds.
    std::string start = cleanedName(name, kPackageSuffixBytes);
    // Nothing was left after cleaning. Callers treat the empty name as a refusal.
    if (start.empty()) return "";
    if (isCopy) start += " copy";
    std::string candidate = fitted(start, "", kPackageSuffixBytes);
    if (!taken(candidate)) return candidate;
    // Tries numbers from 1 until `taken` says no: with "Report" and "Report 1" present the result
    // is "Report 2", and for a copy the series is "Report copy", "Report copy 1". Each number is
    // appended to the same start, so they do not pile up.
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

std::shared_ptr<ZELRecentManager> ZELFileManagerCore::recentManager() const {
    // Returns a shared reference, so a caller can go on using the manager while updateCloudStatus
    // replaces it.
    std::lock_guard lock(mutex_);
    return recentManager_;
}

bool ZELFileManagerCore::updateLastOpenedDateForFile(const std::string& path) {
    // Between storages there may be no recent manager; the call then does nothing and still
    // reports true.
    if (auto recent = recentManager()) recent->addRecentPath(path);
    return true;
}

ZELEntityFileList ZELFileManagerCore::getAllRecentFiles() {
    ZELEntityFileList out;
    auto recent = recentManager();
    if (!recent) return out;
    auto entries = recent->recentPaths();
    for (const auto& value : *entries) {
        auto entry = foundation::cast<foundation::Dictionary>(value);
        // The record is built afresh from the disk, so its name and modification date are current;
        // only the date of last opening comes from the stored entry.
        auto file = fileWithPath(*entry->textForKey(ZELRecentManager::kPathKey));
        if (!file) continue;  // gone entries stay in the stored list
        file->setLastOpened(entry->objectForKeyAs<foundation::Date>(ZELRecentManager::kDateKey));
        out.push_back(std::move(file));
    }
    return out;
}

bool ZELFileManagerCore::clearAllRecentFile() {
    if (auto recent = recentManager()) recent->clearAllRecents();
    return true;
}

// --- folder, copy, move, rename, delete ---

ZELEntityFilePtr ZELFileManagerCore::addNewFolderWithName(const std::string& name, const std::string& parentID) {
    // The parent is checked first, so no folder can be made inside a package or outside the
    // library.
    if (!isUsableFolder(parentID)) return nullptr;
    const std::string unique = createACopiedNameOfFile(name, parentID, false);
    if (unique.empty()) return nullptr;
    const std::string path = parentID + "/" + unique + "." + ZELEntityFile::kFolderExtension;
    if (!foundation::createDirectoryAtPath(path, false)) return nullptr;
    // In iCloud mode the new folder gets an empty plist file, which nameFitsInFolder counts when
    // it checks path lengths. A failed write does not undo the folder.
    if (isUbiquity()) foundation::writeFileAtomically(path + "/" + kFolderPlist, std::vector<uint8_t>{});
    return fileWithPath(path);
}

// Renames a checked item into the folder under a unique form of the wanted name, never over
// another entry; the record follows. nullopt when nothing moved.
std::optional<std::string> ZELFileManagerCore::placeItem(const ZELEntityFilePtr& file, const ZELEntityFile& source,
                                                     const std::string& folder, const std::string& wantedName,
                                                     std::unordered_set<std::string>* names,
                                                     std::vector<std::pair<std::string, std::string>>* recentMoves) {
    // The suffix is carried over unchanged, so a package keeps its UUID: "Report.3F2A9C1B.zel"
    // renamed to "Plan" becomes "Plan.3F2A9C1B.zel". It is read from `source`, made from the path
    // just now, since the display name in `file` may have been changed by its holder.
    const std::string suffix = source.pathExtensionIncludeUUID();
    const std::string name = names ? freeName(wantedName, false, [&](const std::string& n) { return names->contains(n); })
                                   : createACopiedNameOfFile(wantedName, folder, false);
    if (name.empty()) return std::nullopt;
    const std::string destination = folder + "/" + name + "." + suffix;
    if (!foundation::renameNoReplace(source.path(), destination)) {
        // Another file system: a copy placed beside the destination, then the source removed
        // once nothing writes into it. What could not be removed goes aside.
        if (errno != EXDEV) return std::nullopt;
        // Held to the end of this block, so it covers both the copy and the removal of the source.
        // A null claim means the item stays where it is.
        const auto claim = claimForRemoval(source.path());
        if (!claim) return std::nullopt;
        const foundation::MoveResult moved = foundation::moveItemAtPath(source.path(), destination);
        if (!moved) return std::nullopt;
        // The copy is in place, so the move counts as done. The remainder is put aside so that the
        // item is not listed in both folders.
        if (moved.sourceLeft) removeAside(source.path(), libraryRoots());
    }
    // Later items of the batch must see this name as taken, because the folder is not read again.
    if (names) names->insert(name);
    // Recent entries follow the item (and, for a folder, the documents inside it); a batch
    // hands them over at its end.
    if (recentMoves) recentMoves->emplace_back(source.path(), destination);
    else if (auto recent = recentManager()) recent->replacePath(source.path(), destination);
    // The caller's record changes only now, after the move succeeded; every earlier return leaves
    // it as it was.
    file->setFileName(name);
    file->setPath(destination);
    return name;
}

bool ZELFileManagerCore::moveFile(const ZELEntityFilePtr& file, const std::string& toFolder) {
    if (!file) return false;
    // The item is looked up again by path, so a record whose file has gone or does not belong to
    // the library is refused.
    auto source = fileWithPath(file->path());
    if (!source || source->path() == rootPath() || !isUsableFolder(toFolder)) return false;
    // A folder cannot go into itself or below itself, as A.folder into A.folder/B.folder.
    if (source->isDirectory() && isSameOrBelow(toFolder, source->path())) return false;
    return placeItem(file, *source, toFolder, source->fileName()).has_value();
}

std::size_t ZELFileManagerCore::moveFiles(const ZELEntityFileList& files, const std::string& toFolder,
                                     const std::function<bool(std::size_t, bool)>& each) {
    // With an unusable folder nothing moves, but `each` is still called for the items, with false.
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
        // A false answer stops the batch after the current item. What was moved until then stays
        // moved, and its recent entries are still handed over below.
        if (each && !each(i, done)) break;
    }
    if (auto recent = recentManager(); recent && !recentMoves.empty()) recent->replacePaths(recentMoves);
    return moved;
}

std::string ZELFileManagerCore::renameFile(const ZELEntityFilePtr& file, const std::string& toName) {
    if (!file) return "";
    const std::string oldName = file->fileName();
    auto source = fileWithPath(file->path());
    if (!source || source->path() == rootPath()) return oldName;
    // Returns the name the item really has: cleaned and perhaps numbered after a rename, the old
    // one when nothing moved. A null record gives an empty string.
    return placeItem(file, *source, source->parentPath(), toName).value_or(oldName);
}

// Grants every request with a token that does nothing by itself. placeItem needs a non-null result
// before it copies an item to another file system and removes the source.
std::shared_ptr<void> ZELFileManagerCore::claimForRemoval(const std::string&) { return std::make_shared<int>(0); }

bool ZELFileManagerCore::deleteFileWithFileID(const std::string& path) {
    const Roots roots = libraryRoots();
    auto file = fileWithPath(path, roots);
    // The library root passes as an item in fileWithPath, so it has to be excluded from deletion
    // here.
    if (!file || file->path() == rootPath()) return false;
    return removeAside(path, roots);
}

bool ZELFileManagerCore::removeAside(const std::string& path, const Roots& roots) {
    // Its library root, where the item is put aside: as written, else resolved.
    std::optional<std::string> root;
    for (const std::optional<std::string>& candidate : {std::optional<std::string>(roots.device), roots.cloud})
        if (candidate && !root && isInside(path, *candidate)) root = candidate;
    // The path is spelled differently from both roots, for example through a link higher up. Path
    // and roots are then compared in resolved form, and the resolved root is used for putting
    // aside.
    if (!root) {
        auto resolved = realPath(path);
        for (const std::optional<std::string>& candidate : {std::optional<std::string>(roots.device), roots.cloud})
            if (auto real = candidate ? resolvedRoot(*candidate) : std::nullopt; resolved && real && !root && isInside(*resolved, *real))
                root = real;
    }
    // A root cannot be moved into itself, so it is refused here as well.
    if (!root || *root == path) return false;
    // Moved aside in one step, so the library never lists a part of it: in the root, or in the
    // item's folder where that is on another file system. What a failed removal leaves aside
    // goes at the next start.
    const std::string name = std::string(kRemovedPrefix) + foundation::newUUIDString();
    std::string aside = *root + "/" + name;
    if (!foundation::renameNoReplace(path, aside)) {
        // Only the case of another file system has a second try. Any other error leaves the item
        // in place and reports false.
        if (errno != EXDEV) return false;
        aside = path.substr(0, path.rfind('/')) + "/" + name;
        if (!foundation::renameNoReplace(path, aside)) return false;
    }
    // The outcome is not checked: the item has already left the library under its own name, and
    // that is what true means.
    foundation::removeItemAtPath(aside);
    return true;
}

namespace {

// Removes what was left aside in the folder and the library folders below it.
void removeLeftAsideBelow(const std::string& folder, int depth) {
    if (depth > kMaximumDepth) return;
    for (const auto& name : foundation::contentsOfDirectoryAtPath(folder).value_or(std::vector<std::string>{})) {
        const std::string path = folder + "/" + name;
        struct stat st;
        // The prefix is tested before the extension, so a leftover is removed whole and not
        // entered. Below, lstat with S_ISDIR keeps the walk from following a link that is named
        // like a folder.
        if (name.starts_with(ZELFileManagerCore::kRemovedPrefix)) foundation::removeItemAtPath(path);
        else if (pathExtension(name) == ZELEntityFile::kFolderExtension && ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            removeLeftAsideBelow(path, depth + 1);
    }
}

}  // namespace

void ZELFileManagerCore::removeLeftAside() {
    // Both roots are cleaned, whichever storage is in use, since items may have been put aside in
    // either.
    const Roots roots = libraryRoots();
    std::vector<std::string> folders{roots.device};
    if (roots.cloud) folders.push_back(*roots.cloud);
    // The block owns its list of folders and does not use the manager, so it can outlive it. It
    // runs in the background to keep the start from waiting on large removals.
    foundation::globalQueue(foundation::DispatchQueue::Priority::Background)->async([folders = std::move(folders)] {
        for (const auto& folder : folders) removeLeftAsideBelow(folder, 0);
    });
}

// --- storage ---

std::shared_ptr<ZELPDFFileMonitor> ZELFileManagerCore::fileMonitor() const {
    std::lock_guard lock(mutex_);
    return fileMonitor_;
}

void ZELFileManagerCore::setFileMonitor(std::shared_ptr<ZELPDFFileMonitor> monitor) {
    std::lock_guard lock(mutex_);
    fileMonitor_ = std::move(monitor);
}

std::optional<std::string> ZELFileManagerCore::URLForUbiquity() const {
    std::lock_guard lock(mutex_);
    return urlForUbiquity_;
}

void ZELFileManagerCore::setURLForUbiquity(std::optional<std::string> url) {
    std::lock_guard lock(mutex_);
    // Does not change the mode or rebuild the monitor. The new path takes effect in the next call
    // that asks for a root, and setting nullopt makes rootPathLocked fall back to the device.
    urlForUbiquity_ = std::move(url);
}

bool ZELFileManagerCore::isUbiquity() const {
    std::lock_guard lock(mutex_);
    return isUbiquity_;
}

void ZELFileManagerCore::updateCloudStatus(bool cloud) {
    std::shared_ptr<ZELPDFFileMonitor> oldMonitor;
    std::shared_ptr<ZELRecentManager> oldRecent;
    // A copy for the steps after the lock, where another thread may already have changed
    // isUbiquity_.
    bool ubiquity;
    {
        std::lock_guard lock(mutex_);
        // The container is looked up only when iCloud is wanted and its path is not yet known.
        // Switching back to the device keeps the path, so items there can still be found.
        if (cloud && !urlForUbiquity_) urlForUbiquity_ = icloud::containerPath();
        // Without a container the request falls back to the device: asking for iCloud then ends
        // with ubiquity false, and false is also what gets stored in the defaults below.
        if (!urlForUbiquity_) cloud = false;
        isUbiquity_ = cloud;
        ubiquity = cloud;
        const std::string root = rootPathLocked();
        // The root must exist before the monitor is started on it.
        if (!foundation::fileExistsAtPath(root)) {
            foundation::createDirectoryAtPath(root);
            if (!cloud) ::chmod(root.c_str(), 0700);
        }
        // The old objects are moved out and not destroyed under the lock. In device mode this
        // leaves fileMonitor_ empty, which the download queries below allow for.
        oldMonitor = std::move(fileMonitor_);
        if (cloud) {
            fileMonitor_ = std::make_shared<ZELPDFFileMonitor>(root);
            fileMonitor_->start();
        }
        oldRecent = std::move(recentManager_);
        // A new recent manager is made on each call, for the mode just chosen.
        recentManager_ = std::make_shared<ZELRecentManager>(cloud);
    }
    // Both observe notifications on the main thread; they go away there.
    if (oldMonitor || oldRecent)
        foundation::dispatchAsync(foundation::mainQueue(), [oldMonitor = std::move(oldMonitor), oldRecent = std::move(oldRecent)] {});
    // Written only when it changes (a missing key reads false), so starting the store writes nothing.
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    if (defaults.boolForKey(settings::kZELCloudEnabled) != ubiquity) defaults.setBool(ubiquity, settings::kZELCloudEnabled);
    // Posted after the lock is released, so an observer can call back into methods that take
    // mutex_. It is sent on every call, also when the mode stayed the same.
    foundation::NotificationCenter::defaultCenter().postNotificationName(kRefetchAllDatabaseDataNotificationKey, this);
}

// The sender is ignored; only the flag decides, and it passes through the same fallback as any
// other switch.
void ZELFileManagerCore::coredataManager(void*, bool didSwitchToiCloud) { updateCloudStatus(didSwitchToiCloud); }

void ZELFileManagerCore::requestDownloadFileAt(const std::string& path,
                                           std::function<void(std::optional<icloud::Error>)> completeBlock) {
    iCloudDownloadManager::shareManager().startDownloadFileAtURL(path, std::move(completeBlock));
}

bool ZELFileManagerCore::isDownloaded(const std::string& path) {
    // A file that is not in iCloud has nothing to fetch and counts as downloaded. Only when the
    // file itself does not say so is the monitor asked; without a monitor or an entry the answer
    // is false.
    if (!iCloudExtension::isUbiquitous(path) || iCloudExtension::isDownloaded(path)) return true;
    auto monitor = fileMonitor();
    auto item = monitor ? monitor->itemForURL(path) : nullptr;
    return item && item->downloaded;
}

float ZELFileManagerCore::itemPercentDownloaded(const std::string& path) {
    auto monitor = fileMonitor();
    auto item = monitor ? monitor->itemForURL(path) : nullptr;
    // Here the monitor's figure takes precedence, and the file is asked only when the monitor has
    // no entry for it.
    return item ? item->percentDownloaded : iCloudExtension::itemPercentDownloaded(path);
}

bool ZELFileManagerCore::isDownloading(const std::string& path) {
    // Either source is enough: a download the file does not report yet may already be known to the
    // monitor.
    if (iCloudExtension::isDownloading(path)) return true;
    auto monitor = fileMonitor();
    auto item = monitor ? monitor->itemForURL(path) : nullptr;
    return item && item->downloading;
}
