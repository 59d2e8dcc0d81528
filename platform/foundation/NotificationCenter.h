#pragma once
// Delivers named notifications to the observers registered for them.
//
// Threading: registration, removal and posting are safe from any thread. Observers run on
// the posting thread, synchronously, in registration order. An observer removed before its
// turn in a delivery is not called, also when the removal comes from an observer of the
// same delivery (itself or another). A removal on another thread while a delivery runs
// does not wait for an observer that has already started.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/foundation/Notification.h"
#include "platform/foundation/NotificationToken.h"

namespace foundation {

class NotificationCenter {
public:
    using Block = std::function<void(const Notification&)>;

    // The process's center; never destroyed.
    static NotificationCenter& defaultCenter();

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // Calls block for notifications of this name (empty: any name) posted by this object
    // (nullptr: any object, compared by identity). Registered while the token lives.
    [[nodiscard]] NotificationToken addObserverForName(std::string name, const void* object, Block block);

    // The same, kept until removeObserver(observer...) is called with the observer's address.
    void addObserver(const void* observer, std::string name, const void* object, Block block);
    // Every registration of the observer.
    void removeObserver(const void* observer);
    // The observer's registrations for this name (empty: any) and object (nullptr: any).
    void removeObserver(const void* observer, std::string_view name, const void* object);

    void postNotification(const Notification& notification);
    void postNotificationName(std::string name, void* object = nullptr, DictionaryPtr userInfo = nullptr);

private:
    friend class NotificationToken;
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace foundation
