/*
 * Keeps the list by reading it whole, changing it in memory and writing it back. Changes start
 * from listToChange, which prefers the shared cloud list, and end in store, which writes the local
 * default and, in iCloud mode, the key-value store too. recentPaths reads the local copy alone,
 * and updateKVStoreItems refreshes that copy when the store reports changes from outside.
 */
#include "store/files/ZELRecentManager.h"

#include "app/settings/UserDefaultsKeys.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/icloud/KeyValueStore.h"
#include "store/files/ZELItemDefaults.h"

using foundation::Array;
using foundation::ArrayPtr;
using foundation::Dictionary;

namespace {

// The entries of a stored list that have a text "Path" and a date "Date".
ArrayPtr validEntries(const ArrayPtr& stored) {
    // Filling a new list lets callers add and remove entries without altering the stored one. A
    // missing list gives an empty one, not null.
    auto list = Array::make();
    if (!stored) return list;
    for (const auto& value : *stored) {
        auto entry = foundation::cast<Dictionary>(value);
        // Both values are checked for type as well as presence; addRecentPath relies on this when
        // it dereferences the path text without a test.
        if (!entry || !entry->objectForKeyAs<foundation::String>(ZELRecentManager::kPathKey) ||
            !entry->objectForKeyAs<foundation::Date>(ZELRecentManager::kDateKey))
            continue;
        list->addObject(entry);
    }
    return list;
}

}  // namespace

ZELRecentManager::ZELRecentManager(bool isUseCloud) : isUseCloud_(isUseCloud) {
    if (!isUseCloud_) return;
    auto store = icloud::KeyValueStore::defaultStore();
    if (!store) return;
    // Registered before synchronize, so that a change notice resulting from that call finds its
    // observer in place.
    observation_ = foundation::NotificationCenter::defaultCenter().addObserverForName(
        icloud::KeyValueStore::kDidChangeExternallyNotification, store.get(),
        [this](const foundation::Notification& notification) { updateKVStoreItems(notification); });
    store->synchronize();
}

ZELRecentManager::~ZELRecentManager() = default;

const char* ZELRecentManager::key() const {
    return isUseCloud_ ? settings::kCloudRecentDocumentsArray : settings::kRecentDocumentsArray;
}

ArrayPtr ZELRecentManager::recentPaths() const {
    return validEntries(foundation::UserDefaults::standardUserDefaults().arrayForKey(key()));
}

ArrayPtr ZELRecentManager::listToChange() {
    if (isUseCloud_)
        if (auto store = icloud::KeyValueStore::defaultStore()) {
            // The shared list as it is now, with what other devices wrote since the last notice.
            store->synchronize();
            if (auto shared = store->arrayForKey(settings::kCloudRecentDocumentsArray)) return validEntries(shared);
        }
    // Reached in device mode, and in iCloud mode when the store is unavailable or has no list yet.
    // In the last case the next call to store puts the local entries into the cloud.
    return recentPaths();
}

void ZELRecentManager::store(const ArrayPtr& list) {
    // The local copy is written in both modes, since recentPaths reads nothing else.
    foundation::UserDefaults::standardUserDefaults().setObject(list, key());
    if (!isUseCloud_) return;
    if (auto store = icloud::KeyValueStore::defaultStore()) store->setObject(list, settings::kCloudRecentDocumentsArray);
}

void ZELRecentManager::addRecentPath(const std::string& path) {
    auto list = listToChange();
    std::size_t found = Array::npos;
    for (std::size_t i = 0; i < list->count(); ++i) {
        auto entry = list->objectAtIndexAs<Dictionary>(i);
        if (*entry->textForKey(kPathKey) == path) found = i;
    }
    // A path already listed gives up its old entry, so the count cannot grow. For a new path the
    // oldest entries go until 29 are left, and the insertion below makes 30; a stored list of 32
    // therefore loses three.
    if (found != Array::npos)
        list->removeObjectAtIndex(found);
    else
        while (list->count() >= kMaximumCount) list->removeObjectAtIndex(list->count() - 1);
    list->insertObject(Dictionary::make({{kPathKey, foundation::str(path)}, {kDateKey, foundation::Date::now()}}), 0);
    store(list);
}

void ZELRecentManager::replacePath(const std::string& from, const std::string& to) { replacePaths({{from, to}}); }

void ZELRecentManager::replacePaths(const std::vector<std::pair<std::string, std::string>>& moves) {
    auto list = listToChange();
    // The list is stored only if an entry changed, but the other defaults are gone through
    // regardless: a page key or an open tab may name the item when no recent entry does.
    if (ZELItemDefaults::followMoves(*list, moves)) store(list);
    ZELItemDefaults::itemsMoved(foundation::UserDefaults::standardUserDefaults(), moves);
}

void ZELRecentManager::removePath(const std::string& path) {
    auto list = listToChange();
    if (ZELItemDefaults::dropItem(*list, path)) store(list);
    ZELItemDefaults::itemRemoved(foundation::UserDefaults::standardUserDefaults(), path);
}

// Writes an empty list instead of removing the key, so that in iCloud mode the shared list is
// emptied too.
void ZELRecentManager::clearAllRecents() { store(Array::make()); }

void ZELRecentManager::updateKVStoreItems(const foundation::Notification& notification) {
    const auto& info = notification.userInfo();
    if (!info) return;
    auto reason = info->objectForKeyAs<foundation::Number>(icloud::KeyValueStore::kChangeReasonKey);
    // A notice with another reason, or with none, leaves the local copy as it is.
    if (!reason || (reason->intValue() != icloud::KeyValueStore::ServerChange &&
                    reason->intValue() != icloud::KeyValueStore::InitialSyncChange))
        return;
    auto keys = info->objectForKeyAs<Array>(icloud::KeyValueStore::kChangedKeysKey);
    auto store = icloud::KeyValueStore::defaultStore();
    if (!keys || !store) return;
    for (const auto& key : *keys) {
        const std::string* name = key ? key->text() : nullptr;
        if (!name || *name != settings::kCloudRecentDocumentsArray) continue;
        auto& defaults = foundation::UserDefaults::standardUserDefaults();
        auto value = store->arrayForKey(*name);
        // No value means that the list is gone from the store, so the local copy goes too.
        if (value)
            defaults.setObject(validEntries(value), *name);
        else
            defaults.removeObjectForKey(*name);
        // Posted after the defaults are written, so that a listener calling recentPaths in iCloud
        // mode gets the new list.
        foundation::NotificationCenter::defaultCenter().postNotificationName(kRecentUpdatedNotification, this);
    }
}
