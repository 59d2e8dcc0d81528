#pragma once
// Standard Base64 (RFC 4648 alphabet, "=" padding). Thread-safe (no shared state).
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace foundation {

// With lineLength 0 one unbroken line. Otherwise "\n" follows each group of four characters
// that brings the characters written since the last break to at least lineLength, so breaks
// fall on the first multiple of four at or above it, after the last group too when it gets there.
std::string base64Encode(std::span<const uint8_t> bytes, std::size_t lineLength = 0);

// Lines of exactly lineLength characters (the last may be shorter) separated by CR LF,
// with no break after the last line; lineLength 0 gives one line.
std::string base64EncodeCRLFLines(std::span<const uint8_t> bytes, std::size_t lineLength = 64);

// Tolerant decoding: characters outside the alphabet (line breaks, spaces) are skipped and the
// first "=" ends the text; a final group cut short by "=" gives its one or two bytes, one left
// incomplete without padding is dropped.
std::vector<uint8_t> base64Decode(std::string_view text);

}  // namespace foundation
