#pragma once
// One line of editable text: a border style, a placeholder, a clear button, secure entry shown
// as bullets, a caret and a selection set with the pointer, and the edit-menu actions. While
// first responder it takes key input and the keyboard is reported shown. The delegate hears
// of editing with ranges in UTF-16 units; the return key asks textFieldShouldReturn and sends
// EditingDidEndOnExit. Main thread only.

#include <optional>
#include <string>

#include "platform/graphics/Font.h"
#include "platform/graphics/ParagraphText.h"
#include "platform/ui/Control.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/TextEditing.h"

namespace ui {

class TextField;

inline constexpr const char* TextFieldTextDidBeginEditingNotification = "TextFieldTextDidBeginEditingNotification";
inline constexpr const char* TextFieldTextDidChangeNotification = "TextFieldTextDidChangeNotification";
inline constexpr const char* TextFieldTextDidEndEditingNotification = "TextFieldTextDidEndEditingNotification";

// Every operation is optional. Not owned by the field.
class TextFieldDelegate {
public:
    virtual ~TextFieldDelegate() = default;
    virtual bool textFieldShouldBeginEditing(TextField&) { return true; }
    virtual void textFieldDidBeginEditing(TextField&) {}
    virtual bool textFieldShouldEndEditing(TextField&) { return true; }
    virtual void textFieldDidEndEditing(TextField&) {}
    virtual bool textFieldShouldChangeCharactersInRange(TextField&, Range /*range*/, const std::string& /*replacement*/) {
        return true;
    }
    virtual bool textFieldShouldClear(TextField&) { return true; }
    virtual bool textFieldShouldReturn(TextField&) { return true; }
};

enum class TextBorderStyle { None = 0, Line = 1, Bezel = 2, RoundedRect = 3 };
enum class TextFieldViewMode { Never = 0, WhileEditing = 1, UnlessEditing = 2, Always = 3 };

class TextField : public Control, public KeyInput, private TextEditing::Client {
public:
    static constexpr float clearButtonSize = 19;

    explicit TextField(graphics::Rect frame = {});
    ~TextField() override;

    TextFieldDelegate* delegate() const { return delegate_; }
    void setDelegate(TextFieldDelegate* delegate) { delegate_ = delegate; }

    const std::string& text() const { return editing_.text(); }
    void setText(std::string text);
    const std::string& placeholder() const { return placeholder_; }
    void setPlaceholder(std::string text);
    const graphics::Font& font() const { return font_; }
    void setFont(graphics::Font font);
    graphics::Color textColor() const { return textColor_; }
    void setTextColor(graphics::Color color);
    graphics::TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(graphics::TextAlignment alignment);
    TextBorderStyle borderStyle() const { return borderStyle_; }
    void setBorderStyle(TextBorderStyle style);
    TextFieldViewMode clearButtonMode() const { return clearButtonMode_; }
    void setClearButtonMode(TextFieldViewMode mode);
    bool adjustsFontSizeToFitWidth() const { return adjustsFontSizeToFitWidth_; }
    void setAdjustsFontSizeToFitWidth(bool v);
    float minimumFontSize() const { return minimumFontSize_; }
    void setMinimumFontSize(float v);
    bool clearsOnBeginEditing() const { return clearsOnBeginEditing_; }
    void setClearsOnBeginEditing(bool v) { clearsOnBeginEditing_ = v; }

    bool isSecureTextEntry() const { return secure_; }
    void setSecureTextEntry(bool secure);
    KeyboardType keyboardType() const { return keyboardType_; }
    void setKeyboardType(KeyboardType type) { keyboardType_ = type; }
    ReturnKeyType returnKeyType() const { return returnKeyType_; }
    void setReturnKeyType(ReturnKeyType type) { returnKeyType_ = type; }
    TextAutocapitalizationType autocapitalizationType() const { return autocapitalization_; }
    void setAutocapitalizationType(TextAutocapitalizationType t) { autocapitalization_ = t; }
    TextAutocorrectionType autocorrectionType() const { return autocorrection_; }
    void setAutocorrectionType(TextAutocorrectionType t) { autocorrection_ = t; }
    KeyboardAppearance keyboardAppearance() const { return keyboardAppearance_; }
    void setKeyboardAppearance(KeyboardAppearance a) { keyboardAppearance_ = a; }

    bool isEditing() const { return isFirstResponder(); }
    Range selectedRange() const { return editing_.selectedRange(); }
    void setSelectedRange(Range range) { editing_.setSelectedRange(range); }

    // Geometry of the parts, in the bounds.
    graphics::Rect textRectForBounds(graphics::Rect bounds) const;
    graphics::Rect clearButtonRectForBounds(graphics::Rect bounds) const;
    graphics::Rect caretRect() const;
    // The text as drawn (bullets for secure entry).
    std::string displayedText() const;

    // Responder and key input.
    bool canBecomeFirstResponder() const override { return isEnabled(); }
    bool becomeFirstResponder() override;
    bool canResignFirstResponder() const override;
    bool resignFirstResponder() override;
    bool canPerformAction(std::string_view action, Responder* sender) const override;
    bool hasText() const override { return !text().empty(); }
    void insertText(const std::string& text) override;
    void deleteBackward() override;
    // Left and Right by a character; Home and Up to the start, End and Down to the end.
    bool moveCaret(Key key, bool extend) override;

    bool beginTrackingWithTouch(const Touch& touch, const Event& event) override;
    bool continueTrackingWithTouch(const Touch& touch, const Event& event) override;
    void endTrackingWithTouch(const Touch* touch, const Event* event) override;
    void drawRect(graphics::Context& context, graphics::Rect rect) override;

private:
    bool textShouldChange(Range range, const std::string& replacement) override;
    void textDidChange() override;
    void selectionDidChange() override;
    bool showsClearButton() const;
    graphics::Font drawingFont() const;
    // The shown text laid out on one line in the drawing font.
    const graphics::ParagraphText& laidOutLine() const;
    // Where the laid-out line starts in the bounds: by the alignment, or, for a line wider than
    // the text rectangle, at its left edge less the scroll.
    float lineStart(graphics::Rect textRect, float lineWidth) const;
    // Scrolls a line wider than the text rectangle so the caret is in view, a third of the
    // width at a time; answers whether the scroll changed.
    bool keepCaretInView();
    // The text offset (UTF-16) under a point of the bounds.
    std::size_t offsetAt(graphics::Point point) const;

    TextFieldDelegate* delegate_ = nullptr;
    TextEditing editing_{*this};
    std::string placeholder_;
    graphics::Font font_ = graphics::Font::systemFont(17);
    graphics::Color textColor_ = graphics::Color::black();
    graphics::TextAlignment alignment_ = graphics::TextAlignment::Left;
    TextBorderStyle borderStyle_ = TextBorderStyle::None;
    TextFieldViewMode clearButtonMode_ = TextFieldViewMode::Never;
    bool adjustsFontSizeToFitWidth_ = false;
    float minimumFontSize_ = 0;
    bool clearsOnBeginEditing_ = false;
    bool secure_ = false;
    KeyboardType keyboardType_ = KeyboardType::Default;
    ReturnKeyType returnKeyType_ = ReturnKeyType::Default;
    TextAutocapitalizationType autocapitalization_ = TextAutocapitalizationType::Sentences;
    TextAutocorrectionType autocorrection_ = TextAutocorrectionType::Default;
    KeyboardAppearance keyboardAppearance_ = KeyboardAppearance::Default;
    std::size_t anchor_ = 0;
    bool trackingClear_ = false;
    float scroll_ = 0;
    mutable graphics::ParagraphText line_;
    // What the last drawing showed: the caret's place and the clear button.
    std::optional<graphics::Rect> shownCaret_;
    bool shownClearButton_ = false;
};

}  // namespace ui
