#pragma once
// The recently opened library documents: entries {"Path": text, "Date": date}, newest first,
// at most 30, one per path. Device mode keeps them in the user default "RecentDocumentsArray";
// iCloud mode in "CloudRecentDocumentsArray" and under the same key in the cloud key-value
// store, whose changes from another device replace the local copy; a change is made to the
// shared list as it is at that moment.
//
// Threading: any thread; the store's change notices arrive on the main queue.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/NotificationToken.h"
#include "platform/foundation/Values.h"

namespace foundation {
class Notification;
}

class ZELRecentManager {
public:
    static constexpr const char* kRecentUpdatedNotification = "ZELRecentUpdatedNotification";
    static constexpr const char* kPathKey = "Path";
    static constexpr const char* kDateKey = "Date";
    static constexpr std::size_t kMaximumCount = 30;

    explicit ZELRecentManager(bool isUseCloud);
    ~ZELRecentManager();
    ZELRecentManager(const ZELRecentManager&) = delete;
    ZELRecentManager& operator=(const ZELRecentManager&) = delete;

    bool isUseCloud() const { return isUseCloud_; }

    // A copy of the stored list: entries without a text "Path" and a date "Date" are left out.
    foundation::ArrayPtr recentPaths() const;
    foundation::ArrayPtr getAllRecentPath() const { return recentPaths(); }
    void addRecentPath(const std::string& path);
    // Entries of `from`, or of items below it when it is a folder, follow it to `to`; their dates
    // stay. Stores only when an entry changed. Every other user default naming the items
    // follows too (ZELItemDefaults).
    void replacePath(const std::string& from, const std::string& to);
    // Several moves, in order, stored once.
    void replacePaths(const std::vector<std::pair<std::string, std::string>>& moves);
    // The item was deleted: its entries, and those of items below it, go, and so does every other
    // user default naming them.
    void removePath(const std::string& path);
    void clearAllRecents();
    // The key-value store's change notice: copies "CloudRecentDocumentsArray" into the user
    // defaults for a server change or the first synchronisation; other keys are not copied.
    void updateKVStoreItems(const foundation::Notification& notification);

private:
    const char* key() const;
    // The list an addition or a move starts from: in iCloud mode the shared list when the
    // key-value store has one, so that changes of other devices not yet noticed are kept.
    foundation::ArrayPtr listToChange();
    void store(const foundation::ArrayPtr& list);

    bool isUseCloud_;
    foundation::NotificationToken observation_;
};
