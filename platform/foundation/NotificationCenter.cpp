/*
 * Delivers posted notifications to registered blocks, synchronously on the posting thread. A
 * registration is shared by the center's list, by the token if one was handed out, and by posts in
 * progress; its active flag tells all of them that it has been removed. Posting picks the matches
 * under the lock and runs their blocks after releasing it, so a block may add, remove or post
 * without deadlocking.
 */
#include "platform/foundation/NotificationCenter.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

namespace foundation {
namespace {

struct Registration {
    std::string name;           // empty: any name
    const void* object;         // nullptr: any object
    const void* observer;       // nullptr for token registrations
    NotificationCenter::Block block;
    // Atomic because posts read it without holding the center's mutex.
    std::atomic<bool> active = true;

    bool matches(const Notification& n) const {
        return (name.empty() || name == n.name()) && (!object || object == n.object());
    }
};

// What a registration matches, side by side with the others: a post looks at the registrations
// themselves only where these match.
struct Key {
    std::size_t name;    // the name's hash; unused for any name
    const void* object;  // nullptr: any object
    bool anyName;

    explicit Key(const Registration& r)
        : name(std::hash<std::string_view>{}(r.name)), object(r.object), anyName(r.name.empty()) {}
    // May answer yes wrongly when two names share a hash, but never no wrongly, so a post confirms
    // each hit with Registration::matches.
    bool mayMatch(std::size_t nameHash, const void* posted) const {
        return (anyName || name == nameHash) && (!object || object == posted);
    }
};

}  // namespace

// The two vectors run in parallel: keys[i] describes registrations[i]. Every change must touch
// both under the mutex.
struct NotificationCenter::State {
    std::mutex mutex;
    std::vector<std::shared_ptr<Registration>> registrations;
    std::vector<Key> keys;  // registrations' keys, in their order

    void add(const std::shared_ptr<Registration>& r) {
        std::lock_guard lock(mutex);
        registrations.push_back(r);
        keys.emplace_back(*r);
    }

    // Compacts both vectors in place and keeps the order. With three entries and the second
    // removed, the third moves to slot 1 and the tail from slot 2 is erased.
    template <class Pred>
    void removeIf(Pred pred) {
        std::lock_guard lock(mutex);
        std::size_t kept = 0;
        for (std::size_t i = 0; i < registrations.size(); ++i) {
            if (pred(*registrations[i])) {
                // A post that has already taken its snapshot still holds this registration; the
                // flag stops it from running the block later.
                registrations[i]->active = false;
                continue;
            }
            if (kept != i) {
                registrations[kept] = std::move(registrations[i]);
                keys[kept] = keys[i];
            }
            ++kept;
        }
        registrations.erase(registrations.begin() + std::ptrdiff_t(kept), registrations.end());
        keys.erase(keys.begin() + std::ptrdiff_t(kept), keys.end());
    }
};

// The reference to the center is weak, so a token neither keeps the center's state alive nor
// breaks when it outlives it.
struct NotificationToken::Link {
    std::weak_ptr<NotificationCenter::State> center;
    std::shared_ptr<Registration> registration;
};

NotificationToken::NotificationToken(NotificationToken&& other) noexcept : link_(std::move(other.link_)) {}

NotificationToken& NotificationToken::operator=(NotificationToken&& other) noexcept {
    if (this != &other) {
        // Ends the registration held so far; overwriting the link alone would leave it in the
        // center with no token to remove it.
        remove();
        link_ = std::move(other.link_);
    }
    return *this;
}

void NotificationToken::remove() {
    if (!link_) return;
    // Taking the link out first makes a second remove() do nothing.
    auto link = std::move(link_);
    link->registration->active = false;
    if (auto center = link->center.lock()) {
        // Compares addresses, so another registration with the same name and object is left alone.
        const Registration* target = link->registration.get();
        center->removeIf([target](const Registration& r) { return &r == target; });
    }
}

bool NotificationToken::isRegistered() const { return link_ && link_->registration->active; }

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter* center = new NotificationCenter;  // outlives every thread
    return *center;
}

NotificationCenter::NotificationCenter() : state_(std::make_shared<State>()) {}
NotificationCenter::~NotificationCenter() = default;

NotificationToken NotificationCenter::addObserverForName(std::string name, const void* object, Block block) {
    // Without a block nothing is registered, and the empty token reports isRegistered() as false.
    if (!block) return {};
    auto registration = std::make_shared<Registration>();
    registration->name = std::move(name);
    registration->object = object;
    // removeObserver ignores a null observer, so only the token can remove this registration.
    registration->observer = nullptr;
    registration->block = std::move(block);
    state_->add(registration);
    return NotificationToken(std::make_shared<NotificationToken::Link>(
        NotificationToken::Link{state_, std::move(registration)}));
}

// Repeated calls are not merged: each adds a registration, and a matching post runs every one.
void NotificationCenter::addObserver(const void* observer, std::string name, const void* object, Block block) {
    if (!observer || !block) return;
    auto registration = std::make_shared<Registration>();
    registration->name = std::move(name);
    registration->object = object;
    registration->observer = observer;
    registration->block = std::move(block);
    state_->add(registration);
}

void NotificationCenter::removeObserver(const void* observer) {
    if (!observer) return;
    state_->removeIf([observer](const Registration& r) { return r.observer == observer; });
}

void NotificationCenter::removeObserver(const void* observer, std::string_view name, const void* object) {
    if (!observer) return;
    state_->removeIf([&](const Registration& r) {
        // An empty name or null object here means no restriction. A given name is compared with
        // the stored one, so a registration made for any name stays when a specific name is
        // removed.
        return r.observer == observer && (name.empty() || r.name == name) && (!object || r.object == object);
    });
}

void NotificationCenter::postNotification(const Notification& notification) {
    std::vector<std::shared_ptr<Registration>> targets;
    {
        const std::size_t name = std::hash<std::string_view>{}(notification.name());
        std::lock_guard lock(state_->mutex);
        // Collects in registration order, which is also the order of delivery. Observers added by
        // a block during this post are not in the snapshot and first hear the next one.
        for (std::size_t i = 0; i < state_->keys.size(); ++i)
            if (state_->keys[i].mayMatch(name, notification.object()) && state_->registrations[i]->matches(notification))
                targets.push_back(state_->registrations[i]);
    }
    // The snapshot keeps each block alive while it runs, even if it removes itself.
    for (const auto& r : targets)
        if (r->active) r->block(notification);
}

void NotificationCenter::postNotificationName(std::string name, void* object, DictionaryPtr userInfo) {
    postNotification(Notification(std::move(name), object, std::move(userInfo)));
}

}  // namespace foundation
