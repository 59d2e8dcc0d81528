#pragma once
// Reads the archives KeyedArchiver writes (format at the top of KeyedArchiver.h). Archives are
// outside input: any fault - truncation, a wrong type, an unknown class, a bad reference -
// makes the whole unarchive answer nullptr. Decoding is one pass without recursion, and no
// length field is trusted beyond the bytes that are actually there.
//
// Only classes registered here are built. registerClass and unarchiveObjectWithData are
// thread-safe; an instance is only used by the decoder it is handed to.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Data.h"
#include "platform/foundation/Object.h"

namespace foundation {

namespace archive {
class Reader;
}

class KeyedUnarchiver {
public:
    // The root object, or nullptr for any fault: wrong types, unknown class, truncated bytes.
    static ObjectPtr unarchiveObjectWithData(const Data& data);

    // Builds an object of a class from its keyed entries; nullptr (or failWithError) when they
    // do not make a valid object. Registering a name again replaces its decoder.
    using Decoder = std::function<ObjectPtr(KeyedUnarchiver&)>;
    static void registerClass(std::string className, Decoder decoder);

    // For decoders. A missing key gives nullptr, 0 or false. A key that holds a value of
    // another kind (an object where a number is asked, or the reverse, or an integer that does
    // not fit) fails the whole unarchive.
    ObjectPtr decodeObjectForKey(std::string_view key);
    // The object only when its class is T (or derives from it); another class fails the unarchive.
    template <class T>
    std::shared_ptr<T> decodeObjectOfClass(std::string_view key) {
        ObjectPtr value = decodeObjectForKey(key);
        if (!value) return nullptr;
        auto typed = std::dynamic_pointer_cast<T>(value);
        if (!typed) failWithError();
        return typed;
    }
    int32_t decodeInt32ForKey(std::string_view key);
    int64_t decodeInt64ForKey(std::string_view key);
    bool decodeBoolForKey(std::string_view key);
    float decodeFloatForKey(std::string_view key);
    double decodeDoubleForKey(std::string_view key);
    bool containsValueForKey(std::string_view key) const;

    // A decoder found a bad value: the whole unarchive answers nullptr.
    void failWithError() { failed_ = true; }

private:
    struct Entry {
        std::string_view key;
        uint8_t kind = 0;
        uint64_t bits = 0;  // a scalar's bits, or the index of a referenced record
    };

    KeyedUnarchiver() = default;
    ObjectPtr readRecord(archive::Reader& in);
    ObjectPtr readKeyedObject(archive::Reader& in);
    uint32_t readRef(archive::Reader& in);
    const Entry* find(std::string_view key) const;
    // The value of an integer-like entry, or nullopt-like failure through failed_.
    bool integerEntry(std::string_view key, int64_t& out);

    std::vector<ObjectPtr> objects_;  // the records read so far
    std::vector<uint32_t> depths_;    // their nesting depths
    uint32_t recordDepth_ = 0;        // of the record being read
    std::vector<Entry> entries_;      // the keyed object being decoded
    bool failed_ = false;
};

}  // namespace foundation
