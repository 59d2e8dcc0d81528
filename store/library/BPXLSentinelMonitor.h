#pragma once
// Tells whether the cloud container was reset since this installation last wrote to it: each
// installation keeps a sentinel file "UUIDS/<its UUID>" in the container (the UUID kept in the
// user default "BPXLiCloudContainerLocalUUID"); a container without it was reset. Nothing in
// the application creates these classes.
//
// Threading: create, start and destroy on the main thread; the blocks run on the default
// global queue; monitorState from any thread.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/foundation/NotificationToken.h"
#include "platform/icloud/MetadataQuery.h"

class BPXLSentinelMonitor;

// The sentinel file as a document: UTF-8 text saved in place; nothing is read back.
class BPXLSentinelDocument {
public:
    explicit BPXLSentinelDocument(std::string fileURL) : fileURL_(std::move(fileURL)) {}
    const std::string& fileURL() const { return fileURL_; }
    BPXLSentinelMonitor* delegate() const { return delegate_; }
    void setDelegate(BPXLSentinelMonitor* delegate) { delegate_ = delegate; }
    const std::string& contents() const { return contents_; }
    void setContents(std::string text) { contents_ = std::move(text); }
    bool save() const;
    // Its file was deleted: the container was reset.
    void accommodatePresentedItemDeletion();

private:
    std::string fileURL_;
    std::string contents_;
    BPXLSentinelMonitor* delegate_ = nullptr;
};

class BPXLSentinelMonitor {
public:
    enum MonitorState : int { Unknown = 0, ContainerIntact = 1, ContainerReset = 2 };
    using Block = std::function<void()>;

    // iCloudBaseURL: the container folder. Makes its "UUIDS" folder and the sentinel document.
    BPXLSentinelMonitor(std::string iCloudBaseURL, Block startupSuccessBlock, Block startupContainerResetBlock);
    ~BPXLSentinelMonitor();
    BPXLSentinelMonitor(const BPXLSentinelMonitor&) = delete;
    BPXLSentinelMonitor& operator=(const BPXLSentinelMonitor&) = delete;

    // Queries every file of the container, on the main queue.
    void start();
    // Writes the date into the sentinel file; the block gets whether it worked.
    void writeSentinelFile(const std::function<void(bool)>& completion);

    int monitorState() const { return monitorState_; }
    void setMonitorState(int state) { monitorState_ = state; }
    const std::string& sentinelFileURL() const { return sentinelFileURL_; }
    const std::map<std::string, std::string>& documentsURLs() const { return documentsURLs_; }

private:
    void queryDidUpdate();

    std::string iCloudBaseURL_;
    std::string sentinelFileURL_;
    std::unique_ptr<BPXLSentinelDocument> sentinelDocument_;
    std::unique_ptr<icloud::MetadataQuery> metadataQuery_;
    std::map<std::string, std::string> documentsURLs_;
    std::atomic<int> monitorState_{Unknown};
    Block startupSuccessBlock_;
    Block startupContainerResetBlock_;
    std::atomic<bool> creatingSentinelFile_{false};
    bool sentinelFileReady_ = false;
    std::vector<foundation::NotificationToken> observations_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
