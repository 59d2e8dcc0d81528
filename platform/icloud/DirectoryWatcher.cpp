/*
 * Runs one thread per watcher that calls onChange after something changed below the root. The
 * constructor picks the source once: inotify events, or comparing snapshots of the tree when there
 * is no inotify descriptor. Both loops sleep in wait(), and the destructor ends them by setting a
 * flag, writing to a pipe and joining before it closes the descriptors. The constructor fills the
 * watch table before the thread starts; afterwards only that thread touches it, so it has no lock.
 */
#include "platform/icloud/DirectoryWatcher.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <thread>
#include <unordered_map>

namespace icloud {
namespace {

// A cheap fingerprint of a tree for polling: every entry's path, size, mtime and inode.
void fingerprint(const std::string& dir, bool recursive, std::map<std::string, std::string>& out, int depth = 0) {
    if (depth > 32) return;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        std::string path = dir + "/" + name;
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0) continue;
        // A 5-byte file with inode 42, modified at 100 s and 7 ns, gives "5:100.7:42". The inode
        // reveals a file replaced by another of equal size and time.
        out[path] = std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
                    std::to_string(st.st_mtim.tv_nsec) + ":" + std::to_string(st.st_ino);
        if (recursive && S_ISDIR(st.st_mode)) fingerprint(path, recursive, out, depth + 1);
    }
    ::closedir(d);
}

}  // namespace

struct DirectoryWatcher::Impl {
    std::string root;
    bool recursive = false;
    Block onChange;
    double pollInterval = 0.5;
    int inotifyFd = -1;
    int wakeFd[2] = {-1, -1};
    // Watch descriptor to folder path; an event carries only the descriptor and a bare name, so
    // new subfolders need this to build their path.
    std::unordered_map<int, std::string> watches;
    std::atomic<bool> stopping{false};
    std::thread thread;

    void addWatches(const std::string& dir, int depth = 0) {
        if (depth > 32) return;
        int wd = ::inotify_add_watch(inotifyFd, dir.c_str(),
                                     IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE |
                                         IN_MODIFY | IN_ATTRIB | IN_DELETE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW);
        // The watch exists before the folder is listed, so a subfolder made meanwhile shows up in
        // the listing or as an event. Watching a folder twice yields the same descriptor and just
        // rewrites its entry.
        if (wd >= 0) watches[wd] = dir;
        if (!recursive) return;
        DIR* d = ::opendir(dir.c_str());
        if (!d) return;
        while (dirent* e = ::readdir(d)) {
            std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            std::string path = dir + "/" + name;
            struct stat st;
            if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) addWatches(path, depth + 1);
        }
        ::closedir(d);
    }

    // Waits up to `ms` for the wake pipe or inotify; true when asked to stop.
    bool wait(int ms, bool* inotifyReady) {
        pollfd fds[2] = {{wakeFd[0], POLLIN, 0}, {inotifyFd, POLLIN, 0}};
        int n = ::poll(fds, inotifyFd >= 0 ? 2 : 1, ms);
        // The flag decides, not the pipe byte, which only cuts the sleep short. Without a pipe,
        // poll ignores the -1 and the flag is seen at the next timeout.
        if (stopping) return true;
        *inotifyReady = n > 0 && inotifyFd >= 0 && (fds[1].revents & POLLIN);
        return false;
    }

    void drainInotify() {
        alignas(inotify_event) char buffer[8192];
        for (;;) {
            ssize_t n = ::read(inotifyFd, buffer, sizeof buffer);
            // The descriptor is non-blocking, so an empty queue ends the loop here.
            if (n <= 0) return;
            for (char* p = buffer; p < buffer + n;) {
                auto* ev = reinterpret_cast<inotify_event*>(p);
                if (recursive && (ev->mask & IN_ISDIR) && (ev->mask & (IN_CREATE | IN_MOVED_TO)) && ev->len) {
                    auto it = watches.find(ev->wd);
                    if (it != watches.end()) addWatches(it->second + "/" + ev->name);
                }
                // The kernel has dropped this watch, for instance because the folder was deleted.
                // Once the table is empty, runInotify tries the root again.
                if (ev->mask & IN_IGNORED) watches.erase(ev->wd);
                p += sizeof(inotify_event) + ev->len;
            }
        }
    }

    void runInotify() {
        for (;;) {
            bool ready = false;
            if (wait(1000, &ready)) return;
            if (watches.empty()) addWatches(root);  // the root may appear later
            if (!ready) continue;
            drainInotify();
            // Coalesce a burst (a package written file by file) into one call.
            for (;;) {
                // Each event restarts the 30 ms: events at 0, 20 and 45 ms give one call at about
                // 75 ms.
                if (wait(30, &ready)) return;
                if (!ready) break;
                drainInotify();
            }
            onChange();
        }
    }

    void runPolling() {
        std::map<std::string, std::string> last;
        // The baseline, so entries already present are not reported as changes.
        fingerprint(root, recursive, last);
        bool ready = false;
        for (;;) {
            if (wait(static_cast<int>(pollInterval * 1000), &ready)) return;
            std::map<std::string, std::string> now;
            fingerprint(root, recursive, now);
            if (now != last) {
                last = std::move(now);
                onChange();
            }
        }
    }
};

DirectoryWatcher::DirectoryWatcher(std::string root, bool recursive, Block onChange, double pollInterval)
    : impl_(std::make_unique<Impl>()) {
    impl_->root = std::move(root);
    impl_->recursive = recursive;
    impl_->onChange = std::move(onChange);
    impl_->pollInterval = pollInterval > 0 ? pollInterval : 0.5;
    if (::pipe2(impl_->wakeFd, O_CLOEXEC | O_NONBLOCK) != 0) impl_->wakeFd[0] = impl_->wakeFd[1] = -1;
    const char* forcePoll = std::getenv("LUMORA_CLOUD_POLL");
    // A variable that is set but empty leaves inotify in use.
    if (!(forcePoll && *forcePoll)) impl_->inotifyFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    Impl* impl = impl_.get();
    if (impl->inotifyFd >= 0) {
        impl->addWatches(impl->root);
        impl->thread = std::thread([impl] { impl->runInotify(); });
    } else {
        impl->thread = std::thread([impl] { impl->runPolling(); });
    }
}

DirectoryWatcher::~DirectoryWatcher() {
    impl_->stopping = true;
    if (impl_->wakeFd[1] >= 0) {
        char c = 1;
        (void)!::write(impl_->wakeFd[1], &c, 1);
    }
    if (impl_->thread.joinable()) impl_->thread.join();
    if (impl_->inotifyFd >= 0) ::close(impl_->inotifyFd);
    for (int fd : impl_->wakeFd)
        if (fd >= 0) ::close(fd);
}

bool DirectoryWatcher::usesInotify() const { return impl_->inotifyFd >= 0; }

}  // namespace icloud
