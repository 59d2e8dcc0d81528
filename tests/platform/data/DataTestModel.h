/*
 * Gives the data tests one model, with an entity Item whose rows can refuse to be saved and a
 * plain entity Other, and names a database path in a temporary directory.
 */
#pragma once
#include <memory>
#include <string>

#include "platform/data/Context.h"
#include "platform/data/Model.h"
#include "platform/data/PersistentStore.h"
#include "support/TestSupport.h"

namespace datatest {

// A row class that refuses to be saved while its "name" is "invalid".
class CheckedRow : public data::ManagedObject {
public:
    bool validateForSave(std::string& reason) const override {
        if (stringForKey("name") != "invalid") return true;
        reason = "name is invalid";
        return false;
    }
};

inline std::shared_ptr<const data::Model> testModel() {
    using K = data::AttributeKind;
    // Built at the first call and shared by all later ones, so stores opened separately get the
    // same model.
    static auto model = std::make_shared<const data::Model>(std::vector<data::EntityDescription>{
        {"Item",
         {{"name", K::String}, {"count", K::Integer32}, {"ratio", K::Double}, {"when", K::Date}, {"blob", K::Binary}},
         {"name"},
         [] { return std::make_shared<CheckedRow>(); }},
        {"Other", {{"name", K::String}}},
    });
    return model;
}

// Only the directory is made: the file itself does not exist yet.
inline std::string newDatabasePath() { return testsupport::makeTempDirectory("db") + "/store.sqlite"; }

}  // namespace datatest
