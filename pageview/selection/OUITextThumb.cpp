/*
 * Draws a selection handle and turns a one-finger drag into target positions for its delegate.
 * setCaretRectangle takes the caret's size and builds bounds whose point (0, 0) is the caret's
 * bottom centre; drawing and dragging count from that point. The bounds depend on which end the
 * handle marks and are rebuilt just when the caret's size changes, so setIsEndThumb belongs before
 * the first setCaretRectangle. A drag reports its beginning, its moves and its end, in that order.
 */
#include "pageview/selection/OUITextThumb.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "pageview/selection/OUISelectionImages.h"
#include "platform/graphics/Context.h"
#include "platform/ui/PanGestureRecognizer.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

}  // namespace

OUITextThumb::OUITextThumb(graphics::Rect frame) : ui::View(frame), touchdownPoint_{kNaN, kNaN} {
    setOpaque(false);
    setContentMode(ui::ViewContentModeRedraw);
    setUserInteractionEnabled(true);
    pan_ = std::make_shared<ui::PanGestureRecognizer>(
        [this](ui::GestureRecognizer& recognizer) { dragged(static_cast<ui::PanGestureRecognizer&>(recognizer)); });
    pan_->setMaximumNumberOfTouches(1);
    pan_->setDelaysTouchesBegan(true);
    // Matches the hidden state set below; setHidden(false) later switches on both the view and the
    // drag.
    pan_->setEnabled(false);
    addGestureRecognizer(pan_);
    ui::View::setHidden(true);
}

OUITextThumb::~OUITextThumb() = default;

ui::View* OUITextThumb::delegateView() const { return dynamic_cast<ui::View*>(delegate_); }

void OUITextThumb::setHidden(bool hidden) {
    ui::View::setHidden(hidden);
    for (const auto& recognizer : gestureRecognizers()) recognizer->setEnabled(!hidden);
}

void OUITextThumb::setCaretRectangle(graphics::Rect rect) {
    ui::View* from = delegateView();
    if (superview() && superview() != from) rect = superview()->convertRectFromView(rect, from);
    graphics::Rect bounds = this->bounds();
    // Both sizes start at -1, so the first real caret gets in here.
    if (rect.height() != ascent_ || rect.width() != width_) {
        ascent_ = rect.height();
        width_ = rect.width();
        // Leaves 20 points for the knob and pads short carets to a height of 40. A caret 14 high
        // gives d = 6: the end handle spans -20 to 20, the start handle -34 to 6.
        const float d = std::max(0.0f, 20 - ascent_);
        const float top = isEndThumb_ ? -(ascent_ + d) : -(ascent_ + 20);
        bounds = graphics::Rect(-20, top, 40, ascent_ + 20 + d).integral();
        setBounds(bounds);
        setNeedsDisplay();
    }
    // Lays (0, 0) on the caret's bottom centre: a caret at (100, 50), 2 wide and 14 high, puts the
    // end handle's frame at (81, 44), and 20 points in from there is (101, 64).
    setFrame({{rect.minX() - 20 + std::round(width_ / 2), rect.maxY() + bounds.minY()}, bounds.size});
}

void OUITextThumb::drawRect(graphics::Context& context, graphics::Rect) {
    context.setAlpha(1);
    context.setFillColor(graphics::Color::rgb(0.26f, 0.42f, 0.95f, 1.0f));
    context.fillRect({-std::floor(width_ / 2), -ascent_, width_, ascent_});
    if (const graphics::ImagePtr knob = OUISelectionImages::textSelectionHandle()) {
        const graphics::Size size = knob->size();
        // The end knob hangs from the caret's bottom. The start knob overlaps the caret's top by 2
        // points: with 14 for both heights it runs from -26 to -12.
        const float y = isEndThumb_ ? 0 : 2 - (ascent_ + size.height);
        context.drawImageTopDown({-std::floor(size.width / 2), y, size.width, size.height}, *knob);
    }
}

void OUITextThumb::dragged(ui::PanGestureRecognizer& recognizer) {
    ui::View* view = delegateView();
    const ui::GestureRecognizerState state = recognizer.state();
    const bool began = state == ui::GestureRecognizerState::Began;
    if (began) {
        // Anchors the drag at the caret's middle, not at the finger, so targets fall inside the
        // line of text. The anchor is fixed for the whole drag, even if the delegate moves the
        // handle meanwhile.
        touchdownPoint_ = convertPointToView({0, -ascent_ / 2}, view);
        if (delegate_) delegate_->thumbBegan(*this);
    }
    const graphics::Point t = recognizer.translationInView(view);
    const bool finite = std::isfinite(t.x) && std::isfinite(t.y);
    // A beginning without movement reports no move. The last position is still sent before
    // thumbEnded.
    if (finite && !(began && t.x == 0 && t.y == 0) && delegate_)
        delegate_->thumbMoved(*this, {touchdownPoint_.x + t.x, touchdownPoint_.y + t.y});
    if (state == ui::GestureRecognizerState::Ended || state == ui::GestureRecognizerState::Cancelled) {
        if (delegate_) delegate_->thumbEnded(*this, state == ui::GestureRecognizerState::Ended);
        touchdownPoint_ = {kNaN, kNaN};
    }
}

float OUITextThumb::distanceFromPoint(graphics::Point point) const {
    point = convertPointFromView(point, delegateView());
    const float v = 2 * bounds().minY() + bounds().height() - point.y;
    const float vertical = v < 0 ? -v : (v > ascent_ ? v - ascent_ : 0);
    return vertical * vertical + point.x * point.x;
}
