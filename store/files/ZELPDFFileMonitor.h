#pragma once
// Watches the cloud container with two live queries: library items (every package's
// "DocumentMetadata.plist" and every folder's "Folder.plist"), whose changes after the first
// gathering are posted as "ZELPDFFileMonitorChangeNotification"; and files not yet on this
// device, whose downloads it requests while "ZELAutomaticallySync" is on.
//
// Threading: create, start and destroy on the main thread; itemForURL from any thread.
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationToken.h"
#include "platform/icloud/MetadataQuery.h"

namespace foundation {
class Notification;
}

// A cloud item's download state.
struct ZELURLMetadataItem {
    bool downloaded = false;
    bool downloading = false;
    float percentDownloaded = 0;

    explicit ZELURLMetadataItem(const icloud::MetadataItem& item)
        : downloaded(item.isDownloaded), downloading(item.isDownloading),
          percentDownloaded(static_cast<float>(item.percentDownloaded)) {}
};

class ZELPDFFileMonitor {
public:
    static constexpr const char* kChangeNotification = "ZELPDFFileMonitorChangeNotification";

    explicit ZELPDFFileMonitor(std::string monitorPath);
    ~ZELPDFFileMonitor();
    ZELPDFFileMonitor(const ZELPDFFileMonitor&) = delete;
    ZELPDFFileMonitor& operator=(const ZELPDFFileMonitor&) = delete;

    // (Re)starts both queries, asynchronously on the main queue.
    void start();
    // Always nullptr: nothing stores items here; callers fall back on the file's own values.
    std::shared_ptr<ZELURLMetadataItem> itemForURL(const std::string& path);

    const std::string& monitorPath() const { return monitorPath_; }
    icloud::MetadataQuery& metadataQuery() { return *metadataQuery_; }
    icloud::MetadataQuery& pdfMetadataQuery() { return *pdfMetadataQuery_; }
    // The library items of the last result set, by path.
    const std::map<std::string, std::string>& documentsURLs() const { return documentsURLs_; }

    void updateUbiquitousDocumentList(const foundation::Notification& notification);
    void updateUbiquitousPDFList(const foundation::Notification& notification);
    void settingsChanged(const foundation::Notification& notification);

private:
    void startQueries(bool items, bool downloads);

    std::unique_ptr<icloud::MetadataQuery> metadataQuery_;
    std::unique_ptr<icloud::MetadataQuery> pdfMetadataQuery_;
    std::string monitorPath_;
    std::map<std::string, std::string> documentsURLs_;
    std::mutex documentMetaItemsMutex_;
    std::map<std::string, std::shared_ptr<ZELURLMetadataItem>> documentMetaItems_;
    foundation::DispatchQueuePtr downloadQueue_;
    std::vector<foundation::NotificationToken> observations_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
