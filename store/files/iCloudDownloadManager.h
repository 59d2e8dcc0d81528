#pragma once
// Brings single cloud files onto the device: up to 3 downloads at once, each up to 5
// coordinated reads 0.5 s apart; the block gets nullptr or the last read's error, on the main
// thread (at once on the caller's thread for a file already downloaded).
//
// Threading: any thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/DispatchOperationQueue.h"
#include "platform/icloud/Ubiquity.h"

class iCloudDownloadManager {
public:
    using Completion = std::function<void(std::optional<icloud::Error> error)>;
    static constexpr int kMaximumAttempts = 5;
    static constexpr double kPauseBetweenAttempts = 0.5;

    static iCloudDownloadManager& shareManager();

    iCloudDownloadManager();
    iCloudDownloadManager(const iCloudDownloadManager&) = delete;
    iCloudDownloadManager& operator=(const iCloudDownloadManager&) = delete;

    void startDownloadFileAtURL(const std::string& path, Completion completionBlock);
    void addToDownloadQueueURL(const std::string& path, Completion completionBlock);

private:
    foundation::DispatchOperationQueue operationQueue_{"iCloudDownloadManager"};
};
