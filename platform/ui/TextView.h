#pragma once
// Scrolling, wrapping, editable text: line breaks are typed, the delegate hears of changes
// with ranges in UTF-16 units, the caret and a pointer selection are drawn, and the edit-menu
// actions apply. While first responder it takes key input and the keyboard is reported shown.
// Main thread only.

#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/Font.h"
#include "platform/graphics/ParagraphText.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextEditing.h"

namespace ui {

class TextView;

inline constexpr const char* TextViewTextDidBeginEditingNotification = "TextViewTextDidBeginEditingNotification";
inline constexpr const char* TextViewTextDidChangeNotification = "TextViewTextDidChangeNotification";
inline constexpr const char* TextViewTextDidEndEditingNotification = "TextViewTextDidEndEditingNotification";

// Every operation is optional. Not owned by the text view.
class TextViewDelegate {
public:
    virtual ~TextViewDelegate() = default;
    virtual bool textViewShouldBeginEditing(TextView&) { return true; }
    virtual void textViewDidBeginEditing(TextView&) {}
    virtual bool textViewShouldEndEditing(TextView&) { return true; }
    virtual void textViewDidEndEditing(TextView&) {}
    virtual bool textViewShouldChangeTextInRange(TextView&, Range /*range*/, const std::string& /*replacement*/) {
        return true;
    }
    virtual void textViewDidChange(TextView&) {}
    virtual void textViewDidChangeSelection(TextView&) {}
};

class TextView : public ScrollView, public KeyInput, private TextEditing::Client {
public:
    static constexpr float textInset = 8;

    explicit TextView(graphics::Rect frame = {});
    ~TextView() override;

    TextViewDelegate* textViewDelegate() const { return delegate_; }
    void setTextViewDelegate(TextViewDelegate* delegate) { delegate_ = delegate; }

    const std::string& text() const { return editing_.text(); }
    void setText(std::string text);
    const graphics::Font& font() const { return font_; }
    void setFont(graphics::Font font);
    graphics::Color textColor() const { return textColor_; }
    void setTextColor(graphics::Color color);
    graphics::TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(graphics::TextAlignment alignment);
    // The text laid out in the font at the view's wrapping width divided by the scale, then drawn
    // that many times larger: its lines break as they do where it is drawn at the font's own size
    // (a page's text shown zoomed). 1 by default.
    float textScale() const { return textScale_; }
    void setTextScale(float scale);
    bool isEditable() const { return editable_; }
    void setEditable(bool editable);
    Range selectedRange() const { return editing_.selectedRange(); }
    void setSelectedRange(Range range) { editing_.setSelectedRange(range); }
    KeyboardType keyboardType() const { return keyboardType_; }
    void setKeyboardType(KeyboardType type) { keyboardType_ = type; }
    ReturnKeyType returnKeyType() const { return returnKeyType_; }
    void setReturnKeyType(ReturnKeyType type) { returnKeyType_ = type; }
    bool isSecureTextEntry() const { return secure_; }
    void setSecureTextEntry(bool secure) { secure_ = secure; }

    bool isEditing() const { return isFirstResponder(); }
    // The caret, in the content's coordinates.
    graphics::Rect caretRect() const;
    void scrollRangeToVisible(Range range);

    bool canBecomeFirstResponder() const override { return editable_; }
    bool becomeFirstResponder() override;
    bool canResignFirstResponder() const override;
    bool resignFirstResponder() override;
    bool canPerformAction(std::string_view action, Responder* sender) const override;
    bool hasText() const override { return !text().empty(); }
    void insertText(const std::string& text) override;
    void deleteBackward() override;
    // Left and Right by a character, Home and End to the ends of the caret's line, Up and Down
    // to the line above or below (from the first or last line: to the start or end).
    bool moveCaret(Key key, bool extend) override;

    void touchesBegan(const TouchList& touches, const Event& event) override;
    void touchesMoved(const TouchList& touches, const Event& event) override;
    void layoutSubviews() override;

private:
    class Band;
    bool textShouldChange(Range range, const std::string& replacement) override;
    void textDidChange() override;
    void selectionDidChange() override;
    float wrapWidth() const;
    std::size_t offsetAt(graphics::Point contentPoint) const;
    // The text laid out at the view's width now, in its own units (textScale of the view's).
    const graphics::ParagraphText& laidOut() const;
    // A caret of laidOut() in the content's coordinates.
    graphics::Rect caretInContent(std::size_t byte) const;
    // Lays the text out again and repaints the lines that changed.
    void updateContentSize();
    void repaintCaret();
    // The text, the selection and the caret, in the content's coordinates.
    void drawContent(graphics::Context& context);
    // Bands of one height covering a content of `size`, added or dropped at the bottom.
    void placeBands(graphics::Size size);
    // Marks the bands for drawing again within `rect` (content coordinates), or all of them.
    void repaintContent(graphics::Rect rect);
    void repaintContent();

    TextViewDelegate* delegate_ = nullptr;
    TextEditing editing_{*this};
    // As big as the text; holds the bands that draw it.
    std::shared_ptr<View> content_;
    std::vector<std::shared_ptr<Band>> bands_;
    mutable graphics::ParagraphText laidOut_;
    // Where the content last drew the caret.
    std::optional<graphics::Rect> shownCaret_;
    // The view's height when the content was last sized.
    float sizedForHeight_ = -1;
    graphics::Font font_ = graphics::Font::systemFont(12);
    graphics::Color textColor_ = graphics::Color::black();
    graphics::TextAlignment alignment_ = graphics::TextAlignment::Left;
    float textScale_ = 1;
    bool editable_ = true;
    bool secure_ = false;
    KeyboardType keyboardType_ = KeyboardType::Default;
    ReturnKeyType returnKeyType_ = ReturnKeyType::Default;
    std::size_t anchor_ = 0;
};

}  // namespace ui
