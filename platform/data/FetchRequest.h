#pragma once
#include <string>
#include <vector>

#include "platform/foundation/Object.h"

namespace data {

// One test of an attribute. A missing value equals only a missing value. A value of a kind the
// attribute cannot hold equals nothing (so NotEqual matches every row); for In, `value` is a
// foundation::Array of candidates and a row matches when it equals one of them.
struct Comparison {
    enum class Op { Equal, NotEqual, In };
    std::string key;
    Op op = Op::Equal;
    foundation::ObjectPtr value;
};

struct SortDescriptor {
    std::string key;
    bool ascending = true;
};

// The rows of one entity that pass every comparison (no comparison: every row), in the sort
// order given; rows that compare equal, and all rows when no order is given, come in row order
// (the order they were inserted in, oldest first).
struct FetchRequest {
    std::string entityName;
    std::vector<Comparison> predicate;
    std::vector<SortDescriptor> sortDescriptors;
};

}  // namespace data
