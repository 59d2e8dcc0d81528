#include "pageview/drawers/ZELDrawerValues.h"

#include <algorithm>
#include <cmath>

#include "components/htmltext/HTMLText.h"
#include "editing/values/ZELPDFColorValues.h"
#include "editing/values/ZELPDFRectValues.h"
#include "platform/foundation/Number.h"

namespace drawer_detail {

std::optional<float> numberOf(const foundation::ObjectPtr& value) {
    auto number = foundation::cast<foundation::Number>(value);
    if (!number) return std::nullopt;
    return float(number->doubleValue());
}

int intOf(const foundation::ObjectPtr& value, int fallback) {
    auto number = numberOf(value);
    if (!number || !std::isfinite(*number) || std::fabs(*number) > 1e9f) return fallback;
    return int(*number);
}

bool isUsableCoordinate(float value) { return std::isfinite(value) && std::fabs(value) <= kMaxCoordinate; }

float widthOf(const foundation::ObjectPtr& value, float missing) {
    auto number = numberOf(value);
    if (!number) return missing;
    if (!std::isfinite(*number) || *number < 0) return 1;
    return std::min(*number, kMaxWidth);
}

std::vector<float> numbersOf(const foundation::ArrayPtr& array) {
    std::vector<float> out;
    if (!array) return out;
    out.reserve(array->count());
    for (const auto& item : *array) out.push_back(numberOf(item).value_or(0));
    return out;
}

std::vector<graphics::Point> pointsOf(const foundation::ArrayPtr& array) {
    std::vector<graphics::Point> out;
    std::vector<float> numbers = numbersOf(array);
    out.reserve(numbers.size() / 2);
    for (std::size_t i = 0; i + 1 < numbers.size(); i += 2)
        if (isUsableCoordinate(numbers[i]) && isUsableCoordinate(numbers[i + 1])) out.push_back({numbers[i], numbers[i + 1]});
    return out;
}

std::optional<graphics::Color> colorOf(const foundation::ObjectPtr& value) {
    auto array = foundation::cast<foundation::Array>(value);
    for (float n : numbersOf(array))
        if (!std::isfinite(n)) return std::nullopt;
    return ZELUIColorFromPDFColorArray(array);
}

std::string textValue(const foundation::ObjectPtr& value) {
    const std::string* text = foundation::textOf(value);
    return text ? *text : std::string();
}

std::string_view textForLayout(std::string_view text, float size, graphics::Size box) {
    // No glyph is narrower than a tenth of the size nor a line lower than half of it.
    std::size_t characters = htmltext::kMaxParagraphBytes;
    if (size > 0 && std::isfinite(box.width) && std::isfinite(box.height) && box.width >= 0 && box.height >= 0) {
        const double columns = std::ceil(box.width / (0.1 * size)) + 1, rows = std::ceil(box.height / (0.5 * size)) + 1;
        characters = std::size_t(std::min(double(characters), columns * rows));
    }
    std::size_t at = 0;
    for (std::size_t n = 0; at < text.size() && n < characters; ++n) {
        std::size_t next = at + 1;
        while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) ++next;
        if (next > htmltext::kMaxParagraphBytes) break;
        at = next;
    }
    return text.substr(0, at);
}

graphics::Rect rectOf(const foundation::ObjectPtr& value) {
    auto array = foundation::cast<foundation::Array>(value);
    if (!array || array->count() != 4) return {};
    for (float n : numbersOf(array))
        if (!isUsableCoordinate(n)) return {};
    return ZELRectFromPDFArray(array);
}

graphics::RGBA rgbOf(const graphics::Color& color) {
    // Color::toRGB already converts grey and CMYK this way.
    return color.toRGB();
}

}  // namespace drawer_detail
