#pragma once
// Ranges of text counted in UTF-16 code units, as text delegates report them, and the
// conversions to and from UTF-8 byte offsets of the stored text.

#include <cstddef>
#include <string>
#include <string_view>

namespace ui {

struct Range {
    std::size_t location = 0;
    std::size_t length = 0;
    std::size_t end() const { return location + length; }
    friend bool operator==(const Range&, const Range&) = default;
};

// Number of UTF-16 code units of the UTF-8 text (invalid bytes count one each).
std::size_t utf16Length(std::string_view text);
// The byte offset of a UTF-16 offset, clamped to the text and moved back to the start of a
// character when it falls inside one (the middle of a surrogate pair).
std::size_t utf8Offset(std::string_view text, std::size_t utf16Offset);
// The UTF-16 offset of a byte offset (clamped).
std::size_t utf16Offset(std::string_view text, std::size_t utf8Offset);
// The UTF-16 length of the character that ends at (before) the UTF-16 offset: 0 at the
// start, 2 for a character outside the basic plane.
std::size_t utf16LengthOfCharacterBefore(std::string_view text, std::size_t utf16Offset);
// The range clamped to the text.
Range clampRange(std::string_view text, Range range);
// The UTF-8 bytes of a UTF-16 range.
std::string substringWithRange(std::string_view text, Range range);
// The text with the range replaced.
std::string replacingRange(std::string_view text, Range range, std::string_view replacement);

}  // namespace ui
