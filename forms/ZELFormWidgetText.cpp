/*
 * Draws the widget of a text field and forwards edits to that field. Drawing lays down background,
 * border and required mark in that order, then paints the text in one of four ways: rich text,
 * password stars, comb cells or plain text. Content, flags and alignment are read from the field
 * at each draw, so no copy here can go stale. A separate query tells whether a format script makes
 * the shown text differ from the stored value.
 */
#include "forms/ZELFormWidgetText.h"

#include "PDFEngines/annotation/ZELPDFAnnotation.h"
#include "forms/ZELForm.h"
#include "forms/ZELFormFieldText.h"
#include "forms/ZELRichTextDrawing.h"
#include "platform/foundation/Values.h"
#include "platform/graphics/Context.h"

using foundation::cast;

namespace {

// The code points of a UTF-8 text, each as its own UTF-8 text.
std::vector<std::string> characters(const std::string& text) {
    std::vector<std::string> out;
    for (size_t i = 0; i < text.size();) {
        // The lead byte alone decides the length: 0xC3 0xA9 becomes one entry of two bytes, and a
        // stray continuation byte counts as one character. For a sequence cut off at the end,
        // substr() takes what is left and the loop ends.
        size_t length = 1;
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        if (lead >= 0xF0) length = 4;
        else if (lead >= 0xE0) length = 3;
        else if (lead >= 0xC0) length = 2;
        out.push_back(text.substr(i, length));
        i += length;
    }
    return out;
}

}  // namespace

ZELFormWidgetText::ZELFormWidgetText(ZELFormFieldText* field, std::shared_ptr<ZELPDFAnnotation> annot)
    : ZELFormWidget(field, std::move(annot), 1), parent_(field) {}

void ZELFormWidgetText::setContent(const std::optional<std::string>& text) {
    if (!parent_->isReadOnly()) parent_->setContent(text);
}

void ZELFormWidgetText::setRichTextContent(const std::optional<std::string>& text) {
    if (!parent_->isReadOnly()) parent_->setRichTextContent(text);
}

void ZELFormWidgetText::drawInSavedContext(graphics::Context& context, bool hightlight, bool flatterning) {
    context.setAlpha(1);
    // The highlight replaces the background colour; a read-only field keeps its own background
    // even when highlighting is asked for.
    if (hightlight && !parent_->isReadOnly()) {
        context.setFillColor(highlightColor());
        context.fillRect(rect_);
    } else if (const auto background = backgroundColor()) {
        context.setFillColor(*background);
        context.fillRect(rect_);
    }
    // The saved state confines stroke colour, dash and line width to the border, so a dashed
    // border does not leak into the required mark.
    context.saveGState();
    context.setStrokeColor(borderColor().value_or(graphics::Color::clear()));
    auto bs = annot_ ? cast<foundation::Dictionary>(annot_->objectForKey("BS")) : nullptr;
    auto dash = bs ? cast<foundation::Array>(bs->objectForKey("D")) : nullptr;
    const std::string* style = bs ? bs->textForKey("S") : nullptr;
    // The check for an empty array matters: lengths.back() below needs at least one element.
    if (style && *style == "D" && dash && !dash->empty()) {
        std::vector<float> lengths;
        for (const auto& element : *dash) {
            auto number = cast<foundation::Number>(element);
            lengths.push_back(number ? std::max(0.f, float(number->doubleValue())) : 0);
        }
        const float phase = lengths.back();
        if (lengths.size() > 1) lengths.pop_back();
        context.setLineDash(phase, lengths);
    }
    context.setLineWidth(kBorderWidth);
    context.strokeRect(borderLine());
    context.restoreGState();
    drawRequiredMark(context, hightlight, flatterning);

    // Non-empty rich text ends the drawing here. A rich text field without rich content falls
    // through to its plain content.
    if (parent_->isRichText() && !parent_->richTextContent().empty()) {
        context.saveGState();
        context.scaleCTM(1, -1);
        ZELDrawRichText(context, parent_->richTextContent(), textBox(), fontName_, fontColor_);
        context.restoreGState();
        return;
    }
    if (parent_->content().empty()) return;

    // From here y runs downwards and a page y of 100 is addressed as -100, hence the flipped
    // rectangles. Flip and clip are still in force on return, until the caller restores its state.
    context.scaleCTM(1, -1);
    context.setFillColor(fontColor_);
    context.clipToRect(flipped(rect_));
    // Comb cells divide the whole width.
    graphics::Rect box = parent_->dividedTextField() ? flipped(rect_) : textBox();
    if (!parent_->multiline()) {
        // A fixed sample gives the line height, so the text does not move up or down with its
        // letters. With a text height of 12, a box 20 high is inset by 4 at both edges; a box 8
        // high grows to 12 about its middle, and the clip above cuts what leaves the widget.
        const float textHeight = fontName_.sizeOfString("AbcgGZ").height;
        box = box.inset(0, std::max(0.f, (box.height() - textHeight) / 2));
        if (box.height() < textHeight) box = {box.minX(), box.midY() - textHeight / 2, box.width(), textHeight};
    }
    // The cast needs the field's alignment numbers to agree with those of graphics::TextAlignment.
    const auto alignment = static_cast<graphics::TextAlignment>(parent_->textAlignment());
    const auto mode = parent_->multiline() ? graphics::LineBreakMode::WordWrap : graphics::LineBreakMode::Clip;
    if (parent_->password()) {
        std::string stars;
        // Counts code points, not bytes, so a two-byte letter gives one star.
        for (size_t n = characters(parent_->content()).size(); n > 0; --n) stars += '*';
        context.drawString(stars, box, fontName_, alignment, mode);
    } else if (parent_->dividedTextField()) {
        const int cells = parent_->maxLen();
        // A box 100 wide with 5 cells gives cells of 20, the third starting 40 from the left.
        // Characters beyond the last cell are not drawn, and with no cells the loop does not run.
        const float width = box.width() / float(cells);
        const auto glyphs = characters(parent_->formattedContent());
        for (int i = 0; i < cells && i < int(glyphs.size()); ++i) {
            const graphics::Rect cell(box.minX() + width * float(i), box.minY(), width, box.height());
            context.drawString(glyphs[i], cell, fontName_, graphics::TextAlignment::Center, graphics::LineBreakMode::Clip);
        }
    } else {
        context.drawString(parent_->formattedContent(), box, fontName_, alignment, mode);
    }
}

bool ZELFormWidgetText::showsOtherThanValue() {
    if (parent_->formatJS().empty()) return false;
    // Fetched before the lock is taken: waiting for the main thread while holding the form's lock
    // could deadlock if that thread wanted the lock too.
    const std::string shown = parent_->formattedContent();  // may wait for the main thread
    std::lock_guard lock(parent_->form()->lock());
    // Without a value the widget shows nothing, whatever its format script makes of none.
    return !parent_->content().empty() && shown != parent_->content();
}
