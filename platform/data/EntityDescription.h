#pragma once
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace data {

class ManagedObject;

// How an attribute is stored and which value kind it holds in memory.
enum class AttributeKind {
    String,     // foundation::String
    Integer32,  // foundation::Number made from a 32-bit integer
    Double,     // foundation::Number made from a double
    Date,       // foundation::Date
    Binary,     // foundation::Data
};

struct AttributeDescription {
    std::string name;
    AttributeKind kind = AttributeKind::String;
};

// One entity of a model: its name (also its table), its attributes, the attributes worth an
// index, and the row class its objects are made of. Immutable once built.
class EntityDescription {
public:
    using Factory = std::function<std::shared_ptr<ManagedObject>()>;

    EntityDescription(std::string name, std::vector<AttributeDescription> attributes,
                      std::vector<std::string> indexed = {}, Factory factory = nullptr);

    const std::string& name() const { return name_; }
    const std::vector<AttributeDescription>& attributes() const { return attributes_; }
    const std::vector<std::string>& indexedAttributes() const { return indexed_; }
    // Position of the attribute in attributes(), or -1.
    int attributeIndex(std::string_view name) const;

    // A new, unattached object of the entity's row class.
    std::shared_ptr<ManagedObject> newObject() const;

private:
    std::string name_;
    std::vector<AttributeDescription> attributes_;
    std::vector<std::string> indexed_;
    Factory factory_;
};

}  // namespace data
