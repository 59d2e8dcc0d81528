/*
 * Decides what may be done with an address by its scheme. Classification trims the text, rejects
 * control characters, finds or supplies the scheme, and asks for a host only for web schemes.
 */
#include "forms/links/ZELLinkAddress.h"

namespace {

std::string trimmed(const std::string& text) {
    constexpr const char* space = " \t\r\n";
    const auto first = text.find_first_not_of(space);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

bool isSchemeChar(char c, bool first) {
    const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (first) return alpha;
    return alpha || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// "scheme://host..." with a host that is not empty.
bool hasHost(const std::string& url, std::size_t schemeLength) {
    if (url.compare(schemeLength, 3, "://") != 0) return false;
    const std::size_t start = schemeLength + 3;
    const std::size_t end = url.find_first_of("/?#", start);
    std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (const auto at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
    return !authority.empty() && authority[0] != ':';
}

}  // namespace

std::string ZELURLScheme(const std::string& address) {
    const std::string text = trimmed(address);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ':') {
            if (i == 0) return {};
            std::string scheme = text.substr(0, i);
            for (char& s : scheme)
                if (s >= 'A' && s <= 'Z') s = char(s - 'A' + 'a');
            return scheme;
        }
        // The scan ends at the first character a scheme cannot hold: "example.com/a:b" stops at
        // "/" and has no scheme.
        if (!isSchemeChar(c, i == 0)) return {};
    }
    return {};
}

ZELLinkAddress ZELClassifyLinkAddress(const std::string& text) {
    ZELLinkAddress address;
    std::string url = trimmed(text);
    if (url.empty()) return address;
    // The unsigned type keeps bytes from 0x80 up, as in UTF-8 text, from comparing as negative and
    // being refused.
    for (unsigned char c : url)
        if (c < 0x20 || c == 0x7F) return address;
    std::string scheme = ZELURLScheme(url);
    if (scheme.empty()) {
        url = "http://" + url;
        scheme = "http";
    } else {
        url.replace(0, scheme.size(), scheme);
    }
    // From here on a refused address still carries its url; the earlier returns leave it empty.
    address.url = url;
    if (scheme == "http" || scheme == "https") {
        if (hasHost(url, scheme.size())) address.kind = ZELLinkAddressKind::Web;
    } else if (scheme == "mailto") {
        address.kind = ZELLinkAddressKind::Mail;
    }
    return address;
}
