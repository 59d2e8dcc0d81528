/*
 * Turns a pan on a small image view into delegate calls: began, moved with a target centre, ended.
 * The handle does not reposition itself while dragged; the delegate decides whether and where it
 * goes. touchdownPoint_ carries the starting centre through the pan, and its NaN value outside a
 * drag holds back moves that had no Began. Without a delegate a pan does nothing.
 */
#include "editing/ZELControlPoint.h"

#include <cmath>
#include <limits>

#include "pageview/drawers/ZELBundleImage.h"
#include "platform/graphics/Context.h"
#include "platform/ui/PanGestureRecognizer.h"

namespace {
constexpr float kTouchMargin = 10.0f;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
}  // namespace

ZELControlPoint::ZELControlPoint() : ui::View(graphics::Rect::zero()), touchdownPoint_{kNaN, kNaN} {
    image_ = ZELBundleImage("ControlPoint");
    const graphics::Size size = image_ ? image_->size() : graphics::Size{0, 0};
    // A 16 x 16 image gives a 36 x 36 view; with no image the margins alone leave 20 x 20.
    setFrame({0, 0, size.width + 2 * kTouchMargin, size.height + 2 * kTouchMargin});
    setCenter({0, 0});
    setOpaque(false);
    auto pan = std::make_shared<ui::PanGestureRecognizer>([this](ui::GestureRecognizer& r) { dragged(r); });
    pan->setMinimumNumberOfTouches(1);
    pan->setMaximumNumberOfTouches(1);
    pan->setDelaysTouchesBegan(true);
    addGestureRecognizer(pan);
    // Must follow addGestureRecognizer: setHidden switches only recognizers already attached, so
    // an earlier call would leave the pan enabled on a hidden handle.
    setHidden(true);
}

void ZELControlPoint::setHidden(bool hidden) {
    ui::View::setHidden(hidden);
    for (const auto& recognizer : gestureRecognizers()) recognizer->setEnabled(!hidden);
}

bool ZELControlPoint::pointInside(graphics::Point point, const ui::Event* event) const {
    if (!ui::View::pointInside(point, event)) return false;
    if (bounds().inset(kTouchMargin, kTouchMargin).contains(point) || !delegate_) return true;
    const auto box = delegate_->controlPointBox();
    // Only margin points get here. The box is in the delegate's space, so the point is converted
    // before the test.
    return !box || !box->contains(convertPointToView(point, &delegate_->controlPointSpace()));
}

void ZELControlPoint::drawRect(graphics::Context& context, graphics::Rect) {
    if (image_) context.drawImage(bounds().inset(kTouchMargin, kTouchMargin), *image_);
}

void ZELControlPoint::dragged(ui::GestureRecognizer& recognizer) {
    if (!delegate_) return;
    auto& pan = static_cast<ui::PanGestureRecognizer&>(recognizer);
    ui::View& space = delegate_->controlPointSpace();
    const graphics::Point translation = pan.translationInView(&space);
    const auto state = pan.state();
    if (state == ui::GestureRecognizerState::Began) {
        const graphics::Rect own = bounds();
        touchdownPoint_ = convertPointToView({own.midX(), own.midY()}, &space);
        delegate_->controlPointBegan(*this);
    }
    // The target is the starting centre plus the whole translation, so the handle keeps its offset
    // from the finger: centre (50, 80) moved by (5, -3) gives (55, 77). The last translation is
    // also reported before controlPointEnded.
    if (std::isfinite(translation.x) && std::isfinite(translation.y) && std::isfinite(touchdownPoint_.x) &&
        !(state == ui::GestureRecognizerState::Began && translation.x == 0 && translation.y == 0))
        delegate_->controlPointMoved(*this, {touchdownPoint_.x + translation.x, touchdownPoint_.y + translation.y});
    if (state == ui::GestureRecognizerState::Ended || state == ui::GestureRecognizerState::Cancelled) {
        delegate_->controlPointEnded(*this);
        touchdownPoint_ = {kNaN, kNaN};
    }
}

// Opposite handles differ by 4, so 0 and 4 span the rectangle. An index outside 0 to 7 gets the
// position of 7.
graphics::Point ZELEightHandlePosition(graphics::Rect r, int index) {
    switch (index) {
    case 0: return {r.minX(), r.minY()};
    case 1: return {r.minX(), r.midY()};
    case 2: return {r.minX(), r.maxY()};
    case 3: return {r.midX(), r.maxY()};
    case 4: return {r.maxX(), r.maxY()};
    case 5: return {r.maxX(), r.midY()};
    case 6: return {r.maxX(), r.minY()};
    default: return {r.midX(), r.minY()};
    }
}
