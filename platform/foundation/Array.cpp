/*
 * Implements a list of shared objects whose factories and mutators keep nullptr out, so the code
 * that walks the elements can dereference them unchecked. Searching and removing by value go
 * through foundation::isEqual, while indexOfObjectIdenticalTo compares pointers. Comparing and
 * describing recurse into the elements, each under a guard object made for that call.
 */
#include "platform/foundation/Array.h"

#include <algorithm>

#include "platform/foundation/DescriptionGuard.h"
#include "platform/foundation/EqualityGuard.h"

namespace foundation {

ArrayPtr Array::make(std::vector<ObjectPtr> items) {
    // The constructor stores its vector as given, so this is where nullptr entries are dropped;
    // later elements move up.
    std::erase(items, nullptr);
    return std::make_shared<Array>(std::move(items));
}

ArrayPtr Array::make(std::initializer_list<ObjectPtr> items) { return make(std::vector<ObjectPtr>(items)); }

ObjectPtr Array::objectAtIndex(std::size_t index) const { return index < items_.size() ? items_[index] : nullptr; }

std::size_t Array::indexOfObject(const ObjectPtr& value) const {
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (foundation::isEqual(items_[i], value)) return i;
    return npos;
}

std::size_t Array::indexOfObjectIdenticalTo(const ObjectPtr& value) const {
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i] == value) return i;
    return npos;
}

void Array::addObject(ObjectPtr value) {
    if (value) items_.push_back(std::move(value));
}

void Array::insertObject(ObjectPtr value, std::size_t atIndex) {
    // An index equal to the count appends: with three elements, 3 is accepted and 4 is ignored.
    if (value && atIndex <= items_.size()) items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(atIndex), std::move(value));
}

void Array::replaceObjectAtIndex(std::size_t index, ObjectPtr withObject) {
    if (withObject && index < items_.size()) items_[index] = std::move(withObject);
}

void Array::removeObjectAtIndex(std::size_t index) {
    if (index < items_.size()) items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
}

void Array::removeObject(const ObjectPtr& value) {
    std::erase_if(items_, [&](const ObjectPtr& item) { return foundation::isEqual(item, value); });
}

void Array::removeLastObject() {
    if (!items_.empty()) items_.pop_back();
}

// Kind and count are settled before the guard is made. From then on an answer the guard already
// knows is returned without visiting elements, and a newly found one is handed back through
// finish.
bool Array::isEqual(const Object& other) const {
    auto* a = dynamic_cast<const Array*>(&other);
    if (!a || a->items_.size() != items_.size()) return false;
    EqualityGuard guard(*this, other);
    if (auto known = guard.known()) return *known;
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (!foundation::isEqual(items_[i], a->items_[i])) return guard.finish(false);
    return guard.finish(true);
}

std::string Array::description() const {
    DescriptionGuard guard(*this);
    // When the guard declines, no element is visited, so nested descriptions stop recursing here.
    if (!guard.proceed()) return std::string("(") + DescriptionGuard::kElided + ")";
    std::string out = "(";
    for (std::size_t i = 0; i < items_.size(); ++i) {
        out += i ? ", " : "";
        out += items_[i]->description();
    }
    return out + ")";
}

ObjectPtr Array::copy() const { return make(items_); }

}  // namespace foundation
