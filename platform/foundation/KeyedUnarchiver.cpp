/*
 * Rebuilds an object graph from archive bytes, one record after another. Each finished record
 * joins objects_, and later records refer to it by index, so children exist before their parents.
 * For a keyed object, readKeyedObject loads the entries into entries_ and runs the decoder
 * registered for its class, which pulls values out with the decode methods. Faults travel as a
 * null object, a failed reader or failed_, and unarchiveObjectWithData checks all three after each
 * record.
 */
#include "platform/foundation/KeyedUnarchiver.h"

#include <algorithm>
#include <bit>
#include <exception>
#include <limits>
#include <mutex>
#include <unordered_map>

#include "platform/foundation/ArchiveFormat.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/Values.h"

namespace foundation {

using archive::EntryKind;
using archive::Tag;

namespace {

struct Registry {
    std::mutex mutex;
    std::unordered_map<std::string, KeyedUnarchiver::Decoder> decoders;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

// Returns a copy, so the lock is released before the decoder runs; a decoder may therefore call
// registerClass without deadlocking.
KeyedUnarchiver::Decoder decoderFor(std::string_view className) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.decoders.find(std::string(className));
    return it == r.decoders.end() ? nullptr : it->second;
}

bool isKind(uint8_t kind, EntryKind k) { return kind == static_cast<uint8_t>(k); }

}  // namespace

void KeyedUnarchiver::registerClass(std::string className, Decoder decoder) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.decoders[std::move(className)] = std::move(decoder);
}

ObjectPtr KeyedUnarchiver::unarchiveObjectWithData(const Data& data) {
    try {
        archive::Reader in(data.bytes().data(), data.length());
        for (uint8_t c : archive::kMagic)
            if (in.u8() != c) return nullptr;
        uint64_t count = in.count();
        if (!in.ok() || count == 0) return nullptr;

        KeyedUnarchiver unarchiver;
        unarchiver.objects_.reserve(static_cast<std::size_t>(count));
        unarchiver.depths_.reserve(static_cast<std::size_t>(count));
        for (uint64_t i = 0; i < count; ++i) {
            // Starts each record as a leaf; readRef raises the depth as references are met.
            unarchiver.recordDepth_ = 0;
            ObjectPtr object = unarchiver.readRecord(in);
            // Scalar cases in readRecord do not test the reader themselves, so a number built from
            // a failed read is discarded here.
            if (!object || !in.ok() || unarchiver.failed_) return nullptr;
            if (unarchiver.recordDepth_ > kArchiveMaxDepth) return nullptr;
            // Added only once complete, so while a record is being read its own index is still out
            // of range for readRef, which thereby rejects references to itself or to later
            // records.
            unarchiver.objects_.push_back(std::move(object));
            unarchiver.depths_.push_back(unarchiver.recordDepth_);
        }
        // Bytes left over after the last record are a fault too.
        if (!in.atEnd()) return nullptr;
        return unarchiver.objects_.back();
    } catch (const std::exception&) {
        return nullptr;
    }
}

// On a bad reference the result is 0, which need not be a valid index, so callers must check
// in.ok() before using it.
uint32_t KeyedUnarchiver::readRef(archive::Reader& in) {
    uint64_t ref = in.varint();
    if (ref >= objects_.size()) {
        in.fail();
        return 0;
    }
    // One more than the deepest record referred to: refs to records of depth 0 and 3 raise
    // recordDepth_ to 1 and then 4.
    recordDepth_ = std::max(recordDepth_, depths_[ref] + 1);
    return static_cast<uint32_t>(ref);
}

ObjectPtr KeyedUnarchiver::readRecord(archive::Reader& in) {
    auto tag = static_cast<Tag>(in.u8());
    if (!in.ok()) return nullptr;
    switch (tag) {
        case Tag::Null: return Null::null();
        case Tag::Bool: {
            uint8_t b = in.u8();
            return b <= 1 ? Number::numberWithBool(b == 1) : nullptr;
        }
        case Tag::Int32: return Number::numberWithInt(static_cast<int32_t>(in.le32()));
        case Tag::Float: return Number::numberWithFloat(in.f32());
        case Tag::Double: return Number::numberWithDouble(in.f64());
        case Tag::Int64: return Number::numberWithLongLong(static_cast<int64_t>(in.le64()));
        case Tag::UInt64: return Number::numberWithUnsignedLongLong(in.le64());
        case Tag::String: return String::make(std::string(in.text()));
        case Tag::Data: {
            std::string_view bytes = in.text();
            return Data::make(bytes.data(), bytes.size());
        }
        case Tag::Date: return Date::dateWithTimeIntervalSinceReferenceDate(in.f64());
        case Tag::Array: {
            uint64_t count = in.count();
            std::vector<ObjectPtr> items;
            items.reserve(static_cast<std::size_t>(count));
            for (uint64_t i = 0; i < count; ++i) {
                uint32_t ref = readRef(in);
                if (!in.ok()) return nullptr;
                items.push_back(objects_[ref]);
            }
            return Array::make(std::move(items));
        }
        case Tag::Dictionary: {
            uint64_t count = in.count();
            auto dictionary = Dictionary::make();
            for (uint64_t i = 0; i < count && in.ok(); ++i) {
                std::string_view key = in.text();
                uint32_t ref = readRef(in);
                if (in.ok()) dictionary->setObject(objects_[ref], key);
            }
            return in.ok() ? dictionary : nullptr;
        }
        case Tag::Object: return readKeyedObject(in);
    }
    // Reached by a tag byte that matches none of the cases.
    return nullptr;
}

ObjectPtr KeyedUnarchiver::readKeyedObject(archive::Reader& in) {
    std::string_view className = in.text();
    uint64_t count = in.count();
    // One shared buffer is enough because decoders never nest: the objects an entry refers to were
    // built by earlier records.
    entries_.clear();
    entries_.reserve(static_cast<std::size_t>(count));
    for (uint64_t i = 0; i < count && in.ok(); ++i) {
        Entry e;
        e.key = in.text();
        e.kind = in.u8();
        switch (static_cast<EntryKind>(e.kind)) {
            case EntryKind::Ref: e.bits = readRef(in); break;
            case EntryKind::Bool:
                e.bits = in.u8();
                if (e.bits > 1) in.fail();
                break;
            case EntryKind::Int32:
            case EntryKind::Float: e.bits = in.le32(); break;
            case EntryKind::Int64:
            case EntryKind::Double: e.bits = in.le64(); break;
            default: in.fail();
        }
        entries_.push_back(e);
    }
    // Must come before the decoder runs, since decodeObjectForKey indexes objects_ with the stored
    // bits and no further check.
    if (!in.ok()) return nullptr;

    Decoder decoder = decoderFor(className);
    if (!decoder) return nullptr;
    ObjectPtr object = decoder(*this);
    entries_.clear();
    // A decoder may report an error and still return an object; the error wins.
    return failed_ ? nullptr : object;
}

// When an archive repeats a key, the first entry is the one found. The pointer is valid until
// entries_ changes.
const KeyedUnarchiver::Entry* KeyedUnarchiver::find(std::string_view key) const {
    for (const Entry& e : entries_)
        if (e.key == key) return &e;
    return nullptr;
}

bool KeyedUnarchiver::containsValueForKey(std::string_view key) const { return find(key) != nullptr; }

ObjectPtr KeyedUnarchiver::decodeObjectForKey(std::string_view key) {
    const Entry* e = find(key);
    if (!e) return nullptr;
    if (!isKind(e->kind, EntryKind::Ref)) {
        failWithError();
        return nullptr;
    }
    return objects_[e->bits];
}

// Returns false both for a missing key and for a wrong kind, but only the latter sets failed_.
// Either way out is 0, so callers that want 0 as the default can ignore the result.
bool KeyedUnarchiver::integerEntry(std::string_view key, int64_t& out) {
    out = 0;
    const Entry* e = find(key);
    if (!e) return false;
    if (isKind(e->kind, EntryKind::Bool) || isKind(e->kind, EntryKind::Int64)) {
        out = static_cast<int64_t>(e->bits);
    } else if (isKind(e->kind, EntryKind::Int32)) {
        // Restores the sign that the zero-extended bits lost: 0xFFFFFFFF becomes -1, where a
        // direct cast to int64_t would give 4294967295.
        out = static_cast<int32_t>(static_cast<uint32_t>(e->bits));
    } else {
        failWithError();
        return false;
    }
    return true;
}

int32_t KeyedUnarchiver::decodeInt32ForKey(std::string_view key) {
    int64_t v = 0;
    if (!integerEntry(key, v)) return 0;
    // An Int64 entry is accepted as long as its value fits: 2147483647 passes, 2147483648 fails
    // the unarchive.
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) {
        failWithError();
        return 0;
    }
    return static_cast<int32_t>(v);
}

int64_t KeyedUnarchiver::decodeInt64ForKey(std::string_view key) {
    int64_t v = 0;
    integerEntry(key, v);
    return v;
}

bool KeyedUnarchiver::decodeBoolForKey(std::string_view key) {
    int64_t v = 0;
    integerEntry(key, v);
    // Integer entries are accepted as well, and any value other than 0 counts as true.
    return v != 0;
}

// Widens Float and integer entries, but a Bool entry fails the unarchive. Integers beyond 2^53 in
// magnitude may be rounded.
double KeyedUnarchiver::decodeDoubleForKey(std::string_view key) {
    const Entry* e = find(key);
    if (!e) return 0;
    if (isKind(e->kind, EntryKind::Double)) return std::bit_cast<double>(e->bits);
    if (isKind(e->kind, EntryKind::Float)) return std::bit_cast<float>(static_cast<uint32_t>(e->bits));
    if (isKind(e->kind, EntryKind::Int32) || isKind(e->kind, EntryKind::Int64)) {
        int64_t v = 0;
        integerEntry(key, v);
        return static_cast<double>(v);
    }
    failWithError();
    return 0;
}

float KeyedUnarchiver::decodeFloatForKey(std::string_view key) {
    const Entry* e = find(key);
    // Returned directly, so a float keeps its exact bits; the other kinds, and a missing key,
    // follow the rules of decodeDoubleForKey.
    if (e && isKind(e->kind, EntryKind::Float)) return std::bit_cast<float>(static_cast<uint32_t>(e->bits));
    return static_cast<float>(decodeDoubleForKey(key));
}

}  // namespace foundation
