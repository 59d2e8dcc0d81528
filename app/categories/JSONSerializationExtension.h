#pragma once
// Compact JSON text of arrays and dictionaries. Callable from any thread.
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Object.h"

namespace Extension {

// The compact JSON text of an array or dictionary; nullopt for nullptr, for any other top-level
// value, and for values JSON cannot hold.
std::optional<std::string> stringWithJSONObject(const foundation::ObjectPtr& object);

// The array or dictionary the text holds; nullptr when the text is not valid JSON or its top
// level is neither.
foundation::ObjectPtr JSONObjectWithString(std::string_view text);

}  // namespace Extension
