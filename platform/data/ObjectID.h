#pragma once
#include <cstdint>
#include <functional>

namespace data {

class EntityDescription;

// The identity of a row: its entity and its row number in the store. Row numbers are given
// when an object is inserted and never change, so one row has one ID in every context.
struct ObjectID {
    const EntityDescription* entity = nullptr;
    int64_t row = 0;

    bool operator==(const ObjectID&) const = default;
};

struct ObjectIDHash {
    std::size_t operator()(const ObjectID& id) const {
        return std::hash<const void*>()(id.entity) ^ (std::hash<int64_t>()(id.row) * 31);
    }
};

}  // namespace data
