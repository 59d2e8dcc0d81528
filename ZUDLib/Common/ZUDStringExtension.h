#pragma once
// Joining, searching, URL encoding and resource templates on texts (UTF-8).
// Thread-safe: no shared state.
#include <string>
#include <string_view>
#include <vector>

namespace foundation {
class Dictionary;
}

namespace ZUDStringExtension {

enum class StringEncoding { UTF8, ASCII };

// Each element written as prefix + element + suffix, the separator between elements.
std::string stringByJoinStringInArray(const std::vector<std::string>& array, std::string_view separator);
std::string stringByJoinStringInArray(const std::vector<std::string>& array, std::string_view separator,
                                      std::string_view prefix, std::string_view suffix);

// Case-insensitive search (Unicode case folding); the empty text is never found.
bool containsString(std::string_view text, std::string_view search);

// Percent escapes for a URL: every byte of the text in the encoding except letters, digits and
// "!'()*-._~" becomes an upper-case "%XX". Empty when the text cannot be written in the encoding.
std::string URLEncodeString(std::string_view text, StringEncoding encoding);
std::string URLEncodeUTF8String(std::string_view text);
std::string URLEncodeASCIIString(std::string_view text);

// "key=value" pairs joined with "&", in the dictionary's order, each key and value (its
// description) URL-encoded in UTF-8.
std::string stringQueryFromParams(const foundation::Dictionary& params);

// The bundle resource of that name read as a format: each "%@" (or "%n$@") takes an argument in
// turn, "%%" is "%". Empty when the resource cannot be read or is not UTF-8.
std::string stringWithTemplate(const std::string& resourceName, const std::vector<std::string>& arguments);
// The resource with every occurrence of each key replaced by its value's description, key by key.
std::string stringWithTemplate(const std::string& resourceName, const foundation::Dictionary& assignedValues);

}  // namespace ZUDStringExtension
