/*
 * Copies text character by character, replacing those with a meaning in HTML by entities and line
 * breaks by tags.
 */
#include "platform/foundation/HTMLEscape.h"

namespace foundation {

std::string htmlEscape(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        case '\r':
            // Skips the "\n" of a "\r\n" pair, so the pair gives one "<br>", while "\r\r" gives
            // two.
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
            out += "<br>";
            break;
        case '\n': out += "<br>"; break;
        default: out.push_back(c);
        }
    }
    return out;
}

}  // namespace foundation
