#pragma once
#include <cstdint>
#include <string>

#include "store/ZELManagedObject.h"

// A named text value of the document.
// Getters answer nullptr for a value that is not set; setValue(nullptr, key) clears one.
class ZELEntityAttribute : public ZELManagedObject {
public:
    static constexpr const char* kEntityName = "ZELEntityAttribute";
    using ZELManagedObject::setValue;

    foundation::StringPtr name() const { return stringValue("name"); }
    void setName(const std::string& v) { setString(v, "name"); }
    foundation::StringPtr value() const { return stringValue("value"); }
    void setValue(const std::string& v) { setString(v, "value"); }
    foundation::DatePtr createdDate() const { return dateValue("createdDate"); }
    void setCreatedDate(foundation::DatePtr v) { ManagedObject::setValue(std::move(v), "createdDate"); }
    foundation::DatePtr updatedDate() const { return dateValue("updatedDate"); }
    void setUpdatedDate(foundation::DatePtr v) { ManagedObject::setValue(std::move(v), "updatedDate"); }
};
