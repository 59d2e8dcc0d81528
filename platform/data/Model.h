#pragma once
#include <string_view>
#include <vector>

#include "platform/data/EntityDescription.h"

namespace data {

// The entities of one kind of database. Immutable once built; entity addresses stay valid
// for the model's life, so objects and stores refer to entities by pointer.
class Model {
public:
    explicit Model(std::vector<EntityDescription> entities) : entities_(std::move(entities)) {}

    const std::vector<EntityDescription>& entities() const { return entities_; }
    // nullptr when the model has no entity of that name.
    const EntityDescription* entity(std::string_view name) const;

private:
    std::vector<EntityDescription> entities_;
};

}  // namespace data
