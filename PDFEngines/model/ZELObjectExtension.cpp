#include "PDFEngines/model/ZELObjectExtension.h"

#include <algorithm>

#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "PDFEngines/model/ZELIndirectObject.h"
#include "PDFEngines/model/ZELNameObject.h"
#include "platform/foundation/UUID.h"

namespace ZELExtension {

using foundation::Number;

bool isBool(const Number& number) { return number.kind() == Number::Kind::Bool; }
bool isInt(const Number& number) { return number.kind() == Number::Kind::Int; }
bool isFloat(const Number& number) { return number.kind() == Number::Kind::Float; }

bool isBool(const foundation::ObjectPtr& value) {
    auto number = foundation::cast<Number>(value);
    return number && isBool(*number);
}

bool isInt(const foundation::ObjectPtr& value) {
    auto number = foundation::cast<Number>(value);
    return number && isInt(*number);
}

bool isFloat(const foundation::ObjectPtr& value) {
    auto number = foundation::cast<Number>(value);
    return number && isFloat(*number);
}

std::shared_ptr<ZELNameObject> makeAsName(const foundation::String& string) { return ZELNameObject::make(string.value()); }

std::shared_ptr<ZELNameObject> makeAsName(const foundation::ObjectPtr& value) {
    if (auto name = std::dynamic_pointer_cast<ZELNameObject>(value)) return name;
    if (auto string = std::dynamic_pointer_cast<foundation::String>(value)) return makeAsName(*string);
    if (auto indirect = std::dynamic_pointer_cast<ZELIndirectObject>(value)) return indirect->makeAsName();
    return nullptr;
}

bool isName(const foundation::ObjectPtr& value) { return foundation::cast<ZELNameObject>(value) != nullptr; }

const std::string* content(const foundation::ObjectPtr& value) { return foundation::textOf(value); }

std::string stringWithNewUUID() { return foundation::newUUIDString(); }

std::string stringWith8RandomChars() { return stringWithNewUUID().substr(0, 8); }

bool stringIsNullOrEmpty(const foundation::ObjectPtr& value) {
    if (!value) return true;
    const std::string* text = foundation::textOf(value);
    return text && text->empty();
}

std::string stringByCapitalizedFirstLetter(std::string_view text) {
    if (text.empty()) return {};
    // The whole first code point (a bad byte counts as one character).
    int32_t length = static_cast<int32_t>(std::min<std::size_t>(text.size(), 4));
    int32_t end = 0;
    UChar32 c;
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), end, length, c);
    if (c < 0) return std::string(text);
    std::string first;
    icu::UnicodeString(c).toUpper(icu::Locale::getRoot()).toUTF8String(first);
    return first.append(text.substr(static_cast<std::size_t>(end)));
}

}  // namespace ZELExtension
