/*
 * Wraps a UTF-8 byte string as an Object, so containers and archives can hold it and compare it by
 * content.
 */
#pragma once
#include <string>
#include <string_view>

#include "platform/foundation/Object.h"

namespace foundation {

// An immutable text in UTF-8.
class String : public Object {
public:
    static std::shared_ptr<String> make(std::string text);

    explicit String(std::string text) : value_(std::move(text)) {}

    const std::string& value() const { return value_; }
    std::size_t length() const;  // in UTF-16 units, as the platform counts

    const char* className() const override { return "NSString"; }
    // A non-null result marks an object as text; isEqual relies on this instead of checking the
    // class.
    const std::string* text() const override { return &value_; }
    bool isEqual(const Object& other) const override;
    std::size_t hash() const override;
    std::string description() const override { return value_; }
    ObjectPtr copy() const override;
    bool supportsArchiving() const override { return true; }

private:
    // Nothing changes this after construction, which lets copy() return the same object.
    std::string value_;
};

using StringPtr = std::shared_ptr<String>;

}  // namespace foundation
