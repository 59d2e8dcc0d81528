/*
 * Keeps a snapshot of the store's rows and turns the difference from a newer one into lists of
 * inserted, updated and deleted rows. The constructor takes the first snapshot, then hooks the
 * store's commits and lastly the folder, whose events run check(). Rows the commit observer
 * gathered in own_ are left out before the document is told.
 */
#include "store/library/ZELStoreSyncWatcher.h"

#include "platform/foundation/Object.h"

ZELStoreSyncWatcher::ZELStoreSyncWatcher(std::weak_ptr<data::ManagedDocument> document,
                                         std::shared_ptr<data::PersistentStore> store, const std::string& packageFolder)
    : document_(std::move(document)), store_(std::move(store)) {
    if (!store_) return;
    seen_ = scan();
    version_ = store_->dataVersion();
    store_->setCommitObserver([this](const std::vector<data::PersistentStore::Change>& changes) {
        std::lock_guard lock(ownMutex_);
        for (const auto& change : changes) own_.insert({change.entity, change.row});
    });
    watcher_ = std::make_unique<icloud::DirectoryWatcher>(packageFolder, false, [this] { check(); });
}

ZELStoreSyncWatcher::~ZELStoreSyncWatcher() {
    // The folder watcher goes first, so no check runs while the rest is taken down. The commit
    // observer captures this and must be off the store before the object is gone.
    watcher_.reset();
    if (store_) store_->setCommitObserver(nullptr);
}

ZELStoreSyncWatcher::Snapshot ZELStoreSyncWatcher::scan() const {
    Snapshot out;
    for (const auto& entity : store_->model().entities()) {
        auto rows = store_->fetchRows(entity, {});
        if (!rows) continue;
        Rows& table = out[&entity];
        for (auto& row : *rows) table[row.row] = std::move(row.values);
    }
    return out;
}

namespace {

bool sameValues(const std::vector<foundation::ObjectPtr>& a, const std::vector<foundation::ObjectPtr>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!foundation::isEqual(a[i], b[i])) return false;
    return true;
}

}  // namespace

bool ZELStoreSyncWatcher::check() {
    std::lock_guard lock(mutex_);
    if (!store_) return false;
    // Read before the scan: a foreign commit landing while the rows are read leaves version_
    // behind, so the next check compares again.
    const int64_t version = store_->dataVersion();
    if (version < 0 || version == version_) {
        // Only this process wrote: what it wrote is known.
        std::lock_guard own(ownMutex_);
        // ownMutex_ stays held through the scan, so a commit noted meanwhile goes into own_ after
        // the clear and is kept for the next check.
        if (!own_.empty()) {
            own_.clear();
            seen_ = scan();
        }
        return false;
    }
    std::set<std::pair<const data::EntityDescription*, int64_t>> own;
    {
        std::lock_guard guard(ownMutex_);
        own.swap(own_);
    }
    Snapshot now = scan();
    version_ = version;
    std::vector<data::ObjectID> inserted, updated, deleted;
    // Rows noted since the swap count too, because the scan may already hold them.
    auto mine = [&](const data::EntityDescription* entity, int64_t row) {
        if (own.count({entity, row})) return true;
        std::lock_guard guard(ownMutex_);
        return own_.count({entity, row}) > 0;
    };
    for (const auto& [entity, rows] : now) {
        const Rows* before = seen_.count(entity) ? &seen_.at(entity) : nullptr;
        for (const auto& [row, values] : rows) {
            if (mine(entity, row)) continue;
            auto it = before ? before->find(row) : Rows::const_iterator();
            if (!before || it == before->end()) inserted.push_back({entity, row});
            else if (!sameValues(it->second, values)) updated.push_back({entity, row});
        }
    }
    for (const auto& [entity, rows] : seen_) {
        const Rows* after = now.count(entity) ? &now.at(entity) : nullptr;
        for (const auto& [row, values] : rows)
            if ((!after || !after->count(row)) && !mine(entity, row)) deleted.push_back({entity, row});
    }
    // Stored before the post, so the next check does not report the same difference again, even
    // when the document is gone.
    seen_ = std::move(now);
    if (inserted.empty() && updated.empty() && deleted.empty()) return false;
    auto document = document_.lock();
    return document && document->postImportedChanges(inserted, updated, deleted);
}
