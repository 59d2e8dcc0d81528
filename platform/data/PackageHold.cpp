#include "platform/data/PackageHold.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>

#include "platform/foundation/DispatchThreadPool.h"

namespace data {

namespace {

struct Holds {
    std::mutex mutex;
    std::condition_variable released;
    std::map<std::string, int> count;  // by normal path
    std::map<std::string, int> removing;  // by normal path
    std::map<std::string, int> waiting;   // by normal path: waits until free under way
};

// Used by stores closed at exit: never destroyed.
Holds& holds() {
    static auto& h = *new Holds;
    return h;
}

std::string normal(const std::string& path) {
    std::string out = std::filesystem::path(path).lexically_normal().string();
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

// The path itself or a path below it is held; under the lock.
bool heldLocked(const Holds& h, const std::string& path) {
    for (auto it = h.count.lower_bound(path); it != h.count.end(); ++it) {
        const std::string& key = it->first;
        if (key.compare(0, path.size(), path) != 0) break;
        if (key.size() == path.size() || key[path.size()] == '/') return true;
    }
    return false;
}

// The path itself or a folder above it is being removed; under the lock.
bool removingLocked(const Holds& h, const std::string& path) {
    if (h.removing.empty()) return false;
    for (std::size_t end = path.size(); end != std::string::npos && end > 0; end = path.rfind('/', end - 1))
        if (h.removing.contains(path.substr(0, end))) return true;
    return false;
}

}  // namespace

PackageHold::PackageHold(std::string package) : package_(normal(package)) {
    auto& h = holds();
    std::lock_guard lock(h.mutex);
    granted_ = !removingLocked(h, package_);
    if (granted_) ++h.count[package_];
}

PackageHold::~PackageHold() {
    if (!granted_) return;
    auto& h = holds();
    {
        std::lock_guard lock(h.mutex);
        auto it = h.count.find(package_);
        if (it != h.count.end() && --it->second == 0) h.count.erase(it);
    }
    h.released.notify_all();
}

bool PackageHold::isHeld(const std::string& path) {
    auto& h = holds();
    std::lock_guard lock(h.mutex);
    return heldLocked(h, normal(path));
}

bool PackageHold::isBeingRemoved(const std::string& path) {
    auto& h = holds();
    std::lock_guard lock(h.mutex);
    return removingLocked(h, normal(path));
}

std::unique_ptr<PackageHold::Removal> PackageHold::beginRemoval(const std::string& path, double seconds) {
    auto& h = holds();
    const std::string key = normal(path);
    {
        std::lock_guard lock(h.mutex);
        ++h.removing[key];
    }
    auto removal = std::make_unique<Removal>(key);
    if (waitUntilFree(key, seconds)) return removal;
    return nullptr;
}

PackageHold::Removal::~Removal() {
    auto& h = holds();
    std::lock_guard lock(h.mutex);
    auto it = h.removing.find(path_);
    if (it != h.removing.end() && --it->second == 0) h.removing.erase(it);
}

bool PackageHold::waitUntilFree(const std::string& path, double seconds) {
    auto& h = holds();
    const std::string key = normal(path);
    {
        std::lock_guard lock(h.mutex);
        if (!heldLocked(h, key)) return true;
    }
    if (seconds <= 0) return false;
    // The work waited for may need a worker of the pool this thread may be one of.
    foundation::DispatchThreadPool::BlockingScope blocking;
    std::unique_lock lock(h.mutex);
    ++h.waiting[key];
    const bool free =
        h.released.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return !heldLocked(h, key); });
    if (--h.waiting[key] == 0) h.waiting.erase(key);
    return free;
}

bool PackageHold::isWaitedFor(const std::string& path) {
    auto& h = holds();
    std::lock_guard lock(h.mutex);
    return h.waiting.contains(normal(path));
}

}  // namespace data
