#pragma once
// The root of the dynamic value type shared by PDF values and property lists.
// Values are held by std::shared_ptr; containers have reference semantics.
// Not thread-safe: a value is used by one thread at a time.

#include <cstddef>
#include <memory>
#include <string>

namespace foundation {

class Object;
class KeyedArchiver;
using ObjectPtr = std::shared_ptr<Object>;

class Object : public std::enable_shared_from_this<Object> {
public:
    Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    virtual ~Object() = default;

    // The class name recorded in keyed archives and descriptions.
    virtual const char* className() const { return "NSObject"; }

    // Value equality; the root compares identity.
    virtual bool isEqual(const Object& other) const { return this == &other; }
    virtual std::size_t hash() const;
    virtual std::string description() const;

    // A copy as the platform's copy would make it: immutable values return themselves,
    // containers a new shallow container. Returns nullptr for objects that cannot be copied.
    virtual ObjectPtr copy() const;

    // The object that answers value requests this object does not answer itself
    // (a reference forwards to its data); nullptr when there is none.
    virtual ObjectPtr forwardingTarget() const { return nullptr; }

    // The text of a string or a name; nullptr for every other kind.
    virtual const std::string* text() const { return nullptr; }

    // Keyed archiving. Classes that archive override both and register a decoder
    // with KeyedUnarchiver.
    virtual bool supportsArchiving() const { return false; }
    virtual void encodeWithCoder(KeyedArchiver& coder) const;
};

// Follows the forwarding chain until an object of kind T is found. Returns nullptr
// for a null pointer or when no object of the chain is a T.
template <class T>
std::shared_ptr<T> cast(const ObjectPtr& object) {
    ObjectPtr current = object;
    for (int depth = 0; current && depth < 64; ++depth) {
        if (auto t = std::dynamic_pointer_cast<T>(current)) return t;
        current = current->forwardingTarget();
    }
    return nullptr;
}

// Equality of two possibly-null values (two nulls are equal).
bool isEqual(const ObjectPtr& a, const ObjectPtr& b);

// The text of a string or name, or of what a reference forwards to; nullptr otherwise.
const std::string* textOf(const ObjectPtr& object);

}  // namespace foundation
