/*
 * Looks up an entity by exact name, scanning in order; first match wins.
 */
#include "platform/data/Model.h"

namespace data {

const EntityDescription* Model::entity(std::string_view name) const {
    for (const auto& e : entities_)
        if (e.name() == name) return &e;
    return nullptr;
}

}  // namespace data
