#pragma once
// Keyed archives: the one container format for stored values (database rows, pasteboard,
// settings). Self-describing, little-endian; len/count/ref are unsigned LEB128 varints.
//
//   archive  := "LKA1" count record{count}        the last record is the root
//   record   := tag payload, where tag/payload is one of
//     0 null | 1 bool u8(0|1) | 2 int32 le32 | 3 float le32 (IEEE) | 4 double le64 (IEEE)
//     5 int64 le64 | 6 uint64 le64 | 7 string len bytes(UTF-8) | 8 data len bytes
//     9 date le64 (double, seconds since 2001-01-01 UTC)
//     10 array count ref{count} | 11 dictionary count (len key ref){count}, in order
//     12 object len className count entry{count}
//   entry    := len key kind value, kind 0 ref | 1 bool u8 | 2 int32 le32 | 3 int64 le64
//                                         | 4 float le32 | 5 double le64
//   ref      := index of an EARLIER record
//
// Every object of the graph is written once and referred to by index, so shared references
// stay shared. References only point backwards, so an archive cannot hold a cycle and is
// read in one pass without recursion; archiving a graph with a cycle fails, and so does
// nesting deeper than kArchiveMaxDepth (releasing deeper values would recurse that deep).
//
// Not thread-safe per instance; archivedDataWithRootObject may be called from any thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/foundation/Data.h"
#include "platform/foundation/Object.h"

namespace foundation {

namespace archive {
class Writer;
}

// Containers and keyed objects nested deeper than this are refused both ways.
inline constexpr uint32_t kArchiveMaxDepth = 512;

class KeyedArchiver {
public:
    // The archive of a value graph; nullptr when the root is nullptr, an object in the graph
    // cannot be archived (supportsArchiving() is false) or the graph has a cycle.
    static DataPtr archivedDataWithRootObject(const ObjectPtr& root);

    // For Object::encodeWithCoder. Encoding a key twice keeps the last value.
    void encodeObject(const ObjectPtr& value, std::string_view forKey);  // nullptr writes nothing
    void encodeInt32(int32_t v, std::string_view forKey);
    void encodeInt64(int64_t v, std::string_view forKey);
    void encodeBool(bool v, std::string_view forKey);
    void encodeFloat(float v, std::string_view forKey);
    void encodeDouble(double v, std::string_view forKey);

private:
    struct Entry {
        std::string key;
        uint8_t kind = 0;
        uint64_t bits = 0;  // the scalar's bits, or the node index of a Ref
    };
    struct Node {
        ObjectPtr object;
        std::vector<uint32_t> children;  // node indexes, in record order
        std::vector<Entry> entries;      // custom objects only
    };

    KeyedArchiver() = default;
    uint32_t nodeFor(const ObjectPtr& value);
    void put(std::string_view key, uint8_t kind, uint64_t bits);
    bool collect(uint32_t node);
    bool orderChildrenFirst(std::vector<uint32_t>& order) const;
    void writeRecord(const Node& node, const std::vector<uint32_t>& finalIndex, archive::Writer& out) const;

    std::vector<Node> nodes_;
    std::unordered_map<const Object*, uint32_t> index_;
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::size_t current_ = kNone;  // the custom object whose encodeWithCoder is running
};

}  // namespace foundation
