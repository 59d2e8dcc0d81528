/*
 * Detects a reset of the cloud container by looking for a sentinel file named after a UUID kept in
 * the user defaults. The constructor settles the file's path and prepares its folder, and start
 * runs a query over the container. At each notice queryDidUpdate looks for that path among the
 * results, sets the state and runs the matching block. writeSentinelFile puts the file in place
 * and suspends this check while it works.
 */
#include "store/library/BPXLSentinelMonitor.h"

#include "app/settings/UserDefaultsKeys.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UUID.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Values.h"
#include "platform/icloud/Ubiquity.h"

bool BPXLSentinelDocument::save() const {
    return foundation::writeFileAtomically(fileURL_, std::vector<uint8_t>(contents_.begin(), contents_.end()));
}

void BPXLSentinelDocument::accommodatePresentedItemDeletion() {
    // A document may have no delegate, like the temporary one in writeSentinelFile, whose local
    // file is removed as a normal step.
    if (delegate_) delegate_->setMonitorState(BPXLSentinelMonitor::ContainerReset);
}

BPXLSentinelMonitor::BPXLSentinelMonitor(std::string iCloudBaseURL, Block startupSuccessBlock,
                                         Block startupContainerResetBlock)
    : iCloudBaseURL_(std::move(iCloudBaseURL)),
      metadataQuery_(std::make_unique<icloud::MetadataQuery>()),
      startupSuccessBlock_(std::move(startupSuccessBlock)),
      startupContainerResetBlock_(std::move(startupContainerResetBlock)) {
    // The UUID is made once and then reused. A new name at each launch would not be found in the
    // container and would look like a reset.
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    auto uuid = defaults.stringForKey(settings::kBPXLiCloudContainerLocalUUID);
    std::string name = uuid ? uuid->value() : foundation::newUUIDString();
    if (!uuid) defaults.setObject(foundation::str(name), settings::kBPXLiCloudContainerLocalUUID);

    const std::string folder = iCloudBaseURL_ + "/UUIDS";
    // A plain file under this name would stand in the way of the folder, so it is removed first.
    if (foundation::fileExistsAtPath(folder) && !foundation::isDirectoryAtPath(folder)) foundation::removeItemAtPath(folder);
    if (!foundation::fileExistsAtPath(folder)) {
        const std::string local = foundation::documentsDirectory() + "/uuids";
        foundation::createDirectoryAtPath(local);
        // A successful call moves the local folder into the container; after a failure it is still
        // here and has to be cleaned up.
        if (!icloud::setUbiquitous(local, folder)) foundation::removeItemAtPath(local);
    }
    sentinelFileURL_ = folder + "/" + name;
    sentinelDocument_ = std::make_unique<BPXLSentinelDocument>(sentinelFileURL_);
    sentinelDocument_->setDelegate(this);

    auto update = [this](const foundation::Notification&) { queryDidUpdate(); };
    auto& center = foundation::NotificationCenter::defaultCenter();
    observations_.push_back(center.addObserverForName(icloud::MetadataQuery::kDidFinishGatheringNotification,
                                                      metadataQuery_.get(), update));
    observations_.push_back(
        center.addObserverForName(icloud::MetadataQuery::kDidUpdateNotification, metadataQuery_.get(), update));
}

BPXLSentinelMonitor::~BPXLSentinelMonitor() {
    *alive_ = false;
    observations_.clear();
}

void BPXLSentinelMonitor::start() {
    std::weak_ptr<bool> alive = alive_;
    foundation::dispatchAsync(foundation::mainQueue(), [this, alive] {
        auto flag = alive.lock();
        if (!flag || !*flag) return;
        metadataQuery_->stop();
        metadataQuery_->setSearchScope(iCloudBaseURL_);
        metadataQuery_->setMatcher(nullptr);  // every file
        metadataQuery_->start();
    });
}

void BPXLSentinelMonitor::queryDidUpdate() {
    // Rebuilt from nothing at each notice, so that files no longer in the container drop out.
    documentsURLs_.clear();
    for (const auto& item : metadataQuery_->results()) documentsURLs_[item.path] = item.path;
    // While writeSentinelFile is at work the file may be missing for a moment, which must not be
    // taken for a reset. The path list above is still refreshed.
    if (creatingSentinelFile_) return;
    // The lookup compares whole strings, so the base path given to the constructor must be written
    // the way the query reports paths.
    const bool intact = sentinelFileURL_.empty() || documentsURLs_.count(sentinelFileURL_) > 0;
    monitorState_ = intact ? ContainerIntact : ContainerReset;
    if (intact && sentinelDocument_ && !sentinelFileReady_) sentinelFileReady_ = true;
    Block block = intact ? startupSuccessBlock_ : startupContainerResetBlock_;
    // Runs on a global queue for each notice that gets this far, so the blocks must cope with
    // repeated calls off the main thread.
    if (block) foundation::dispatchAsync(foundation::globalQueue(), block);
}

void BPXLSentinelMonitor::writeSentinelFile(const std::function<void(bool)>& completion) {
    creatingSentinelFile_ = true;
    // Written locally under the UUID, then moved into the container when not there yet.
    const std::string name = sentinelFileURL_.substr(sentinelFileURL_.rfind('/') + 1);
    const std::string local = foundation::documentsDirectory() + "/" + name;
    BPXLSentinelDocument document(local);
    // The date is only filler here: queryDidUpdate checks that the file exists, not what it
    // contains.
    document.setContents(foundation::Date::now()->description());
    bool ok = document.save();
    // A sentinel already in the container is left as it is, and the result is then that of the
    // local save.
    if (ok && !foundation::fileExistsAtPath(sentinelFileURL_)) ok = icloud::setUbiquitous(local, sentinelFileURL_);
    // The local file remains if the move was skipped or failed.
    foundation::removeItemAtPath(local);
    if (ok) {
        sentinelDocument_ = std::make_unique<BPXLSentinelDocument>(sentinelFileURL_);
        sentinelDocument_->setDelegate(this);
    }
    // Cleared before the completion runs, so that notices arriving from then on are checked again.
    creatingSentinelFile_ = false;
    if (completion) completion(ok);
}
