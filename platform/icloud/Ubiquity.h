#pragma once
// The ubiquity container: the folder $LUMORA_CLOUD stands in for the cloud (unset or empty:
// no container). Two processes with different homes and one container are two devices.
//
// Every path below the container is a cloud item. A file not yet on this device is an empty
// placeholder beside it, named "." + its name + ".cloudplaceholder"; it is downloaded once the
// real file exists (another device, or a test playing the server, writes it). A download
// request is recorded in this process and marks the item downloading until it arrives.
//
// Threading: every function is safe from any thread; the environment is read on every call.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace icloud {

inline constexpr char kPlaceholderSuffix[] = ".cloudplaceholder";

// The container folder (made when missing), or nullopt when there is none.
std::optional<std::string> containerPath();

// The placeholder's path for an item path, and the item's name for a placeholder's name
// (nullopt for a name that is not a placeholder's).
std::string placeholderPathForItem(const std::string& path);
std::optional<std::string> itemNameForPlaceholder(std::string_view name);

// The resource values of an item. nullopt when nothing is there (no file, no placeholder).
struct ItemStatus {
    bool isUbiquitous = false;
    bool isDownloaded = true;
    bool isDownloading = false;
    double percentDownloaded = 100;  // 0...100
};
std::optional<ItemStatus> itemStatus(const std::string& path);
// True for a path below the container (links resolved); false without a container.
bool isUbiquitousItem(const std::string& path);

// Asks for a placeholder's bytes. True when the request was recorded (the item is a cloud item
// not on this device); a downloaded item needs none.
bool startDownloadingUbiquitousItem(const std::string& path);
// The recorded requests, oldest first (a path once per request).
std::vector<std::string> downloadRequests();
void clearDownloadRequests();

// Turns a local file into a cloud item: a rename into the container.
bool setUbiquitous(const std::string& localPath, const std::string& destinationPath);

// Makes an empty placeholder for a file that another device has and this one has not.
bool makePlaceholder(const std::string& itemPath);

// Seconds a coordinated read waits for a placeholder's bytes; 30 unless set.
void setCoordinatedReadTimeout(double seconds);
double coordinatedReadTimeout();

struct Error {
    int code = 0;  // an errno value
    std::string message;
};

// Coordinated reading: a read of a placeholder requests its bytes and waits, bounded, until
// they arrive. The accessor runs once the item is readable.
class FileCoordinator {
public:
    FileCoordinator();
    ~FileCoordinator();
    FileCoordinator(const FileCoordinator&) = delete;
    FileCoordinator& operator=(const FileCoordinator&) = delete;

    // nullopt on success. Blocks the calling thread; never call on the main thread.
    std::optional<Error> coordinateReadingItemAtPath(const std::string& path,
                                                     const std::function<void(const std::string&)>& accessor);
    // A running and every later read fails with ECANCELED.
    void cancel();

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace icloud
