#pragma once
// Percent escapes in URL text. Thread-safe (no shared state).
#include <optional>
#include <string>
#include <string_view>

namespace foundation {

// Every "%XX" replaced by its byte; nullopt when an escape is cut short or not hexadecimal, or
// when the bytes are not UTF-8. "+" is left as it is.
std::optional<std::string> urlDecodedString(std::string_view text);

// Every byte other than the unreserved characters (letters, digits, "-", ".", "_", "~") and
// those in `alsoKept` written as an upper-case "%XX" escape, as a query component needs.
std::string urlEncodedString(std::string_view text, std::string_view alsoKept = {});

}  // namespace foundation
