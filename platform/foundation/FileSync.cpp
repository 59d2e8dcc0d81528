#include "platform/foundation/FileSync.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string_view>
#include <vector>

namespace foundation {

namespace {
constexpr std::size_t kFilesAtOnce = 32;

bool syncBelow(int fd, int depth) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return false;
    bool ok = true;
    if (S_ISDIR(st.st_mode) && depth < 64) {
        const int listing = ::dup(fd);
        DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
        if (!dir) {
            if (listing >= 0) ::close(listing);
            return false;
        }
        // The files' writing starts together and each is flushed after, so that their flushes
        // overlap on the disk instead of following one another.
        std::vector<int> files;
        const auto flushFiles = [&] {
            for (int file : files) {
                ok = ::fsync(file) == 0 && ok;
                ::close(file);
            }
            files.clear();
        };
        while (dirent* entry = ::readdir(dir)) {
            const std::string_view name = entry->d_name;
            if (name == "." || name == "..") continue;
            const int child = ::openat(fd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            if (child < 0) {
                ok = errno == ELOOP && ok;  // a link: not ours to flush
                continue;
            }
            struct stat childStat;
            if (::fstat(child, &childStat) == 0 && S_ISREG(childStat.st_mode)) {
                ::sync_file_range(child, 0, 0, SYNC_FILE_RANGE_WRITE);
                files.push_back(child);
                if (files.size() >= kFilesAtOnce) flushFiles();
                continue;
            }
            flushFiles();  // before going down, so that only one folder's files are held open
            ok = syncBelow(child, depth + 1) && ok;
            ::close(child);
        }
        flushFiles();
        ::closedir(dir);
    } else if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        return ok;
    }
    return ::fsync(fd) == 0 && ok;
}
}  // namespace

bool syncItemAtPath(const std::string& path, bool withContents) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = withContents ? syncBelow(fd, 0) : ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

std::vector<bool> syncItemsAtPaths(const std::vector<std::string>& paths) {
    std::vector<bool> synced(paths.size(), false);
    std::vector<int> fds(paths.size(), -1);
    std::map<dev_t, std::vector<std::size_t>> systems;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        fds[i] = ::open(paths[i].c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat st;
        if (fds[i] >= 0 && ::fstat(fds[i], &st) == 0) systems[st.st_dev].push_back(i);
    }
    for (const auto& [system, items] : systems) {
        // syncfs writes its last metadata after its own cache flush; the fsync flushes once more.
        const int any = fds[items.front()];
        const bool whole = ::syncfs(any) == 0 && ::fsync(any) == 0;
        for (std::size_t i : items) synced[i] = whole || syncBelow(fds[i], 0);
    }
    for (int fd : fds)
        if (fd >= 0) ::close(fd);
    return synced;
}

namespace {

constexpr std::string_view kPartMark = ".part-";

std::string folderOf(const std::string& path) {
    const std::string folder = std::filesystem::path(path).parent_path().string();
    return folder.empty() ? std::string(".") : folder;
}

bool isPartName(std::string_view name) {
    const std::size_t mark = name.size() >= kPartMark.size() + 6 ? name.size() - 6 - kPartMark.size() : 0;
    return name.size() > kPartMark.size() + 7 && name.front() == '.' && name.substr(mark, kPartMark.size()) == kPartMark;
}

}  // namespace

std::string makePrivatePart(const std::string& path, int* fd) {
    if (path.empty()) return {};
    std::string part = folderOf(path) + "/." + std::filesystem::path(path).filename().string() +
                       std::string(kPartMark) + "XXXXXX";
    const int made = ::mkostemp(part.data(), O_CLOEXEC);
    if (made < 0) return {};
    if (::fchmod(made, 0600) != 0) {
        ::close(made);
        ::unlink(part.c_str());
        return {};
    }
    if (fd) *fd = made;
    else ::close(made);
    return part;
}

bool placePrivatePart(const std::string& part, const std::string& path) {
    const int fd = ::open(part.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    bool ok = fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::fchmod(fd, 0600) == 0 && ::fsync(fd) == 0;
    if (fd >= 0) ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(part.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(part.c_str());
        return false;
    }
    syncItemAtPath(folderOf(path), false);
    return true;
}

namespace {

std::atomic<WriteCall> writeCall{nullptr};

}  // namespace

void setWriteForTesting(WriteCall call) { writeCall = call; }

bool writeAllBytes(int fd, std::span<const uint8_t> bytes) {
    const WriteCall call = writeCall.load();
    for (std::size_t written = 0; written < bytes.size();) {
        const ssize_t n = (call ? call : ::write)(fd, bytes.data() + written, bytes.size() - written);
        if (n > 0) written += std::size_t(n);
        else if (n == 0 || errno != EINTR) return false;
    }
    return true;
}

bool writeFilePrivately(const std::string& path, std::span<const uint8_t> bytes) {
    int fd = -1;
    const std::string part = makePrivatePart(path, &fd);
    if (part.empty()) return false;
    bool ok = writeAllBytes(fd, bytes);
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        ::unlink(part.c_str());
        return false;
    }
    return placePrivatePart(part, path);
}

bool copyFilePrivately(const std::string& from, const std::string& path) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    struct stat st;
    int out = -1;
    const std::string part = ::fstat(in, &st) == 0 && S_ISREG(st.st_mode) ? makePrivatePart(path, &out) : std::string();
    bool ok = !part.empty();
    char buffer[1 << 16];
    while (ok) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        ok = writeAllBytes(out, {reinterpret_cast<const uint8_t*>(buffer), std::size_t(n)});
    }
    ::close(in);
    if (out >= 0) ok = ::close(out) == 0 && ok;
    if (!ok) {
        if (!part.empty()) ::unlink(part.c_str());
        return false;
    }
    return placePrivatePart(part, path);
}

void removeLeftoverParts(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    const int fd = ::dirfd(dir);
    while (dirent* entry = ::readdir(dir)) {
        struct stat st;
        if (isPartName(entry->d_name) && ::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode))
            ::unlinkat(fd, entry->d_name, 0);
    }
    ::closedir(dir);
}

}  // namespace foundation
