#include "platform/foundation/Object.h"

#include <cstdio>
#include <functional>

namespace foundation {

std::size_t Object::hash() const { return std::hash<const void*>()(this); }

std::string Object::description() const {
    char buf[64];
    std::snprintf(buf, sizeof buf, "<%s: %p>", className(), static_cast<const void*>(this));
    return buf;
}

ObjectPtr Object::copy() const { return nullptr; }

void Object::encodeWithCoder(KeyedArchiver&) const {}

bool isEqual(const ObjectPtr& a, const ObjectPtr& b) {
    if (a == b) return true;
    if (!a || !b) return false;
    return a->isEqual(*b);
}

const std::string* textOf(const ObjectPtr& object) {
    ObjectPtr current = object;
    for (int depth = 0; current && depth < 64; ++depth) {
        if (const std::string* t = current->text()) return t;
        current = current->forwardingTarget();
    }
    return nullptr;
}

}  // namespace foundation
