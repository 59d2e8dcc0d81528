#pragma once
#include <string>

#include "platform/foundation/Dictionary.h"

namespace foundation {

// One posted notification: a name, the object that posts it (not owned; compared by
// identity, valid while the notification is delivered) and an optional user-info dictionary.
// Immutable; safe to read from any thread.
class Notification {
public:
    explicit Notification(std::string name, void* object = nullptr, DictionaryPtr userInfo = nullptr)
        : name_(std::move(name)), object_(object), userInfo_(std::move(userInfo)) {}

    const std::string& name() const { return name_; }
    void* object() const { return object_; }
    const DictionaryPtr& userInfo() const { return userInfo_; }

private:
    std::string name_;
    void* object_;
    DictionaryPtr userInfo_;
};

}  // namespace foundation
