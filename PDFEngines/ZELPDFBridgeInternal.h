#pragma once
// Helpers shared by the bridge's source files.
#include <optional>
#include <string>
#include <string_view>

namespace zelbridge {

void appendUTF8(std::string& out, char32_t codePoint);
bool isValidUTF8(std::string_view bytes);
bool isASCII(std::string_view bytes);
// UTF-16BE bytes as UTF-8. Strict: nullopt for an odd length or a lone surrogate;
// otherwise those become U+FFFD and a last odd byte is dropped.
std::optional<std::string> decodeUTF16BE(std::string_view bytes, bool strict);
// UTF-8 text as UTF-16BE bytes, without a marker.
std::string encodeUTF16BE(std::string_view utf8);

}  // namespace zelbridge
