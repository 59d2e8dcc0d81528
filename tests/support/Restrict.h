#pragma once
// Making files and folders unusable for a test, also when the tests run as root (who passes
// over file modes): as root a folder becomes a read-only bind mount of itself in the test
// process's private mount namespace (TestMain.cpp enters it before any thread starts), else
// immutable when the process may set that flag; and the calling thread can give up its right
// to pass over modes for a while.
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>

#include "support/TestSupport.h"

namespace testsupport {

// The folder accepts no new entries while this lives. ok() is false when that could not be made.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(std::string path) : path_(std::move(path)) {
        ::chmod(path_.c_str(), 0500);
        if (::geteuid() == 0) {
            mounted_ = inPrivateMountNamespace() && ::mount(path_.c_str(), path_.c_str(), nullptr, MS_BIND, nullptr) == 0;
            if (mounted_ &&
                ::mount(nullptr, path_.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
                ::umount2(path_.c_str(), MNT_DETACH);
                mounted_ = false;
            }
            if (!mounted_) immutable_ = setImmutable(true);
        }
        const std::string probe = path_ + "/.probe";
        int fd = ::open(probe.c_str(), O_CREAT | O_WRONLY, 0600);
        ok_ = fd < 0;
        if (fd >= 0) {
            ::close(fd);
            ::unlink(probe.c_str());
        }
    }
    ~ReadOnlyFolder() {
        if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
        if (immutable_) setImmutable(false);
        ::chmod(path_.c_str(), 0700);
    }
    // True when the folder is read-only by a bind mount.
    bool mounted() const { return mounted_; }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;
    bool ok() const { return ok_; }

private:
    bool setImmutable(bool on) {
        int fd = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY);
        if (fd < 0) return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close(fd);
        return done;
    }
    std::string path_;
    bool mounted_ = false;
    bool immutable_ = false;
    bool ok_ = false;
};

// While this lives the calling thread obeys file modes even as root (capabilities are per thread).
class ModesHoldOnThisThread {
public:
    ModesHoldOnThisThread() {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        if (::syscall(SYS_capget, &header, saved_) != 0) return;
        __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
        changed_ = ::syscall(SYS_capset, &header, reduced) == 0;
    }
    ~ModesHoldOnThisThread() {
        if (!changed_) return;
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        ::syscall(SYS_capset, &header, saved_);
    }
    ModesHoldOnThisThread(const ModesHoldOnThisThread&) = delete;
    ModesHoldOnThisThread& operator=(const ModesHoldOnThisThread&) = delete;

private:
    __user_cap_data_struct saved_[2] = {};
    bool changed_ = false;
};

}  // namespace testsupport
