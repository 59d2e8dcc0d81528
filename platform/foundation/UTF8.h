#pragma once
// UTF-8 helpers shared by every reader of outside text.
#include <string>
#include <string_view>

namespace foundation {

// Appends a code point as UTF-8. Surrogates and values past U+10FFFF become U+FFFD.
void appendUTF8(std::string& out, char32_t codePoint);

// Whether the bytes are well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool isValidUTF8(std::string_view bytes);

}  // namespace foundation
