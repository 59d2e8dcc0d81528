/*
 * Gives typed access to a page row's stored values, each named by a key string that has to match
 * an attribute of the entity. The values go by key through ManagedObject, while the transient
 * number is a plain member outside that path.
 */
#pragma once
#include <cstdint>
#include <string>

#include "store/ZELManagedObject.h"

// One page of the virtual page list.
// Getters answer nullptr for a value that is not set; setValue(nullptr, key) clears one.
class ZELEntityPage : public ZELManagedObject {
public:
    static constexpr const char* kEntityName = "ZELEntityPage";

    foundation::StringPtr pageID() const { return stringValue("pageID"); }
    void setPageID(const std::string& v) { setString(v, "pageID"); }
    // A deleted page keeps its row with -1 here; a newly inserted one starts equal to
    // pageNoInFile.
    foundation::NumberPtr pageNo() const { return numberValue("pageNo"); }
    void setPageNo(int32_t v) { setInt(v, "pageNo"); }
    foundation::NumberPtr pageNoInFile() const { return numberValue("pageNoInFile"); }
    void setPageNoInFile(int32_t v) { setInt(v, "pageNoInFile"); }
    foundation::NumberPtr num() const { return numberValue("num"); }
    void setNum(int32_t v) { setInt(v, "num"); }
    foundation::NumberPtr gen() const { return numberValue("gen"); }
    void setGen(int32_t v) { setInt(v, "gen"); }
    foundation::StringPtr mediaBox() const { return stringValue("mediaBox"); }
    void setMediaBox(const std::string& v) { setString(v, "mediaBox"); }
    foundation::NumberPtr rotation() const { return numberValue("rotation"); }
    void setRotation(int32_t v) { setInt(v, "rotation"); }
    foundation::NumberPtr status() const { return numberValue("status"); }
    void setStatus(int32_t v) { setInt(v, "status"); }
    foundation::StringPtr metadata() const { return stringValue("metadata"); }
    void setMetadata(const std::string& v) { setString(v, "metadata"); }
    foundation::DatePtr addedDate() const { return dateValue("addedDate"); }
    // A null date clears the value. The text and number setters cannot do that: an empty string or
    // 0 is stored as a value.
    void setAddedDate(foundation::DatePtr v) { ManagedObject::setValue(std::move(v), "addedDate"); }
    foundation::DatePtr createdDate() const { return dateValue("createdDate"); }
    void setCreatedDate(foundation::DatePtr v) { ManagedObject::setValue(std::move(v), "createdDate"); }
    foundation::DatePtr updatedDate() const { return dateValue("updatedDate"); }
    void setUpdatedDate(foundation::DatePtr v) { ManagedObject::setValue(std::move(v), "updatedDate"); }

    // The page's number while an export renumbers pages; kept in memory only.
    int32_t transientPageNo() const { return transientPageNo_; }
    void setTransientPageNo(int32_t v) { transientPageNo_ = v; }

private:
    // Not an attribute of the entity, so it is neither saved nor copied by managedObjectByClone,
    // and a new row object starts at 0.
    int32_t transientPageNo_ = 0;
};
