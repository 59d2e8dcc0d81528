#pragma once
#include <initializer_list>
#include <vector>

#include "platform/foundation/Object.h"

namespace foundation {

class Dictionary;
class String;
class Number;

// An ordered, mutable list of values (the platform's mutable array). Elements are never nullptr.
class Array final : public Object {
public:
    static std::shared_ptr<Array> make(std::vector<ObjectPtr> items = {});
    static std::shared_ptr<Array> make(std::initializer_list<ObjectPtr> items);

    explicit Array(std::vector<ObjectPtr> items) : items_(std::move(items)) {}

    std::size_t count() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    // nullptr when the index is out of range.
    ObjectPtr objectAtIndex(std::size_t index) const;
    ObjectPtr firstObject() const { return items_.empty() ? nullptr : items_.front(); }
    ObjectPtr lastObject() const { return items_.empty() ? nullptr : items_.back(); }
    // Typed access through forwarding (see cast<T>); nullptr when absent or of another kind.
    template <class T>
    std::shared_ptr<T> objectAtIndexAs(std::size_t index) const { return cast<T>(objectAtIndex(index)); }

    // Index of the first element equal to the value, or npos.
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);
    std::size_t indexOfObject(const ObjectPtr& value) const;
    std::size_t indexOfObjectIdenticalTo(const ObjectPtr& value) const;
    bool containsObject(const ObjectPtr& value) const { return indexOfObject(value) != npos; }

    // Mutation. A nullptr value is ignored; out-of-range indexes are ignored.
    void addObject(ObjectPtr value);
    void insertObject(ObjectPtr value, std::size_t atIndex);
    void replaceObjectAtIndex(std::size_t index, ObjectPtr withObject);
    void removeObjectAtIndex(std::size_t index);
    void removeObject(const ObjectPtr& value);  // every equal element
    void removeLastObject();
    void removeAllObjects() { items_.clear(); }

    const std::vector<ObjectPtr>& items() const { return items_; }
    std::vector<ObjectPtr>::const_iterator begin() const { return items_.begin(); }
    std::vector<ObjectPtr>::const_iterator end() const { return items_.end(); }

    const char* className() const override { return "NSMutableArray"; }
    bool isEqual(const Object& other) const override;
    std::size_t hash() const override { return items_.size(); }
    std::string description() const override;
    ObjectPtr copy() const override;  // a new array holding the same elements
    bool supportsArchiving() const override { return true; }

private:
    std::vector<ObjectPtr> items_;
};

using ArrayPtr = std::shared_ptr<Array>;

}  // namespace foundation
