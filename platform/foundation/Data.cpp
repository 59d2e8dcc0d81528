/*
 * Builds byte buffers from a vector, raw memory or text, and gives them value behaviour: equality,
 * hash and copy all go by the content.
 */
#include "platform/foundation/Data.h"

#include <cstring>
#include <functional>

namespace foundation {

DataPtr Data::make(std::vector<uint8_t> bytes) { return std::make_shared<Data>(std::move(bytes)); }

// The bytes are copied, so the caller's memory may go away afterwards.
DataPtr Data::make(const void* bytes, std::size_t length) {
    auto* p = static_cast<const uint8_t*>(bytes);
    return std::make_shared<Data>(std::vector<uint8_t>(p, p + length));
}

DataPtr Data::fromString(std::string_view text) { return make(text.data(), text.size()); }

bool Data::isEqual(const Object& other) const {
    auto* d = dynamic_cast<const Data*>(&other);
    return d && d->bytes_ == bytes_;
}

std::size_t Data::hash() const { return std::hash<std::string_view>()(view()); }

// Two hex digits per byte with a space after each fourth: the bytes 1 2 3 4 5 give <01020304 05>.
std::string Data::description() const {
    static const char* hex = "0123456789abcdef";
    std::string out = "<";
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
        if (i && i % 4 == 0) out += ' ';
        out += hex[bytes_[i] >> 4];
        out += hex[bytes_[i] & 15];
    }
    return out + ">";
}

ObjectPtr Data::copy() const { return make(bytes_); }

}  // namespace foundation
