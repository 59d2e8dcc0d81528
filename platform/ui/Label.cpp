/*
 * Draws one string inside the bounds, centred vertically, with an optional shadow and dimming.
 * Setters store a value and ask for a redraw; drawRect then works out font and rectangle afresh,
 * so no layout is cached. Drawing may shrink the font to fit, while sizeThatFits measures with the
 * font as set.
 */
#include "platform/ui/Label.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/Context.h"

namespace ui {

Label::Label(graphics::Rect frame) : View(frame) {
    setUserInteractionEnabled(false);
    setOpaque(false);
    // The text is placed from the bounds, so a resize has to redraw it rather than stretch the old
    // picture.
    setContentMode(ViewContentModeRedraw);
}

void Label::setText(std::string text) {
    if (text_ == text) return;
    text_ = std::move(text);
    setNeedsDisplay();
}

void Label::setFont(graphics::Font font) {
    font_ = std::move(font);
    setNeedsDisplay();
}

void Label::setTextColor(graphics::Color color) {
    textColor_ = color;
    setNeedsDisplay();
}

void Label::setHighlightedTextColor(std::optional<graphics::Color> color) {
    highlightedTextColor_ = color;
    setNeedsDisplay();
}

void Label::setHighlighted(bool highlighted) {
    if (highlighted_ == highlighted) return;
    highlighted_ = highlighted;
    setNeedsDisplay();
}

void Label::setEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    setNeedsDisplay();
}

void Label::setTextAlignment(graphics::TextAlignment alignment) {
    alignment_ = alignment;
    setNeedsDisplay();
}

void Label::setLineBreakMode(graphics::LineBreakMode mode) {
    lineBreakMode_ = mode;
    setNeedsDisplay();
}

void Label::setNumberOfLines(int lines) {
    // 0 means no limit on lines; negative counts become 0.
    numberOfLines_ = std::max(0, lines);
    setNeedsDisplay();
}

void Label::setAdjustsFontSizeToFitWidth(bool v) {
    adjustsFontSizeToFitWidth_ = v;
    setNeedsDisplay();
}

void Label::setMinimumFontSize(float size) {
    minimumFontSize_ = std::max(0.f, size);
    setNeedsDisplay();
}

graphics::Font Label::fontForDrawing() const {
    // Shrinking applies to a single line only, as several lines can wrap instead.
    if (!adjustsFontSizeToFitWidth_ || numberOfLines_ != 1 || text_.empty()) return font_;
    float width = bounds().size.width;
    float size = font_.pointSize();
    float minimum = std::max(1.f, minimumFontSize_);
    graphics::Font f = font_;
    // Goes down a point at a time until the text fits or the minimum is reached: from 12 with a
    // minimum of 10.5 it tries 11, then 10.5. At the minimum the text may still be too wide.
    while (size > minimum && f.sizeOfString(text_).width > width) {
        size = std::max(minimum, size - 1);
        f = font_.withSize(size);
    }
    return f;
}

// A width of 0 or less means unbounded. With a limit of 2 lines and a line height of 20, text that
// wraps to 3 lines is reported 40 high.
graphics::Size Label::textSize(const graphics::Font& font, float width) const {
    if (text_.empty()) return {0, 0};
    if (numberOfLines_ == 1) {
        graphics::Size s = font.sizeOfString(text_);
        return {width > 0 ? std::min(s.width, width) : s.width, font.lineHeight()};
    }
    graphics::Size s = font.sizeOfString(text_, width > 0 ? width : 1e6f, graphics::LineBreakMode::WordWrap);
    if (numberOfLines_ > 0) s.height = std::min(s.height, font.lineHeight() * static_cast<float>(numberOfLines_));
    return s;
}

graphics::Rect Label::textRectForBounds(graphics::Rect b) const { return textRect(fontForDrawing(), b); }

graphics::Rect Label::textRect(const graphics::Font& font, graphics::Rect b) const {
    // The rectangle spans the bounds' width, so only the height needs the text: one line is as
    // high as the font's line, whatever it holds.
    float height = 0;
    if (!text_.empty()) height = numberOfLines_ == 1 ? font.lineHeight() : textSize(font, b.size.width).height;
    height = std::min(height, b.size.height);
    // A 20-point line in bounds 44 high starts 12 below their top. Text higher than the bounds was
    // cut to their height above, so it starts at the top.
    return {b.origin.x, b.origin.y + (b.size.height - height) / 2, b.size.width, height};
}

graphics::Size Label::sizeThatFits(graphics::Size size) const {
    // One line reports its natural width, even beyond the size offered. Rounding up keeps a frame
    // of this size from being a fraction too small.
    graphics::Size s = textSize(font_, numberOfLines_ == 1 ? 0 : size.width);
    return {std::ceil(s.width), std::ceil(s.height)};
}

void Label::setShadowColor(std::optional<graphics::Color> color) {
    shadowColor_ = color;
    setNeedsDisplay();
}

void Label::setShadowOffset(graphics::Size offset) {
    shadowOffset_ = offset;
    setNeedsDisplay();
}

void Label::drawRect(graphics::Context& context, graphics::Rect) {
    if (text_.empty()) return;
    graphics::Color color = textColor_;
    if (highlighted_ && highlightedTextColor_) color = *highlightedTextColor_;
    // Scales the colour's own alpha, so 0.8 becomes 0.36; the shadow is dimmed alike.
    if (!enabled_) color = color.withAlpha(color.alpha() * 0.45f);
    context.saveGState();
    context.clipToRect(bounds());
    graphics::LineBreakMode mode = lineBreakMode_;
    // With several lines allowed, tail truncation is drawn as word wrap, the mode textSize
    // measures with.
    if (numberOfLines_ != 1 && mode == graphics::LineBreakMode::TruncateTail) mode = graphics::LineBreakMode::WordWrap;
    const graphics::Font font = fontForDrawing();
    const graphics::Rect textRect = this->textRect(font, bounds());
    // The shadow goes first so that the text covers it.
    if (shadowColor_ && shadowColor_->alpha() > 0) {
        graphics::Color shadow = *shadowColor_;
        if (!enabled_) shadow = shadow.withAlpha(shadow.alpha() * 0.45f);
        context.setFillColor(shadow);
        context.drawString(text_, textRect.offset(shadowOffset_.width, shadowOffset_.height), font, alignment_, mode);
    }
    context.setFillColor(color);
    context.drawString(text_, textRect, font, alignment_, mode);
    context.restoreGState();
}

}  // namespace ui
