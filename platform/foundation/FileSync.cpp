#include "platform/foundation/FileSync.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace foundation {

namespace {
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
        while (dirent* entry = ::readdir(dir)) {
            const std::string_view name = entry->d_name;
            if (name == "." || name == "..") continue;
            const int child = ::openat(fd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            if (child < 0) {
                ok = errno == ELOOP && ok;  // a link: not ours to flush
                continue;
            }
            ok = syncBelow(child, depth + 1) && ok;
            ::close(child);
        }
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

}  // namespace foundation
