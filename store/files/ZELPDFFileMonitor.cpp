/*
 * Ties two metadata queries to their handlers through notification observers. Results of the item
 * query are compared by path with the set kept from the previous notice, and a difference seen in
 * an update is passed on to listeners. Results of the download query become download requests on a
 * serial queue. Both queries are started on the main queue by startQueries, first from start and
 * again when automatic sync is turned on.
 */
#include "store/files/ZELPDFFileMonitor.h"

#include "app/settings/UserDefaultsKeys.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Values.h"
#include "platform/icloud/Ubiquity.h"

namespace {

bool endsWith(const std::string& text, std::string_view suffix) { return text.ends_with(suffix); }

bool isLibraryItem(const icloud::MetadataItem& item) {
    return item.name == "DocumentMetadata.plist" || item.name == "Folder.plist";
}

bool needsDownload(const icloud::MetadataItem& item) {
    // A "DocumentMetadata.plist" that is not on the device matches both queries, so it is listed
    // and also requested; "Folder.plist" matches only the item query.
    const bool named = item.name == "DocumentMetadata.plist" || item.name == "Document.pdf" ||
                       endsWith(item.name, ".zip") || endsWith(item.name, ".au") || endsWith(item.name, ".cdt");
    return named && !item.isDownloaded;
}

}  // namespace

ZELPDFFileMonitor::ZELPDFFileMonitor(std::string monitorPath)
    : metadataQuery_(std::make_unique<icloud::MetadataQuery>()),
      pdfMetadataQuery_(std::make_unique<icloud::MetadataQuery>()),
      monitorPath_(std::move(monitorPath)),
      downloadQueue_(foundation::DispatchQueue::makeSerial("com.lorwick.zelvo.iclouddownloadqueue")) {
    auto& center = foundation::NotificationCenter::defaultCenter();
    // The handlers capture this, so their tokens are kept in observations_ and released in the
    // destructor.
    auto items = [this](const foundation::Notification& n) { updateUbiquitousDocumentList(n); };
    auto downloads = [this](const foundation::Notification& n) { updateUbiquitousPDFList(n); };
    observations_.push_back(center.addObserverForName(icloud::MetadataQuery::kDidFinishGatheringNotification,
                                                      metadataQuery_.get(), items));
    observations_.push_back(
        center.addObserverForName(icloud::MetadataQuery::kDidUpdateNotification, metadataQuery_.get(), items));
    observations_.push_back(center.addObserverForName(icloud::MetadataQuery::kDidFinishGatheringNotification,
                                                      pdfMetadataQuery_.get(), downloads));
    observations_.push_back(
        center.addObserverForName(icloud::MetadataQuery::kDidUpdateNotification, pdfMetadataQuery_.get(), downloads));
    observations_.push_back(center.addObserverForName(settings::kAppSettingChanged, nullptr,
                                                      [this](const foundation::Notification& n) { settingsChanged(n); }));
}

// Clearing the flag turns blocks still waiting on the main queue into no-ops. This relies on
// destruction taking place on the main thread, where those blocks run.
ZELPDFFileMonitor::~ZELPDFFileMonitor() {
    *alive_ = false;
    observations_.clear();
}

void ZELPDFFileMonitor::start() { startQueries(true, true); }

void ZELPDFFileMonitor::startQueries(bool items, bool downloads) {
    // Held weakly because the block may run after the monitor is gone; it then finds no flag, or a
    // false one, and leaves the members alone.
    std::weak_ptr<bool> alive = alive_;
    foundation::dispatchAsync(foundation::mainQueue(), [this, alive, items, downloads] {
        if (!alive.lock() || !*alive.lock()) return;
        // Both queries search the whole container, not only its library folder.
        if (items) {
            // Stopped first, so that a query already running takes the matcher and gathers again
            // from the beginning.
            metadataQuery_->stop();
            metadataQuery_->setMatcher(isLibraryItem);
            metadataQuery_->start();
        }
        if (downloads) {
            pdfMetadataQuery_->stop();
            pdfMetadataQuery_->setMatcher(needsDownload);
            pdfMetadataQuery_->start();
        }
    });
}

void ZELPDFFileMonitor::updateUbiquitousDocumentList(const foundation::Notification& notification) {
    bool changed = false;
    std::map<std::string, std::string> current;
    for (const auto& item : metadataQuery_->results()) {
        current[item.path] = item.path;
        // Finds additions and replacements; the size test below finds plain removals. From {A, B}
        // to {A, C}, C is new; from {A, B} to {A}, nothing is new but the sizes 2 and 1 differ.
        if (!documentsURLs_.count(item.path)) changed = true;
    }
    if (current.size() != documentsURLs_.size()) changed = true;
    documentsURLs_ = std::move(current);
    // An unchanged set ends here unless it is empty: an update with no results is posted even if
    // there were none before.
    if (!changed && !documentsURLs_.empty()) return;
    // The notice for a finished gathering only fills documentsURLs_, the base against which later
    // updates are compared.
    if (notification.name() == icloud::MetadataQuery::kDidUpdateNotification)
        foundation::NotificationCenter::defaultCenter().postNotificationName(kChangeNotification, this);
}

void ZELPDFFileMonitor::updateUbiquitousPDFList(const foundation::Notification&) {
    // The setting is read at each notice, so turning it off stops new requests while the query
    // keeps running. Results skipped meanwhile come back when settingsChanged restarts the query.
    if (!foundation::UserDefaults::standardUserDefaults().boolForKey(settings::kZELAutomaticallySync)) return;
    for (const auto& item : pdfMetadataQuery_->results()) {
        if (item.isDownloaded || item.isDownloading) continue;
        // The path is copied into the block, which may run after the results have changed.
        downloadQueue_->async([path = item.path] { icloud::startDownloadingUbiquitousItem(path); });
    }
}

void ZELPDFFileMonitor::settingsChanged(const foundation::Notification& notification) {
    const auto& info = notification.userInfo();
    auto value = info ? info->objectForKeyAs<foundation::Number>(settings::kZELAutomaticallySync) : nullptr;
    // Nothing to do when the setting is turned off, or when the notice carries no value for it.
    if (!value || !value->boolValue()) return;
    // Turned on: restart the item query if it runs, and the download query so downloads start now.
    startQueries(metadataQuery_->isStarted(), true);
}

std::shared_ptr<ZELURLMetadataItem> ZELPDFFileMonitor::itemForURL(const std::string& path) {
    std::lock_guard lock(documentMetaItemsMutex_);
    auto it = documentMetaItems_.find(path);
    return it == documentMetaItems_.end() ? nullptr : it->second;
}
