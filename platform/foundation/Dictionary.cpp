/*
 * Keeps its entries in a vector in insertion order and finds keys by a scan or, in larger
 * dictionaries, through a hash index of positions. Look-ups, replacements and removals go through
 * find(), which rebuilds a stale index when it needs one. Equality and description go down into
 * the held values under guards, since a dictionary can contain itself.
 */
#include "platform/foundation/Dictionary.h"

#include "platform/foundation/DescriptionGuard.h"
#include "platform/foundation/EqualityGuard.h"

namespace foundation {

DictionaryPtr Dictionary::make() { return std::make_shared<Dictionary>(); }

// A repeated key keeps its first position and takes its last value.
DictionaryPtr Dictionary::make(std::initializer_list<Entry> entries) {
    auto d = make();
    for (const auto& [key, value] : entries) d->setObject(value, key);
    return d;
}

// Returns the key's position, or entries_.size() when it is absent, which callers test with i <
// entries_.size(). Up to 16 entries are scanned; from the 17th on the index is used.
std::size_t Dictionary::find(std::string_view key) const {
    if (entries_.size() <= kIndexThreshold) {
        for (std::size_t i = 0; i < entries_.size(); ++i)
            if (entries_[i].first == key) return i;
        return entries_.size();
    }
    if (!indexValid_) {
        index_.clear();
        for (std::size_t i = 0; i < entries_.size(); ++i) index_.emplace(entries_[i].first, i);
        indexValid_ = true;
    }
    auto it = index_.find(key);
    return it == index_.end() ? entries_.size() : it->second;
}

ObjectPtr Dictionary::objectForKey(std::string_view key) const {
    std::size_t i = find(key);
    return i < entries_.size() ? entries_[i].second : nullptr;
}

const std::string* Dictionary::textForKey(std::string_view key) const { return textOf(objectForKey(key)); }

void Dictionary::setObject(ObjectPtr value, std::string_view forKey) {
    if (!value) {
        removeObjectForKey(forKey);
        return;
    }
    std::size_t i = find(forKey);
    if (i < entries_.size())
        entries_[i].second = std::move(value);
    else {
        entries_.emplace_back(std::string(forKey), std::move(value));
        // Adding the new position to a valid index avoids a full rebuild after each append.
        if (indexValid_) index_.emplace(entries_.back().first, entries_.size() - 1);
    }
}

void Dictionary::removeObjectForKey(std::string_view key) {
    std::size_t i = find(key);
    if (i < entries_.size()) {
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
        // Entries behind the erased one have moved down by one, so the stored positions no longer
        // fit.
        indexValid_ = false;
    }
}

void Dictionary::removeAllObjects() {
    entries_.clear();
    indexValid_ = false;
}

void Dictionary::addEntriesFromDictionary(const Dictionary& other) {
    if (&other == this) return;
    for (const auto& [key, value] : other.entries_) setObject(value, key);
}

std::vector<std::string> Dictionary::allKeys() const {
    std::vector<std::string> keys;
    keys.reserve(entries_.size());
    for (const auto& e : entries_) keys.push_back(e.first);
    return keys;
}

std::vector<ObjectPtr> Dictionary::allValues() const {
    std::vector<ObjectPtr> values;
    values.reserve(entries_.size());
    for (const auto& e : entries_) values.push_back(e.second);
    return values;
}

bool Dictionary::isEqual(const Object& other) const {
    auto* d = dynamic_cast<const Dictionary*>(&other);
    if (!d || d->entries_.size() != entries_.size()) return false;
    EqualityGuard guard(*this, other);
    // An answer the guard already has is used as it is; otherwise the result of the walk is
    // reported through finish().
    if (auto known = guard.known()) return *known;
    // Keys are unique and the counts are equal, so looking up this side's keys in the other is
    // enough.
    for (const auto& [key, value] : entries_)
        if (!foundation::isEqual(value, d->objectForKey(key))) return guard.finish(false);
    return guard.finish(true);
}

std::string Dictionary::description() const {
    DescriptionGuard guard(*this);
    // A dictionary that holds itself under "a" prints as {a = {...}; }.
    if (!guard.proceed()) return std::string("{") + DescriptionGuard::kElided + "}";
    std::string out = "{";
    for (const auto& [key, value] : entries_) out += key + " = " + value->description() + "; ";
    return out + "}";
}

// The values are shared, not copied: replacing an entry affects one dictionary, while changing a
// held value shows in both.
ObjectPtr Dictionary::copy() const {
    auto d = make();
    d->entries_ = entries_;  // the copy builds its own index when it needs one
    return d;
}

}  // namespace foundation
