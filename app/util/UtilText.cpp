/*
 * Trims and classifies short texts and cuts tags out of HTML by plain, case-sensitive searching,
 * without parsing it. Trimming walks whole UTF-8 code points, so it never splits a character. The
 * body functions share one search that keeps the last match, while the paragraph functions take
 * the first tag of a source and put it into other markup.
 */
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cctype>

#include "app/util/Util.h"

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The code point starting at i and its length in bytes; malformed bytes count as one non-space.
UChar32 codePointAt(std::string_view text, std::size_t i, std::size_t& length) {
    int32_t offset = static_cast<int32_t>(i);
    UChar32 c = 0;
    // Malformed input sets c negative, which the white-space test rejects, but offset still moves
    // on, so the loops in trimString end.
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), offset, static_cast<int32_t>(text.size()), c);
    length = static_cast<std::size_t>(offset) - i;
    return c;
}

// The piece after the next `open` up to the next `close` (or the end), for each `open` in
// turn; answers the last piece taken, starting at `open`, or nullopt when there is none.
std::optional<std::string_view> lastPiece(std::string_view text, std::string_view open, std::string_view close) {
    std::optional<std::string_view> last;
    std::size_t position = 0;
    while ((position = text.find(open, position)) != std::string_view::npos) {
        std::size_t end = text.find(close, position);
        if (end == std::string_view::npos) end = text.size();
        last = text.substr(position, end - position);
        // The search resumes at `close` itself, so `close` must not begin with `open`, or the loop
        // would stay in place. An `open` inside a piece already taken is not seen.
        position = end;
    }
    return last;
}

}  // namespace

std::string Util::trimString(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t length = 0;
        if (!u_isUWhiteSpace(codePointAt(text, start, length))) break;
        start += length;
    }
    std::size_t end = start;
    // Scans forward because code points are decoded from their first byte; end moves past each
    // non-space, so inner spaces stay. In " a b " start is 1 and end goes to 2, then 4, giving "a
    // b".
    for (std::size_t i = start; i < text.size();) {
        std::size_t length = 0;
        const bool space = u_isUWhiteSpace(codePointAt(text, i, length));
        i += length;
        if (!space) end = i;
    }
    return std::string(text.substr(start, end - start));
}

bool Util::isNumeric(std::string_view text) {
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    bool digits = false;
    bool point = false;
    for (; i < text.size(); ++i) {
        if (isDigit(text[i])) {
            digits = true;
        } else if (text[i] == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    // At least one digit is required: "-.5" and "5." pass, while an empty text, "+" and "." do
    // not.
    return digits;
}

bool Util::isInteger(std::string_view text) {
    if (text == "0") return true;
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    for (; i < text.size() && isDigit(text[i]); ++i) {
        // One nonzero digit decides, and what follows it is not looked at: " -007x" is accepted,
        // "00" is not.
        if (text[i] != '0') return true;
    }
    return false;
}

std::optional<std::string> Util::flattenHTML(std::string_view html) {
    auto body = lastPiece(html, "<body", "</body>");
    if (!body) return std::nullopt;
    // The piece stops before the closing tag, so it is added back; a body that was never closed
    // gets one too.
    return std::string(*body) + "</body>";
}

std::string Util::getBodyTagHTML(std::string_view html) {
    auto tag = lastPiece(html, "<body", ">");
    if (!tag) return {};
    return std::string(*tag) + ">";
}

std::string Util::getParagraphTagHTML(std::string_view html) {
    for (std::size_t at = html.find("<p"); at != std::string_view::npos; at = html.find("<p", at + 2)) {
        const char next = at + 2 < html.size() ? html[at + 2] : '\0';
        // The character after the p must end the tag name, so longer names such as pre or param
        // are passed over.
        if (next != '>' && next != ' ' && next != '\t' && next != '\n' && next != '\r' && next != '/') continue;
        const std::size_t end = html.find('>', at);
        // With no closing bracket after this point, no later candidate could have one either.
        if (end == std::string_view::npos) return {};
        std::string tag(html.substr(at, end + 1 - at));
        if (tag.size() >= 2 && tag[tag.size() - 2] == '/') tag.erase(tag.size() - 2, 1);  // <p/> opens
        return tag;
    }
    return {};
}

std::string Util::withParagraphTagOf(std::string markup, std::string_view source) {
    const std::string tag = getParagraphTagHTML(source);
    if (tag.empty() || tag == "<p>") return markup;
    std::string out;
    std::size_t from = 0;
    // The search goes on in the untouched markup from behind the tag just replaced, so inserted
    // text is never searched. Paragraph tags that already carry attributes do not match and stay
    // as they are.
    for (std::size_t at = markup.find("<p>"); at != std::string::npos; at = markup.find("<p>", from)) {
        out.append(markup, from, at - from);
        out += tag;
        from = at + 3;
    }
    out.append(markup, from);
    return out;
}
