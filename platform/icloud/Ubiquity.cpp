/*
 * Treats a folder named by an environment variable as cloud storage and derives an item's state
 * from what is on disk: the real file means downloaded, a placeholder beside it means not yet.
 * Requests and downloading marks live in process-wide variables under gMutex. A coordinated read
 * ties these together: it asks for the status, records a request, polls until the real file
 * appears and then runs the accessor. Nothing here fetches bytes; another writer has to put the
 * file in place.
 */
#include "platform/icloud/Ubiquity.h"

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include "platform/foundation/FileUtilities.h"

namespace icloud {
namespace {

std::mutex gMutex;
std::vector<std::string> gRequests;
// Paths whose download was requested and not yet seen to arrive, keyed by the text passed in. It
// is a set, while gRequests keeps repeats.
std::set<std::string> gDownloading;
std::atomic<double> gReadTimeout{30};

std::optional<std::string> realPath(const std::string& path) {
    char buffer[PATH_MAX];
    if (!::realpath(path.c_str(), buffer)) return std::nullopt;
    return std::string(buffer);
}

bool exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

std::string parentOf(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The resolved path for an item that may not exist yet: its folder resolved, its name kept.
std::optional<std::string> resolvedItemPath(const std::string& path) {
    // realpath fails for a path that does not exist, so a placeholder's item is resolved through
    // its folder. If the folder is missing too, there is no answer.
    if (auto full = realPath(path)) return full;
    auto parent = realPath(parentOf(path));
    if (!parent) return std::nullopt;
    return *parent + "/" + nameOf(path);
}

}  // namespace

std::optional<std::string> containerPath() {
    const char* value = std::getenv("LUMORA_CLOUD");
    if (!value || !*value) return std::nullopt;
    // Trailing slashes are cut because callers append "/" themselves: "/c//" becomes "/c". A lone
    // "/" is kept.
    std::string path = value;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (!foundation::createDirectoryAtPath(path, true)) return std::nullopt;
    return path;
}

std::string placeholderPathForItem(const std::string& path) {
    return parentOf(path) + "/." + nameOf(path) + kPlaceholderSuffix;
}

std::optional<std::string> itemNameForPlaceholder(std::string_view name) {
    const std::string_view suffix = kPlaceholderSuffix;
    // The name must hold at least one character between the dot and the suffix. The suffix has 17
    // characters, so names of 18 or fewer are refused; ".a.cloudplaceholder" has 19 and yields
    // "a".
    if (name.size() <= suffix.size() + 1 || name.front() != '.' || !name.ends_with(suffix)) return std::nullopt;
    return std::string(name.substr(1, name.size() - 1 - suffix.size()));
}

bool isUbiquitousItem(const std::string& path) {
    auto container = containerPath();
    if (!container) return false;
    auto root = realPath(*container);
    auto item = resolvedItemPath(path);
    if (!root || !item) return false;
    // The slash test keeps out siblings that share a prefix: with root "/c", "/c/x" passes and
    // "/cd/x" does not. The root itself fails the size test.
    return item->size() > root->size() && item->compare(0, root->size(), *root) == 0 && (*item)[root->size()] == '/';
}

std::optional<ItemStatus> itemStatus(const std::string& path) {
    ItemStatus status;
    status.isUbiquitous = isUbiquitousItem(path);
    if (exists(path)) {
        if (status.isUbiquitous) {
            std::lock_guard lock(gMutex);
            // Asking for the status is also what removes the downloading mark once the file has
            // arrived.
            gDownloading.erase(path);
        }
        return status;
    }
    if (!status.isUbiquitous || !exists(placeholderPathForItem(path))) return std::nullopt;
    status.isDownloaded = false;
    status.percentDownloaded = 0;
    std::lock_guard lock(gMutex);
    status.isDownloading = gDownloading.count(path) > 0;
    return status;
}

bool startDownloadingUbiquitousItem(const std::string& path) {
    // Called before the lock is taken, because itemStatus locks the same non-recursive mutex.
    auto status = itemStatus(path);
    if (!status || status->isDownloaded) return false;
    std::lock_guard lock(gMutex);
    gRequests.push_back(path);
    gDownloading.insert(path);
    return true;
}

std::vector<std::string> downloadRequests() {
    std::lock_guard lock(gMutex);
    return gRequests;
}

void clearDownloadRequests() {
    std::lock_guard lock(gMutex);
    gRequests.clear();
    // The marks go as well, so placeholders requested earlier report as not downloading again.
    gDownloading.clear();
}

bool setUbiquitous(const std::string& localPath, const std::string& destinationPath) {
    // The destination's folder must already exist, since otherwise its path cannot be resolved and
    // the move is refused.
    if (!isUbiquitousItem(destinationPath)) return false;
    return foundation::moveItemAtPath(localPath, destinationPath).placed;
}

bool makePlaceholder(const std::string& itemPath) {
    static const std::vector<uint8_t> empty;
    return foundation::writeFileAtomically(placeholderPathForItem(itemPath), empty);
}

void setCoordinatedReadTimeout(double seconds) { gReadTimeout = seconds; }
double coordinatedReadTimeout() { return gReadTimeout; }

struct FileCoordinator::State {
    std::atomic<bool> cancelled{false};
};

FileCoordinator::FileCoordinator() : state_(std::make_shared<State>()) {}
FileCoordinator::~FileCoordinator() = default;

void FileCoordinator::cancel() { state_->cancelled = true; }

std::optional<Error> FileCoordinator::coordinateReadingItemAtPath(
    const std::string& path, const std::function<void(const std::string&)>& accessor) {
    auto status = itemStatus(path);
    if (!status) return Error{ENOENT, "No such file: " + path};
    if (!status->isDownloaded) {
        startDownloadingUbiquitousItem(path);
        // The timeout is read once here, so changing it does not affect a wait already running.
        const auto deadline = std::chrono::steady_clock::now() +
                              std::chrono::duration<double>(coordinatedReadTimeout());
        for (;;) {
            if (state_->cancelled) return Error{ECANCELED, "The read was cancelled"};
            // Tested before the deadline, so a file that has just arrived still counts, and even a
            // timeout of 0 looks once.
            if (exists(path)) break;
            if (std::chrono::steady_clock::now() >= deadline) return Error{ETIMEDOUT, "Not downloaded: " + path};
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        itemStatus(path);  // clears the downloading mark
    }
    // Also covers items that needed no waiting. The flag is not reset, and a cancel during the
    // accessor does not interrupt it.
    if (state_->cancelled) return Error{ECANCELED, "The read was cancelled"};
    if (accessor) accessor(path);
    return std::nullopt;
}

}  // namespace icloud
