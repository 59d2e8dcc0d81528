/*
 * Answers questions about a path's cloud state from a status read anew at each call. A path
 * without a status is treated like a plain local file.
 */
#include "store/files/iCloudExtension.h"

#include "platform/icloud/Ubiquity.h"

namespace iCloudExtension {

bool isUbiquitous(const std::string& path) {
    auto status = icloud::itemStatus(path);
    return status && status->isUbiquitous;
}

bool isDownloaded(const std::string& path) {
    auto status = icloud::itemStatus(path);
    // The null test must come first, as the later ones dereference the status. For an unreadable
    // status, startDownloadFileAtURL reports success without queueing a read.
    return !status || !status->isUbiquitous || status->isDownloaded;
}

bool isDownloading(const std::string& path) {
    auto status = icloud::itemStatus(path);
    return status && status->isUbiquitous && status->isDownloading;
}

float itemPercentDownloaded(const std::string& path) {
    auto status = icloud::itemStatus(path);
    if (!status || !status->isUbiquitous) return 100;
    return static_cast<float>(status->percentDownloaded);
}

}  // namespace iCloudExtension
