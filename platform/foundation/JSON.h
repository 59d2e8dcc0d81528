#pragma once
// Compact JSON text to and from the value type. Thread-safe (no shared state).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Object.h"

namespace foundation {

// Nesting deeper than this is refused in both directions (also stops cycles).
inline constexpr int kJSONMaxDepth = 512;

// The compact JSON text of a value: Dictionary -> object (in its key order), Array -> array,
// text -> string, Number -> true/false/integer/real, Null -> null. nullopt when the value is
// nullptr, holds something JSON cannot express (data, date, NaN or infinity, text that is not
// UTF-8), nests too deeply, or - unless fragments are allowed - is not an array or dictionary.
std::optional<std::string> jsonStringFromObject(const ObjectPtr& value, bool allowFragments = false);

// The value read from JSON text: objects -> Dictionary keeping key order, arrays -> Array,
// strings -> String, integers -> Number of kind Int when they fit 32 bits, else LongLong
// (UnsignedLongLong above its range), reals -> Double, true/false -> Bool, null -> Null.
// nullptr for text that is not valid JSON, or - unless fragments are allowed - whose top level
// is not an object or array.
ObjectPtr jsonObjectFromString(std::string_view text, bool allowFragments = false);

// Lists of strings, the common case of stored lists, without building values: the text of
// the array, as jsonStringFromObject writes it (nullopt for text that is not UTF-8), and the
// strings of text that holds one array of strings and nothing else (nullopt otherwise).
std::optional<std::string> jsonStringFromStrings(const std::vector<std::string>& strings);
std::optional<std::vector<std::string>> jsonStringsFromString(std::string_view text);

}  // namespace foundation
