#include "platform/graphics/Font.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <unordered_map>

#include "platform/graphics/Context.h"
#include "platform/graphics/TextLayout.h"

namespace graphics {

namespace {

bool endsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

void stripSuffix(std::string& s, std::string_view suffix) {
    if (s.size() > suffix.size() && endsWith(s, suffix)) s.resize(s.size() - suffix.size());
}

// "TimesNewRoman" -> "Times New Roman"; names with spaces are left alone.
std::string spacedFamily(const std::string& base) {
    if (base.find(' ') != std::string::npos || base == "ZapfDingbats") return base;
    std::string out;
    for (std::size_t i = 0; i < base.size(); ++i) {
        if (i > 0 && std::isupper(static_cast<unsigned char>(base[i])) &&
            std::islower(static_cast<unsigned char>(base[i - 1])))
            out += ' ';
        out += base[i];
    }
    return out;
}

}  // namespace

Font::Font(std::string name, float pointSize) : name_(std::move(name)), pointSize_(pointSize) {
    // PostScript names: Family[-,]Style with vendor suffixes such as MT, PSMT or LTStd.
    std::string base = name_;
    std::string style;
    if (auto cut = base.find_first_of("-,"); cut != std::string::npos) {
        style = base.substr(cut + 1);
        base.resize(cut);
    }
    for (std::string_view suffix : {"PSMT", "MT", "PS", "LTStd", "ITC"}) stripSuffix(base, suffix);
    for (std::string_view suffix : {"MT", "PS"}) stripSuffix(style, suffix);
    bold_ = style.find("Bold") != std::string::npos || style == "Bd" || style == "Black" || style == "Heavy";
    italic_ = style.find("Italic") != std::string::npos || style.find("Oblique") != std::string::npos ||
              style == "It" || style == "BdIt";
    if (style == "BdIt") bold_ = true;
    family_ = base.empty() ? "Helvetica" : spacedFamily(base);
}

std::string Font::pangoDescription() const {
    std::string description = family_ + ",";
    if (bold_) description += " Bold";
    if (italic_) description += " Italic";
    // The size is set by the caller in absolute units; a nominal one keeps the string complete.
    char size[32];
    std::snprintf(size, sizeof size, " %gpx", double(pointSize_));
    return description + size;
}

namespace {

struct Metrics {
    int ascent = 0, descent = 0, height = 0;
};

// Asking pango for a font's metrics shapes a sample text each time; a text field asks on every
// key. Kept per thread, like the font map they come from.
Metrics metricsOf(const Font& font) {
    thread_local std::unordered_map<std::string, Metrics> known;
    std::string key = detail::fontKey(font);
    if (auto found = known.find(key); found != known.end()) return found->second;
    if (known.size() >= 256) known.clear();
    PangoFontMetrics* metrics = pango_context_get_metrics(detail::measuringContext(), detail::fontDescription(font), nullptr);
    const Metrics values{pango_font_metrics_get_ascent(metrics), pango_font_metrics_get_descent(metrics),
                         pango_font_metrics_get_height(metrics)};
    pango_font_metrics_unref(metrics);
    return known.emplace(std::move(key), values).first->second;
}

}  // namespace

float Font::ascender() const { return float(double(metricsOf(*this).ascent) / PANGO_SCALE); }

float Font::descender() const { return -float(double(metricsOf(*this).descent) / PANGO_SCALE); }

float Font::lineHeight() const {
    const Metrics metrics = metricsOf(*this);
    // The font's own line height (with its line gap) where it has one.
    return float(double(std::max(metrics.height, metrics.ascent + metrics.descent)) / PANGO_SCALE);
}

void Font::prepare(float scale) const {
    lineHeight();
    // Drawn whole: glyphs outside the bitmap would not be rendered.
    constexpr std::string_view sample = "ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz 0123456789 .,:;-_()";
    const Size size = sizeOfString(sample);
    if (auto context = Context::makeBitmap(size, scale, true))
        context->drawString(sample, {{0, 0}, size}, *this, TextAlignment::Left, LineBreakMode::Clip);
}

Size Font::sizeOfString(std::string_view text) const {
    return sizeOfString(text, 0, LineBreakMode::WordWrap);
}

Size Font::sizeOfString(std::string_view text, float width, LineBreakMode mode) const {
    if (text.empty()) return {};
    PangoLayout* layout = detail::makeLayout(detail::measuringContext(), text, *this, width, mode, TextAlignment::Left);
    Size size = detail::layoutSize(layout);
    g_object_unref(layout);
    size.width = std::ceil(size.width);
    size.height = std::ceil(size.height);
    if (width > 0 && size.width > width) size.width = width;
    return size;
}

}  // namespace graphics
