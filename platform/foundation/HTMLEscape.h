#pragma once
// Plain text made safe to place in HTML. Thread-safe (no shared state).
#include <string>
#include <string_view>

namespace foundation {

// "&", "<", ">", quotes escaped; line breaks become "<br>".
std::string htmlEscape(std::string_view text);

}  // namespace foundation
