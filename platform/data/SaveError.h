#pragma once
#include <memory>
#include <string>
#include <vector>

namespace data {

class ManagedObject;

// Why a save failed. Validation: objects refused by validateForSave, listed in `failures`
// (nothing was saved). Store: the database could not write the changes (nothing was written).
// In both cases the changes stay in the context.
struct SaveError {
    enum class Kind { None, Validation, Store };
    struct Failure {
        std::shared_ptr<ManagedObject> object;
        std::string reason;
    };
    Kind kind = Kind::None;
    std::vector<Failure> failures;
    std::string message;
};

}  // namespace data
