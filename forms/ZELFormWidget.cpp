/*
 * Pairs a form field with an annotation on a page and prepares everything its drawing needs.
 * make() picks the kind from the field's type; mergeDataWithAnnot() then brings the page's
 * rectangle, from which an automatic font size is worked out. drawInContext() holds the form's
 * lock, turns the coordinates for a rotated widget and leaves the rest to the kind's
 * drawInSavedContext(). Captions and colours come from the annotation first and from the field
 * second.
 */
#include "forms/ZELFormWidget.h"

#include <algorithm>
#include <cmath>

#include "PDFEngines/annotation/ZELPDFAnnotation.h"
#include "PDFEngines/model/ZELIndirectObject.h"
#include "editing/values/ZELPDFColorValues.h"
#include "editing/values/ZELPDFFontValues.h"
#include "editing/values/ZELPDFRectValues.h"
#include "forms/ZELForm.h"
#include "forms/ZELFormField.h"
#include "forms/ZELFormFieldButton.h"
#include "forms/ZELFormFieldChoice.h"
#include "forms/ZELFormFieldText.h"
#include "forms/ZELFormWidgetButton.h"
#include "forms/ZELFormWidgetChoice.h"
#include "forms/ZELFormWidgetText.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Values.h"
#include "platform/graphics/Context.h"
#include "platform/graphics/Path.h"

using foundation::cast;

std::shared_ptr<ZELFormWidget> ZELFormWidget::make(ZELFormField* field) {
    auto object = std::dynamic_pointer_cast<ZELIndirectObject>(field->objectDict());
    // The annotation is built on an indirect object, so a dictionary that is not one is wrapped,
    // with -1 for both numbers.
    if (!object) object = ZELIndirectObject::make(-1, -1, field->objectDict());
    auto annot = ZELPDFAnnotation::makeWithAnnot(object);
    if (!annot) return nullptr;
    // The static casts rely on type() matching the field's real class.
    switch (field->type()) {
        case ZELFormFieldTypeButton:
            return std::make_shared<ZELFormWidgetButton>(static_cast<ZELFormFieldButton*>(field), annot);
        case ZELFormFieldTypeText:
            return std::make_shared<ZELFormWidgetText>(static_cast<ZELFormFieldText*>(field), annot);
        case ZELFormFieldTypeChoice:
            return std::make_shared<ZELFormWidgetChoice>(static_cast<ZELFormFieldChoice*>(field), annot);
        default: return nullptr;
    }
}

// Both annotation pointers start out the same; mergeDataWithAnnot() later replaces only annot_, so
// formAnnot_ keeps the one from the form's tree.
ZELFormWidget::ZELFormWidget(ZELFormField* field, std::shared_ptr<ZELPDFAnnotation> annot, int type)
    : field_(field), annot_(annot), formAnnot_(std::move(annot)), type_(type) {
    // Looked up as an object first, to tell a setting that was never made, which counts as on,
    // from one that is off.
    auto setting = foundation::UserDefaults::standardUserDefaults().objectForKey("ZELHighlightFormFields");
    hilightFormFields_ = setting ? foundation::UserDefaults::standardUserDefaults().boolForKey("ZELHighlightFormFields") : true;
    parserFontFromDict(annot_);
}

ZELFormWidget::~ZELFormWidget() = default;

std::shared_ptr<ZELIndirectObject> ZELFormWidget::formAnnotObject() const {
    return formAnnot_ ? formAnnot_->annotRef() : nullptr;
}

bool ZELFormWidget::isModified() const { return field_->isModified(); }
void ZELFormWidget::setModified(bool modified) { field_->setModified(modified); }
bool ZELFormWidget::isReadOnly() const { return field_->isReadOnly(); }
bool ZELFormWidget::isHiden() const { return field_->isHidden(); }

void ZELFormWidget::mergeDataWithAnnot(const std::shared_ptr<ZELPDFAnnotation>& annot) {
    if (!annot) return;
    std::lock_guard lock(field_->form()->lock());
    annot_ = annot;
    // The rectangle has to be set before the font is parsed, because validateFontSize() reads its
    // height.
    rect_ = ZELRectFromPDFArray(cast<foundation::Array>(annot->objectForKey("Rect"))).standardized();
    // A single NaN or infinite number voids the whole rectangle; drawInContext() then skips the
    // widget as empty.
    if (!std::isfinite(rect_.minX()) || !std::isfinite(rect_.minY()) || !std::isfinite(rect_.width()) ||
        !std::isfinite(rect_.height()))
        rect_ = graphics::Rect::zero();
    parserFontFromDict(annot);
}

void ZELFormWidget::parserFontFromDict(const std::shared_ptr<ZELPDFAnnotation>& annot) {
    // The annotation's own /DA, else the field's inherited one, else the form's.
    const std::string* da = annot ? foundation::textOf(annot->objectForKey("DA")) : nullptr;
    if (!da) da = foundation::textOf(field_->lookup("DA"));
    if (!da) da = field_->form()->acroFormObject()->textForKey("DA");
    if (da) {
        fontName_ = fontFromDA(*da);
        fontColor_ = ZELFillColorFromDAString(*da).value_or(graphics::Color::black());
    } else {
        // Size 0 marks the size as automatic, to be settled by validateFontSize().
        fontName_ = graphics::Font::systemFont(0);
        fontColor_ = graphics::Color::black();
    }
    validateFontSize();
}

// Reads the name after the first slash and the number after the next space: "/Helv 12 Tf 0 g"
// gives "Helv" and 12. Without a slash, or without a space behind the name, the result is the
// system font at 12.
graphics::Font ZELFormWidget::fontFromDA(const std::string& da) const {
    const size_t slash = da.find('/');
    if (slash == std::string::npos) return graphics::Font::systemFont(12);
    const std::string rest = da.substr(slash + 1);
    const size_t space = rest.find(' ');
    if (space == std::string::npos) return graphics::Font::systemFont(12);
    const std::string name = rest.substr(0, space);
    float size = std::strtof(rest.c_str() + space + 1, nullptr);
    // Text that is no number reads as 0, and negative or non-finite sizes become 0 too, which
    // means automatic. Large sizes stop at 1000.
    if (!std::isfinite(size) || size < 0) size = 0;
    size = std::min(size, 1000.f);
    const std::string tf = " " + std::to_string(size) + " Tf";
    // An unknown name is recognised by getting the system font back. The second half of the test
    // below keeps a string that really names the system font from being mapped to another.
    graphics::Font font = ZELFontFromDAString("/" + name + tf);
    // A resource name of /DR stands for its base font when the name itself is unknown.
    if (font.fontName() == graphics::Font::systemFont(size).fontName() && name != font.fontName()) {
        const auto& mapping = field_->form()->fontMapping();
        if (auto it = mapping.find(name); it != mapping.end()) font = ZELFontFromDAString("/" + it->second + tf);
    }
    return font;
}

void ZELFormWidget::validateFontSize() {
    if (fontName_.pointSize() > 0) return;
    const float height = rect_.height();
    const float lineHeight = fontName_.withSize(12).lineHeight();
    if (!(height > 0) || !(lineHeight > 0)) return;  // not paired yet: stays automatic
    fontName_ = fontName_.withSize(std::min(12.f, 0.8f * height * 12 / lineHeight));
}

void ZELFormWidget::drawInContext(graphics::Context& context, bool hightlight, bool flatterning) {
    std::lock_guard lock(field_->form()->lock());
    if (isHiden() || rect_.isEmpty()) return;
    const graphics::Rect saved = rect_;
    context.saveGState();
    auto mk = annot_ ? cast<foundation::Dictionary>(annot_->objectForKey("MK")) : nullptr;
    auto r = mk ? cast<foundation::Number>(mk->objectForKey("R")) : nullptr;
    // Whole turns drop out: 450 becomes 90, and 360 becomes 0 and needs no rotation.
    const int degrees = r ? int(r->longLongValue() % 360) : 0;
    if (degrees != 0) {
        const float radians = ZELDegreesToRadians(float(-degrees));
        const auto rotation = graphics::AffineTransform::makeRotation(radians);
        // The context gets the inverse of the rotation applied to rect_, so the two cancel and the
        // drawing lands on the original rectangle. With 90 degrees a rectangle 100 by 20 is drawn
        // as one 20 by 100, and the kinds can lay out their text as if nothing were turned.
        context.concatCTM(rotation.invert());
        rect_ = rotation.apply(rect_).standardized();
    }
    // The kinds flip the y axis and set clips without undoing them; this inner pair of save and
    // restore does it for them.
    context.saveGState();
    drawInSavedContext(context, hightlight, flatterning);
    context.restoreGState();
    // rect_ was only borrowed for the drawing; Rect() and borderRect() must report page
    // coordinates again.
    rect_ = saved;
    context.restoreGState();
}

std::shared_ptr<graphics::Path> ZELFormWidget::newDrawBorderPathRef() const {
    auto path = std::make_shared<graphics::Path>();
    path->addRect(borderRect());
    return path;
}

void ZELFormWidget::drawRequiredMark(graphics::Context& context, bool hightlight, bool flatterning) const {
    if (flatterning || !field_->isRequired()) return;
    // The required colour is opaque and covers what lies beneath, so text has to be drawn after
    // this call. When flattening, no mark is drawn.
    if (hightlight) {
        context.setFillColor(requiredColor());
        context.fillRect(rect_);
    } else {
        context.setLineWidth(1);
        context.setStrokeColor(requiredColor());
        context.strokeRect(rect_);
    }
}

namespace {

std::shared_ptr<foundation::Dictionary> appearanceCharacteristics(const std::shared_ptr<ZELPDFAnnotation>& annot) {
    return annot ? cast<foundation::Dictionary>(annot->objectForKey("MK")) : nullptr;
}

}  // namespace

std::string ZELFormWidget::caption() const {
    const auto mk = appearanceCharacteristics(annot_);
    // A /CA that cannot be read as text counts as absent, and the field's title is used.
    const auto own = mk && mk->objectForKey("CA") ? field_->form()->textOfValue(mk->objectForKey("CA")) : std::nullopt;
    return own ? *own : field_->title();
}

std::optional<graphics::Color> ZELFormWidget::backgroundColor() const {
    const auto mk = appearanceCharacteristics(annot_);
    // An array in the annotation settles the colour, whatever it converts to; the field is asked
    // only when there is no array.
    const auto own = mk ? mk->objectForKeyAs<foundation::Array>("BG") : nullptr;
    return own ? ZELUIColorFromPDFColorArray(own) : field_->backgroundColor();
}

std::optional<graphics::Color> ZELFormWidget::borderColor() const {
    const auto mk = appearanceCharacteristics(annot_);
    const auto own = mk ? mk->objectForKeyAs<foundation::Array>("BC") : nullptr;
    return own ? ZELUIColorFromPDFColorArray(own) : field_->borderColor();
}
