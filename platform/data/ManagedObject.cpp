/*
 * Reads and writes one row's attribute values, kept in a vector by attribute index. A name is
 * resolved to its index through the entity, then the value is touched under the owning context's
 * lock while that context exists. Writes go through setValues, which converts first and then tells
 * the context; the typed getters build on valueForKey.
 */
#include "platform/data/ManagedObject.h"

#include "platform/data/Context.h"
#include "platform/data/Predicate.h"
#include "platform/foundation/Values.h"

namespace data {

bool ManagedObject::isDeleted() const {
    // Declared before the lock, so the mutex is released before this reference to the context;
    // with no context left, the flag is read unlocked.
    auto context = context_.lock();
    std::unique_lock<std::recursive_mutex> lock;
    if (context) lock = std::unique_lock(context->mutex_);
    return deleted_;
}

foundation::ObjectPtr ManagedObject::valueForKey(std::string_view key) const {
    if (!entity_) return nullptr;
    int index = entity_->attributeIndex(key);
    if (index < 0) return nullptr;
    auto context = context_.lock();
    std::unique_lock<std::recursive_mutex> lock;
    if (context) lock = std::unique_lock(context->mutex_);
    return values_[index];
}

bool ManagedObject::setValue(foundation::ObjectPtr value, std::string_view key) {
    return setValues({{key, std::move(value)}});
}

bool ManagedObject::setValues(std::initializer_list<std::pair<std::string_view, foundation::ObjectPtr>> values) {
    if (!entity_) return false;
    // Converted values gather here first, so a bad second key returns false before the first value
    // reaches values_.
    std::vector<std::pair<int, foundation::ObjectPtr>> stored;
    stored.reserve(values.size());
    for (const auto& [key, value] : values) {
        const int index = entity_->attributeIndex(key);
        if (index < 0) return false;
        stored.emplace_back(index, nullptr);
        if (!coerceValue(entity_->attributes()[index].kind, value, stored.back().second)) return false;
    }
    auto context = context_.lock();
    std::unique_lock<std::recursive_mutex> lock;
    if (context) lock = std::unique_lock(context->mutex_);
    for (auto& [index, value] : stored) values_[index] = std::move(value);
    // One call covers all the pairs; an empty list reports no change yet answers true.
    if (context && !stored.empty()) context->objectDidChange(*this);
    return true;
}

std::string ManagedObject::stringForKey(std::string_view key) const {
    const std::string* text = foundation::textOf(valueForKey(key));
    return text ? *text : std::string();
}

int32_t ManagedObject::intForKey(std::string_view key, int32_t missing) const {
    // A value that is not a Number also gives `missing`.
    auto number = std::dynamic_pointer_cast<foundation::Number>(valueForKey(key));
    return number ? number->intValue() : missing;
}

bool ManagedObject::validateValue(const foundation::ObjectPtr&, std::string_view) const { return true; }

bool ManagedObject::validateForSave(std::string& reason) const {
    // Under the context's lock, as its save calls this: the values are read in place.
    auto context = context_.lock();
    std::unique_lock<std::recursive_mutex> lock;
    // The mutex is recursive, so a validateValue override may call valueForKey from inside this
    // loop.
    if (context) lock = std::unique_lock(context->mutex_);
    const auto& attributes = entity_->attributes();
    for (std::size_t i = 0; i < attributes.size(); ++i) {
        if (!validateValue(values_[i], attributes[i].name)) {
            reason = "invalid value for " + attributes[i].name;
            return false;
        }
    }
    return true;
}

}  // namespace data
