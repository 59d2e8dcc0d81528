/*
 * Copies a scripting library's source out of the generated data by name, taking empty data for an
 * unknown name.
 */
#include "forms/ZELJSText.h"

#include <string_view>

// Generated from forms/js.
std::string_view ZELJSTextData(std::string_view name);

std::optional<std::string> ZELJSText::javascriptForLibraryName(const std::string& name) {
    const std::string_view text = ZELJSTextData(name);
    if (text.empty()) return std::nullopt;
    return std::string(text);
}
