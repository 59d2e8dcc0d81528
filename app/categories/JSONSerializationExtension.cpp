/*
 * Forwards both directions of the JSON conversion to the foundation functions, passing their
 * nullopt or nullptr on as the failure.
 */
#include "app/categories/JSONSerializationExtension.h"

#include "platform/foundation/JSON.h"

namespace Extension {

std::optional<std::string> stringWithJSONObject(const foundation::ObjectPtr& object) {
    return foundation::jsonStringFromObject(object);
}

foundation::ObjectPtr JSONObjectWithString(std::string_view text) { return foundation::jsonObjectFromString(text); }

}  // namespace Extension
