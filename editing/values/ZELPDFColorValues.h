#pragma once
// Colours to and from the colour arrays and default-appearance (DA) strings of annotation
// dictionaries. Stateless; safe from any thread.
#include <optional>
#include <string_view>

#include "platform/foundation/Array.h"
#include "platform/graphics/Color.h"

// The colour's components without alpha as float numbers: [white], [r g b] or [c m y k];
// no colour gives an empty array.
foundation::ArrayPtr ZELPDFColorArrayFromCGColor(const std::optional<graphics::Color>& color);

// By the count of numbers: 0 (or no array) the clear colour, 1 grey, 3 RGB, 4 device CMYK,
// each opaque; any other count gives no colour.
std::optional<graphics::Color> ZELUIColorFromPDFColorArray(const foundation::ArrayPtr& array);

// The colour set by the first "rg" operator, its three operands read as red, green and blue,
// opaque. Black when there is no "rg" (other colour operators are not read) or it has fewer
// than three tokens before it. Tokens are separated by single spaces.
graphics::Color ZELColorFromDAString(std::string_view da);

// The colour of the last fill colour operator of a DA string ("g", "rg" or "k" with that many
// numbers before it), as grey, RGB or device CMYK, opaque; nullopt when there is none.
// Tokens are separated by any white space.
std::optional<graphics::Color> ZELFillColorFromDAString(std::string_view da);
