#pragma once
// The cloud key-value store: property-list values under text keys, kept in one file of the
// container ("KeyValueStore.plist", a keyed archive of a dictionary, replaced atomically).
// A change written by another device is noticed by a watcher and posted on the main queue
// as kDidChangeExternallyNotification (object: the store) with the reason and the changed keys.
// The changes are those since this device last saw the store: what it last read or wrote is
// kept on the device (the default store's in the home's preferences), so a device that starts
// is told at its first synchronize of everything written meanwhile (a server change), or of
// every key when it never saw the store (the initial synchronisation). This store's own writes
// are not posted.
//
// Threading: every member is safe from any thread.
#include <memory>
#include <string>
#include <string_view>

#include "platform/foundation/Values.h"

namespace icloud {

class KeyValueStore {
public:
    static constexpr const char* kFileName = "KeyValueStore.plist";
    static constexpr const char* kDidChangeExternallyNotification = "UbiquitousKeyValueStoreDidChangeExternally";
    static constexpr const char* kChangeReasonKey = "ChangeReason";    // number
    static constexpr const char* kChangedKeysKey = "ChangedKeys";      // array of texts
    enum ChangeReason { ServerChange = 0, InitialSyncChange = 1, QuotaViolationChange = 2, AccountChange = 3 };

    // The store of the current container; nullptr without one. Remade when the container moves.
    static std::shared_ptr<KeyValueStore> defaultStore();

    // A store over the file; watches it for other writers from now on. What this device saw of
    // it is kept in `seenFilePath` (a keyed archive of a dictionary: store file -> values);
    // empty: kept in memory only, so the device starts as one that never saw the store.
    explicit KeyValueStore(std::string filePath, std::string seenFilePath = {});
    // Where the default store keeps what this device saw.
    static std::string seenFilePathInHome();
    ~KeyValueStore();
    KeyValueStore(const KeyValueStore&) = delete;
    KeyValueStore& operator=(const KeyValueStore&) = delete;

    const std::string& filePath() const;

    foundation::ObjectPtr objectForKey(std::string_view key) const;
    foundation::ArrayPtr arrayForKey(std::string_view key) const;
    // Stores a copy of a property-list value and writes the file; nullptr removes the key.
    bool setObject(const foundation::ObjectPtr& value, std::string_view forKey);
    void removeObjectForKey(std::string_view key);
    foundation::DictionaryPtr dictionaryRepresentation() const;

    // Reads what other writers changed now (posting it as an external change) and answers
    // whether the file could be read or is absent.
    bool synchronize();

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace icloud
