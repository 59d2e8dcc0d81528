#pragma once
// Reading the values of action dictionaries, which come from files: any kind may stand
// where another is expected, and references are followed.

#include <cstdint>
#include <string>

#include "platform/foundation/Object.h"

namespace linkvalues {

// The text of a PDF text string; nullptr for a name or any other kind.
const std::string* stringText(const foundation::ObjectPtr& value);

// The text of a name or of a text string; nullptr for any other kind.
const std::string* nameText(const foundation::ObjectPtr& value);

// The bits of an integer flags value; 0 for a missing value or one of another kind.
uint32_t flags(const foundation::ObjectPtr& value);

}  // namespace linkvalues
