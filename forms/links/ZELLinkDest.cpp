/*
 * Saves and restores a PDF destination, with its edge insets written as text and its other members
 * under keys of their own. The text is built and parsed by small helpers that share a position in
 * the string, each moving it past what it has read. The writer's output is valid input for the
 * parser.
 */
#include "forms/links/ZELLinkDest.h"

#include <charconv>

#include "PDFEngines/model/ZELIndirectObject.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/String.h"

namespace {

// Without a precision, to_chars writes the shortest text that reads back as the same float,
// independent of the locale; 32 bytes are enough for any float.
void appendNumber(std::string& out, float value) {
    char buf[32];
    auto result = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, result.ptr);
}

void skipSpaces(std::string_view text, std::size_t& pos) {
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\n' || text[pos] == '\r')) ++pos;
}

// Leading white space is consumed even when the character does not match; the character itself
// only on a match.
bool expect(std::string_view text, std::size_t& pos, char c) {
    skipSpaces(text, pos);
    if (pos >= text.size() || text[pos] != c) return false;
    ++pos;
    return true;
}

bool readNumber(std::string_view text, std::size_t& pos, float& value) {
    skipSpaces(text, pos);
    // from_chars does not accept a leading plus sign, so it is skipped here.
    if (pos < text.size() && text[pos] == '+') ++pos;
    auto result = std::from_chars(text.data() + pos, text.data() + text.size(), value);
    // A number too large for a float, such as 1e99, fails here as well as text that is no number.
    if (result.ec != std::errc()) return false;
    pos = static_cast<std::size_t>(result.ptr - text.data());
    return true;
}

}  // namespace

std::string ZELLinkDest::stringFromEdgeInsets(const EdgeInsets& insets) {
    std::string out = "{";
    appendNumber(out, insets.top);
    out += ", ";
    appendNumber(out, insets.left);
    out += ", ";
    appendNumber(out, insets.bottom);
    out += ", ";
    appendNumber(out, insets.right);
    out += "}";
    return out;
}

// Numbers are collected in v first, so a failure at the fourth does not leave the first three in
// the result. Text after the closing brace is not looked at: "{1, 2, 3, 4} x" gives 1, 2, 3, 4.
ZELLinkDest::EdgeInsets ZELLinkDest::edgeInsetsFromString(std::string_view text) {
    float v[4] = {};
    std::size_t pos = 0;
    if (!expect(text, pos, '{')) return {};
    for (int i = 0; i < 4; ++i) {
        if (i > 0 && !expect(text, pos, ',')) return {};
        if (!readNumber(text, pos, v[i])) return {};
    }
    if (!expect(text, pos, '}')) return {};
    // The order is that of the EdgeInsets members and of the writer: top, left, bottom, right.
    return {v[0], v[1], v[2], v[3]};
}

void ZELLinkDest::encodeWithCoder(foundation::KeyedArchiver& coder) const {
    coder.encodeInt32(pageNo_, "pageNo");
    coder.encodeObject(pageRef_, "pageRef");
    coder.encodeInt32(destKind_, "destKind");
    coder.encodeObject(foundation::String::make(stringFromEdgeInsets(edgeInsets_)), "edgeInsets");
    coder.encodeFloat(zoom_, "zoom");
    coder.encodeBool(changeLeft_, "changeLeft");
    coder.encodeBool(changeTop_, "changeTop");
    coder.encodeBool(changeZoom_, "changeZoom");
}

foundation::ObjectPtr ZELLinkDest::initWithCoder(foundation::KeyedUnarchiver& coder) {
    auto dest = std::make_shared<ZELLinkDest>();
    dest->pageNo_ = coder.decodeInt32ForKey("pageNo");
    dest->pageRef_ = coder.decodeObjectOfClass<ZELIndirectObject>("pageRef");
    dest->destKind_ = coder.decodeInt32ForKey("destKind");
    // Without a stored string the insets keep their zero defaults.
    if (auto insets = coder.decodeObjectOfClass<foundation::String>("edgeInsets")) {
        dest->edgeInsets_ = edgeInsetsFromString(insets->value());
    }
    dest->zoom_ = coder.decodeFloatForKey("zoom");
    dest->changeLeft_ = coder.decodeBoolForKey("changeLeft");
    dest->changeTop_ = coder.decodeBoolForKey("changeTop");
    dest->changeZoom_ = coder.decodeBoolForKey("changeZoom");
    return dest;
}
