/*
 * Wraps POSIX calls and std::filesystem so that errors come back as return values. Content that
 * must appear whole is built beside its target, or in an unnamed file, and then renamed or linked
 * into place. moveItemAtPath tries renameNoReplace first and turns to copyItemAtPath when errno is
 * EXDEV; copyItemAtPath itself ends in renameNoReplace, so errno carries the reason for a failure
 * and has to survive cleanup. The state shared between calls is the test hook for renameat2 and
 * the mode for new files, which is worked out once.
 */
#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/FileSync.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace foundation {

namespace fs = std::filesystem;

bool fileExistsAtPath(const std::string& path) {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

bool isDirectoryAtPath(const std::string& path) {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool createDirectoryAtPath(const std::string& path, bool withIntermediateDirectories) {
    if (path.empty()) return false;
    std::error_code ec;
    if (!withIntermediateDirectories) return fs::create_directory(path, ec);
    fs::create_directories(path, ec);
    // create_directories answers false for a folder that was already there, so the result comes
    // from looking at the path afterwards.
    return isDirectoryAtPath(path);
}

bool removeItemAtPath(const std::string& path) {
    if (path.empty()) return false;
    std::error_code ec;
    auto removed = fs::remove_all(path, ec);
    // remove_all counts what it removed: 0 means nothing was there, and the largest uintmax_t
    // value marks an error.
    return !ec && removed != static_cast<std::uintmax_t>(-1) && removed > 0;
}

namespace {

// Null stands for the system's renameat2. Atomic, so a test can set it while other threads rename.
std::atomic<RenameAt2Call> renameAt2Call{nullptr};

}  // namespace

void setRenameAt2ForTesting(RenameAt2Call call) { renameAt2Call = call; }

bool renameNoReplace(const std::string& path, const std::string& toPath) {
    if (path.empty() || toPath.empty()) {
        errno = ENOENT;
        return false;
    }
    const RenameAt2Call call = renameAt2Call.load();
    if ((call ? call : ::renameat2)(AT_FDCWD, path.c_str(), AT_FDCWD, toPath.c_str(), RENAME_NOREPLACE) == 0) return true;
    // Other errors are final and errno is left as set: moveItemAtPath looks for EXDEV in it.
    if (errno != EINVAL && errno != ENOSYS) return false;
    // The flag refused (network file systems): the name is checked, then taken. Not one step:
    // a file or empty folder made there in between would be replaced.
    struct stat st;
    if (::lstat(toPath.c_str(), &st) == 0) {
        errno = EEXIST;
        return false;
    }
    // ENOENT is the one answer that shows the name is free; after another error, such as a folder
    // that may not be searched, nothing is renamed.
    if (errno != ENOENT) return false;
    return ::rename(path.c_str(), toPath.c_str()) == 0;
}

MoveResult moveItemAtPath(const std::string& path, const std::string& toPath) {
    if (path.empty() || toPath.empty()) return {};
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return {};
    if (renameNoReplace(path, toPath)) return {.placed = true};
    // EXDEV means the two paths lie on different file systems, where a rename cannot work; after
    // any other error a copy is not tried.
    if (errno != EXDEV) return {};
    // Another file system: copy, then remove the source only when the copy is placed whole.
    if (!copyItemAtPath(path, toPath)) return {};
    std::error_code ec;
    fs::remove_all(path, ec);
    // The item is placed by now, so trouble with the source is reported beside the success and
    // does not undo it.
    return {.placed = true, .sourceLeft = ec || fs::symlink_status(path, ec).type() != fs::file_type::not_found};
}

bool copyItemAtPath(const std::string& path, const std::string& toPath) {
    if (path.empty() || toPath.empty()) return false;
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link at the destination also counts as
    // taken.
    if (fs::symlink_status(toPath, ec).type() != fs::file_type::not_found) return false;
    const auto type = fs::symlink_status(path, ec).type();
    if (ec || type == fs::file_type::not_found) return false;
    // The copy is made in a hidden folder of its own beside the destination, then renamed to it
    // without replacing what may have come there meanwhile; a failure removes only that folder.
    const fs::path target(toPath);
    // The holder shares the destination's folder so that the final rename stays on one file
    // system. For "a/b" it is "a/.copy-XXXXXX", for a bare "b" it is "./.copy-XXXXXX"; mkdtemp
    // fills in the six X's in place.
    std::string holder = (target.has_parent_path() ? target.parent_path().string() : std::string(".")) + "/.copy-XXXXXX";
    if (!::mkdtemp(holder.data())) return false;
    const std::string made = holder + "/" + target.filename().string();
    if (type == fs::file_type::directory) {
        // Links inside the tree are copied as links, so nothing they point to is pulled into the
        // copy.
        fs::copy(path, made, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    } else if (type == fs::file_type::symlink) {
        fs::copy_symlink(path, made, ec);
    } else {
        fs::copy_file(path, made, ec);
    }
    const bool placed = !ec && renameNoReplace(made, toPath);
    // Removing the holder makes system calls that can overwrite errno, so the rename's value is
    // kept and put back for the caller.
    const int error = errno;
    removeItemAtPath(holder);
    errno = error;
    return placed;
}

std::optional<std::vector<std::string>> contentsOfDirectoryAtPath(const std::string& path) {
    if (path.empty()) return std::nullopt;
    std::error_code ec;
    fs::directory_iterator it(path, ec);
    if (ec) return std::nullopt;
    std::vector<std::string> names;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return std::nullopt;
        names.push_back(it->path().filename().string());
    }
    // A failed increment turns the iterator into the end iterator and so ends the loop; without
    // this check a listing cut short would pass for a complete one.
    if (ec) return std::nullopt;
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<uint64_t> fileSizeAtPath(const std::string& path) {
    struct stat st;
    if (path.empty() || ::lstat(path.c_str(), &st) != 0) return std::nullopt;
    return static_cast<uint64_t>(st.st_size);
}

std::optional<uint64_t> availableBytesAtPath(const std::string& path) {
    struct statvfs st;
    if (path.empty() || ::statvfs(path.c_str(), &st) != 0) return std::nullopt;
    // Widened to 64 bits before multiplying, as the count is in blocks of f_frsize bytes: 1000
    // blocks of 4096 are 4096000 bytes.
    return static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
}

std::optional<std::vector<uint8_t>> contentsOfFileAtPath(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::vector<uint8_t> bytes;
    struct stat st;
    // Opening a directory read-only succeeds on Linux, so it has to be turned away here.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    // The size is just a hint for the allocation. Reading goes on until read answers 0, because
    // files under /proc report size 0 and a file may grow meanwhile.
    if (st.st_size > 0) bytes.reserve(static_cast<std::size_t>(st.st_size));
    uint8_t buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return std::nullopt;
        }
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    ::close(fd);
    return bytes;
}

namespace {

}  // namespace

unsigned newFileMode() {
    // umask(2) can read the mask only by setting it, which would briefly affect files other
    // threads create, so it is read from /proc. The static initializer runs once, even with
    // several threads calling; a umask changed later is not noticed.
    static const unsigned mode = [] {
        unsigned mask = 022;
        std::FILE* status = std::fopen("/proc/self/status", "re");
        if (status) {
            char line[256];
            while (std::fgets(line, sizeof line, status))
                if (std::strncmp(line, "Umask:", 6) == 0) mask = static_cast<unsigned>(std::strtoul(line + 6, nullptr, 8));
            std::fclose(status);
        }
        // A mask of 027 gives 0640; the default of 022, used when no Umask line is found, gives
        // 0644.
        return 0644u & ~mask;
    }();
    return mode;
}

void makeTreePrivate(const std::string& root) {
    struct stat st;
    if (::lstat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
    if (!(st.st_mode & 077)) return;  // made private before: so is what lies below
    ::chmod(root.c_str(), st.st_mode & 0700);
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        struct stat entry;
        // chmod follows links, so without the link check it would change a target that may lie
        // outside the tree. Masking with 0700 keeps the owner's bits: 0755 becomes 0700 and 0644
        // becomes 0600.
        if (::lstat(it->path().c_str(), &entry) != 0 || S_ISLNK(entry.st_mode) || !(entry.st_mode & 077)) continue;
        ::chmod(it->path().c_str(), entry.st_mode & 0700);
    }
}

bool writeFileAtomically(const std::string& path, std::span<const uint8_t> bytes, bool flush) {
    if (path.empty()) return false;
    // Beside the target, because rename cannot cross file systems.
    std::string temp = path + ".XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) return false;
    bool ok = writeAllBytes(fd, bytes);
    // mkstemp makes the file 0600: keep the mode of the file being replaced, else the usual one.
    struct stat st;
    const mode_t mode = ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : newFileMode();
    // The mode and the flush come before the rename, so that the target's name never leads to a
    // file with the wrong mode or, when flushing, to unflushed bytes.
    ok = ok && ::fchmod(fd, mode) == 0 && (!flush || ::fsync(fd) == 0);
    // close stands first so that it runs even after a failure; it can also report a write error
    // that was held back.
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

bool writeNewFile(const std::string& path, std::span<const uint8_t> bytes) {
    if (path.empty()) return false;
    // With O_EXCL the open succeeds only if this call made the file, so the unlink after a failed
    // write cannot remove a file that was there before.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = writeAllBytes(fd, bytes);
    ok = ::close(fd) == 0 && ok;
    if (!ok) ::unlink(path.c_str());
    return ok;
}

bool placeNewFileWhole(const std::string& path, std::span<const uint8_t> bytes) {
    if (path.empty()) return false;
    const std::string folder = fs::path(path).parent_path().string();
    // O_TMPFILE makes a file with no name: if a later step fails, closing the descriptor is all
    // the cleanup needed.
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    // Linking through the /proc entry, with AT_SYMLINK_FOLLOW, names the open file without the
    // privilege that linkat's AT_EMPTY_PATH can require.
    const std::string unnamed = "/proc/self/fd/" + std::to_string(fd);
    // The order matters: the name appears only once all bytes are written and flushed. linkat
    // fails when the path is taken.
    const bool ok = writeAllBytes(fd, bytes) && ::fdatasync(fd) == 0 &&
                    ::linkat(AT_FDCWD, unnamed.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
    ::close(fd);
    return ok;
}

std::string resourcesDirectory() {
    // A variable that is set but empty counts as unset. An executable at /opt/x/app gives
    // /opt/x/resources; if its link cannot be read, the answer is relative to the working
    // directory.
    if (const char* env = std::getenv("LUMORA_RESOURCES"); env && *env) return env;
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return "resources";
    return (exe.parent_path() / "resources").string();
}

bool isPlainFileName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

// Walks down from `base` one component at a time with lstat. `base` itself is not examined: a path
// equal to it answers true at once.
bool isDirectoryBelowWithoutLinks(const std::string& base, const std::string& path) {
    if (base.empty() || path.compare(0, base.size(), base) != 0) return false;
    // Sharing the leading characters is not enough: "/a/bc" begins with "/a/b" but does not lie
    // below it.
    if (path.size() > base.size() && path[base.size()] != '/') return false;
    std::string current = base;
    std::size_t at = base.size();
    while (at < path.size()) {
        // For base "/a" and path "/a/b/c", `at` is 2 and `next` 4, giving "b"; then 4 and 6,
        // giving "c".
        const std::size_t next = std::min(path.find('/', at + 1), path.size());
        const std::string component = path.substr(at + 1, next - at - 1);
        // The empty case also refuses a doubled or trailing slash.
        if (component.empty() || component == "." || component == "..") return false;
        current += "/" + component;
        struct stat st;
        if (::lstat(current.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
        at = next;
    }
    return true;
}

bool isRegularFileNoFollow(const std::string& path) {
    struct stat st;
    return !path.empty() && ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool isReadableRegularFile(const std::string& path) {
    // The C call would stop at a NUL and open a different, shorter path.
    if (path.empty() || path.find('\0') != std::string::npos) return false;
    // O_NONBLOCK keeps the open from waiting for a FIFO's writer, and O_NOCTTY keeps a terminal
    // from becoming the controlling one. The type is then read from the descriptor, so it
    // describes what was really opened.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    return regular;
}

namespace {

// Takes ownership of `folder`, which is closed on every way out. A failure is noted and the
// remaining entries are still tried.
bool removeContentsOf(int folder, int depth) {
    DIR* dir = ::fdopendir(folder);
    if (!dir) {
        ::close(folder);
        return false;
    }
    // The names are gathered first, since deleting entries during readdir can disturb the listing.
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    bool all = true;
    for (const auto& name : names) {
        struct stat st;
        if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            // O_NOFOLLOW makes the open fail if the folder was swapped for a link after the
            // fstatat. The depth limit bounds both the recursion and the descriptors held open,
            // one for each level.
            const int sub = depth < 64 ? ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1;
            if (sub < 0 || !removeContentsOf(sub, depth + 1) || ::unlinkat(folder, name.c_str(), AT_REMOVEDIR) != 0)
                all = false;
        } else if (::unlinkat(folder, name.c_str(), 0) != 0) {
            all = false;
        }
    }
    ::closedir(dir);
    return all;
}

}  // namespace

bool removeContentsOfDirectoryNoFollow(const std::string& path) {
    if (path.empty()) return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    return removeContentsOf(fd, 0);
}

}  // namespace foundation
