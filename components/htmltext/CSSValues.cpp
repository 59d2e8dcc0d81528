/*
 * Reads the CSS values that rich text needs: it splits a style attribute into declarations and
 * turns colours, lengths, font sizes and families into values for the page. Case and surrounding
 * blanks do not matter to the value readers, and those that return an optional give nullopt for
 * what they cannot read, so that the caller can keep what it had. Font sizes build on lengths, and
 * lengths and the parts of rgb() share one number reader.
 */
#include "components/htmltext/CSSValues.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

namespace htmltext::css {

namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// A number at the start of `s` and what follows it.
std::optional<std::pair<double, std::string_view>> number(std::string_view s) {
    s = trim(s);
    // strtod needs a terminated string, so a copy is made, of at most 64 characters to keep long
    // input cheap. "12px" gives 12 and the rest "px".
    std::string text(s.substr(0, 64));
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    // The first test catches text without a number, the second the words for infinity and
    // not-a-number, which strtod reads.
    if (end == text.c_str() || !std::isfinite(v)) return std::nullopt;
    // No hexadecimal or exponent forms that strtod alone would accept.
    if (text.find_first_of("xX") < std::size_t(end - text.c_str())) return std::nullopt;
    // The copy starts at the same character as the trimmed view, so an offset in one is valid in
    // the other. Trimming the rest lets "12 px" pass like "12px".
    return std::make_pair(v, trim(s.substr(std::size_t(end - text.c_str()))));
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = char(std::tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> declarations(std::string_view style) {
    std::vector<std::pair<std::string, std::string>> out;
    while (!style.empty()) {
        std::size_t end = style.find(';');
        std::string_view item = style.substr(0, end);
        // The style moves on before the item is examined, so the skip below cannot loop for ever.
        // Without a further semicolon the item is the whole rest and the loop ends.
        style = end == std::string_view::npos ? std::string_view() : style.substr(end + 1);
        std::size_t colon = item.find(':');
        if (colon == std::string_view::npos) continue;
        std::string_view value = trim(item.substr(colon + 1));
        if (std::size_t bang = value.find('!'); bang != std::string_view::npos) value = trim(value.substr(0, bang));
        std::string name = lower(trim(item.substr(0, colon)));
        if (!name.empty()) out.emplace_back(std::move(name), std::string(value));
    }
    return out;
}

std::optional<graphics::RGBA> color(std::string_view value) {
    std::string v = lower(trim(value));
    if (!v.empty() && v[0] == '#') {
        std::string_view hex = std::string_view(v).substr(1);
        int d[6];
        // Checked before any digit is stored, since the array holds six.
        if (hex.size() != 3 && hex.size() != 6) return std::nullopt;
        for (std::size_t i = 0; i < hex.size(); ++i)
            if ((d[i] = hexDigit(hex[i])) < 0) return std::nullopt;
        // A short digit stands for itself doubled, which is a factor of 17: "f" gives 255 and "8"
        // gives 136, the same as "88".
        if (hex.size() == 3)
            return graphics::RGBA{d[0] * 17 / 255.f, d[1] * 17 / 255.f, d[2] * 17 / 255.f, 1};
        return graphics::RGBA{(d[0] * 16 + d[1]) / 255.f, (d[2] * 16 + d[3]) / 255.f, (d[4] * 16 + d[5]) / 255.f, 1};
    }
    // A test of the prefix, so "rgba(" comes here too; the number of arguments decides whether
    // there is an alpha.
    if (v.rfind("rgb", 0) == 0) {
        std::size_t open = v.find('('), close = v.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
        std::string_view args = std::string_view(v).substr(open + 1, close - open - 1);
        float c[4] = {0, 0, 0, 1};
        int n = 0;
        while (n < 4) {
            std::size_t comma = args.find(',');
            auto parsed = number(args.substr(0, comma));
            if (!parsed) return std::nullopt;
            double x = parsed->first;
            // A percentage is of 255 for the three colours and of 1 for the alpha, so "50%" ends
            // as 0.5 in both cases.
            if (parsed->second == "%") x = x / 100 * (n < 3 ? 255 : 1);
            else if (!parsed->second.empty()) return std::nullopt;
            // Values outside the range are clamped, not refused: 300 gives 1 and -20 gives 0.
            c[n] = float(std::clamp(n < 3 ? x / 255 : x, 0.0, 1.0));
            ++n;
            if (comma == std::string_view::npos) break;
            args = args.substr(comma + 1);
        }
        // Three parts are required; a missing fourth leaves the alpha at its initial 1.
        if (n < 3) return std::nullopt;
        return graphics::RGBA{c[0], c[1], c[2], c[3]};
    }
    struct Named {
        const char* name;
        unsigned rgb;
    };
    static const Named names[] = {
        {"black", 0x000000},  {"silver", 0xC0C0C0}, {"gray", 0x808080},   {"grey", 0x808080},  {"white", 0xFFFFFF},
        {"maroon", 0x800000}, {"red", 0xFF0000},    {"purple", 0x800080}, {"fuchsia", 0xFF00FF}, {"green", 0x008000},
        {"lime", 0x00FF00},   {"olive", 0x808000},  {"yellow", 0xFFFF00}, {"navy", 0x000080},  {"blue", 0x0000FF},
        {"teal", 0x008080},   {"aqua", 0x00FFFF},   {"orange", 0xFFA500},
    };
    for (const Named& n : names)
        if (v == n.name)
            return graphics::RGBA{((n.rgb >> 16) & 255) / 255.f, ((n.rgb >> 8) & 255) / 255.f, (n.rgb & 255) / 255.f, 1};
    return std::nullopt;
}

std::optional<float> length(std::string_view value, float fontSize, float percentOf) {
    auto parsed = number(value);
    if (!parsed) return std::nullopt;
    auto [v, unit] = *parsed;
    std::string u = lower(unit);
    // Points are the common unit: "2.54cm" gives 72, "1.5em" at a font size of 16 gives 24, and
    // "50%" of 200 gives 100.
    double points;
    if (u.empty() || u == "pt" || u == "px") points = v;
    else if (u == "pc") points = v * 12;
    else if (u == "in") points = v * 72;
    else if (u == "cm") points = v * 72 / 2.54;
    else if (u == "mm") points = v * 72 / 25.4;
    else if (u == "em") points = v * fontSize;
    else if (u == "%") points = v / 100 * percentOf;
    else return std::nullopt;
    // Huge lengths are refused, not clamped, so the caller falls back as it does for unreadable
    // text.
    if (!std::isfinite(points) || std::fabs(points) > 1e6) return std::nullopt;
    return float(points);
}

std::optional<float> fontSize(std::string_view value, float parentSize) {
    std::string v = lower(trim(value));
    static const std::pair<const char*, float> keywords[] = {
        {"xx-small", 9}, {"x-small", 10}, {"small", 13},  {"medium", 16},
        {"large", 18},   {"x-large", 24}, {"xx-large", 32}, {"xxx-large", 48},
    };
    // Keywords come before lengths. With a parent of 12, "smaller" gives 10 and "larger" 14.4,
    // while "150%" and "1.5em" both give 18, since the parent's size serves for both units.
    float size;
    if (auto it = std::find_if(std::begin(keywords), std::end(keywords), [&](auto& k) { return v == k.first; });
        it != std::end(keywords))
        size = it->second;
    else if (v == "smaller")
        size = parentSize / 1.2f;
    else if (v == "larger")
        size = parentSize * 1.2f;
    else if (auto l = length(v, parentSize, parentSize))
        size = *l;
    else
        return std::nullopt;
    // Zero and negative sizes are refused here, because length() accepts them.
    if (!(size > 0)) return std::nullopt;
    return std::min(size, 1000.0f);
}

std::optional<float> fontElementSize(std::string_view value) {
    static const float sizes[] = {10, 13, 16, 18, 24, 32, 48};
    std::string_view v = trim(value);
    int sign = 0;
    if (!v.empty() && (v[0] == '+' || v[0] == '-')) {
        sign = v[0] == '+' ? 1 : -1;
        v.remove_prefix(1);
    }
    // Three digits at most, so atoi cannot overflow; a sign with nothing after it is refused too.
    if (v.empty() || v.size() > 3 || !std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    int n = std::atoi(std::string(v).c_str());
    // A sign makes the number relative to 3: "+2" gives step 5, which is 24, and "-5" gives -2,
    // which is clamped to step 1, which is 10.
    if (sign) n = 3 + sign * n;
    return sizes[std::clamp(n, 1, 7) - 1];
}

std::string fontFamily(std::string_view value) {
    std::string_view first = trim(value.substr(0, value.find(',')));
    // The size test keeps a single quote character from counting as both the opening and the
    // closing one.
    if (first.size() >= 2 && (first.front() == '"' || first.front() == '\'') && first.back() == first.front())
        first = trim(first.substr(1, first.size() - 2));
    std::string family = lower(first);
    if (family == "sans-serif" || family == "system-ui") return "Helvetica";
    if (family == "serif") return "Times";
    if (family == "monospace") return "Courier";
    // The family keeps its own capitals; the lower-case copy serves for the comparisons above.
    return std::string(first);
}

}  // namespace htmltext::css
