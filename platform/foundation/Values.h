#pragma once
// Every kind of the dynamic value type, and short factories for tests and literals.
#include "platform/foundation/Array.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Dictionary.h"
#include "platform/foundation/Null.h"
#include "platform/foundation/Number.h"
#include "platform/foundation/String.h"

namespace foundation {

inline StringPtr str(std::string text) { return String::make(std::move(text)); }
inline NumberPtr boolean(bool v) { return Number::numberWithBool(v); }
inline NumberPtr integer(int32_t v) { return Number::numberWithInt(v); }
inline NumberPtr real(float v) { return Number::numberWithFloat(v); }

}  // namespace foundation
