/*
 * Measures, compares, hashes and shares immutable text whose bytes are held as UTF-8.
 */
#include "platform/foundation/String.h"

#include <functional>

namespace foundation {

StringPtr String::make(std::string text) { return std::make_shared<String>(std::move(text)); }

std::size_t String::length() const {
    std::size_t units = 0;
    for (std::size_t i = 0; i < value_.size();) {
        unsigned char c = static_cast<unsigned char>(value_[i]);
        // The lead byte alone gives the sequence length; a stray byte counts as one unit. "é" (2
        // bytes) gives 1, U+1F600 (4 bytes) gives 2.
        std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
        units += n == 4 ? 2 : 1;
        i += n;
    }
    return units;
}

bool String::isEqual(const Object& other) const {
    const std::string* t = other.text();
    return t && *t == value_;
}

std::size_t String::hash() const { return std::hash<std::string>()(value_); }

ObjectPtr String::copy() const { return std::const_pointer_cast<Object>(shared_from_this()); }

}  // namespace foundation
