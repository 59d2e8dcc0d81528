#include "platform/mail/MailMessage.h"

#include <cctype>
#include <cstdlib>

namespace mail {

std::string headerSafe(std::string_view text) {
    std::string out;
    for (char c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        if ((u < 0x20 && c != '\t') || u == 0x7f) continue;
        out.push_back(c);
    }
    return out;
}

bool isValidAddress(std::string_view address) {
    std::size_t at = address.rfind('@');
    if (at == std::string_view::npos || at == 0 || at + 1 >= address.size() || address.size() > 254) return false;
    std::string_view local = address.substr(0, at);
    std::string_view domain = address.substr(at + 1);
    if (local.front() == '-' || local.front() == '.' || local.back() == '.') return false;
    static constexpr std::string_view kLocalExtra = "!#$%&'*+/=?^_`{|}~.-";
    for (char c : local)
        if (!std::isalnum(static_cast<unsigned char>(c)) && kLocalExtra.find(c) == std::string_view::npos) return false;
    if (domain.front() == '-' || domain.front() == '.' || domain.back() == '.' || domain.back() == '-') return false;
    for (char c : domain)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.') return false;
    return domain.find("..") == std::string_view::npos;
}

std::vector<std::string> splitAddresses(std::string_view list) {
    std::vector<std::string> out;
    std::string current;
    auto flush = [&] {
        std::size_t begin = current.find_first_not_of(" \t");
        std::size_t end = current.find_last_not_of(" \t");
        if (begin != std::string::npos) out.push_back(current.substr(begin, end - begin + 1));
        current.clear();
    };
    for (char c : list) {
        if (c == ',' || c == ';') flush();
        else current.push_back(c);
    }
    flush();
    return out;
}

namespace {

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

void appendCodePoint(std::string& out, unsigned long cp) {
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

}  // namespace

std::string htmlToText(std::string_view html) {
    std::string out;
    std::size_t i = 0;
    while (i < html.size()) {
        char c = html[i];
        if (c == '<') {
            std::size_t end = html.find('>', i);
            if (end == std::string_view::npos) break;
            std::string_view tag = html.substr(i + 1, end - i - 1);
            if (startsWithNoCase(tag, "br") || startsWithNoCase(tag, "/p") || startsWithNoCase(tag, "/div"))
                out.push_back('\n');
            i = end + 1;
        } else if (c == '&') {
            std::size_t end = html.find(';', i);
            std::string_view entity = end == std::string_view::npos ? std::string_view() : html.substr(i + 1, end - i - 1);
            std::string decoded;
            if (entity == "lt") decoded = "<";
            else if (entity == "gt") decoded = ">";
            else if (entity == "amp") decoded = "&";
            else if (entity == "quot") decoded = "\"";
            else if (entity == "apos") decoded = "'";
            else if (entity == "nbsp") decoded = " ";
            else if (entity.size() > 1 && entity.size() < 10 && entity[0] == '#') {
                std::string number(entity.substr(1));
                bool hex = !number.empty() && (number[0] == 'x' || number[0] == 'X');
                char* stop = nullptr;
                unsigned long cp = std::strtoul(number.c_str() + (hex ? 1 : 0), &stop, hex ? 16 : 10);
                if (stop && *stop == '\0') appendCodePoint(decoded, cp);
            }
            if (decoded.empty() && entity != "#0") {
                out.push_back('&');
                ++i;
            } else {
                out += decoded;
                i = end + 1;
            }
        } else {
            out.push_back(c);
            ++i;
        }
    }
    return out;
}

}  // namespace mail
