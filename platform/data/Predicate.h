#pragma once
#include <optional>
#include <vector>

#include "platform/data/EntityDescription.h"
#include "platform/data/FetchRequest.h"
#include "platform/foundation/Object.h"

namespace data {

// A comparison checked against an entity: the attribute's index and candidate values already
// converted to the attribute's kind, so the store's SQL and the in-memory test of unsaved rows
// agree. `unfit`: the compared value cannot be held by the attribute (equals nothing).
struct Condition {
    int attribute = -1;
    Comparison::Op op = Comparison::Op::Equal;
    std::vector<foundation::ObjectPtr> values;  // one for Equal/NotEqual (nullptr: missing)
    bool unfit = false;
};

// The value as the attribute kind holds it (numbers converted, data copied). False when the
// kind cannot hold it; nullptr converts to nullptr.
bool coerceValue(AttributeKind kind, const foundation::ObjectPtr& value, foundation::ObjectPtr& out);

// nullopt when a key is not an attribute of the entity or an In value is not an array.
std::optional<std::vector<Condition>> compilePredicate(const EntityDescription& entity,
                                                       const std::vector<Comparison>& predicate);
bool matches(const std::vector<Condition>& conditions, const std::vector<foundation::ObjectPtr>& values);

// Order of two values of one attribute kind; a missing value comes first.
int compareValues(const foundation::ObjectPtr& a, const foundation::ObjectPtr& b);

}  // namespace data
