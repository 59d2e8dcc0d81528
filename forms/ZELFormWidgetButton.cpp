/*
 * Draws push buttons, check boxes and radio buttons and passes their on and off states to the
 * field. The constructor learns the name of the on state from the annotation's appearances, and
 * setState() writes that name or Off to the field. The widget keeps no selection of its own:
 * isSelected() works it out from the field's two states at each call. Drawing lays down the fill
 * and border first, then the mark or caption for the type.
 */
#include "forms/ZELFormWidgetButton.h"

#include <algorithm>

#include "PDFEngines/annotation/ZELPDFAnnotation.h"
#include "forms/ZELForm.h"
#include "forms/ZELFormFieldButton.h"
#include "platform/foundation/Values.h"
#include "platform/graphics/Context.h"

using foundation::cast;

namespace {

// The character a check box's /MK caption names in ZapfDingbats, as Unicode; a tick for none.
const char* checkMark(const std::string& caption) {
    // Only a caption of exactly one byte is looked up; an empty or longer one, or another
    // character such as 'x', ends at the plain tick below.
    if (caption.size() == 1) switch (caption[0]) {
            case '4': return "\u2714";
            case '8': return "\u2718";
            case 'l': return "\u25CF";
            case 'n': return "\u25A0";
            case 'u': return "\u25C6";
            case 'H': return "\u2605";
            default: break;
        }
    return "\u2713";
}

}  // namespace

ZELFormWidgetButton::ZELFormWidgetButton(ZELFormFieldButton* field, std::shared_ptr<ZELPDFAnnotation> annot)
    : ZELFormWidget(field, std::move(annot), 0), parent_(field) {
    ZELForm* form = field->form();
    // Both /AP and its /N go through fetchObject() before the cast, as either may be a reference
    // to an object elsewhere in the file.
    auto ap = cast<foundation::Dictionary>(form->fetchObject(formAnnot_->objectForKey("AP")));
    auto normal = ap ? cast<foundation::Dictionary>(form->fetchObject(ap->objectForKey("N"))) : nullptr;
    // onStr_ then stays "Yes" and hasOffAppearance_ false.
    if (!normal) return;
    hasOffAppearance_ = bool(normal->objectForKey("Off"));
    // With the keys Off and Ja, onStr_ becomes "Ja"; the first usable key ends the search.
    for (const auto& [key, value] : *normal) {
        if (key != "Off" && !key.empty()) {
            onStr_ = key;
            break;
        }
    }
}

int ZELFormWidgetButton::btnType() const { return parent_->btnType(); }

bool ZELFormWidgetButton::isSelected() const {
    if (btnType() == ZELFormButtonTypePush) return false;
    const auto appearance = parent_->getAppearanceState();
    const auto state = parent_->getState();
    // Both states must be present and agree: an appearance state "A" with a state "B" is not
    // selected, nor are two that both say Off.
    return appearance && state && *appearance == *state && *appearance != "Off";
}

void ZELFormWidgetButton::setState(bool on) {
    if (btnType() == ZELFormButtonTypePush) return;
    parent_->setState(on ? onStr_ : std::string("Off"));
}

void ZELFormWidgetButton::setAppearanceState(const std::string& state) {
    if (annot_) parent_->setAppearanceState(state);
}

void ZELFormWidgetButton::drawInSavedContext(graphics::Context& context, bool hightlight, bool flatterning) {
    const bool push = btnType() == ZELFormButtonTypePush;
    const bool radio = btnType() == ZELFormButtonTypeRadio;
    const bool pressed = push && annot_ && foundation::isEqual(annot_->objectForKey("isHighlight"),
                                                               foundation::Number::numberWithBool(true));
    // Readers show a radio button's Off state without an appearance of its own as nothing.
    if (radio && flatterning && !hasOffAppearance_ && !isSelected()) return;
    context.setLineWidth(kBorderWidth);
    context.setAlpha(pressed ? 0.9f : 1);
    graphics::Color fill = backgroundColor().value_or(graphics::Color::clear());
    // Highlighting replaces the background of check boxes and radio buttons, while push buttons
    // keep theirs. The required colour is left out when flattening, where a highlighted required
    // field gets the ordinary highlight.
    if (hightlight && !push) fill = !flatterning && parent_->isRequired() ? requiredColor() : highlightColor();
    context.setFillColor(fill);
    if (radio)
        context.fillEllipseInRect(rect_);
    else
        context.fillRect(rect_);
    // A radio button has no rectangular border; drawRadioButton() strokes its ring in the colour
    // of the mark.
    if (!radio) {
        context.setStrokeColor(borderColor().value_or(graphics::Color::clear()));
        context.strokeRect(borderLine());
    }
    if (radio)
        drawRadioButton(context);
    else if (push)
        drawPushButton(context);
    else
        drawCheckBox(context);
}

void ZELFormWidgetButton::drawCheckBox(graphics::Context& context) {
    if (!isSelected()) return;
    // Text is drawn y down, so the axis is flipped and the rectangle with it: one from y 100 to
    // 120 becomes -120 to -100.
    context.scaleCTM(1, -1);
    context.setFillColor(parent_->isRequired() ? graphics::Color::rgb(1, 0, 0) : graphics::Color::black());
    const graphics::Rect box = flipped(rect_);
    // The shorter side sets the size of the mark, so a box 20 by 14 gets 14 points.
    const graphics::Font font("ZapfDingbats", std::min(box.width(), box.height()));
    const char* mark = checkMark(caption());
    const graphics::Size size = font.sizeOfString(mark);
    const graphics::Rect line(box.minX(), box.midY() - size.height / 2, box.width(), size.height);
    context.clipToRect(box);
    context.drawString(mark, line, font, graphics::TextAlignment::Center, graphics::LineBreakMode::Clip);
}

void ZELFormWidgetButton::drawRadioButton(graphics::Context& context) {
    const graphics::Color mark = parent_->isRequired() ? graphics::Color::rgb(1, 0, 0) : graphics::Color::black();
    context.setFillColor(mark);
    context.setStrokeColor(mark);
    context.strokeEllipseInRect(borderLine());
    // A quarter is taken off at each side, which leaves a dot half as wide and high: 10 by 10 in a
    // button of 20 by 20.
    if (isSelected()) context.fillEllipseInRect(rect_.inset(rect_.width() / 4, rect_.height() / 4));
}

void ZELFormWidgetButton::drawPushButton(graphics::Context& context) {
    const bool pressed = annot_ && foundation::isEqual(annot_->objectForKey("isHighlight"),
                                                       foundation::Number::numberWithBool(true));
    context.scaleCTM(1, -1);
    // The caption shrinks by one point while the button is pressed.
    const graphics::Font font("Helvetica-Bold", pressed ? 10 : 11);
    const graphics::Rect box = flipped(rect_);
    const float lineHeight = font.lineHeight();
    // One line centred on the middle of the box; a line taller than the box loses as much above as
    // below to the clip.
    const graphics::Rect line(box.minX(), box.midY() - lineHeight / 2, box.width(), lineHeight);
    // The caption in the text colour of /DA, over the background (a border colour may match it).
    context.setFillColor(fontColor_);
    context.clipToRect(box);
    context.drawString(caption(), line, font, graphics::TextAlignment::Center, graphics::LineBreakMode::Clip);
}
