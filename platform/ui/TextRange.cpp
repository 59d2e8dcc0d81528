/*
 * Converts between UTF-16 offsets and byte offsets by stepping through UTF-8 text one character at
 * a time from its start, so a conversion costs time in proportion to the text walked. The helpers
 * that cut text clamp the range first, then turn both ends into byte offsets.
 */
#include "platform/ui/TextRange.h"

#include <algorithm>

namespace ui {

namespace {

// Bytes of the UTF-8 sequence starting with `lead` and the UTF-16 units of its character.
void sequence(std::string_view text, std::size_t i, std::size_t& bytes, std::size_t& units) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // A byte that starts no valid sequence counts as one byte and one unit, as does a sequence cut
    // short or followed by a wrong byte, so every walk advances. 0xF0 >> 3 is 30: four bytes, two
    // units.
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    if (i + n > text.size()) n = 1;
    for (std::size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
            n = 1;
            break;
        }
    bytes = n;
    units = n == 4 ? 2 : 1;
}

}  // namespace

std::size_t utf16Length(std::string_view text) { return utf16Offset(text, text.size()); }

std::size_t utf8Offset(std::string_view text, std::size_t target) {
    std::size_t i = 0, units = 0;
    while (i < text.size()) {
        std::size_t b, u;
        sequence(text, i, b, u);
        // With one ASCII letter before a four-byte character, target 2 stops here, since 1 + 2 >
        // 2, and the answer is byte 1.
        if (units + u > target) break;
        units += u;
        i += b;
    }
    return i;
}

std::size_t utf16Offset(std::string_view text, std::size_t byteOffset) {
    byteOffset = std::min(byteOffset, text.size());
    std::size_t i = 0, units = 0;
    while (i < byteOffset) {
        std::size_t b, u;
        sequence(text, i, b, u);
        i += b;
        units += u;
    }
    return units;
}

std::size_t utf16LengthOfCharacterBefore(std::string_view text, std::size_t offset) {
    std::size_t i = 0, units = 0, last = 0;
    while (i < text.size()) {
        std::size_t b, u;
        sequence(text, i, b, u);
        if (units + u > offset) break;
        units += u;
        i += b;
        last = u;
    }
    return units == 0 ? 0 : last;
}

Range clampRange(std::string_view text, Range range) {
    std::size_t n = utf16Length(text);
    range.location = std::min(range.location, n);
    // Limiting the length to what remains after location avoids summing the two, which could
    // overflow for a huge length.
    range.length = std::min(range.length, n - range.location);
    return range;
}

std::string substringWithRange(std::string_view text, Range range) {
    range = clampRange(text, range);
    std::size_t from = utf8Offset(text, range.location), to = utf8Offset(text, range.end());
    return std::string(text.substr(from, to - from));
}

std::string replacingRange(std::string_view text, Range range, std::string_view replacement) {
    range = clampRange(text, range);
    std::size_t from = utf8Offset(text, range.location), to = utf8Offset(text, range.end());
    std::string out(text.substr(0, from));
    out += replacement;
    out += text.substr(to);
    return out;
}

}  // namespace ui
