#pragma once
// Calls a block on a background thread of its own when something changes below a folder:
// inotify where the kernel offers it, else (or when LUMORA_CLOUD_POLL is set) a poll of the
// folder's state every pollInterval seconds. Changes close together arrive as one call.
//
// Threading: construct and destroy on any thread; the destructor waits for a running call.
#include <functional>
#include <memory>
#include <string>

namespace icloud {

class DirectoryWatcher {
public:
    using Block = std::function<void()>;

    // recursive: every folder below root is watched, also those made later.
    DirectoryWatcher(std::string root, bool recursive, Block onChange, double pollInterval = 0.5);
    ~DirectoryWatcher();
    DirectoryWatcher(const DirectoryWatcher&) = delete;
    DirectoryWatcher& operator=(const DirectoryWatcher&) = delete;

    // True when inotify drives it.
    bool usesInotify() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace icloud
