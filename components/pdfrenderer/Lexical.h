#pragma once
// The character classes of PDF syntax, and the skip over white space and comments between
// tokens, shared by the object and content-stream readers.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace pdfrenderer::lexical {

enum : std::uint8_t { kRegular = 0, kWhite = 1, kDelimiter = 2 };

inline constexpr auto kClasses = [] {
    std::array<std::uint8_t, 256> table{};
    for (char c : {'\0', '\t', '\n', '\f', '\r', ' '}) table[static_cast<unsigned char>(c)] = kWhite;
    for (char c : {'(', ')', '<', '>', '[', ']', '{', '}', '/', '%'}) table[static_cast<unsigned char>(c)] = kDelimiter;
    return table;
}();

inline std::uint8_t classOf(char c) { return kClasses[static_cast<unsigned char>(c)]; }
inline bool isWhite(char c) { return classOf(c) == kWhite; }
inline bool isDelimiter(char c) { return classOf(c) == kDelimiter; }
inline bool isRegular(char c) { return classOf(c) == kRegular; }

// Moves `at` past white space and comments (a '%' up to the end of its line).
inline void skipWhiteAndComments(std::string_view text, std::size_t& at) {
    while (at < text.size()) {
        if (isWhite(text[at])) {
            ++at;
        } else if (text[at] == '%') {
            while (at < text.size() && text[at] != '\n' && text[at] != '\r') ++at;
        } else {
            break;
        }
    }
}

}  // namespace pdfrenderer::lexical
