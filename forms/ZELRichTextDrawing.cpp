#include "forms/ZELRichTextDrawing.h"

#include <cstdlib>

#include "app/util/Util.h"
#include "platform/foundation/UTF8.h"
#include "platform/graphics/Context.h"

namespace {

bool startsWithTag(std::string_view tag, std::string_view name) {
    if (tag.substr(0, name.size()) != name) return false;
    return tag.size() == name.size() || tag[name.size()] == ' ' || tag[name.size()] == '/' || tag[name.size()] == '>';
}

}  // namespace

std::string ZELPlainTextFromXHTML(std::string_view html) {
    std::string out;
    for (size_t i = 0; i < html.size();) {
        const char c = html[i];
        if (c == '<') {
            const size_t end = html.find('>', i);
            if (end == std::string_view::npos) break;
            const std::string_view tag = html.substr(i + 1, end - i - 1);
            if (startsWithTag(tag, "br") || ((startsWithTag(tag, "/p") || startsWithTag(tag, "/div")) && !out.empty()))
                out += '\n';
            i = end + 1;
        } else if (c == '&') {
            const size_t end = html.find(';', i);
            const std::string_view entity = end == std::string_view::npos ? std::string_view() : html.substr(i + 1, end - i - 1);
            if (entity == "amp") out += '&';
            else if (entity == "lt") out += '<';
            else if (entity == "gt") out += '>';
            else if (entity == "quot") out += '"';
            else if (entity == "apos") out += '\'';
            else if (entity.size() > 1 && entity[0] == '#') {
                const bool hex = entity[1] == 'x' || entity[1] == 'X';
                const long code = std::strtol(std::string(entity.substr(hex ? 2 : 1)).c_str(), nullptr, hex ? 16 : 10);
                foundation::appendUTF8(out, code > 0 && code <= 0x10FFFF ? char32_t(code) : U'\uFFFD');
            } else {
                out += '&';
                i += 1;
                continue;
            }
            i = end + 1;
        } else {
            out += c;
            ++i;
        }
    }
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

void ZELDrawRichText(graphics::Context& context, std::string_view html, const graphics::Rect& box,
                     const graphics::Font& font, const graphics::Color& color) {
    const std::string body = Util::flattenHTML(html).value_or("<body></body>");
    const std::string text = ZELPlainTextFromXHTML(body);
    if (text.empty()) return;
    context.saveGState();
    context.clipToRect(box);
    context.setFillColor(color);
    context.drawString(text, box, font, graphics::TextAlignment::Left, graphics::LineBreakMode::WordWrap);
    context.restoreGState();
}
