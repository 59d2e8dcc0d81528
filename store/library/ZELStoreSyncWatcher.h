#pragma once
// Notices rows that another home sharing the cloud container wrote into a package's store, and
// posts them as imported changes through the document (ManagedDocument::postImportedChanges),
// as a store does when another device's rows arrive. The container reports files, not rows, so
// the watcher compares the store's rows with those it saw last whenever the package's folder
// changes and SQLite says another connection committed; rows this process committed itself
// are left out.
//
// Threading: made and destroyed on any thread (the destructor waits for a running check);
// checks run on the folder watcher's thread.
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/data/ManagedDocument.h"
#include "platform/data/PersistentStore.h"
#include "platform/icloud/DirectoryWatcher.h"

class ZELStoreSyncWatcher {
public:
    ZELStoreSyncWatcher(std::weak_ptr<data::ManagedDocument> document, std::shared_ptr<data::PersistentStore> store,
                        const std::string& packageFolder);
    ~ZELStoreSyncWatcher();

    // Compares now; answers whether something was posted.
    bool check();

private:
    using Rows = std::map<int64_t, std::vector<foundation::ObjectPtr>>;
    using Snapshot = std::map<const data::EntityDescription*, Rows>;
    Snapshot scan() const;

    std::weak_ptr<data::ManagedDocument> document_;
    std::shared_ptr<data::PersistentStore> store_;
    std::mutex mutex_;  // serialises checks
    Snapshot seen_;
    int64_t version_ = -1;
    std::mutex ownMutex_;
    std::set<std::pair<const data::EntityDescription*, int64_t>> own_;
    std::unique_ptr<icloud::DirectoryWatcher> watcher_;
};
