#pragma once
#include <memory>
#include <string_view>

#include "platform/data/Context.h"
#include "platform/data/ManagedObject.h"
#include "platform/data/SaveError.h"
#include "platform/foundation/Values.h"

// Base of the rows of a document's database.
class ZELManagedObject : public data::ManagedObject {
public:
    // The database has no per-value constraints: every single value is accepted.
    bool validateValue(const foundation::ObjectPtr& value, std::string_view key) const override;

    // A chance to mend the row after a save failed because of it. Answers true when the row
    // changed so that saving again may succeed. A repair never deletes the row: rows hold the
    // user's work, and a failed save is reported to the caller instead.
    virtual bool repairForError(const data::SaveError::Failure& error);

    // A copy of the row, with every attribute of its entity, inserted into `context` (which owns
    // it). nullptr for a missing row or context, or when the context's model lacks the entity.
    static std::shared_ptr<data::ManagedObject> managedObjectByClone(const std::shared_ptr<data::ManagedObject>& row,
                                                                     const std::shared_ptr<data::Context>& context);

protected:
    foundation::StringPtr stringValue(std::string_view key) const;
    foundation::NumberPtr numberValue(std::string_view key) const;
    foundation::DatePtr dateValue(std::string_view key) const;
    foundation::DataPtr dataValue(std::string_view key) const;
    void setString(const std::string& value, std::string_view key) { setValue(foundation::String::make(value), key); }
    void setInt(int32_t value, std::string_view key) { setValue(foundation::Number::numberWithInt(value), key); }
};
