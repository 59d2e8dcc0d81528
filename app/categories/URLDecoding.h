#pragma once
// Percent-escape decoding. Callable from any thread.
#include <optional>
#include <string>
#include <string_view>

namespace URLDecoding {

// Every percent escape replaced, the escaped bytes read as UTF-8; nullopt when an escape is
// invalid or the result is not UTF-8.
std::optional<std::string> URLDecodedString(std::string_view text);

}  // namespace URLDecoding
