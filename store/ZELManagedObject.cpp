/*
 * Supplies what the row classes share: validation that accepts everything, a default of no repair,
 * cloning by attribute list, and typed reads that cast the stored object.
 */
#include "store/ZELManagedObject.h"

bool ZELManagedObject::validateValue(const foundation::ObjectPtr&, std::string_view) const { return true; }

bool ZELManagedObject::repairForError(const data::SaveError::Failure&) { return false; }

std::shared_ptr<data::ManagedObject> ZELManagedObject::managedObjectByClone(
    const std::shared_ptr<data::ManagedObject>& row, const std::shared_ptr<data::Context>& context) {
    if (!row || !context) return nullptr;
    auto clone = context->insertNewObject(row->entity().name());
    if (!clone) return nullptr;
    // Goes by the clone's entity, which comes from the target context; a value the row has not set
    // is passed on as null.
    for (const auto& attribute : clone->entity().attributes())
        clone->setValue(row->valueForKey(attribute.name), attribute.name);
    return clone;
}

foundation::StringPtr ZELManagedObject::stringValue(std::string_view key) const {
    // A value of another type reads as nullptr, the same as an unset one.
    return std::dynamic_pointer_cast<foundation::String>(valueForKey(key));
}

foundation::NumberPtr ZELManagedObject::numberValue(std::string_view key) const {
    return std::dynamic_pointer_cast<foundation::Number>(valueForKey(key));
}

foundation::DatePtr ZELManagedObject::dateValue(std::string_view key) const {
    return std::dynamic_pointer_cast<foundation::Date>(valueForKey(key));
}

foundation::DataPtr ZELManagedObject::dataValue(std::string_view key) const {
    return std::dynamic_pointer_cast<foundation::Data>(valueForKey(key));
}
