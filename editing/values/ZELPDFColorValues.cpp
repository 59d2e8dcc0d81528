/*
 * Converts optional colours to and from PDF number arrays, and picks a colour out of
 * default-appearance strings in two ways. ZELColorFromDAString scans forward and settles for
 * black; ZELFillColorFromDAString scans backward, checks the operands and can report that there is
 * no colour. Operands precede their operator, so both read the tokens before it.
 */
#include "editing/values/ZELPDFColorValues.h"

#include "editing/values/NumberReading.h"
#include "platform/foundation/Number.h"

#include <algorithm>
#include <cctype>
#include <vector>

using graphics::Color;

foundation::ArrayPtr ZELPDFColorArrayFromCGColor(const std::optional<Color>& color) {
    auto array = foundation::Array::make();
    if (!color) return array;
    for (float component : color->components()) array->addObject(foundation::Number::numberWithFloat(component));
    return array;
}

// An empty array, which the function above writes for no colour, comes back as the clear colour
// and not as nullopt.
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
        // Once the first "rg" lacks operands, later ones are not tried.
        if (k < 3) break;
        using values_detail::leadingNumber;
        return Color::rgb(leadingNumber(tokens[k - 3]), leadingNumber(tokens[k - 2]), leadingNumber(tokens[k - 1]));
    }
    return Color::black();
}

std::optional<Color> ZELFillColorFromDAString(std::string_view da) {
    std::vector<std::string_view> tokens;
    for (std::size_t i = 0; i < da.size();) {
        while (i < da.size() && std::isspace(static_cast<unsigned char>(da[i]))) ++i;
        const std::size_t start = i;
        while (i < da.size() && !std::isspace(static_cast<unsigned char>(da[i]))) ++i;
        if (i > start) tokens.push_back(da.substr(start, i - start));
    }
    // Checks characters only: "-" fails for want of a digit, while "1-2" passes and leadingNumber
    // reads it as 1.
    const auto isNumber = [](std::string_view t) {
        return !t.empty() && t.find_first_not_of("+-.0123456789") == std::string_view::npos &&
               t.find_first_of("0123456789") != std::string_view::npos;
    };
    // Backwards, so the last operator wins: "1 0 0 rg 0.5 g" gives grey 0.5. An operator with too
    // few or non-numeric operands is passed over for an earlier one.
    for (std::size_t k = tokens.size(); k-- > 0;) {
        const std::string_view t = tokens[k];
        const std::size_t operands = t == "g" ? 1 : t == "rg" ? 3 : t == "k" ? 4 : 0;
        if (!operands || k < operands) continue;
        float v[4] = {};
        bool numbers = true;
        for (std::size_t j = 0; j < operands; ++j) {
            numbers = numbers && isNumber(tokens[k - operands + j]);
            // Operands outside the range are pulled in, so 1.5 counts as 1.
            v[j] = std::clamp(values_detail::leadingNumber(tokens[k - operands + j]), 0.f, 1.f);
        }
        if (!numbers) continue;
        if (operands == 1) return Color::gray(v[0]);
        if (operands == 3) return Color::rgb(v[0], v[1], v[2]);
        return Color::cmyk(v[0], v[1], v[2], v[3]);
    }
    return std::nullopt;
}
