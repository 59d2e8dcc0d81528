#pragma once
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/foundation/Object.h"

namespace foundation {

// A mutable map from text to value that keeps insertion order (the platform's mutable
// dictionary). Keys are texts: a PDF name and a plain string with the same text are one key.
// Values are never nullptr; setting nullptr removes the entry.
class Dictionary final : public Object {
public:
    using Entry = std::pair<std::string, ObjectPtr>;

    static std::shared_ptr<Dictionary> make();
    static std::shared_ptr<Dictionary> make(std::initializer_list<Entry> entries);

    Dictionary() = default;

    std::size_t count() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }

    ObjectPtr objectForKey(std::string_view key) const;
    // Typed look-up through forwarding (see cast<T>); nullptr when absent or of another kind.
    template <class T>
    std::shared_ptr<T> objectForKeyAs(std::string_view key) const { return cast<T>(objectForKey(key)); }
    // The text of a string or name entry, or nullptr.
    const std::string* textForKey(std::string_view key) const;

    // Replacing keeps the entry's position; a new key goes to the end.
    void setObject(ObjectPtr value, std::string_view forKey);
    void removeObjectForKey(std::string_view key);
    void removeAllObjects();
    void addEntriesFromDictionary(const Dictionary& other);

    std::vector<std::string> allKeys() const;
    std::vector<ObjectPtr> allValues() const;
    const std::vector<Entry>& entries() const { return entries_; }
    std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
    std::vector<Entry>::const_iterator end() const { return entries_.end(); }

    const char* className() const override { return "NSMutableDictionary"; }
    bool isEqual(const Object& other) const override;  // same keys with equal values, any order
    std::size_t hash() const override { return entries_.size(); }
    std::string description() const override;
    ObjectPtr copy() const override;  // a new dictionary holding the same values
    bool supportsArchiving() const override { return true; }

private:
    std::size_t find(std::string_view key) const;

    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
    };
    // Key -> position, kept only for large dictionaries; rebuilt after a removal.
    static constexpr std::size_t kIndexThreshold = 16;
    mutable std::unordered_map<std::string, std::size_t, TextHash, std::equal_to<>> index_;
    mutable bool indexValid_ = false;
    std::vector<Entry> entries_;
};

using DictionaryPtr = std::shared_ptr<Dictionary>;

}  // namespace foundation
