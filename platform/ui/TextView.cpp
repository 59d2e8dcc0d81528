/*
 * Shows and edits wrapped text inside a scroll view, painting it through a column of fixed-height
 * bands held by one content view. Edits and selection changes go through editing_, and the
 * callbacks textDidChange and selectionDidChange then resize, repaint and tell the delegate.
 * Layout works in unscaled units from the text origin, while drawing, caret and touches use
 * content coordinates, which add the inset and the text scale. After text, font, scale or width
 * changes, updateContentSize must run so that the layout, the content size and the bands agree.
 */
#include "platform/ui/TextView.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Context.h"
#include "platform/ui/Touch.h"

namespace ui {

namespace {

// The content is drawn in bands of this height, each with a picture of its own: text that grows
// adds a band rather than drawing a picture of the whole text again.
constexpr float kBandHeight = 64;

}  // namespace

// One band of the content: draws the part of the text, the selection and the caret it covers.
class TextView::Band : public View {
public:
    explicit Band(TextView* owner) : owner_(owner) {
        setOpaque(false);
        setUserInteractionEnabled(false);
        setContentMode(ViewContentModeRedraw);
    }
    // Shifts the origin up by the band's top so the owner can draw in content coordinates: in the
    // band at 64, content y 70 lands at 6. A band can be held elsewhere after the view drops it,
    // hence the owner check.
    void drawRect(graphics::Context& context, graphics::Rect) override {
        if (!owner_) return;
        context.saveGState();
        context.translateCTM(0, -frame().minY());
        owner_->drawContent(context);
        context.restoreGState();
    }
    TextView* owner_;
};

// Only the lines that meet the context's clip (content coordinates) are drawn.
void TextView::drawContent(graphics::Context& context) {
    const graphics::ParagraphText& laidOut = this->laidOut();
    const std::string& text = this->text();
    const float width = wrapWidth();
    if (isEditing() && selectedRange().length > 0) {
        // One band per line of the selection.
        std::size_t a = utf8Offset(text, selectedRange().location), e = utf8Offset(text, selectedRange().end());
        graphics::Rect ca = caretInContent(a).offset(-textInset, -textInset);
        graphics::Rect ce = caretInContent(e).offset(-textInset, -textInset);
        context.setFillColor(graphics::Color::rgb(0.7f, 0.8f, 1.0f));
        // Within one line a single rectangle is enough. Otherwise the first line is filled to the
        // right edge, the lines between at full width, and the last line from the left. At width
        // 200, a selection starting at x 30 and ending at x 50 fills 170 on the first line and 50
        // on the last; for adjacent lines the middle height is 0.
        if (ca.minY() == ce.minY()) {
            context.fillRect({textInset + ca.minX(), textInset + ca.minY(), ce.minX() - ca.minX(), ca.size.height});
        } else {
            context.fillRect({textInset + ca.minX(), textInset + ca.minY(), width - ca.minX(), ca.size.height});
            context.fillRect({textInset, textInset + ca.maxY(), width, ce.minY() - ca.maxY()});
            context.fillRect({textInset, textInset + ce.minY(), ce.minX(), ce.size.height});
        }
    }
    context.setFillColor(textColor_);
    context.saveGState();
    context.translateCTM(textInset, textInset);
    // The layout was wrapped at the width divided by the scale, so scaling here brings it back: at
    // scale 2 a width of 300 wraps at 150 and draws across 300.
    context.scaleCTM(textScale_, textScale_);
    laidOut.draw(context, {0, 0}, context.clipBoundingBox());
    context.restoreGState();
    // Records what is on screen for repaintCaret. It stays empty while a selection is drawn, so
    // the next selection change repaints everything and clears the old highlight.
    shownCaret_.reset();
    if (isEditing() && selectedRange().length == 0) {
        context.setFillColor(graphics::Color::rgb(0.26f, 0.42f, 0.95f));
        context.fillRect(caretRect());
        shownCaret_ = caretRect();
    }
}

void TextView::placeBands(graphics::Size size) {
    // A height of 150 gives three bands, at 0, 64 and 128. At least one band is kept, so
    // bands_.back() below is valid even for an empty size.
    const auto count = std::max<std::size_t>(1, std::size_t(std::ceil(size.height / kBandHeight)));
    while (bands_.size() > count) {
        // The owner is cleared before the band is let go, so a late draw of it finds no view to
        // call.
        bands_.back()->owner_ = nullptr;
        bands_.back()->removeFromSuperview();
        bands_.pop_back();
    }
    const std::size_t had = bands_.size();
    while (bands_.size() < count) {
        bands_.push_back(std::make_shared<Band>(this));
        content_->addSubview(bands_.back());
        bands_.back()->setNeedsDisplay();
    }
    // Every band is whole; the content clips the last one.
    int newPictures = int(bands_.size() - had);
    for (std::size_t i = 0; i < bands_.size(); ++i) {
        const graphics::Rect frame{0, float(i) * kBandHeight, size.width, kBandHeight};
        // Bands added in this call are already in the count, so only older ones that change size
        // are added to it.
        if (i < had && bands_[i]->frame().size != frame.size) ++newPictures;
        if (bands_[i]->frame() != frame) bands_[i]->setFrame(frame);
    }
    // Pixels made ready off this thread for the bands added or resized now and the one growing
    // text adds next.
    graphics::Context::prepareBitmap({size.width, kBandHeight}, bands_.back()->layer().contentsScale(), newPictures + 1);
}

void TextView::repaintContent(graphics::Rect rect) {
    if (rect.isNull() || rect.isEmpty()) return;
    for (const auto& band : bands_) {
        const graphics::Rect frame = band->frame();
        // A rectangle that only touches a band's edge leaves that band alone. One from y 60 to 70
        // marks the first two bands, and reaches the second as -4 to 6 in its own coordinates.
        if (frame.minY() < rect.maxY() && rect.minY() < frame.maxY()) band->setNeedsDisplayInRect(rect.offset(0, -frame.minY()));
    }
}

void TextView::repaintContent() {
    for (const auto& band : bands_) band->setNeedsDisplay();
}

TextView::TextView(graphics::Rect frame) : ScrollView(frame), content_(std::make_shared<View>()) {
    setBackgroundColor(graphics::Color::white());
    content_->setUserInteractionEnabled(false);
    content_->setClipsToBounds(true);
    addSubview(content_);
    editing_.registerActions(*this, &secure_);
    updateContentSize();
}

TextView::~TextView() {
    for (const auto& band : bands_) band->owner_ = nullptr;
    // First responder status is dropped directly rather than through resignFirstResponder, so the
    // delegate is neither asked nor told while the view is being destroyed.
    if (isFirstResponder()) {
        Responder::setFirstResponder(nullptr);
        Keyboard::inputResignedFirstResponder();
    }
}

// The floor of 1 keeps the wrap width positive when the view is narrower than its two insets, as
// with an empty frame.
float TextView::wrapWidth() const { return std::max(1.f, bounds().size.width - 2 * textInset); }

const graphics::ParagraphText& TextView::laidOut() const {
    // The changed span that update returns is discarded here. After an edit updateContentSize has
    // to come first, or its partial repaint can miss the altered lines.
    laidOut_.update(text(), font_, wrapWidth() / textScale_, alignment_);
    return laidOut_;
}

// Maps layout to content coordinates by scaling and then adding the inset; offsetAt does the
// reverse. Layout x 10 at scale 2 becomes the inset plus 20.
graphics::Rect TextView::caretInContent(std::size_t byte) const {
    const graphics::Rect c = laidOut().caretRect(byte);
    return {textInset + c.minX() * textScale_, textInset + c.minY() * textScale_, c.size.width * textScale_,
            c.size.height * textScale_};
}

void TextView::updateContentSize() {
    auto changed = laidOut_.update(text(), font_, wrapWidth() / textScale_, alignment_);
    // The span is vertical and in layout units. At scale 2 a change from 20 to 40 becomes 40 to
    // 80, and the inset is added when it is repainted.
    changed = {changed.first * textScale_, changed.second * textScale_};
    float width = bounds().size.width;
    float height = std::ceil(laidOut_.size().height * textScale_);
    // Text ending in a newline gets one more line of height, leaving room for the caret on the
    // empty line after it.
    if (!text().empty() && text().back() == '\n') height += font_.lineHeight() * textScale_;
    graphics::Size size{width, std::max(bounds().size.height, height + 2 * textInset)};
    setContentSize(size);
    // Kept separately because the content may be taller than the view, so its own height cannot
    // tell layoutSubviews that the bounds changed.
    sizedForHeight_ = bounds().size.height;
    if (content_->frame() != graphics::Rect{{0, 0}, size}) {
        // A new width draws every band again; a new height adds or drops bands below.
        View::performWithoutAnimation([&] {
            content_->setFrame({{0, 0}, size});
            placeBands(size);
        });
    }
    // Only the lines the change moved or altered.
    if (changed.second > changed.first) repaintContent({0, textInset + changed.first, width, changed.second - changed.first});
}

// Needs the caret recorded by the last drawing. The union covers both places and everything
// between them, widened by one on each side.
void TextView::repaintCaret() {
    // A caret that moved: where it was drawn and where it goes; a selection band: all of it.
    if (isEditing() && selectedRange().length == 0 && shownCaret_)
        repaintContent(shownCaret_->unionWith(caretRect()).inset(-1, -1));
    else
        repaintContent();
}

void TextView::layoutSubviews() {
    ScrollView::layoutSubviews();
    // A new width wraps the text again; a new height may change the content's (a box grown to
    // fit its text is followed in the same turn, not on the next key).
    if (content_->bounds().size.width != bounds().size.width || sizedForHeight_ != bounds().size.height)
        updateContentSize();
}

void TextView::setText(std::string text) {
    editing_.setText(std::move(text));
    updateContentSize();
    repaintContent();  // the caret went to the end
}

void TextView::setFont(graphics::Font font) {
    font_ = std::move(font);
    updateContentSize();
}

void TextView::setTextColor(graphics::Color color) {
    textColor_ = color;
    repaintContent();
}

void TextView::setTextAlignment(graphics::TextAlignment alignment) {
    alignment_ = alignment;
    updateContentSize();
    repaintContent();
}

void TextView::setTextScale(float scale) {
    // Written as a negation so that NaN is refused along with zero and negative values; other
    // methods divide by the scale.
    if (!(scale > 0) || scale == textScale_) return;
    textScale_ = scale;
    updateContentSize();
    repaintContent();
}

void TextView::setEditable(bool editable) {
    editable_ = editable;
    // The delegate may refuse to end editing, so the view can stay first responder. That is why
    // insertText and deleteBackward check editable_ as well.
    if (!editable && isFirstResponder()) resignFirstResponder();
}

graphics::Rect TextView::caretRect() const {
    const graphics::Rect c = caretInContent(utf8Offset(text(), selectedRange().end()));
    return {c.minX(), c.minY(), 2, c.size.height};
}

void TextView::scrollRangeToVisible(Range range) {
    // Only the end of the range is brought into view, with the least movement. With a height of
    // 100 and offset 0, a caret from 110 to 130 moves the offset to 30.
    const graphics::Rect c = caretInContent(utf8Offset(text(), clampRange(text(), range).end()));
    graphics::Point offset = contentOffset();
    float h = bounds().size.height;
    if (c.minY() < offset.y) offset.y = c.minY();
    else if (c.maxY() > offset.y + h) offset.y = c.maxY() - h;
    setContentOffset(offset);
}

std::size_t TextView::offsetAt(graphics::Point p) const {
    std::size_t byte = laidOut().offsetForPoint({(p.x - textInset) / textScale_, (p.y - textInset) / textScale_});
    return utf16Offset(text(), byte);
}

bool TextView::becomeFirstResponder() {
    if (isFirstResponder()) return true;
    if (!canBecomeFirstResponder()) return false;
    if (delegate_ && !delegate_->textViewShouldBeginEditing(*this)) return false;
    // Holds a shared reference, if the view has one, so that delegate or notification code
    // releasing the view does not destroy it before this method returns.
    auto self = weak_from_this().lock();
    {
        // Covers only the hand-over, during which another text input may resign and report that to
        // Keyboard. The guard ends before the delegate is called.
        Keyboard::SwitchGuard keepKeyboard;
        if (!ScrollView::becomeFirstResponder()) return false;
    }
    if (delegate_) delegate_->textViewDidBeginEditing(*this);
    foundation::NotificationCenter::defaultCenter().postNotificationName(TextViewTextDidBeginEditingNotification, this);
    Keyboard::inputBecameFirstResponder();
    repaintContent();
    return true;
}

bool TextView::canResignFirstResponder() const {
    // The delegate takes a non-const view, hence the cast. Its code runs on each query, even when
    // nothing resigns afterwards.
    auto* self = const_cast<TextView*>(this);
    return !delegate_ || self->delegate_->textViewShouldEndEditing(*self);
}

bool TextView::resignFirstResponder() {
    if (!isFirstResponder()) return true;
    if (!canResignFirstResponder()) return false;
    auto self = weak_from_this().lock();
    // Cleared before the delegate hears of the end, so isFirstResponder() is already false in its
    // callback. The final repaint removes the caret or highlight.
    Responder::setFirstResponder(nullptr);
    if (delegate_) delegate_->textViewDidEndEditing(*this);
    foundation::NotificationCenter::defaultCenter().postNotificationName(TextViewTextDidEndEditingNotification, this);
    Keyboard::inputResignedFirstResponder();
    repaintContent();
    return true;
}

bool TextView::canPerformAction(std::string_view action, Responder* sender) const {
    if (respondsToAction(action)) {
        // A read-only view refuses the actions that alter text; others, such as copying, are still
        // decided by editing_.
        if (!editable_ && (action == "cut:" || action == "paste:" || action == "delete:")) return false;
        return editing_.canPerformEditAction(action, secure_);
    }
    return ScrollView::canPerformAction(action, sender);
}

void TextView::insertText(const std::string& text) {
    if (!isFirstResponder() || !editable_) return;
    // Only a lone carriage return becomes a newline; one inside longer text is passed on as it is.
    editing_.replaceSelection(text == "\r" ? std::string("\n") : text);
}

void TextView::deleteBackward() {
    if (isFirstResponder() && editable_) editing_.deleteBackward();
}

bool TextView::moveCaret(Key key, bool extend) {
    if (!isFirstResponder()) return false;
    const Range selection = selectedRange();
    const std::size_t caret = editing_.caretOffset();
    const graphics::Rect line = caretInContent(utf8Offset(text(), caret));
    const float y = line.midY();
    std::size_t to = 0;
    switch (key) {
        // Without extend, an existing selection collapses to its near edge: with 3 to 7 selected,
        // Left goes to 3 and Right to 7. Otherwise the move is one character from the caret.
        case Key::Left: to = !extend && selection.length ? selection.location : editing_.previousOffset(caret); break;
        case Key::Right: to = !extend && selection.length ? selection.end() : editing_.nextOffset(caret); break;
        // An x far outside the text picks the start or end of the wrapped line at the caret's
        // height, not of the whole paragraph.
        case Key::Home: to = offsetAt({-1e6f, y}); break;
        case Key::End: to = offsetAt({1e6f, y}); break;
        case Key::Up:
            // Probes one point above the line at the same x. On the first line there is nothing
            // above, so the caret goes to the start; the half point absorbs rounding. Down mirrors
            // this with the last line and the end of the text.
            to = line.minY() <= textInset + 0.5f ? 0 : offsetAt({line.minX(), line.minY() - 1});
            break;
        case Key::Down: {
            const float bottom = textInset + laidOut().size().height * textScale_;
            to = line.maxY() >= bottom - 0.5f ? editing_.length() : offsetAt({line.minX(), line.maxY() + 1});
            break;
        }
        default: return false;
    }
    editing_.moveCaretTo(to, extend);
    scrollRangeToVisible({editing_.caretOffset(), 0});
    return true;
}

bool TextView::textShouldChange(Range range, const std::string& replacement) {
    return !delegate_ || delegate_->textViewShouldChangeTextInRange(*this, range, replacement);
}

void TextView::textDidChange() {
    // Resizing comes first, so the delegate and observers already see the content size that fits
    // the new text.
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
    // The point is read before taking focus, which runs delegate code that could scroll or resize
    // the view.
    graphics::Point p = touches.front()->locationInView(content_.get());
    if (!isFirstResponder() && !becomeFirstResponder()) return;
    anchor_ = offsetAt(p);
    editing_.setSelectedRange({anchor_, 0});
}

void TextView::touchesMoved(const TouchList& touches, const Event&) {
    if (touches.empty() || !isFirstResponder()) return;
    std::size_t at = offsetAt(touches.front()->locationInView(content_.get()));
    // The anchor stays fixed while the finger moves either way: from anchor 5, dragging to 2
    // selects {2, 3} and dragging to 8 selects {5, 3}.
    editing_.setSelectedRange({std::min(anchor_, at), at > anchor_ ? at - anchor_ : anchor_ - at});
}

}  // namespace ui
