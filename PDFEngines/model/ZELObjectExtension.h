#pragma once
// Operations that tell PDF numbers, strings and names apart and make them uniformly.
// Value tests follow forwarding, so an indirect object answers for its data.
#include <memory>
#include <string>
#include <string_view>

#include "platform/foundation/Number.h"
#include "platform/foundation/String.h"

class ZELNameObject;

namespace ZELExtension {

// The kind a number was made with: a boolean, a 32-bit integer, a 32-bit float. Any other
// number (double, 64-bit, unsigned) is none of the three.
bool isBool(const foundation::Number& number);
bool isInt(const foundation::Number& number);
bool isFloat(const foundation::Number& number);
// The same for any value; false when it is not a number.
bool isBool(const foundation::ObjectPtr& value);
bool isInt(const foundation::ObjectPtr& value);
bool isFloat(const foundation::ObjectPtr& value);

// A new name with the string's text.
std::shared_ptr<ZELNameObject> makeAsName(const foundation::String& string);
// A name itself, a new name for a string, an indirect object's name data; nullptr otherwise.
std::shared_ptr<ZELNameObject> makeAsName(const foundation::ObjectPtr& value);
// True for a name only (a string is a PDF string, not a name).
bool isName(const foundation::ObjectPtr& value);
// The text of a string or a name; nullptr for other values.
const std::string* content(const foundation::ObjectPtr& value);

// A new random UUID, 36 upper-case characters.
std::string stringWithNewUUID();
// The first 8 characters of a new UUID (8 hexadecimal digits).
std::string stringWith8RandomChars();
// True for nullptr and for a text equal to "".
bool stringIsNullOrEmpty(const foundation::ObjectPtr& value);
// The first character in upper case, the rest unchanged; "" stays "".
std::string stringByCapitalizedFirstLetter(std::string_view text);

}  // namespace ZELExtension
