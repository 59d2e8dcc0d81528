/*
 * Reads numbers from loosely typed input: array items through a checked cast, tokens by collecting
 * a prefix of sign, digits and at most one point for from_chars. What can't be read becomes 0, not
 * an error.
 */
#include "editing/values/NumberReading.h"

#include <charconv>
#include <string>

#include "platform/foundation/Number.h"

namespace values_detail {

float floatAt(const foundation::Array& array, std::size_t index) {
    auto number = array.objectAtIndexAs<foundation::Number>(index);
    return number ? number->floatValue() : 0.0f;
}

float leadingNumber(std::string_view token) {
    std::size_t i = 0;
    while (i < token.size() && (token[i] == ' ' || token[i] == '\t' || token[i] == '\n' || token[i] == '\r')) ++i;
    std::string number;
    // from_chars takes a leading minus but no plus, so a plus is skipped and a minus kept.
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) {
        if (token[i] == '-') number += '-';
        ++i;
    }
    bool digits = false;
    bool point = false;
    for (; i < token.size(); ++i) {
        const char c = token[i];
        if (c >= '0' && c <= '9') {
            digits = true;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            // A second point ends the number too: "1.2.3" reads as 1.2 and "12pt" as 12.
            break;
        }
        number += c;
    }
    if (!digits) return 0.0f;
    // from_chars reads "-.5" but not ".": the digit check above guarantees a number.
    float value = 0.0f;
    const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
    return result.ec == std::errc() ? value : 0.0f;
}

// The pieces are views into the text, whose storage must outlive them. Empty text gives one empty
// piece.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (std::size_t cut = text.find(separator); cut != std::string_view::npos; cut = text.find(separator, start)) {
        pieces.push_back(text.substr(start, cut - start));
        start = cut + 1;
    }
    pieces.push_back(text.substr(start));
    return pieces;
}

}  // namespace values_detail
