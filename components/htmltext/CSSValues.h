#pragma once
// The CSS values rich text uses, read from style attributes and font elements.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/graphics/Color.h"

namespace htmltext::css {

// "prop: value; ..." as (lower-case property, value) pairs, values trimmed, "!important" dropped.
std::vector<std::pair<std::string, std::string>> declarations(std::string_view style);

// #rgb, #rrggbb, rgb()/rgba() with numbers or percentages, and the sixteen basic colour names
// (with orange and grey); nullopt for anything else.
std::optional<graphics::RGBA> color(std::string_view value);

// A length in page units: pt, px (the same), pc, in, cm, mm, em (of `fontSize`), % (of
// `percentOf`), a bare number as points. Nullopt when unreadable or not finite.
std::optional<float> length(std::string_view value, float fontSize, float percentOf);

// font-size: a length (% and em of the parent's size) or a keyword (xx-small ... xx-large,
// smaller, larger). Nullopt when unreadable, not positive; capped at 1,000.
std::optional<float> fontSize(std::string_view value, float parentSize);

// The size of <font size="...">: 1 to 7, or +n / -n from 3.
std::optional<float> fontElementSize(std::string_view value);

// The first family of a list, unquoted; generic families as the standard fonts.
std::string fontFamily(std::string_view value);

}  // namespace htmltext::css
