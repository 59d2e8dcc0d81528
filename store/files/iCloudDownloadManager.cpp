/*
 * Downloads a file by a coordinated read in a queued block, repeated until a read succeeds or the
 * attempts run out. A file already on the device skips the queue.
 */
#include "store/files/iCloudDownloadManager.h"

#include <chrono>
#include <thread>

#include "platform/foundation/Dispatch.h"
#include "store/files/iCloudExtension.h"

iCloudDownloadManager& iCloudDownloadManager::shareManager() {
    // Created on first use and not deleted, so its queue is not torn down during static
    // destruction at exit.
    static auto* manager = new iCloudDownloadManager();
    return *manager;
}

iCloudDownloadManager::iCloudDownloadManager() { operationQueue_.setMaxConcurrentOperationCount(3); }

void iCloudDownloadManager::startDownloadFileAtURL(const std::string& path, Completion completionBlock) {
    if (iCloudExtension::isDownloaded(path)) {
        if (completionBlock) completionBlock(std::nullopt);
        return;
    }
    addToDownloadQueueURL(path, std::move(completionBlock));
}

void iCloudDownloadManager::addToDownloadQueueURL(const std::string& path, Completion completionBlock) {
    operationQueue_.addOperationWithBlock([path, completionBlock = std::move(completionBlock)] {
        std::optional<icloud::Error> error;
        for (int attempt = 0; attempt < kMaximumAttempts; ++attempt) {
            // No pause before the first attempt: a file that fails all 5 waits 4 times 0.5 s, 2 s
            // in all, and holds one of the 3 slots meanwhile.
            if (attempt > 0) std::this_thread::sleep_for(std::chrono::duration<double>(kPauseBetweenAttempts));
            icloud::FileCoordinator coordinator;
            error = coordinator.coordinateReadingItemAtPath(path, nullptr);
            if (!error) break;
        }
        if (completionBlock) foundation::mainQueue()->async([completionBlock, error] { completionBlock(error); });
    });
}
