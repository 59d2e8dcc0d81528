#pragma once
#include <cstdint>
#include <string>

#include "store/ZELManagedObject.h"

class ZELIndirectObject;

// One annotation of a page; `data` is the keyed archive of its object.
// Getters answer nullptr for a value that is not set; setValue(nullptr, key) clears one.
class ZELEntityAnnotation : public ZELManagedObject {
public:
    static constexpr const char* kEntityName = "ZELEntityAnnotation";

    foundation::StringPtr annotID() const { return stringValue("annotID"); }
    void setAnnotID(const std::string& v) { setString(v, "annotID"); }
    foundation::StringPtr pageID() const { return stringValue("pageID"); }
    void setPageID(const std::string& v) { setString(v, "pageID"); }
    foundation::NumberPtr num() const { return numberValue("num"); }
    void setNum(int32_t v) { setInt(v, "num"); }
    foundation::NumberPtr gen() const { return numberValue("gen"); }
    void setGen(int32_t v) { setInt(v, "gen"); }
    foundation::DataPtr data() const { return dataValue("data"); }
    void setData(foundation::DataPtr v) { ManagedObject::setValue(std::move(v), "data"); }
    foundation::NumberPtr status() const { return numberValue("status"); }
    void setStatus(int32_t v) { setInt(v, "status"); }
    foundation::NumberPtr flag() const { return numberValue("flag"); }
    void setFlag(int32_t v) { setInt(v, "flag"); }
    foundation::DatePtr addedDate() const { return dateValue("addedDate"); }
    void setAddedDate(foundation::DatePtr v) { ManagedObject::setValue(std::move(v), "addedDate"); }
    foundation::DatePtr createdDate() const { return dateValue("createdDate"); }
    void setCreatedDate(foundation::DatePtr v) { ManagedObject::setValue(std::move(v), "createdDate"); }
    foundation::DatePtr updatedDate() const { return dateValue("updatedDate"); }
    void setUpdatedDate(foundation::DatePtr v) { ManagedObject::setValue(std::move(v), "updatedDate"); }

    // The annotation object unarchived from data(); nullptr when there is no data or it does
    // not hold an indirect object.
    std::shared_ptr<ZELIndirectObject> indirectObject() const;
    // Stores the keyed archive of the object as data() (nullptr clears it). False, leaving
    // data() as it was, when the object cannot be archived.
    bool setIndirectObject(const std::shared_ptr<ZELIndirectObject>& object);
};
