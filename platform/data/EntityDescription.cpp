/*
 * Finds attributes by name and makes row objects for an entity; the index it answers is also the
 * attribute's slot in an object's values.
 */
#include "platform/data/EntityDescription.h"

#include "platform/data/ManagedObject.h"

namespace data {

EntityDescription::EntityDescription(std::string name, std::vector<AttributeDescription> attributes,
                                     std::vector<std::string> indexed, Factory factory)
    : name_(std::move(name)), attributes_(std::move(attributes)), indexed_(std::move(indexed)),
      factory_(std::move(factory)) {}

int EntityDescription::attributeIndex(std::string_view name) const {
    // Names must match exactly, and the first of two equal names wins.
    for (std::size_t i = 0; i < attributes_.size(); ++i)
        if (attributes_[i].name == name) return static_cast<int>(i);
    return -1;
}

std::shared_ptr<ManagedObject> EntityDescription::newObject() const {
    if (factory_) return factory_();
    return std::make_shared<ManagedObject>();
}

}  // namespace data
