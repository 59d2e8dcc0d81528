/*
 * Splits addresses into their parts, resolves references on those parts and joins them again.
 * Everything works on text alone: nothing is percent-decoded, and no host is looked up or checked.
 * resolveURL is the centre: it cleans the reference, splits both addresses, chooses for each part
 * whether the reference or the base supplies it, and removes dot segments from the path. The other
 * functions answer small questions about an address without changing it.
 */
#include "components/webview/WebURL.h"

#include <cctype>
#include <optional>

namespace webview {

namespace {

// An optional part tells absent from empty: "a?" has an empty query, "a" has none, and join()
// writes the "?" back only for the first. The path is always present, though it may be empty.
struct Parts {
    std::optional<std::string> scheme, authority, query, fragment;
    std::string path;
};

// Returns the position of the colon, or 0 for no scheme. A character not allowed in a scheme
// before the colon ends the search, so the colon in "/a:b" or "a/b:c" is not taken for one.
std::size_t schemeLength(std::string_view s) {
    if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return 0;
    for (std::size_t i = 1; i < s.size(); ++i) {
        const unsigned char c = s[i];
        if (c == ':') return i;
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return 0;
    }
    return 0;
}

Parts split(std::string_view s) {
    Parts p;
    if (std::size_t n = schemeLength(s)) {
        p.scheme = std::string(s.substr(0, n));
        s.remove_prefix(n + 1);
    }
    // The order of the cuts matters. The fragment goes first because it may contain "?", then the
    // query because it may contain "/"; only then can the first "/" after the authority be trusted
    // to start the path.
    if (auto hash = s.find('#'); hash != std::string_view::npos) {
        p.fragment = std::string(s.substr(hash + 1));
        s = s.substr(0, hash);
    }
    if (auto mark = s.find('?'); mark != std::string_view::npos) {
        p.query = std::string(s.substr(mark + 1));
        s = s.substr(0, mark);
    }
    if (s.starts_with("//")) {
        s.remove_prefix(2);
        const auto slash = s.find('/');
        p.authority = std::string(s.substr(0, slash));
        s = slash == std::string_view::npos ? std::string_view() : s.substr(slash);
    }
    p.path = std::string(s);
    return p;
}

std::string join(const Parts& p) {
    std::string out;
    if (p.scheme) out += *p.scheme + ":";
    if (p.authority) out += "//" + *p.authority;
    out += p.path;
    if (p.query) out += "?" + *p.query;
    if (p.fragment) out += "#" + *p.fragment;
    return out;
}

// Moves the path from `in` to `out` one segment at a time. For "/a/b/../c", `out` grows to "/a/b",
// the ".." cuts it back to "/a", and "/c" makes it "/a/c".
std::string removeDotSegments(std::string_view in) {
    std::string out;
    while (!in.empty()) {
        if (in.starts_with("../")) {
            in.remove_prefix(3);
        } else if (in.starts_with("./")) {
            in.remove_prefix(2);
        } else if (in.starts_with("/./")) {
            // Removes two characters of the three, as the second "/" begins the next segment.
            in.remove_prefix(2);
        } else if (in == "/.") {
            in = "/";
        } else if (in.starts_with("/../") || in == "/..") {
            in = in.size() == 3 ? std::string_view("/") : in.substr(3);
            // Drops the last segment already written. With nothing left to drop `out` stays empty,
            // so ".." cannot climb above the root: "/../x" gives "/x".
            const auto last = out.rfind('/');
            out.erase(last == std::string::npos ? 0 : last);
        } else if (in == "." || in == "..") {
            in = {};
        } else {
            // Searches from 1 because the leading "/" belongs to the segment. At least one
            // character is taken, so the loop always ends.
            const auto next = in.find('/', 1);
            const auto segment = in.substr(0, next);
            out += segment;
            in.remove_prefix(segment.size());
        }
    }
    return out;
}

// Tabs and line breaks go even from the middle, so an address wrapped over two lines becomes whole
// again; spaces inside are kept.
std::string cleaned(std::string_view text) {
    std::string out;
    for (char c : text)
        if (c != '\t' && c != '\n' && c != '\r') out += c;
    const auto first = out.find_first_not_of(" \f\v");
    if (first == std::string::npos) return {};
    return out.substr(first, out.find_last_not_of(" \f\v") - first + 1);
}

}  // namespace

std::string schemeOf(std::string_view url) {
    const std::size_t n = schemeLength(url);
    std::string scheme(url.substr(0, n));
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return scheme;
}

bool isWebAddress(std::string_view url) {
    const std::string scheme = schemeOf(url);
    if (scheme != "http" && scheme != "https") return false;
    const Parts p = split(url);
    // The scheme alone is not enough: "http:page" has no authority and is refused.
    return p.authority && !p.authority->empty();
}

std::string resolveURL(std::string_view base, std::string_view reference) {
    // The cleaned text is a temporary, but split() copies its parts into strings, so nothing
    // points into it afterwards.
    const Parts r = split(cleaned(reference)), b = split(base);
    Parts t;
    if (r.scheme) {
        t = r;
        t.path = removeDotSegments(r.path);
    } else {
        t.scheme = b.scheme;
        if (r.authority) {
            t.authority = r.authority;
            t.path = removeDotSegments(r.path);
            t.query = r.query;
        } else {
            t.authority = b.authority;
            if (r.path.empty()) {
                t.path = b.path;
                // A reference such as "#top" keeps the base's query, while a bare "?" replaces it
                // with an empty one.
                t.query = r.query ? r.query : b.query;
            } else {
                if (r.path.starts_with('/')) {
                    t.path = removeDotSegments(r.path);
                } else {
                    // The reference replaces what follows the base path's last "/": "/a/b" with
                    // "c" gives "/a/c". A base path without any "/" contributes nothing, as npos +
                    // 1 is 0.
                    std::string merged;
                    if (b.authority && b.path.empty())
                        merged = "/" + r.path;
                    else
                        merged = b.path.substr(0, b.path.rfind('/') + 1) + r.path;
                    t.path = removeDotSegments(merged);
                }
                t.query = r.query;
            }
        }
        // The base's fragment is never inherited.
        t.fragment = r.fragment;
    }
    // Gives a web address with a bare host the path "/", so that both spellings resolve to the
    // same text.
    if (t.authority && t.path.empty() && (schemeOf(join(t)) == "http" || schemeOf(join(t)) == "https")) t.path = "/";
    return join(t);
}

std::string withoutFragment(std::string_view url) { return std::string(url.substr(0, url.find('#'))); }

std::string lastPathComponent(std::string_view url) {
    while (url.size() > 1 && url.ends_with('/')) url.remove_suffix(1);
    const auto slash = url.rfind('/');
    return std::string(slash == std::string_view::npos ? url : url.substr(slash + 1));
}

std::string pathExtension(std::string_view url) {
    const std::string last = lastPathComponent(url);
    const auto dot = last.rfind('.');
    // A leading dot marks a name, not an extension: ".profile" has none, while "a.tar.gz" gives
    // "gz".
    if (dot == std::string::npos || dot == 0) return {};
    return last.substr(dot + 1);
}

}  // namespace webview
