/*
 * Turns a graph of objects into the bytes of a keyed archive. The work runs in passes over one
 * list of nodes: nodeFor gives each distinct object an index, collect finds the children of one
 * node after another, orderChildrenFirst sorts the nodes so that children precede their parents,
 * and writeRecord emits them with indexes translated to that order. Objects without a native tag
 * describe themselves through the encode methods, which store entries in the node that current_
 * names.
 */
#include "platform/foundation/KeyedArchiver.h"

#include <algorithm>
#include <bit>
#include <exception>
#include <optional>
#include <typeinfo>

#include "platform/foundation/ArchiveFormat.h"
#include "platform/foundation/Values.h"

namespace foundation {

using archive::EntryKind;
using archive::Tag;

namespace {

// The record tag of a value the format stores natively, or nullopt for a keyed object.
std::optional<Tag> nativeTag(const Object& object) {
    if (auto* number = dynamic_cast<const Number*>(&object)) {
        switch (number->kind()) {
            case Number::Kind::Bool: return Tag::Bool;
            case Number::Kind::Int: return Tag::Int32;
            case Number::Kind::Float: return Tag::Float;
            case Number::Kind::Double: return Tag::Double;
            case Number::Kind::LongLong: return Tag::Int64;
            case Number::Kind::UnsignedLongLong: return Tag::UInt64;
        }
    }
    if (typeid(object) == typeid(String)) return Tag::String;  // subclasses archive themselves
    // Unlike the String test, these casts also accept derived classes, so such an object is
    // written as the plain base value and its own encodeWithCoder is not called.
    if (dynamic_cast<const Data*>(&object)) return Tag::Data;
    if (dynamic_cast<const Date*>(&object)) return Tag::Date;
    if (dynamic_cast<const Array*>(&object)) return Tag::Array;
    if (dynamic_cast<const Dictionary*>(&object)) return Tag::Dictionary;
    if (dynamic_cast<const Null*>(&object)) return Tag::Null;
    return std::nullopt;
}

}  // namespace

DataPtr KeyedArchiver::archivedDataWithRootObject(const ObjectPtr& root) {
    if (!root) return nullptr;
    try {
        KeyedArchiver archiver;
        // The root must be the first node: orderChildrenFirst starts its walk at index 0.
        archiver.nodeFor(root);
        // Breadth first: encodeObject only queues, so nesting never becomes recursion.
        for (uint32_t i = 0; i < archiver.nodes_.size(); ++i)
            if (!archiver.collect(i)) return nullptr;

        std::vector<uint32_t> order;
        if (!archiver.orderChildrenFirst(order)) return nullptr;
        // Maps a node's index in collection order to its record number. For an array holding the
        // same object twice, the array is node 0 and the item node 1; the order is 1, 0, so the
        // item becomes record 0, the array record 1, and the array's two refs both say 0.
        std::vector<uint32_t> finalIndex(archiver.nodes_.size());
        std::vector<uint32_t> depth(archiver.nodes_.size(), 0);
        for (uint32_t i = 0; i < order.size(); ++i) {
            finalIndex[order[i]] = i;
            // Children come earlier in the order, so their depths are already final. A leaf has
            // depth 0; wrapped in 512 arrays it reaches 512 and passes, and one more array is
            // refused.
            for (uint32_t child : archiver.nodes_[order[i]].children)
                depth[order[i]] = std::max(depth[order[i]], depth[child] + 1);
            if (depth[order[i]] > kArchiveMaxDepth) return nullptr;
        }

        archive::Writer out;
        for (uint8_t c : archive::kMagic) out.u8(c);
        out.varint(order.size());
        for (uint32_t node : order) archiver.writeRecord(archiver.nodes_[node], finalIndex, out);
        return Data::make(std::move(out.bytes()));
    } catch (const std::exception&) {
        // Also reached when an object's encodeWithCoder throws; the half-filled archiver is simply
        // dropped.
        return nullptr;
    }
}

// Identity is the object's address, not its value: two equal but separate strings get two nodes.
// The node holds a strong pointer, so a temporary made inside encodeWithCoder stays alive and its
// address cannot be reused by a later object and mistaken for it.
uint32_t KeyedArchiver::nodeFor(const ObjectPtr& value) {
    auto [it, inserted] = index_.try_emplace(value.get(), static_cast<uint32_t>(nodes_.size()));
    if (inserted) nodes_.push_back(Node{value, {}, {}});
    return it->second;
}

bool KeyedArchiver::collect(uint32_t node) {
    // A copy of the pointer, because nodeFor may grow nodes_ and invalidate references into it.
    // For the same reason the children gather in a local vector and are stored at the end.
    const ObjectPtr object = nodes_[node].object;
    std::optional<Tag> tag = nativeTag(*object);
    std::vector<uint32_t> children;
    if (tag == Tag::Array) {
        for (const auto& item : static_cast<const Array&>(*object)) children.push_back(nodeFor(item));
    } else if (tag == Tag::Dictionary) {
        // writeRecord pairs children[i] with entries()[i], so this order must match entries() and
        // the dictionary must not change before it is written.
        for (const auto& [key, value] : static_cast<const Dictionary&>(*object)) children.push_back(nodeFor(value));
    } else if (!tag) {
        if (!object->supportsArchiving()) return false;
        // Tells put which node receives the entries. One variable is enough, since encodeObject
        // queues a child instead of encoding it at once.
        current_ = node;
        object->encodeWithCoder(*this);
        current_ = kNone;
        // Read only after encoding has finished, because a later call may have replaced a Ref
        // under the same key. The replaced object keeps its node, but unless something else refers
        // to it the ordering never reaches it and it is not written.
        for (const Entry& e : nodes_[node].entries)
            if (e.kind == static_cast<uint8_t>(EntryKind::Ref)) children.push_back(static_cast<uint32_t>(e.bits));
    }
    nodes_[node].children = std::move(children);
    return true;
}

// Post-order from the root with an explicit stack; false when a cycle is met.
bool KeyedArchiver::orderChildrenFirst(std::vector<uint32_t>& order) const {
    // kOpen marks a node on the path from the root to the current one; kDone marks a node whose
    // whole subtree is already in the order.
    enum : uint8_t { kUnseen, kOpen, kDone };
    std::vector<uint8_t> state(nodes_.size(), kUnseen);
    std::vector<std::pair<uint32_t, std::size_t>> stack{{0u, 0u}};
    state[0] = kOpen;
    while (!stack.empty()) {
        // These are references into the stack, so the emplace_back below must stay the last step
        // of the loop: it may move the elements.
        auto& [node, next] = stack.back();
        const auto& children = nodes_[node].children;
        if (next == children.size()) {
            state[node] = kDone;
            order.push_back(node);
            stack.pop_back();
            continue;
        }
        uint32_t child = children[next++];
        // An open child is an ancestor of this node or the node itself, hence a cycle. A done
        // child is merely shared and needs no second visit.
        if (state[child] == kOpen) return false;
        if (state[child] == kUnseen) {
            state[child] = kOpen;
            stack.emplace_back(child, 0u);
        }
    }
    return true;
}

void KeyedArchiver::writeRecord(const Node& node, const std::vector<uint32_t>& finalIndex, archive::Writer& out) const {
    const Object& object = *node.object;
    std::optional<Tag> tag = nativeTag(object);
    out.u8(static_cast<uint8_t>(tag.value_or(Tag::Object)));
    if (!tag) {
        out.text(object.className());
        out.varint(node.entries.size());
        for (const Entry& e : node.entries) {
            out.text(e.key);
            out.u8(e.kind);
            switch (static_cast<EntryKind>(e.kind)) {
                // A Ref's bits hold the collection index, which means nothing to a reader until it
                // is translated to a record number.
                case EntryKind::Ref: out.varint(finalIndex[e.bits]); break;
                case EntryKind::Bool: out.u8(static_cast<uint8_t>(e.bits)); break;
                case EntryKind::Int32:
                case EntryKind::Float: out.le32(static_cast<uint32_t>(e.bits)); break;
                case EntryKind::Int64:
                case EntryKind::Double: out.le64(e.bits); break;
            }
        }
        return;
    }
    switch (*tag) {
        case Tag::Null: break;
        case Tag::Bool: out.u8(static_cast<const Number&>(object).boolValue() ? 1 : 0); break;
        case Tag::Int32: out.le32(static_cast<uint32_t>(static_cast<const Number&>(object).intValue())); break;
        case Tag::Float: out.f32(static_cast<const Number&>(object).floatValue()); break;
        case Tag::Double: out.f64(static_cast<const Number&>(object).doubleValue()); break;
        case Tag::Int64: out.le64(static_cast<uint64_t>(static_cast<const Number&>(object).longLongValue())); break;
        case Tag::UInt64: out.le64(static_cast<const Number&>(object).unsignedLongLongValue()); break;
        case Tag::String: out.text(static_cast<const String&>(object).value()); break;
        case Tag::Data: out.text(static_cast<const Data&>(object).view()); break;
        case Tag::Date: out.f64(static_cast<const Date&>(object).timeIntervalSinceReferenceDate()); break;
        case Tag::Array:
            out.varint(node.children.size());
            for (uint32_t child : node.children) out.varint(finalIndex[child]);
            break;
        case Tag::Dictionary: {
            const auto& entries = static_cast<const Dictionary&>(object).entries();
            out.varint(entries.size());
            for (std::size_t i = 0; i < entries.size(); ++i) {
                out.text(entries[i].first);
                out.varint(finalIndex[node.children[i]]);
            }
            break;
        }
        case Tag::Object: break;
    }
}

// Replacing an entry keeps its original position. Calls made while no object is being encoded are
// ignored.
void KeyedArchiver::put(std::string_view key, uint8_t kind, uint64_t bits) {
    if (current_ == kNone) return;
    auto& entries = nodes_[current_].entries;
    for (Entry& e : entries) {
        if (e.key == key) {
            e.kind = kind;
            e.bits = bits;
            return;
        }
    }
    entries.push_back(Entry{std::string(key), kind, bits});
}

void KeyedArchiver::encodeObject(const ObjectPtr& value, std::string_view forKey) {
    // current_ is tested here as well as in put, since nodeFor would otherwise queue an object
    // that no entry refers to.
    if (!value || current_ == kNone) return;
    put(forKey, static_cast<uint8_t>(EntryKind::Ref), nodeFor(value));
}

void KeyedArchiver::encodeInt32(int32_t v, std::string_view forKey) {
    // Going through uint32_t keeps the upper half of the 64 bits zero: -1 is stored as
    // 0x00000000FFFFFFFF, and the unarchiver restores the sign.
    put(forKey, static_cast<uint8_t>(EntryKind::Int32), static_cast<uint32_t>(v));
}

void KeyedArchiver::encodeInt64(int64_t v, std::string_view forKey) {
    put(forKey, static_cast<uint8_t>(EntryKind::Int64), static_cast<uint64_t>(v));
}

void KeyedArchiver::encodeBool(bool v, std::string_view forKey) {
    put(forKey, static_cast<uint8_t>(EntryKind::Bool), v ? 1 : 0);
}

void KeyedArchiver::encodeFloat(float v, std::string_view forKey) {
    // Stores the bit pattern, not a converted number: 1.0f becomes 0x3F800000.
    put(forKey, static_cast<uint8_t>(EntryKind::Float), std::bit_cast<uint32_t>(v));
}

void KeyedArchiver::encodeDouble(double v, std::string_view forKey) {
    put(forKey, static_cast<uint8_t>(EntryKind::Double), std::bit_cast<uint64_t>(v));
}

}  // namespace foundation
