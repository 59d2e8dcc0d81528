#pragma once
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/data/EntityDescription.h"
#include "platform/data/ObjectID.h"
#include "platform/foundation/Object.h"

namespace data {

class Context;

// One row as a context sees it. Objects are made by their context (insert or fetch); each
// context has its own object for a row. Changing a value marks the object changed in its
// context until the context saves.
//
// Threading: value access takes the owning context's lock, so an object may be read on one
// thread while its context fetches or saves on another.
class ManagedObject : public std::enable_shared_from_this<ManagedObject> {
public:
    ManagedObject() = default;
    ManagedObject(const ManagedObject&) = delete;
    ManagedObject& operator=(const ManagedObject&) = delete;
    virtual ~ManagedObject() = default;

    const EntityDescription& entity() const { return *entity_; }
    ObjectID objectID() const { return {entity_, row_}; }
    // The owning context; nullptr once the object's deletion was saved or the context is gone.
    std::shared_ptr<Context> managedObjectContext() const { return context_.lock(); }
    // True from deleteObject on.
    bool isDeleted() const;

    // The value of an attribute; nullptr when it is not set or there is no such attribute.
    foundation::ObjectPtr valueForKey(std::string_view key) const;
    // Sets an attribute. Numbers are converted to the attribute's number kind. Answers false,
    // changing nothing, for an unknown attribute or a value of a kind the attribute cannot hold.
    bool setValue(foundation::ObjectPtr value, std::string_view key);
    // Sets several attributes at once, as setValue would one by one, under one lock. Answers
    // false, changing nothing, when any key is unknown or any value does not fit its attribute.
    bool setValues(std::initializer_list<std::pair<std::string_view, foundation::ObjectPtr>> values);

    // Shorthands: the text of a string attribute ("" when not set), the number of an integer
    // attribute (`missing` when not set).
    std::string stringForKey(std::string_view key) const;
    int32_t intForKey(std::string_view key, int32_t missing = 0) const;

    // Checks a value before it is saved; the model itself has no constraints.
    virtual bool validateValue(const foundation::ObjectPtr& value, std::string_view key) const;
    // Object-level check run for every inserted or changed object when its context saves;
    // false (with a reason) refuses the whole save.
    virtual bool validateForSave(std::string& reason) const;

private:
    friend class Context;
    const EntityDescription* entity_ = nullptr;
    int64_t row_ = 0;
    std::weak_ptr<Context> context_;
    std::vector<foundation::ObjectPtr> values_;  // by attribute index
    bool deleted_ = false;
};

}  // namespace data
