#include "platform/foundation/FileSync.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

}  // namespace foundation
