#pragma once
#include <cstdint>
#include <string>

#include "store/ZELManagedObject.h"

// Outline data; declared in the database, read and written by nothing.
// Getters answer nullptr for a value that is not set; setValue(nullptr, key) clears one.
class ZELEntityOutline : public ZELManagedObject {
public:
    static constexpr const char* kEntityName = "ZELEntityOutline";

    foundation::DataPtr outlineData() const { return dataValue("outlineData"); }
    void setOutlineData(foundation::DataPtr v) { ManagedObject::setValue(std::move(v), "outlineData"); }
    foundation::DatePtr createdDate() const { return dateValue("createdDate"); }
    void setCreatedDate(foundation::DatePtr v) { ManagedObject::setValue(std::move(v), "createdDate"); }
    foundation::DatePtr updatedDate() const { return dateValue("updatedDate"); }
    void setUpdatedDate(foundation::DatePtr v) { ManagedObject::setValue(std::move(v), "updatedDate"); }
};
