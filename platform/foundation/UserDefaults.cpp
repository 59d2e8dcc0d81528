/*
 * Keeps a dictionary of settings in memory and saves it to an archive file in the background.
 * Reads look at the stored values first and then at the registered fallbacks. Changes store a
 * private copy, mark the state dirty and schedule a write, with further changes sharing the write
 * already waiting. A failed write leaves the state dirty and is retried after a delay while the
 * owner exists. The state is shared with the queued tasks, so they can outlive the UserDefaults
 * object.
 */
#include "platform/foundation/UserDefaults.h"

#include <strings.h>

#include <cstdlib>
#include <mutex>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"

namespace foundation {
namespace {

// A container nested deeper than this (or holding itself) is not stored.
constexpr int kMaximumDepth = 256;

// A copy of a property-list value that shares nothing mutable with the original;
// nullptr when the value is not a property list. With a budget, also nullptr when the copy
// would take more values than it allows (a graph that shares containers unfolds into a tree).
ObjectPtr propertyListCopy(const ObjectPtr& value, int depth = 0, std::size_t* budget = nullptr) {
    // The depth limit also ends the recursion for a container that holds itself; the failure then
    // passes up and the whole copy is refused.
    if (!value || depth > kMaximumDepth) return nullptr;
    // Each visited value costs one, containers included. A shared array is charged again every
    // time it is reached.
    if (budget && (*budget)-- == 0) return nullptr;
    if (std::dynamic_pointer_cast<String>(value) || std::dynamic_pointer_cast<Number>(value) ||
        std::dynamic_pointer_cast<Date>(value))
        return value;  // immutable
    // Data is duplicated, unlike the immutable types above, so later changes to the original do
    // not reach the copy.
    if (auto data = std::dynamic_pointer_cast<Data>(value)) return Data::make(data->bytes());
    if (auto array = std::dynamic_pointer_cast<Array>(value)) {
        std::vector<ObjectPtr> items;
        items.reserve(array->count());
        for (const auto& item : *array) {
            auto copy = propertyListCopy(item, depth + 1, budget);
            if (!copy) return nullptr;
            items.push_back(std::move(copy));
        }
        return Array::make(std::move(items));
    }
    if (auto dictionary = std::dynamic_pointer_cast<Dictionary>(value)) {
        auto result = Dictionary::make();
        for (const auto& [key, item] : *dictionary) {
            auto copy = propertyListCopy(item, depth + 1, budget);
            if (!copy) return nullptr;
            result->setObject(std::move(copy), key);
        }
        return result;
    }
    return nullptr;
}

std::string textOfValue(const ObjectPtr& value) {
    if (auto s = std::dynamic_pointer_cast<String>(value)) return s->value();
    return {};
}

}  // namespace

// Held by shared_ptr so that queued writes keep it alive. When both mutexes are needed, writeMutex
// is taken first and mutex second.
struct UserDefaults::State : std::enable_shared_from_this<State> {
    const std::string path;
    mutable std::mutex mutex;
    DictionaryPtr values = Dictionary::make();      // guarded by mutex
    DictionaryPtr registered = Dictionary::make();  // guarded by mutex
    bool dirty = false;                             // guarded by mutex
    bool writeScheduled = false;                    // guarded by mutex
    int failures = 0;                               // writes failed in a row, guarded by mutex
    bool retryScheduled = false;                    // guarded by mutex
    std::mutex writeMutex;                          // keeps writes in order
    UserDefaults* owner;                            // null once it is gone; guarded by mutex

    State(std::string p, UserDefaults* o) : path(std::move(p)), owner(o) {}

    void load() {
        auto bytes = contentsOfFileAtPath(path);
        // A missing or unreadable file leaves the defaults empty.
        if (!bytes) return;
        // Each value of a file we wrote takes at least one byte; a file whose values unfold
        // into more (shared containers) was not written here and is not trusted.
        std::size_t budget = bytes->size() + 1;
        auto root = cast<Dictionary>(KeyedUnarchiver::unarchiveObjectWithData(Data(std::move(*bytes))));
        // When the root is not a dictionary or the copy is refused, values stays the empty
        // dictionary it started as.
        if (auto copy = std::dynamic_pointer_cast<Dictionary>(propertyListCopy(root, 0, &budget))) values = copy;
    }

    ObjectPtr lookup(std::string_view key) const {
        std::lock_guard lock(mutex);
        if (auto value = values->objectForKey(key)) return value;
        return registered->objectForKey(key);
    }

    // The caller must hold mutex. Ten changes made before the background task runs lead to one
    // write, which saves the latest values.
    void changedLocked() {
        dirty = true;
        if (writeScheduled) return;
        writeScheduled = true;
        DispatchQueue::globalQueue(DispatchQueue::Priority::Background)->async([self = shared_from_this()] {
            self->write();
        });
    }

    // Answers true when the file was written or nothing was waiting to be written. It runs on
    // background queues as well as on the thread calling synchronize or the destructor.
    bool write() {
        // Held across both the snapshot and the file write, so an older snapshot can never replace
        // a newer one on disk.
        std::lock_guard writing(writeMutex);
        DataPtr archive;
        {
            std::lock_guard lock(mutex);
            // Cleared under the same lock as the snapshot: a change arriving after it schedules a
            // write of its own.
            writeScheduled = false;
            if (!dirty) return true;
            archive = KeyedArchiver::archivedDataWithRootObject(values);
            if (!archive) return false;
            // Cleared before the slow file write, which runs without mutex. A change made
            // meanwhile sets it again and is not mistaken for saved.
            dirty = false;
        }
        const bool written = writeFileAtomically(path, archive->bytes());
        UserDefaults* tell = nullptr;
        {
            std::lock_guard lock(mutex);
            if (written) {
                failures = 0;
                return true;
            }
            // The snapshot did not reach the disk, so its changes count as unwritten again.
            dirty = true;
            // The equality gives one notice per run of failures; a successful write resets the
            // count.
            if (++failures == kWriteFailuresBeforeNotice) tell = owner;
            // Defaults that are gone are not tried again.
            if (!retryScheduled && owner) {
                retryScheduled = true;
                DispatchQueue::globalQueue(DispatchQueue::Priority::Background)
                    ->after(kWriteRetrySeconds, [self = shared_from_this()] {
                        {
                            std::lock_guard lock(self->mutex);
                            // Reset before the retry, so that another failure can schedule the
                            // next one.
                            self->retryScheduled = false;
                        }
                        self->write();
                    });
            }
        }
        if (tell) NotificationCenter::defaultCenter().postNotificationName(UserDefaultsWriteFailedNotification, tell);
        return false;
    }
};

UserDefaults& UserDefaults::standardUserDefaults() {
    // Never deleted, so its destructor does not run at exit; changes reach the disk through the
    // background writes or synchronize().
    static UserDefaults* defaults = new UserDefaults(preferencesDirectory() + "/defaults.archive");
    return *defaults;
}

UserDefaults::UserDefaults(std::string filePath) : state_(std::make_shared<State>(std::move(filePath), this)) {
    state_->load();
}

UserDefaults::~UserDefaults() {
    {
        std::lock_guard lock(state_->mutex);
        // Cleared before the last write, so a failure there neither schedules a retry nor names
        // the dying object in a notification.
        state_->owner = nullptr;
    }
    state_->write();
}

const std::string& UserDefaults::filePath() const { return state_->path; }

// The caller gets a copy and may change a returned container without touching the stored settings.
ObjectPtr UserDefaults::objectForKey(std::string_view key) const { return propertyListCopy(state_->lookup(key)); }

StringPtr UserDefaults::stringForKey(std::string_view key) const {
    ObjectPtr value = state_->lookup(key);
    // Returned without copying, as strings are immutable.
    if (auto s = std::dynamic_pointer_cast<String>(value)) return s;
    if (auto n = std::dynamic_pointer_cast<Number>(value)) return String::make(n->description());
    return nullptr;
}

ArrayPtr UserDefaults::arrayForKey(std::string_view key) const {
    return std::dynamic_pointer_cast<Array>(objectForKey(key));
}

DictionaryPtr UserDefaults::dictionaryForKey(std::string_view key) const {
    return std::dynamic_pointer_cast<Dictionary>(objectForKey(key));
}

DataPtr UserDefaults::dataForKey(std::string_view key) const {
    return std::dynamic_pointer_cast<Data>(objectForKey(key));
}

int64_t UserDefaults::integerForKey(std::string_view key) const {
    ObjectPtr value = state_->lookup(key);
    if (auto n = std::dynamic_pointer_cast<Number>(value)) return n->longLongValue();
    // Text is read up to its first non-digit: "42 items" gives 42. A missing key or another type
    // gives 0.
    return std::strtoll(textOfValue(value).c_str(), nullptr, 10);
}

float UserDefaults::floatForKey(std::string_view key) const { return static_cast<float>(doubleForKey(key)); }

double UserDefaults::doubleForKey(std::string_view key) const {
    ObjectPtr value = state_->lookup(key);
    if (auto n = std::dynamic_pointer_cast<Number>(value)) return n->doubleValue();
    return std::strtod(textOfValue(value).c_str(), nullptr);
}

bool UserDefaults::boolForKey(std::string_view key) const {
    ObjectPtr value = state_->lookup(key);
    if (auto n = std::dynamic_pointer_cast<Number>(value)) return n->boolValue();
    auto s = std::dynamic_pointer_cast<String>(value);
    if (!s) return false;
    const char* text = s->value().c_str();
    // Case does not matter for the words. Other text counts by its leading number: "3" is true,
    // "0" and "on" are false.
    if (strcasecmp(text, "yes") == 0 || strcasecmp(text, "true") == 0) return true;
    return std::strtoll(text, nullptr, 10) != 0;
}

// A null value removes the key. A value that is not a property list is refused before anything
// changes, and no notification is sent.
bool UserDefaults::setObject(const ObjectPtr& value, std::string_view forKey) {
    ObjectPtr copy;
    if (value) {
        // Copied before taking the lock, which keeps the time under it short.
        copy = propertyListCopy(value);
        if (!copy) return false;
    }
    {
        std::lock_guard lock(state_->mutex);
        state_->values->setObject(std::move(copy), forKey);
        state_->changedLocked();
    }
    // Sent after mutex is released, so an observer can read or set defaults from its handler. It
    // is sent even when the new value equals the old.
    NotificationCenter::defaultCenter().postNotificationName(UserDefaultsDidChangeNotification, this);
    return true;
}

void UserDefaults::setInteger(int64_t value, std::string_view forKey) {
    setObject(Number::numberWithLongLong(value), forKey);
}
void UserDefaults::setFloat(float value, std::string_view forKey) { setObject(Number::numberWithFloat(value), forKey); }
void UserDefaults::setDouble(double value, std::string_view forKey) {
    setObject(Number::numberWithDouble(value), forKey);
}
void UserDefaults::setBool(bool value, std::string_view forKey) { setObject(Number::numberWithBool(value), forKey); }
void UserDefaults::removeObjectForKey(std::string_view key) { setObject(nullptr, key); }

// Registered values live in memory only and are never written to the file. Entries that are not
// property lists are skipped, and the rest still register.
void UserDefaults::registerDefaults(const Dictionary& defaults) {
    auto copy = Dictionary::make();
    for (const auto& [key, value] : defaults)
        if (auto item = propertyListCopy(value)) copy->setObject(std::move(item), key);
    std::lock_guard lock(state_->mutex);
    state_->registered->addEntriesFromDictionary(*copy);
}

DictionaryPtr UserDefaults::dictionaryRepresentation() const {
    std::lock_guard lock(state_->mutex);
    auto all = std::dynamic_pointer_cast<Dictionary>(propertyListCopy(state_->registered));
    auto stored = std::dynamic_pointer_cast<Dictionary>(propertyListCopy(state_->values));
    // Stored entries are added last so that they win over registered ones, as in lookup.
    all->addEntriesFromDictionary(*stored);
    return all;
}

bool UserDefaults::synchronize() { return state_->write(); }

bool UserDefaults::hasUnwrittenChanges() const {
    std::lock_guard lock(state_->mutex);
    // A change merely waiting for its first write does not count; the latest attempt must have
    // failed.
    return state_->failures > 0 && state_->dirty;
}

}  // namespace foundation
