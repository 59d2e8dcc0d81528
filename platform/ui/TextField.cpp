/*
 * Implements a one-line text input on top of TextEditing, which owns the text and selection and
 * calls back into the field as its client. Keys, paste and touches change that state;
 * textDidChange and selectionDidChange then scroll the caret into view, mark what needs repainting
 * and, for text, notify listeners. Layout, hit testing, caret and drawing share the line from
 * laidOutLine and the origin from lineStart, so they agree on where a character sits. Gaining and
 * losing first responder status brackets editing, with the delegate asked before and told after.
 */
#include "platform/ui/TextField.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Context.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/Touch.h"

namespace ui {

namespace {
const char* const bullet = "\u2022";

void post(const char* name, TextField* field) {
    foundation::NotificationCenter::defaultCenter().postNotificationName(name, field);
}

// One line: each line break (CR LF, CR or LF) becomes a space.
std::string oneLine(const std::string& text) {
    std::string line;
    line.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Skips to the LF of a CR LF pair so that it yields one space: "a\r\nb" becomes "a b".
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        line += text[i] == '\r' || text[i] == '\n' ? ' ' : text[i];
    }
    return line;
}
}  // namespace

TextField::TextField(graphics::Rect frame) : Control(frame) {
    setOpaque(false);
    setContentMode(ViewContentModeRedraw);
    // Has to come before the action set below, which takes over "paste:" from the set registered
    // here. The address of secure_ is passed so that a later setSecureTextEntry counts for copy
    // and cut too.
    editing_.registerActions(*this, &secure_);
    // What the field holds is what its one line shows: pasted line breaks become spaces.
    setAction("paste:", [this](Responder*) {
        if (auto text = Pasteboard::generalPasteboard().string()) editing_.replaceSelection(oneLine(*text));
    });
}

// Does not go through resignFirstResponder, so the delegate is neither asked nor told about a
// field being destroyed. Only the responder pointer and the keyboard are released.
TextField::~TextField() {
    if (isFirstResponder()) {
        Responder::setFirstResponder(nullptr);
        Keyboard::inputResignedFirstResponder();
    }
}

// A change from code: the delegate is not asked and no change event or notification is sent.
// TextEditing stays silent here too, so scrolling and repainting are done by hand.
void TextField::setText(std::string text) {
    editing_.setText(std::move(text));
    keepCaretInView();
    setNeedsDisplay();
}

void TextField::setPlaceholder(std::string text) {
    placeholder_ = std::move(text);
    setNeedsDisplay();
}

void TextField::setFont(graphics::Font font) {
    font_ = std::move(font);
    setNeedsDisplay();
}

void TextField::setTextColor(graphics::Color color) {
    textColor_ = color;
    setNeedsDisplay();
}

void TextField::setTextAlignment(graphics::TextAlignment alignment) {
    alignment_ = alignment;
    setNeedsDisplay();
}

void TextField::setBorderStyle(TextBorderStyle style) {
    borderStyle_ = style;
    setNeedsDisplay();
}

void TextField::setClearButtonMode(TextFieldViewMode mode) {
    clearButtonMode_ = mode;
    setNeedsDisplay();
}

void TextField::setAdjustsFontSizeToFitWidth(bool v) {
    adjustsFontSizeToFitWidth_ = v;
    setNeedsDisplay();
}

void TextField::setMinimumFontSize(float v) {
    minimumFontSize_ = v;
    setNeedsDisplay();
}

void TextField::setSecureTextEntry(bool secure) {
    secure_ = secure;
    setNeedsDisplay();
}

std::string TextField::displayedText() const {
    if (!secure_) return text();
    std::string out;
    // One bullet per UTF-16 unit of the text, and a bullet is itself one unit, so offsets in the
    // shown line equal offsets in the real text. offsetAt and caretRect depend on that. A
    // character of two units shows two bullets.
    for (std::size_t i = 0, n = editing_.length(); i < n; ++i) out += bullet;
    return out;
}

bool TextField::showsClearButton() const {
    if (text().empty()) return false;
    switch (clearButtonMode_) {
        case TextFieldViewMode::Never: return false;
        case TextFieldViewMode::WhileEditing: return isEditing();
        case TextFieldViewMode::UnlessEditing: return !isEditing();
        case TextFieldViewMode::Always: return true;
    }
    return false;
}

graphics::Rect TextField::clearButtonRectForBounds(graphics::Rect b) const {
    return {b.maxX() - clearButtonSize - 6, b.midY() - clearButtonSize / 2, clearButtonSize, clearButtonSize};
}

// Gives one line's height, centred vertically, without the border insets and the clear button's
// room. A bordered field 200 wide has 186 for text before the button is taken off.
graphics::Rect TextField::textRectForBounds(graphics::Rect b) const {
    float inset = borderStyle_ == TextBorderStyle::None ? 0 : 7;
    graphics::Rect r{b.minX() + inset, b.minY(), std::max(0.f, b.size.width - 2 * inset), b.size.height};
    if (showsClearButton()) r.size.width = std::max(0.f, r.size.width - clearButtonSize - 6);
    // drawingFont measures the text, so it is asked for only when the size can differ from font_.
    const float h = adjustsFontSizeToFitWidth_ ? drawingFont().lineHeight() : font_.lineHeight();
    return {r.minX(), r.midY() - h / 2, r.size.width, h};
}

graphics::Font TextField::drawingFont() const {
    if (!adjustsFontSizeToFitWidth_) return font_;
    // The 14 is the inset of 7 that textRectForBounds takes on each side of a bordered field.
    float width = bounds().size.width - (borderStyle_ == TextBorderStyle::None ? 0 : 14);
    // The floor of 1 keeps the loop below from reaching a size of zero when the minimum is unset
    // or negative.
    float size = font_.pointSize(), minimum = std::max(1.f, minimumFontSize_);
    graphics::Font f = font_;
    std::string shown = displayedText();
    while (size > minimum && f.sizeOfString(shown).width > width) {
        // Goes down a point at a time and lands on the minimum exactly: from 17 with a minimum of
        // 12.5 the last steps are 14, 13 and 12.5. At the minimum the text may still be too wide.
        size = std::max(minimum, size - 1);
        f = font_.withSize(size);
    }
    return f;
}

// The reference is to the one shared line_, which the next call may lay out anew, so copy what
// must survive a change. The layout is flush left whatever the alignment; lineStart applies that.
const graphics::ParagraphText& TextField::laidOutLine() const {
    // Asked for several times a key: the text and font as they are, without copies.
    if (!secure_ && !adjustsFontSizeToFitWidth_) line_.update(text(), font_, 0, graphics::TextAlignment::Left);
    else line_.update(displayedText(), drawingFont(), 0, graphics::TextAlignment::Left);
    return line_;
}

// Alignment counts only while the line fits and is not scrolled; otherwise the scroll offset alone
// decides. With r starting at 7 and 186 wide, a line of 100 starts at 50 when centred and at 93
// when right-aligned.
float TextField::lineStart(graphics::Rect r, float lineWidth) const {
    if (lineWidth > r.size.width || scroll_ > 0) return r.minX() - scroll_;
    if (alignment_ == graphics::TextAlignment::Center) return r.minX() + (r.size.width - lineWidth) / 2;
    if (alignment_ == graphics::TextAlignment::Right) return r.minX() + r.size.width - lineWidth;
    return r.minX();
}

std::size_t TextField::offsetAt(graphics::Point point) const {
    graphics::Rect r = textRectForBounds(bounds());
    const graphics::ParagraphText& line = laidOutLine();
    float x0 = lineStart(r, std::ceil(line.size().width));
    // The height is fixed at half a line, so a touch above or below the text still picks a
    // character by its x.
    std::size_t byte = line.offsetForPoint({point.x - x0, line.font().lineHeight() / 2});
    std::size_t units = utf16Offset(line.text(), byte);
    return std::min(units, editing_.length());
}

// Sits at the end of the selection, not at the end the keys move; drawRect relies on this to find
// the line's origin.
graphics::Rect TextField::caretRect() const {
    graphics::Rect r = textRectForBounds(bounds());
    const graphics::ParagraphText& line = laidOutLine();
    std::size_t byte = utf8Offset(line.text(), editing_.selectedRange().end());
    graphics::Rect c = line.caretRect(byte);
    float x0 = lineStart(r, std::ceil(line.size().width));
    return {x0 + c.minX(), r.minY(), 2, r.size.height};
}

// Returns whether the scroll changed, in which case the caller must repaint the whole field. A
// line that fits, or a field not being edited, goes back to 0. A caret leaving the view is put a
// third of the width in from the edge it crossed, so the next keys need no scroll. At width 150, a
// caret at 200 scrolls to 100; moving it back to 90 scrolls to 40.
bool TextField::keepCaretInView() {
    float want = 0;
    if (isEditing()) {
        const float width = textRectForBounds(bounds()).size.width;
        const graphics::ParagraphText& line = laidOutLine();
        if (std::ceil(line.size().width) > width) {
            const float caret = line.caretRect(utf8Offset(line.text(), editing_.selectedRange().end())).minX();
            want = scroll_;
            if (caret < want) want = std::max(0.f, caret - width / 3);
            else if (caret > want + width) want = caret - width * 2 / 3;
        }
    }
    if (want == scroll_) return false;
    scroll_ = want;
    return true;
}

// Responder

bool TextField::becomeFirstResponder() {
    if (isFirstResponder()) return true;
    if (!canBecomeFirstResponder()) return false;
    if (delegate_ && !delegate_->textFieldShouldBeginEditing(*this)) return false;
    // Keeps the field alive through the callbacks below, where a delegate or target may drop the
    // last other reference.
    auto self = weak_from_this().lock();
    {
        // The guard covers just the change of responder, during which another field may resign,
        // and is gone before the keyboard is told of the new input further down.
        Keyboard::SwitchGuard keepKeyboard;
        if (!Control::becomeFirstResponder()) return false;
    }
    // Clearing this way asks no one and sends no change event; listeners see the empty text when
    // they hear that editing began.
    if (clearsOnBeginEditing_) editing_.setText({});
    editing_.setSelectedRange({editing_.length(), 0});
    keepCaretInView();
    if (delegate_) delegate_->textFieldDidBeginEditing(*this);
    sendActionsForControlEvents(ControlEventEditingDidBegin);
    post(TextFieldTextDidBeginEditingNotification, this);
    Keyboard::inputBecameFirstResponder();
    setNeedsDisplay();
    return true;
}

bool TextField::canResignFirstResponder() const {
    return !delegate_ || const_cast<TextField*>(this)->delegate_->textFieldShouldEndEditing(*const_cast<TextField*>(this));
}

bool TextField::resignFirstResponder() {
    if (!isFirstResponder()) return true;
    if (!canResignFirstResponder()) return false;
    auto self = weak_from_this().lock();
    // Responder status goes first, so the callbacks below find the field no longer first
    // responder. The scroll returns to 0 to show the start of the text again.
    Responder::setFirstResponder(nullptr);
    scroll_ = 0;
    if (delegate_) delegate_->textFieldDidEndEditing(*this);
    sendActionsForControlEvents(ControlEventEditingDidEnd);
    post(TextFieldTextDidEndEditingNotification, this);
    Keyboard::inputResignedFirstResponder();
    setNeedsDisplay();
    return true;
}

bool TextField::canPerformAction(std::string_view action, Responder* sender) const {
    if (respondsToAction(action)) return isFirstResponder() && editing_.canPerformEditAction(action, secure_);
    return Control::canPerformAction(action, sender);
}

void TextField::insertText(const std::string& text) {
    if (!isFirstResponder()) return;
    // A lone line break stands for the return key and is not inserted. The delegate can stop the
    // event; the field itself does not resign here.
    if (text == "\n" || text == "\r") {
        auto self = weak_from_this().lock();
        if (delegate_ && !delegate_->textFieldShouldReturn(*this)) return;
        sendActionsForControlEvents(ControlEventEditingDidEndOnExit);
        return;
    }
    editing_.replaceSelection(oneLine(text));
}

void TextField::deleteBackward() {
    if (isFirstResponder()) editing_.deleteBackward();
}

bool TextField::moveCaret(Key key, bool extend) {
    if (!isFirstResponder()) return false;
    const Range selection = selectedRange();
    const std::size_t caret = editing_.caretOffset();
    std::size_t to = 0;
    switch (key) {
        // Without extend, an existing selection collapses to the side of the key: from {2, 3},
        // Left goes to 2 and Right to 5. With a single line, Up and Down act as Home and End.
        case Key::Left: to = !extend && selection.length ? selection.location : editing_.previousOffset(caret); break;
        case Key::Right: to = !extend && selection.length ? selection.end() : editing_.nextOffset(caret); break;
        case Key::Home:
        case Key::Up: to = 0; break;
        case Key::End:
        case Key::Down: to = editing_.length(); break;
        default: return false;
    }
    editing_.moveCaretTo(to, extend);
    return true;
}

bool TextField::textShouldChange(Range range, const std::string& replacement) {
    return !delegate_ || delegate_->textFieldShouldChangeCharactersInRange(*this, range, replacement);
}

void TextField::textDidChange() {
    // Typing on a left-aligned line changes only what lies right of the edit, up to the longer
    // line's end and the caret there: that is repainted, from the character before the edit
    // (shaping can join the two).
    const std::string before = line_.text();
    // Text and width are copied now because laidOutLine below puts the new text into the same
    // line_.
    const float beforeWidth = line_.size().width;
    const graphics::Font font = drawingFont();
    // An empty line shows the placeholder, which the first character replaces whole.
    const bool sameFont = line_.font() == font && (!before.empty() || placeholder_.empty());
    std::size_t same = 0;
    const bool scrolled = keepCaretInView();
    const graphics::ParagraphText& line = laidOutLine();
    const std::string& now = line.text();
    while (same < before.size() && same < now.size() && before[same] == now[same]) ++same;
    while (same > 0 && (static_cast<unsigned char>(now[same - 1]) & 0xC0) == 0x80) --same;
    // From "cat" to "cart" the common part is 2 bytes, and this makes it 1, so the repaint starts
    // at the "a". After a multi-byte character the loop above has backed up to just behind its
    // lead byte, and this step lands on it.
    if (same > 0) --same;
    // Anything that can move or resize the whole line rules out the partial repaint: a scroll,
    // another font, centred or right alignment, or the clear button coming or going.
    if (!scrolled && sameFont && alignment_ == graphics::TextAlignment::Left && showsClearButton() == shownClearButton_) {
        const graphics::Rect b = bounds();
        // The old line's place for `same` is the new one's: the text before it is unchanged.
        const float start = textRectForBounds(b).minX() - scroll_;
        const float x = std::max(b.minX(), start + line.caretRect(same).minX() - 1);
        // The longer of the two widths is used so that a deletion also erases the old tail; the 4
        // leaves room for the caret, which is 2 wide.
        const float end = std::min(b.maxX(), start + std::ceil(std::max(beforeWidth, line.size().width)) + 4);
        setNeedsDisplayInRect({x, b.minY(), std::max(0.f, end - x), b.size.height});
    } else {
        setNeedsDisplay();
    }
    sendActionsForControlEvents(ControlEventEditingChanged);
    post(TextFieldTextDidChangeNotification, this);
}

// An edit brings this call right after textDidChange, and the area marked here adds to the one
// marked there.
void TextField::selectionDidChange() {
    // A caret that moved: where it was drawn and where it goes; a selection band or a scroll: all.
    if (keepCaretInView()) setNeedsDisplay();
    else if (isEditing() && selectedRange().length == 0 && shownCaret_) setNeedsDisplayInRect(shownCaret_->unionWith(caretRect()).inset(-1, -1));
    else setNeedsDisplay();
}

// Touches: the first touch begins editing; then touches place the caret and drag a selection.

bool TextField::beginTrackingWithTouch(const Touch& touch, const Event&) {
    graphics::Point p = touch.locationInView(this);
    // The negative inset enlarges the button's touch area by 6 on each side; the end of the touch
    // is tested against the same area.
    trackingClear_ = showsClearButton() && clearButtonRectForBounds(bounds()).inset(-6, -6).contains(p);
    if (trackingClear_ || !isFirstResponder()) return true;  // a tap begins editing when it ends
    anchor_ = offsetAt(p);
    editing_.setSelectedRange({anchor_, 0});
    return true;
}

bool TextField::continueTrackingWithTouch(const Touch& touch, const Event&) {
    if (trackingClear_ || !isFirstResponder()) return true;
    std::size_t at = offsetAt(touch.locationInView(this));
    // The anchor stays put whichever way the finger goes: from 5, dragging to 2 selects {2, 3} and
    // dragging to 8 selects {5, 3}.
    editing_.setSelectedRange({std::min(anchor_, at), at > anchor_ ? at - anchor_ : anchor_ - at});
    return true;
}

void TextField::endTrackingWithTouch(const Touch* touch, const Event*) {
    // Without a touch nothing is carried out; trackingClear_ is set afresh when the next touch
    // begins.
    if (!touch) return;
    if (!trackingClear_) {
        if (!isFirstResponder() && isInsideForTracking(touch->locationInView(this))) becomeFirstResponder();
        return;
    }
    trackingClear_ = false;
    // The finger must also lift over the button, so sliding off it cancels the clear.
    if (!clearButtonRectForBounds(bounds()).inset(-6, -6).contains(touch->locationInView(this))) return;
    if (delegate_ && !delegate_->textFieldShouldClear(*this)) return;
    // If editing cannot begin, the text is kept.
    if (!isFirstResponder() && !becomeFirstResponder()) return;
    editing_.setText({});
    // setText does not notify its client, so the change is announced by hand. The delegate was
    // asked through textFieldShouldClear and not about a range.
    textDidChange();
}

void TextField::drawRect(graphics::Context& context, graphics::Rect) {
    graphics::Rect b = bounds();
    switch (borderStyle_) {
        case TextBorderStyle::None: break;
        case TextBorderStyle::Line:
            context.setStrokeColor(graphics::Color::black());
            context.strokeRect(b.inset(0.5f, 0.5f));
            break;
        case TextBorderStyle::Bezel:
            context.setFillColor(graphics::Color::white());
            context.fillRect(b);
            context.setStrokeColor(graphics::Color::gray(0.4f));
            context.strokeRect(b.inset(0.5f, 0.5f));
            break;
        case TextBorderStyle::RoundedRect: {
            graphics::Rect r = b.inset(0.5f, 0.5f);
            // Limited to half the height so that the corner arcs of a very low field do not
            // overlap.
            float radius = std::min(7.f, r.size.height / 2);
            context.beginPath();
            // Angles are in radians, 1.5708 being a quarter turn. The arcs follow one another
            // around the box from the top right corner, and closePath supplies the last side.
            context.addArc(r.maxX() - radius, r.minY() + radius, radius, -1.5708f, 0, false);
            context.addArc(r.maxX() - radius, r.maxY() - radius, radius, 0, 1.5708f, false);
            context.addArc(r.minX() + radius, r.maxY() - radius, radius, 1.5708f, 3.14159f, false);
            context.addArc(r.minX() + radius, r.minY() + radius, radius, 3.14159f, 4.71239f, false);
            context.closePath();
            context.setFillColor(graphics::Color::white());
            context.setStrokeColor(graphics::Color::gray(0.6f));
            context.drawPath(graphics::PathDrawingMode::FillStroke);
            break;
        }
    }
    graphics::Rect tr = textRectForBounds(b);
    graphics::Font font = drawingFont();
    context.saveGState();
    // The extra 2 on the right is the caret's width, so a caret behind a line that fills the field
    // is not cut off.
    context.clipToRect({tr.minX(), b.minY(), tr.size.width + 2, b.size.height});
    const graphics::ParagraphText& line = laidOutLine();
    const std::string& shown = line.text();
    if (isEditing() && selectedRange().length > 0) {
        std::size_t a = utf8Offset(shown, selectedRange().location), e = utf8Offset(shown, selectedRange().end());
        graphics::Rect ca = line.caretRect(a);
        graphics::Rect ce = line.caretRect(e);
        // caretRect lies at the selection's end, as ce does within the line, so the difference is
        // where the line starts on screen.
        float x0 = caretRect().minX() - ce.minX();
        context.setFillColor(graphics::Color::rgb(0.7f, 0.8f, 1.0f));
        context.fillRect({x0 + ca.minX(), tr.minY(), ce.minX() - ca.minX(), tr.size.height});
    }
    if (shown.empty()) {
        context.setFillColor(graphics::Color::gray(0.7f));
        context.drawString(placeholder_, tr, font, alignment_, graphics::LineBreakMode::TruncateTail);
    } else {
        context.setFillColor(isEnabled() ? textColor_ : textColor_.withAlpha(0.45f));
        // The first line, and the others that fit, clipped to the text rectangle.
        const graphics::Size size = line.size();
        const float first = line.caretRect(0).size.height;
        // The 0.01 absorbs rounding when the heights are meant to be equal. A taller layout is cut
        // to its first line.
        const float drawn = size.height <= tr.size.height + 0.01f ? size.height : first;
        const float x0 = lineStart(tr, size.width);
        context.saveGState();
        context.clipToRect({tr.minX(), tr.minY(), tr.size.width, drawn});
        // The last argument is the visible part in the line's own coordinates: scrolled by 40, x0
        // is 40 left of the text rectangle and the visible part starts at 40.
        line.draw(context, {x0, tr.minY()}, {tr.minX() - x0, 0, tr.size.width, drawn});
        context.restoreGState();
    }
    // Records where the caret was really painted, so that selectionDidChange can erase it there;
    // it stays empty when none is drawn.
    shownCaret_.reset();
    if (isEditing() && selectedRange().length == 0) {
        context.setFillColor(graphics::Color::rgb(0.26f, 0.42f, 0.95f));
        shownCaret_ = caretRect();
        context.fillRect(*shownCaret_);
    }
    // textDidChange compares against this to notice that the button appeared or vanished, which
    // changes the room for the text.
    shownClearButton_ = showsClearButton();
    // The clear button lies to the right of the text clip, so the clip has to be lifted before it
    // is drawn.
    context.restoreGState();
    if (showsClearButton()) {
        graphics::Rect c = clearButtonRectForBounds(b);
        context.setFillColor(graphics::Color::gray(0.7f));
        context.fillEllipseInRect(c);
        context.setStrokeColor(graphics::Color::white());
        context.setLineWidth(2);
        float k = c.size.width / 4;
        context.strokeLineSegments({{c.midX() - k, c.midY() - k}, {c.midX() + k, c.midY() + k},
                                    {c.midX() + k, c.midY() - k}, {c.midX() - k, c.midY() + k}});
    }
}

}  // namespace ui
