#pragma once
// UTF-8 helpers shared by every reader of outside text.
#include <string>
#include <string_view>

namespace foundation {

// Appends a code point as UTF-8. Surrogates and values past U+10FFFF become U+FFFD.
void appendUTF8(std::string& out, char32_t codePoint);

// Whether the bytes are well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool isValidUTF8(std::string_view bytes);

// UTF-8 to UTF-16 units and back. A malformed sequence or a lone surrogate becomes U+FFFD
// (one unit per malformed lead byte).
std::u16string utf16FromUTF8(std::string_view text);
std::string utf8FromUTF16(std::u16string_view units);

}  // namespace foundation
