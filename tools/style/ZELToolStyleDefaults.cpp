#include "tools/style/ZELToolStyleDefaults.h"

#include <cmath>

#include "PDFEngines/annotation/ZELPDFAnnotation.h"
#include "PDFEngines/model/ZELNameObject.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Values.h"

using foundation::ObjectPtr;

std::string ZELToolStyleDefaults::toolbarName(const ZELPDFAnnotation& annotation) {
    if (annotation.subtype() == "FreeText") {
        const std::string* intent = foundation::textOf(annotation.objectForKey("IT"));
        if (intent && *intent == "FreeTextCallout") return "Toolbar-FreeTextCallout";
    }
    if (annotation.isInkHighlighterAnnotation()) return "Toolbar-InkHighlighter";
    const std::string* subtype = foundation::textOf(annotation.objectForKey("Subtype"));
    return "Toolbar-" + (subtype ? *subtype : std::string("(null)"));
}

ObjectPtr ZELToolStyleDefaults::styleValueForKey(std::string_view key, const ZELPDFAnnotation& annotation) {
    auto tool = foundation::cast<foundation::Dictionary>(
        foundation::UserDefaults::standardUserDefaults().objectForKey(toolbarName(annotation)));
    return tool ? tool->objectForKey(key) : nullptr;
}

void ZELToolStyleDefaults::setStyleValue(const ObjectPtr& value, std::string_view key,
                                         const ZELPDFAnnotation& annotation) {
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    const std::string name = toolbarName(annotation);
    auto stored = foundation::cast<foundation::Dictionary>(defaults.objectForKey(name));
    auto tool = stored ? foundation::cast<foundation::Dictionary>(stored->copy()) : foundation::Dictionary::make();
    if (value)
        tool->setObject(value, key);
    else
        tool->removeObjectForKey(key);
    defaults.setObject(tool, name);
}

ObjectPtr ZELToolStyleDefaults::archivedColor(const graphics::Color& color) {
    auto components = foundation::Array::make();
    for (float c : color.components()) components->addObject(foundation::real(c));
    auto value = foundation::Dictionary::make({{"ColorSpace", foundation::integer(int(color.colorSpace()))},
                                               {"Components", components},
                                               {"Alpha", foundation::real(color.alpha())}});
    return foundation::KeyedArchiver::archivedDataWithRootObject(value);
}

std::optional<graphics::Color> ZELToolStyleDefaults::colorFromStyleValue(const ObjectPtr& value) {
    auto data = foundation::cast<foundation::Data>(value);
    if (!data) return std::nullopt;
    auto root = foundation::cast<foundation::Dictionary>(foundation::KeyedUnarchiver::unarchiveObjectWithData(*data));
    if (!root) return std::nullopt;
    auto space = root->objectForKeyAs<foundation::Number>("ColorSpace");
    auto list = root->objectForKeyAs<foundation::Array>("Components");
    auto alpha = root->objectForKeyAs<foundation::Number>("Alpha");
    if (!space || !list || !alpha || !std::isfinite(alpha->floatValue())) return std::nullopt;
    std::vector<float> c;
    for (std::size_t i = 0; i < list->count(); ++i) {
        auto n = list->objectAtIndexAs<foundation::Number>(i);
        if (!n || !std::isfinite(n->floatValue())) return std::nullopt;
        c.push_back(n->floatValue());
    }
    const float a = alpha->floatValue();
    switch (space->intValue()) {
        case int(graphics::ColorSpace::Gray):
            if (c.size() == 1) return graphics::Color::gray(c[0], a);
            break;
        case int(graphics::ColorSpace::RGB):
            if (c.size() == 3) return graphics::Color::rgb(c[0], c[1], c[2], a);
            break;
        case int(graphics::ColorSpace::CMYK):
            if (c.size() == 4) return graphics::Color::cmyk(c[0], c[1], c[2], c[3], a);
            break;
    }
    return std::nullopt;
}

namespace {

int integerOf(const ObjectPtr& value) {
    auto number = foundation::cast<foundation::Number>(value);
    return number ? number->intValue() : 0;
}

}  // namespace

void ZELToolStyleDefaults::restorePrevSelectedValue(ZELPDFAnnotation& annotation) {
    if (annotation.hasBorder()) {
        if (auto color = colorFromStyleValue(styleValueForKey(kBorderColor, annotation)))
            annotation.applyBorderColor(*color);
        annotation.applyBorderStyle(integerOf(styleValueForKey(kBorderStyle, annotation)));
        if (auto width = foundation::cast<foundation::Number>(styleValueForKey(kBorderThickness, annotation)))
            annotation.applyBorderThickness(width->floatValue());
    }
    if (annotation.hasFillColor())
        if (auto color = colorFromStyleValue(styleValueForKey(kFillColor, annotation)))
            annotation.applyFillColor(*color);
    if (annotation.hasLineEndingStyle())
        annotation.applyLineEndingStyle(integerOf(styleValueForKey(kLineEnding, annotation)));
    if (annotation.isMarkupAnnotation())
        if (auto color = colorFromStyleValue(styleValueForKey(kBorderColor, annotation)))
            annotation.applyBorderColor(*color);
    if (annotation.hasOpacity()) {
        auto opacity = foundation::cast<foundation::Number>(styleValueForKey(kOpacity, annotation));
        if (opacity && opacity->floatValue() > 0) annotation.applyOpacity(opacity->floatValue());
    }
}
