#pragma once
// A disk that fills up under a folder, for a test. Tmpfs: a 4 MB tmpfs mounted on the folder
// (root in the test's private mount namespace, TestMain.cpp) with what the folder held copied
// onto it, filled by a file of its own. Seam, where nothing can be mounted: while full, every
// write into a file below the folder answers ENOSPC: SQLite's through a VFS made the default, the
// application's own files through foundation's write seam. ReadOnly and Failing are seams that
// answer so while "full": a read-only disk (SQLITE_READONLY, EROFS) and one with I/O errors
// (SQLITE_IOERR_WRITE, EIO). One at a time in a process; made before the files below it are
// opened.
#include <fcntl.h>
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
    enum class Kind { Tmpfs, Seam, ReadOnly, Failing };
    static const char* name(Kind kind) {
        static const char* const names[] = {"Tmpfs", "Seam", "ReadOnly", "Failing"};
        return names[int(kind)];
    }

    FullDisk(Kind kind, std::string folder) : kind_(kind) {
        seamKind() = kind;
        folder_() = std::move(folder);
        char resolved[PATH_MAX];
        resolved_() = ::realpath(folder_().c_str(), resolved) ? resolved : folder_();
        if (kind_ == Kind::Tmpfs) {
            small_ = std::make_unique<SmallFileSystem>(4 << 20, folder_());
            return;
        }
        shim_ = std::make_unique<SQLiteShim>(SQLiteShim::Hooks{
            [](const char* name, int) { return name && below(name); },
            [] {
                if (!full()) return SQLITE_OK;
                return seamKind() == Kind::ReadOnly ? SQLITE_READONLY : seamKind() == Kind::Failing ? SQLITE_IOERR_WRITE : SQLITE_FULL;
            },
            {}});
        foundation::setWriteForTesting(seamWrite);
    }
    ~FullDisk() {
        free();
        if (kind_ != Kind::Tmpfs) foundation::setWriteForTesting(nullptr);
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    // Whether a tmpfs can be mounted here.
    static bool canMount() { return SmallFileSystem::canMount(); }
    // False when a tmpfs could not be mounted there.
    bool ok() const { return kind_ != Kind::Tmpfs ? shim_->ok() : !small_->path().empty(); }
    // Takes every free byte; true when the disk is full.
    bool fill() {
        if (kind_ != Kind::Tmpfs) return full() = true;
        return small_->fill(0);
    }
    void free() {
        if (kind_ != Kind::Tmpfs) full() = false;
        else small_->unfill();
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
    static std::atomic<Kind>& seamKind() {
        static std::atomic<Kind> kind{Kind::Seam};
        return kind;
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
                errno = seamKind() == Kind::ReadOnly ? EROFS : seamKind() == Kind::Failing ? EIO : ENOSPC;
                return -1;
            }
        }
        return ::write(fd, bytes, count);
    }

    Kind kind_;
    std::unique_ptr<SmallFileSystem> small_;
    std::unique_ptr<SQLiteShim> shim_;
};

}  // namespace testsupport
