#pragma once
#include <cstdint>
#include <memory>

namespace foundation {

class NotificationCenter;

// An observer registration made by NotificationCenter::addObserverForName. Removing it, or
// destroying the token, ends the registration; a token may outlive its center.
// Move-only. Not thread-safe per instance.
class NotificationToken {
public:
    NotificationToken() = default;
    NotificationToken(NotificationToken&& other) noexcept;
    NotificationToken& operator=(NotificationToken&& other) noexcept;
    NotificationToken(const NotificationToken&) = delete;
    NotificationToken& operator=(const NotificationToken&) = delete;
    ~NotificationToken() { remove(); }

    // Ends the registration; harmless when already removed.
    void remove();
    bool isRegistered() const;

private:
    friend class NotificationCenter;
    struct Link;
    explicit NotificationToken(std::shared_ptr<Link> link) : link_(std::move(link)) {}
    std::shared_ptr<Link> link_;
};

}  // namespace foundation
