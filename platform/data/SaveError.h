#pragma once
#include <memory>
#include <string>
#include <vector>

namespace data {

class ManagedObject;

// Why the store refused a write: no room left, a read-only file or file system, an input/output
// error, anything else, or a conflict: the changes hold a row another writer of the file stored
// meanwhile under the same number, so writing them again never goes through.
enum class WriteFailure { None, NoRoom, ReadOnly, IOError, Other, Conflict };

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
    WriteFailure writeFailure = WriteFailure::None;  // of a Store failure
};

}  // namespace data
