#pragma once
// Key look-ups on a null value.
#include <string_view>

#include "platform/foundation/Null.h"

namespace ZELExtension {

// Always nothing, so code that meets a null where it expected a dictionary gets no value.
inline foundation::ObjectPtr objectForKey(const foundation::Null& null, std::string_view key) {
    return null.objectForKey(key);
}

}  // namespace ZELExtension
