#pragma once
// Read-only text: font, colour, alignment, a number of lines (0: any), truncation by the line
// break mode, and a single line that may shrink its font to fit the width down to a minimum.
// The text is centred vertically. An optional shadow is the text again in the shadow colour at
// the shadow offset, drawn first and without blur. Takes no touches. Main thread only.

#include <optional>
#include <string>

#include "platform/graphics/Font.h"
#include "platform/ui/View.h"

namespace ui {

class Label : public View {
public:
    explicit Label(graphics::Rect frame = {});

    const std::string& text() const { return text_; }
    void setText(std::string text);
    const graphics::Font& font() const { return font_; }
    void setFont(graphics::Font font);
    graphics::Color textColor() const { return textColor_; }
    void setTextColor(graphics::Color color);
    std::optional<graphics::Color> highlightedTextColor() const { return highlightedTextColor_; }
    void setHighlightedTextColor(std::optional<graphics::Color> color);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted);
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    graphics::TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(graphics::TextAlignment alignment);
    graphics::LineBreakMode lineBreakMode() const { return lineBreakMode_; }
    void setLineBreakMode(graphics::LineBreakMode mode);
    int numberOfLines() const { return numberOfLines_; }
    void setNumberOfLines(int lines);
    bool adjustsFontSizeToFitWidth() const { return adjustsFontSizeToFitWidth_; }
    void setAdjustsFontSizeToFitWidth(bool v);
    float minimumFontSize() const { return minimumFontSize_; }
    void setMinimumFontSize(float size);
    // No colour: no shadow.
    std::optional<graphics::Color> shadowColor() const { return shadowColor_; }
    void setShadowColor(std::optional<graphics::Color> color);
    graphics::Size shadowOffset() const { return shadowOffset_; }
    void setShadowOffset(graphics::Size offset);

    // The font the text is drawn with now: smaller than font() when shrunk to fit.
    graphics::Font fontForDrawing() const;
    // The rectangle the text takes in the bounds.
    graphics::Rect textRectForBounds(graphics::Rect bounds) const;

    graphics::Size sizeThatFits(graphics::Size size) const override;
    void drawRect(graphics::Context& context, graphics::Rect rect) override;

private:
    graphics::Size textSize(const graphics::Font& font, float width) const;
    graphics::Rect textRect(const graphics::Font& font, graphics::Rect bounds) const;

    std::string text_;
    graphics::Font font_ = graphics::Font::systemFont(17);
    graphics::Color textColor_ = graphics::Color::black();
    std::optional<graphics::Color> highlightedTextColor_;
    bool highlighted_ = false;
    bool enabled_ = true;
    graphics::TextAlignment alignment_ = graphics::TextAlignment::Left;
    graphics::LineBreakMode lineBreakMode_ = graphics::LineBreakMode::TruncateTail;
    int numberOfLines_ = 1;
    bool adjustsFontSizeToFitWidth_ = false;
    float minimumFontSize_ = 0;
    std::optional<graphics::Color> shadowColor_;
    graphics::Size shadowOffset_{0, -1};
};

}  // namespace ui
