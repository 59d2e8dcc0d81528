/*
 * Owns a resizable run of bytes that callers read as a vector or as text, or change in place.
 * Equality and hash follow the current content, so an edit through mutableBytes() changes both.
 */
#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/foundation/Object.h"

namespace foundation {

// A byte buffer (the platform's mutable data).
class Data final : public Object {
public:
    static std::shared_ptr<Data> make(std::vector<uint8_t> bytes = {});
    static std::shared_ptr<Data> make(const void* bytes, std::size_t length);
    static std::shared_ptr<Data> fromString(std::string_view text);

    explicit Data(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

    const std::vector<uint8_t>& bytes() const { return bytes_; }
    std::vector<uint8_t>& mutableBytes() { return bytes_; }
    std::size_t length() const { return bytes_.size(); }
    // Nothing is copied and no terminating zero is added. The view is invalid once the vector
    // reallocates or the object is destroyed.
    std::string_view view() const {
        return {reinterpret_cast<const char*>(bytes_.data()), bytes_.size()};
    }

    const char* className() const override { return "NSData"; }
    bool isEqual(const Object& other) const override;
    std::size_t hash() const override;
    std::string description() const override;
    ObjectPtr copy() const override;
    bool supportsArchiving() const override { return true; }

private:
    std::vector<uint8_t> bytes_;
};

using DataPtr = std::shared_ptr<Data>;

}  // namespace foundation
