#include "editing/values/ZELPDFColorValues.h"

#include "editing/values/NumberReading.h"
#include "platform/foundation/Number.h"

using graphics::Color;

foundation::ArrayPtr ZELPDFColorArrayFromCGColor(const std::optional<Color>& color) {
    auto array = foundation::Array::make();
    if (!color) return array;
    for (float component : color->components()) array->addObject(foundation::Number::numberWithFloat(component));
    return array;
}

std::optional<Color> ZELUIColorFromPDFColorArray(const foundation::ArrayPtr& array) {
    if (!array) return Color::clear();
    auto at = [&](std::size_t i) { return values_detail::floatAt(*array, i); };
    switch (array->count()) {
        case 0: return Color::clear();
        case 1: return Color::gray(at(0));
        case 3: return Color::rgb(at(0), at(1), at(2));
        case 4: return Color::cmyk(at(0), at(1), at(2), at(3));
        default: return std::nullopt;
    }
}

Color ZELColorFromDAString(std::string_view da) {
    const auto tokens = values_detail::split(da, ' ');
    for (std::size_t k = 0; k < tokens.size(); ++k) {
        if (tokens[k] != "rg") continue;
        if (k < 3) break;
        using values_detail::leadingNumber;
        return Color::rgb(leadingNumber(tokens[k - 3]), leadingNumber(tokens[k - 2]), leadingNumber(tokens[k - 1]));
    }
    return Color::black();
}
