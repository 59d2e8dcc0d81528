#pragma once
// Reading the values of annotation dictionaries for drawing, without trusting their shape:
// coordinates that are not finite or lie beyond +-100,000 make their element skipped, widths
// and opacities read as 1 when negative or not finite, and nothing is read beyond an array.
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Array.h"
#include "platform/foundation/Object.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Geometry.h"

namespace drawer_detail {

constexpr float kMaxCoordinate = 100000;
constexpr float kMaxWidth = 100000;

// The number of a value (following references); nullopt for anything else.
std::optional<float> numberOf(const foundation::ObjectPtr& value);
// An integer of a value, or the fallback.
int intOf(const foundation::ObjectPtr& value, int fallback = 0);
bool isUsableCoordinate(float value);
// Width or width factor: the number when it is finite and not negative (capped at 100,000),
// 1 otherwise, `missing` when there is no number.
float widthOf(const foundation::ObjectPtr& value, float missing = 1);
// Every item as a number (non-numbers read as 0).
std::vector<float> numbersOf(const foundation::ArrayPtr& array);
// Numbers in pairs as points; pairs with an unusable coordinate and an odd last number are dropped.
std::vector<graphics::Point> pointsOf(const foundation::ArrayPtr& array);
// A colour array: clear when absent, nullopt (no colour) for 2 or over 4 numbers or a
// component that is not finite.
std::optional<graphics::Color> colorOf(const foundation::ObjectPtr& value);
// The text of a string or name, or empty.
std::string textValue(const foundation::ObjectPtr& value);
// `text` cut, at a character boundary, to what a layout of `size`-point text can show in a
// box of `box` (unbounded sides ignored) and never beyond htmltext's paragraph bound, so that
// laying it out stays cheap whatever the file holds.
std::string_view textForLayout(std::string_view text, float size, graphics::Size box = {INFINITY, INFINITY});
// A rectangle [x1 y1 x2 y2]; the zero rectangle unless four usable numbers.
graphics::Rect rectOf(const foundation::ObjectPtr& value);
// The colour as red, green and blue: grey as (g, g, g), CMYK as ((1-c)(1-k), (1-m)(1-k), (1-y)(1-k)).
graphics::RGBA rgbOf(const graphics::Color& color);

}  // namespace drawer_detail
