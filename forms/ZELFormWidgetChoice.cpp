/*
 * Guards and draws a choice field, either a combo box or a list box. Changes reach the field only
 * when it is not read-only and the index is in range; others are dropped silently, and queries
 * with a bad index get an empty answer. Drawing shares the background, border and required mark,
 * then shows one line for a combo box or a scrolled run of rows for a list box.
 */
#include "forms/ZELFormWidgetChoice.h"

#include "forms/ZELForm.h"
#include "forms/ZELFormFieldChoice.h"
#include "platform/graphics/Context.h"

ZELFormWidgetChoice::ZELFormWidgetChoice(ZELFormFieldChoice* field, std::shared_ptr<ZELPDFAnnotation> annot)
    : ZELFormWidget(field, std::move(annot), 2), parent_(field) {}

bool ZELFormWidgetChoice::listBox() const { return !parent_->combo(); }
// Valid indexes run from 0 to the number of choices less one, so a field without choices refuses
// every index.
bool ZELFormWidgetChoice::checkRange(int index) const { return index >= 0 && index < parent_->numberOfChoices(); }

void ZELFormWidgetChoice::selectChoiceAtIndex(int index) {
    if (!parent_->isReadOnly() && checkRange(index)) parent_->selectChoiceAtIndex(index);
}

void ZELFormWidgetChoice::toggleSelectionChoiceAtIndex(int index) {
    if (!parent_->isReadOnly() && checkRange(index)) parent_->toggleSelectionChoiceAtIndex(index);
}

void ZELFormWidgetChoice::deselectAll() {
    if (!parent_->isReadOnly()) parent_->deselectAll();
}

void ZELFormWidgetChoice::setEditedChoice(const std::optional<std::string>& text) {
    // Besides being writable, the field must allow text of the user's own.
    if (!parent_->isReadOnly() && parent_->edit()) parent_->setEditedChoice(text);
}

bool ZELFormWidgetChoice::isSelectedChoiceAtIndex(int index) const {
    return checkRange(index) && parent_->isSelectedChoiceAtIndex(index);
}

std::optional<std::string> ZELFormWidgetChoice::choiceAtIndex(int index) const {
    // No value means a bad index, which keeps it apart from a choice whose text is empty.
    return checkRange(index) ? std::optional(parent_->choiceAtIndex(index)) : std::nullopt;
}

std::optional<std::string> ZELFormWidgetChoice::exportValueAtIndex(int index) const {
    return checkRange(index) ? std::optional(parent_->exportValueAtIndex(index)) : std::nullopt;
}

void ZELFormWidgetChoice::drawInSavedContext(graphics::Context& context, bool hightlight, bool flatterning) {
    context.setFillColor(hightlight ? highlightColor() : backgroundColor().value_or(graphics::Color::clear()));
    context.fillRect(rect_);
    context.setLineWidth(kBorderWidth);
    context.setStrokeColor(borderColor().value_or(graphics::Color::clear()));
    context.strokeRect(borderLine());
    // Comes after the fill and border and before the text, since the mark may be an opaque fill.
    drawRequiredMark(context, hightlight, flatterning);
    if (parent_->combo())
        drawComboBox(context, flatterning);
    else
        drawListBox(context, flatterning);
}

void ZELFormWidgetChoice::drawComboBox(graphics::Context& context, bool flatterning) {
    // The flip is needed for the text only; restoring the state puts the arrow below back into
    // y-up page space and outside the clip.
    context.saveGState();
    context.scaleCTM(1, -1);
    const graphics::Rect box = textBox();
    const float lineHeight = fontName_.lineHeight();
    const graphics::Rect line(box.minX(), box.midY() - lineHeight / 2, box.width(), lineHeight);
    context.clipToRect(flipped(rect_));
    context.setFillColor(fontColor_);
    if (auto text = parent_->selectedChoice())
        context.drawString(*text, line, fontName_, graphics::TextAlignment::Left, graphics::LineBreakMode::Clip);
    context.restoreGState();
    // The arrow is a sign for the screen and is not written into a flattened page.
    if (flatterning) return;
    // The arrow points down, reaching from 11 to 1 units left of the right edge and 3 above and
    // below the middle.
    const float x = rect_.maxX() - 6, y = rect_.midY();
    context.setFillColor(graphics::Color::black());
    context.beginPath();
    context.moveToPoint(x - 5, y + 3);
    context.addLineToPoint(x + 5, y + 3);
    context.addLineToPoint(x, y - 3);
    context.closePath();
    context.fillPath();
}

void ZELFormWidgetChoice::drawListBox(graphics::Context& context, bool) {
    context.scaleCTM(1, -1);
    const graphics::Rect box = flipped(rect_);
    context.clipToRect(box);
    const float a = fontName_.lineHeight();
    const float pitch = a + 3;
    // The number of choices stands for no selection, which the /TI test below checks for.
    int first = parent_->numberOfChoices();
    for (int i = 0; i < parent_->numberOfChoices(); ++i)
        if (parent_->isSelectedChoiceAtIndex(i)) {
            first = i;
            break;
        }
    // How far the first selected row lies below the first row. If the row does not fit, the list
    // moves up until that row ends at the bottom edge: with rows 12 high, a pitch of 15 and a box
    // of 50, row 3 has s = 45, top moves up by 12 - 5 + 3 = 10, and the row covers 38 to 50.
    const float s = pitch * float(first);
    float top = box.minY() + 3;
    // The field's own first row (/TI) while the first selected option shows from it.
    const int topIndex = parent_->topIndex();
    const int count = parent_->numberOfChoices();
    // With the same sizes and a /TI of 2, a selected row 4 needs 30 + 15 = 45 and fits, so the
    // list starts at row 2. Row 5 would need 60, so /TI gives way to scrolling by the selection.
    if (topIndex > 0 && topIndex < count &&
        (first == count || (first >= topIndex && pitch * float(first - topIndex) + a + 3 <= box.height())))
        top -= pitch * float(topIndex);
    else if (s > box.height() - a - 3)
        top -= a + (s - box.height()) + 3;
    const graphics::Rect inside = textBox();
    for (const auto& option : parent_->choices()) {
        // The selection bar spans the whole box, while the text keeps to the margins of textBox().
        const graphics::Rect row(box.minX(), top, box.width(), a);
        context.setFillColor(fontColor_);
        context.drawString(option.optionName, {inside.minX(), top, inside.width(), a}, fontName_,
                           graphics::TextAlignment::Left, graphics::LineBreakMode::Clip);
        if (option.selected) {
            context.saveGState();
            // The bar is painted over the text; multiplying lets the text show through. The saved
            // state keeps the blend mode from reaching the next row.
            context.setBlendMode(graphics::BlendMode::Multiply);
            context.setFillColor(selectedRowColor());
            context.fillRect(row);
            context.restoreGState();
        }
        top += pitch;
        // y runs down here, so all further rows would lie below the box. Rows scrolled out above
        // it are still drawn and cut off by the clip.
        if (top > box.maxY()) break;
    }
}
