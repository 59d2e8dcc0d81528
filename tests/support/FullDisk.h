#pragma once
// A disk that fills up under a folder, for a test. Tmpfs: a 4 MB tmpfs mounted on the folder
// (root in the test's private mount namespace, TestMain.cpp) with what the folder held copied
// onto it, filled by a file of its own. Seam, where nothing can be mounted: while full, every
// write into a file below the folder answers ENOSPC: SQLite's through a VFS made the default, the
// application's own files through foundation's write seam. One at a time in a process; made
// before the files below it are opened.
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/FileSync.h"
#include "support/SQLiteShim.h"
#include "support/TestSupport.h"

namespace testsupport {

class FullDisk {
public:
    enum class Kind { Tmpfs, Seam };
    static const char* name(Kind kind) { return kind == Kind::Tmpfs ? "Tmpfs" : "Seam"; }

    FullDisk(Kind kind, std::string folder) : kind_(kind) {
        folder_() = std::move(folder);
        char resolved[PATH_MAX];
        resolved_() = ::realpath(folder_().c_str(), resolved) ? resolved : folder_();
        if (kind_ == Kind::Tmpfs) {
            if (!canMount()) return;
            namespace fs = std::filesystem;
            const std::string aside = makeTempDirectory("full-disk");
            std::error_code error;
            fs::copy(folder_(), aside, fs::copy_options::recursive, error);
            mounted_ = !error && ::mount("tmpfs", folder_().c_str(), "tmpfs", 0, "size=4m,mode=0700") == 0;
            if (mounted_) fs::copy(aside, folder_(), fs::copy_options::recursive, error);
            fs::remove_all(aside, error);
            return;
        }
        shim_ = std::make_unique<SQLiteShim>(SQLiteShim::Hooks{
            [](const char* name, int) { return name && below(name); },
            [] { return full() ? SQLITE_FULL : SQLITE_OK; },
            {}});
        foundation::setWriteForTesting(seamWrite);
    }
    ~FullDisk() {
        free();
        if (mounted_) ::umount2(folder_().c_str(), MNT_DETACH);
        if (kind_ == Kind::Seam) foundation::setWriteForTesting(nullptr);
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    // Whether a tmpfs can be mounted here.
    static bool canMount() { return ::geteuid() == 0 && inPrivateMountNamespace(); }
    // False when a tmpfs could not be mounted there.
    bool ok() const { return kind_ == Kind::Seam ? shim_->ok() : mounted_; }
    // Takes every free byte; true when the disk is full.
    bool fill() {
        if (kind_ == Kind::Seam) return full() = true;
        const int fd = ::open((folder_() + "/.fill").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        std::vector<char> block(1 << 16, 'x');
        for (std::size_t size = block.size(); size > 0;) {
            if (::write(fd, block.data(), size) < 0) {
                if (errno != ENOSPC) break;
                size /= 2;
            }
        }
        ::close(fd);
        return errno == ENOSPC;
    }
    void free() {
        if (kind_ == Kind::Seam) full() = false;
        else if (mounted_) ::unlink((folder_() + "/.fill").c_str());
    }

private:
    static std::string& folder_() {
        static std::string folder;
        return folder;
    }
    static std::string& resolved_() {
        static std::string folder;
        return folder;
    }
    static std::atomic<bool>& full() {
        static std::atomic<bool> full{false};
        return full;
    }
    static bool below(const std::string& path) {
        for (const std::string* folder : {&folder_(), &resolved_()})
            if (path.size() > folder->size() && path.compare(0, folder->size(), *folder) == 0 && path[folder->size()] == '/')
                return true;
        return false;
    }
    static ssize_t seamWrite(int fd, const void* bytes, std::size_t count) {
        if (full()) {
            char path[PATH_MAX];
            const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof path - 1);
            if (n > 0 && below(std::string(path, std::size_t(n)))) {
                errno = ENOSPC;
                return -1;
            }
        }
        return ::write(fd, bytes, count);
    }

    Kind kind_;
    bool mounted_ = false;
    std::unique_ptr<SQLiteShim> shim_;
};

}  // namespace testsupport
