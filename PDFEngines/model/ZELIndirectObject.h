#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Object.h"

namespace foundation {
class KeyedUnarchiver;
}
class ZELNameObject;

// A PDF reference or indirect object. It stands in for its data: forwardingTarget() is
// objectData, so foundation::cast<Dictionary>(object) finds the dictionary through any
// chain of nested indirect objects. Equality is identity.
class ZELIndirectObject : public foundation::Object {
public:
    static std::shared_ptr<ZELIndirectObject> make(int32_t num, int32_t gen, foundation::ObjectPtr data);
    ZELIndirectObject(int32_t num, int32_t gen, foundation::ObjectPtr data)
        : num_(num), gen_(gen), objectData_(std::move(data)) {}

    int32_t num() const { return num_; }
    void setNum(int32_t num) { num_ = num; }
    int32_t gen() const { return gen_; }
    void setGen(int32_t gen) { gen_ = gen; }
    int32_t index() const { return index_; }
    void setIndex(int32_t index) { index_ = index; }

    const foundation::ObjectPtr& objectData() const { return objectData_; }
    void setObjectData(foundation::ObjectPtr data) { objectData_ = std::move(data); }
    // "OBJ-<num>" for objects read from a file, a UUID for new ones; empty when unset.
    const std::string& objectID() const { return objectID_; }
    void setObjectID(std::string objectID) { objectID_ = std::move(objectID); }
    // The containing object; not owned, so it reads nullptr once that object is gone.
    foundation::ObjectPtr parent() const { return parent_.lock(); }
    void setParent(const foundation::ObjectPtr& parent) { parent_ = parent; }

    // The entry of the data dictionary / element of the data array, through nested
    // indirect objects; nullptr without such data.
    foundation::ObjectPtr objectForKey(std::string_view key) const;
    foundation::ObjectPtr objectAtIndex(std::size_t index) const;
    // The data when it is a name (through nested indirect objects), else nullptr.
    std::shared_ptr<ZELNameObject> makeAsName() const;
    // The last path component of the data's text; nullopt when the data is null or no text.
    std::optional<std::string> lastPathComponent() const;

    const char* className() const override { return "ZELIndirectObject"; }
    foundation::ObjectPtr forwardingTarget() const override { return objectData_; }
    std::string description() const override;
    // A reference copy: same class, num, gen and objectID; no data, index 0, no parent.
    foundation::ObjectPtr copy() const override;
    bool supportsArchiving() const override { return true; }
    void encodeWithCoder(foundation::KeyedArchiver& coder) const override;
    static foundation::ObjectPtr decode(foundation::KeyedUnarchiver& coder);

protected:
    // A new object of the dynamic class with default fields, for copy().
    virtual std::shared_ptr<ZELIndirectObject> makeBlank() const;
    // Restores the fields archived by encodeWithCoder.
    void decodeFields(foundation::KeyedUnarchiver& coder);

private:
    int32_t num_ = 0;
    int32_t gen_ = 0;
    foundation::ObjectPtr objectData_;
    int32_t index_ = 0;
    std::string objectID_;
    std::weak_ptr<foundation::Object> parent_;
};

using ZELIndirectObjectPtr = std::shared_ptr<ZELIndirectObject>;
