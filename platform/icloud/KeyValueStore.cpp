/*
 * Holds one dictionary in memory and compares it with an archive file to find out what another
 * writer changed. Reads answer from memory; the file is read by reload, which the watcher,
 * setObject and synchronize all go through and whose changes go to post. A write reloads first,
 * then edits a copy, replaces the file and swaps the copy in. The state is a shared object apart
 * from the store, so watcher callbacks and queued notifications can outlive the store. Locks are
 * taken in one order: the state's mutex, then the seen-file mutex.
 */
#include "platform/icloud/KeyValueStore.h"

#include <mutex>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"
#include "platform/icloud/DirectoryWatcher.h"
#include "platform/icloud/Ubiquity.h"

namespace icloud {
namespace {

using foundation::Dictionary;
using foundation::DictionaryPtr;
using foundation::ObjectPtr;

// A deep copy through an archive: shares nothing mutable and keeps only archivable values.
ObjectPtr archivedCopy(const ObjectPtr& value) {
    if (!value) return nullptr;
    auto data = foundation::KeyedArchiver::archivedDataWithRootObject(value);
    return data ? foundation::KeyedUnarchiver::unarchiveObjectWithData(*data) : nullptr;
}

// The file's dictionary; an empty one when it is missing, nullptr when it cannot be read.
DictionaryPtr readFile(const std::string& path) {
    if (!foundation::fileExistsAtPath(path)) return Dictionary::make();
    auto bytes = foundation::contentsOfFileAtPath(path);
    if (!bytes) return nullptr;
    auto root = foundation::KeyedUnarchiver::unarchiveObjectWithData(*foundation::Data::make(std::move(*bytes)));
    auto dictionary = foundation::cast<Dictionary>(root);
    // Bytes that do not decode to a dictionary count as an empty store. The nullptr above is kept
    // for a file that exists but whose bytes cannot be fetched, which lets reload leave `values`
    // untouched.
    return dictionary ? dictionary : Dictionary::make();
}

// Several stores (one per container) may keep what they saw in one file.
std::mutex& seenFileMutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

// Owned by the store and by queued notifications; the watcher's callback holds it weakly. The two
// paths are set before the watcher exists and do not change afterwards, so they are read without
// the mutex.
struct KeyValueStore::State {
    std::string path;
    std::string seenPath;
    mutable std::mutex mutex;
    // Replaced as a whole, not edited in place: reload swaps in the dictionary it read and
    // setObject swaps in an edited copy.
    DictionaryPtr values = Dictionary::make();  // what this device last read or wrote
    bool seenBefore = false;                    // `values` came from the store, not from nothing
    std::unique_ptr<DirectoryWatcher> watcher;
    bool alive = true;  // guarded by mutex

    struct Changes {
        std::vector<std::string> keys;
        ChangeReason reason = ServerChange;
    };

    // What this device saw of the store when it last ran.
    void loadSeen() {
        if (seenPath.empty()) return;
        std::lock_guard lock(seenFileMutex());
        auto kept = readFile(seenPath);
        if (auto seen = kept ? kept->objectForKeyAs<Dictionary>(path) : nullptr) {
            values = seen;
            seenBefore = true;
        }
    }

    // Keeps `values` as what this device saw; called with `mutex` held.
    void keepSeen() {
        seenBefore = true;
        if (seenPath.empty()) return;
        std::lock_guard lock(seenFileMutex());
        auto kept = readFile(seenPath);
        // The other stores' entries are carried over, since the file is rewritten whole. If it
        // cannot be read, a new one is started with this store's entry alone.
        auto next = kept ? foundation::cast<Dictionary>(kept->copy()) : Dictionary::make();
        next->setObject(values, path);
        if (auto data = foundation::KeyedArchiver::archivedDataWithRootObject(next))
            foundation::writeFileAtomically(seenPath, data->bytes());
    }

    // Merges the file into `values`; the keys whose values changed since this device saw them.
    Changes reload() {
        std::lock_guard lock(mutex);
        auto file = readFile(path);
        Changes changes;
        if (!file) return changes;
        // Chosen before keepSeen runs, because that sets seenBefore and would turn a first look
        // into a server change.
        changes.reason = seenBefore ? ServerChange : InitialSyncChange;
        // Two passes are needed: the first finds added and altered keys, the second removed ones.
        // With {a:1, b:2} in memory and {b:3, c:4} in the file, the first gives b and c, the
        // second a.
        for (const auto& key : file->allKeys())
            if (!foundation::isEqual(values->objectForKey(key), file->objectForKey(key))) changes.keys.push_back(key);
        for (const auto& key : values->allKeys())
            if (!file->objectForKey(key)) changes.keys.push_back(key);
        // A first look at an empty store goes on even without changed keys, so that it is recorded
        // as seen and later changes count as server changes.
        if (changes.keys.empty() && seenBefore) return changes;
        values = file;
        keepSeen();
        return changes;
    }

    // Static and given the state, so that a queued block can test `alive` before it touches the
    // store pointer.
    static void post(const std::shared_ptr<State>& state, Changes changes, void* store) {
        if (changes.keys.empty()) return;
        auto keys = foundation::Array::make();
        for (auto& key : changes.keys) keys->addObject(foundation::str(std::move(key)));
        auto info = Dictionary::make({{kChangeReasonKey, foundation::integer(changes.reason)}, {kChangedKeysKey, keys}});
        foundation::dispatchAsync(foundation::mainQueue(), [state, info, store] {
            {
                // The lock ends before the notification is posted. An observer that reads the
                // store takes the same non-recursive mutex and would otherwise deadlock.
                std::lock_guard lock(state->mutex);
                if (!state->alive) return;
            }
            foundation::NotificationCenter::defaultCenter().postNotificationName(kDidChangeExternallyNotification,
                                                                                 store, info);
        });
    }
};

std::shared_ptr<KeyValueStore> KeyValueStore::defaultStore() {
    static std::mutex mutex;
    static std::shared_ptr<KeyValueStore> store;
    auto container = containerPath();
    std::lock_guard lock(mutex);
    if (!container) return nullptr;
    const std::string path = *container + "/" + kFileName;
    // A changed container path gives a new store, while holders of the former one keep it alive.
    // When the container vanishes the old store stays cached, and the same path coming back
    // returns it again.
    if (!store || store->filePath() != path) store = std::make_shared<KeyValueStore>(path, seenFilePathInHome());
    return store;
}

std::string KeyValueStore::seenFilePathInHome() {
    return foundation::preferencesDirectory() + "/UbiquitousKeyValueStore.plist";
}

KeyValueStore::KeyValueStore(std::string filePath, std::string seenFilePath) : state_(std::make_shared<State>()) {
    state_->path = std::move(filePath);
    state_->seenPath = std::move(seenFilePath);
    // Loaded before the watcher starts, or an early callback would compare the file with an empty
    // dictionary and report its keys as an initial sync.
    state_->loadSeen();
    // The state owns the watcher and the watcher owns the callback, so a strong pointer here would
    // form a cycle and keep the state from being freed.
    std::weak_ptr<State> weak = state_;
    KeyValueStore* self = this;
    auto slash = state_->path.rfind('/');
    // The folder is watched rather than the file, which may not exist yet and is replaced on every
    // write. "/c/KeyValueStore.plist" gives "/c"; a bare file name gives ".".
    std::string folder = slash == std::string::npos ? "." : state_->path.substr(0, slash);
    state_->watcher = std::make_unique<DirectoryWatcher>(folder, false, [weak, self] {
        if (auto state = weak.lock()) State::post(state, state->reload(), self);
    });
}

KeyValueStore::~KeyValueStore() {
    // Dropped before the mutex is taken, since its callback locks the same mutex in reload.
    // Notifications still queued afterwards find `alive` false and return.
    state_->watcher.reset();
    std::lock_guard lock(state_->mutex);
    state_->alive = false;
}

const std::string& KeyValueStore::filePath() const { return state_->path; }

ObjectPtr KeyValueStore::objectForKey(std::string_view key) const {
    std::lock_guard lock(state_->mutex);
    return archivedCopy(state_->values->objectForKey(key));
}

foundation::ArrayPtr KeyValueStore::arrayForKey(std::string_view key) const {
    return foundation::cast<foundation::Array>(objectForKey(key));
}

bool KeyValueStore::setObject(const ObjectPtr& value, std::string_view forKey) {
    ObjectPtr copy;
    if (value) {
        // Copied before anything else happens: a value that cannot be archived fails here with the
        // store and its file unchanged.
        copy = archivedCopy(value);
        if (!copy) return false;
    }
    // Another writer's changes are taken in first so that this write keeps them.
    State::post(state_, state_->reload(), this);
    // Held from the copy to keepSeen. The watcher also notices this write, but its reload waits
    // here and then finds file and memory equal, so nothing is posted.
    std::lock_guard lock(state_->mutex);
    auto next = foundation::cast<Dictionary>(state_->values->copy());
    if (copy)
        next->setObject(copy, forKey);
    else
        next->removeObjectForKey(forKey);
    auto data = foundation::KeyedArchiver::archivedDataWithRootObject(next);
    // On failure `values` still holds the earlier dictionary, so memory does not claim a write
    // that did not happen.
    if (!data || !foundation::writeFileAtomically(state_->path, data->bytes())) return false;
    state_->values = next;
    state_->keepSeen();
    return true;
}

void KeyValueStore::removeObjectForKey(std::string_view key) { setObject(nullptr, key); }

DictionaryPtr KeyValueStore::dictionaryRepresentation() const {
    std::lock_guard lock(state_->mutex);
    return foundation::cast<Dictionary>(archivedCopy(state_->values));
}

bool KeyValueStore::synchronize() {
    // Checked separately because reload returns the same empty change list for an unreadable file
    // as for an unchanged one.
    if (!readFile(state_->path)) return false;
    State::post(state_, state_->reload(), this);
    return true;
}

}  // namespace icloud
