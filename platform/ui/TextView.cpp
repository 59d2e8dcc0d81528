#include "platform/ui/TextView.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Context.h"
#include "platform/ui/Touch.h"

namespace ui {

// Draws the text, the selection and the caret over the whole content size; only the lines
// that meet the rectangle being repainted are drawn.
class TextView::Content : public View {
public:
    explicit Content(TextView* owner) : owner_(owner) {
        setOpaque(false);
        setUserInteractionEnabled(false);
        setContentMode(ViewContentModeRedraw);
    }
    void drawRect(graphics::Context& context, graphics::Rect) override {
        if (!owner_) return;
        const TextView& t = *owner_;
        const graphics::ParagraphText& laidOut = t.laidOut();
        const std::string& text = t.text();
        float width = t.wrapWidth();
        if (t.isEditing() && t.selectedRange().length > 0) {
            // One band per line of the selection.
            std::size_t a = utf8Offset(text, t.selectedRange().location), e = utf8Offset(text, t.selectedRange().end());
            graphics::Rect ca = laidOut.caretRect(a);
            graphics::Rect ce = laidOut.caretRect(e);
            context.setFillColor(graphics::Color::rgb(0.7f, 0.8f, 1.0f));
            if (ca.minY() == ce.minY()) {
                context.fillRect({textInset + ca.minX(), textInset + ca.minY(), ce.minX() - ca.minX(), ca.size.height});
            } else {
                context.fillRect({textInset + ca.minX(), textInset + ca.minY(), width - ca.minX(), ca.size.height});
                context.fillRect({textInset, textInset + ca.maxY(), width, ce.minY() - ca.maxY()});
                context.fillRect({textInset, textInset + ce.minY(), ce.minX(), ce.size.height});
            }
        }
        context.setFillColor(t.textColor_);
        laidOut.draw(context, {textInset, textInset}, context.clipBoundingBox().offset(-textInset, -textInset));
        owner_->shownCaret_.reset();
        if (t.isEditing() && t.selectedRange().length == 0) {
            context.setFillColor(graphics::Color::rgb(0.26f, 0.42f, 0.95f));
            context.fillRect(t.caretRect());
            owner_->shownCaret_ = t.caretRect();
        }
    }
    TextView* owner_;
};

TextView::TextView(graphics::Rect frame) : ScrollView(frame), content_(std::make_shared<Content>(this)) {
    setBackgroundColor(graphics::Color::white());
    addSubview(content_);
    editing_.registerActions(*this, &secure_);
    updateContentSize();
}

TextView::~TextView() {
    content_->owner_ = nullptr;
    if (isFirstResponder()) {
        Responder::setFirstResponder(nullptr);
        Keyboard::inputResignedFirstResponder();
    }
}

float TextView::wrapWidth() const { return std::max(1.f, bounds().size.width - 2 * textInset); }

const graphics::ParagraphText& TextView::laidOut() const {
    laidOut_.update(text(), font_, wrapWidth(), alignment_);
    return laidOut_;
}

void TextView::updateContentSize() {
    const auto changed = laidOut_.update(text(), font_, wrapWidth(), alignment_);
    float width = bounds().size.width;
    float height = std::ceil(laidOut_.size().height);
    if (!text().empty() && text().back() == '\n') height += font_.lineHeight();
    graphics::Size size{width, std::max(bounds().size.height, height + 2 * textInset)};
    setContentSize(size);
    if (content_->frame() != graphics::Rect{{0, 0}, size}) {
        View::performWithoutAnimation([&] { content_->setFrame({{0, 0}, size}); });
        content_->setNeedsDisplay();
    } else if (changed.second > changed.first) {
        // Only the lines the change moved or altered.
        content_->setNeedsDisplayInRect({0, textInset + changed.first, width, changed.second - changed.first});
    }
}

void TextView::repaintCaret() {
    // A caret that moved: where it was drawn and where it goes; a selection band: all of it.
    if (isEditing() && selectedRange().length == 0 && shownCaret_)
        content_->setNeedsDisplayInRect(shownCaret_->unionWith(caretRect()).inset(-1, -1));
    else
        content_->setNeedsDisplay();
}

void TextView::layoutSubviews() {
    ScrollView::layoutSubviews();
    if (content_->bounds().size.width != bounds().size.width) updateContentSize();
}

void TextView::setText(std::string text) {
    editing_.setText(std::move(text));
    updateContentSize();
    content_->setNeedsDisplay();  // the caret went to the end
}

void TextView::setFont(graphics::Font font) {
    font_ = std::move(font);
    updateContentSize();
}

void TextView::setTextColor(graphics::Color color) {
    textColor_ = color;
    content_->setNeedsDisplay();
}

void TextView::setTextAlignment(graphics::TextAlignment alignment) {
    alignment_ = alignment;
    updateContentSize();
    content_->setNeedsDisplay();
}

void TextView::setEditable(bool editable) {
    editable_ = editable;
    if (!editable && isFirstResponder()) resignFirstResponder();
}

graphics::Rect TextView::caretRect() const {
    std::size_t byte = utf8Offset(text(), selectedRange().end());
    graphics::Rect c = laidOut().caretRect(byte);
    return {textInset + c.minX(), textInset + c.minY(), 2, c.size.height};
}

void TextView::scrollRangeToVisible(Range range) {
    std::size_t byte = utf8Offset(text(), clampRange(text(), range).end());
    graphics::Rect c = laidOut().caretRect(byte);
    c = {textInset + c.minX(), textInset + c.minY(), 2, c.size.height};
    graphics::Point offset = contentOffset();
    float h = bounds().size.height;
    if (c.minY() < offset.y) offset.y = c.minY();
    else if (c.maxY() > offset.y + h) offset.y = c.maxY() - h;
    setContentOffset(offset);
}

std::size_t TextView::offsetAt(graphics::Point p) const {
    std::size_t byte = laidOut().offsetForPoint({p.x - textInset, p.y - textInset});
    return utf16Offset(text(), byte);
}

bool TextView::becomeFirstResponder() {
    if (isFirstResponder()) return true;
    if (!canBecomeFirstResponder()) return false;
    if (delegate_ && !delegate_->textViewShouldBeginEditing(*this)) return false;
    auto self = weak_from_this().lock();
    {
        Keyboard::SwitchGuard keepKeyboard;
        if (!ScrollView::becomeFirstResponder()) return false;
    }
    if (delegate_) delegate_->textViewDidBeginEditing(*this);
    foundation::NotificationCenter::defaultCenter().postNotificationName(TextViewTextDidBeginEditingNotification, this);
    Keyboard::inputBecameFirstResponder();
    content_->setNeedsDisplay();
    return true;
}

bool TextView::canResignFirstResponder() const {
    auto* self = const_cast<TextView*>(this);
    return !delegate_ || self->delegate_->textViewShouldEndEditing(*self);
}

bool TextView::resignFirstResponder() {
    if (!isFirstResponder()) return true;
    if (!canResignFirstResponder()) return false;
    auto self = weak_from_this().lock();
    Responder::setFirstResponder(nullptr);
    if (delegate_) delegate_->textViewDidEndEditing(*this);
    foundation::NotificationCenter::defaultCenter().postNotificationName(TextViewTextDidEndEditingNotification, this);
    Keyboard::inputResignedFirstResponder();
    content_->setNeedsDisplay();
    return true;
}

bool TextView::canPerformAction(std::string_view action, Responder* sender) const {
    if (respondsToAction(action)) {
        if (!editable_ && (action == "cut:" || action == "paste:" || action == "delete:")) return false;
        return editing_.canPerformEditAction(action, secure_);
    }
    return ScrollView::canPerformAction(action, sender);
}

void TextView::insertText(const std::string& text) {
    if (!isFirstResponder() || !editable_) return;
    editing_.replaceSelection(text == "\r" ? std::string("\n") : text);
}

void TextView::deleteBackward() {
    if (isFirstResponder() && editable_) editing_.deleteBackward();
}

bool TextView::textShouldChange(Range range, const std::string& replacement) {
    return !delegate_ || delegate_->textViewShouldChangeTextInRange(*this, range, replacement);
}

void TextView::textDidChange() {
    updateContentSize();
    if (delegate_) delegate_->textViewDidChange(*this);
    foundation::NotificationCenter::defaultCenter().postNotificationName(TextViewTextDidChangeNotification, this);
}

void TextView::selectionDidChange() {
    repaintCaret();
    if (delegate_) delegate_->textViewDidChangeSelection(*this);
}

void TextView::touchesBegan(const TouchList& touches, const Event&) {
    if (touches.empty()) return;
    graphics::Point p = touches.front()->locationInView(content_.get());
    if (!isFirstResponder() && !becomeFirstResponder()) return;
    anchor_ = offsetAt(p);
    editing_.setSelectedRange({anchor_, 0});
}

void TextView::touchesMoved(const TouchList& touches, const Event&) {
    if (touches.empty() || !isFirstResponder()) return;
    std::size_t at = offsetAt(touches.front()->locationInView(content_.get()));
    editing_.setSelectedRange({std::min(anchor_, at), at > anchor_ ? at - anchor_ : anchor_ - at});
}

}  // namespace ui
