/*
 * Tells a held press from a tap or a drag with a single timer on the main run loop. The timer
 * starts once enough fingers are down, and its firing moves the state from Possible to Began. The
 * same move and lift handlers mean failure before that point and progress or the end after it.
 */
#include "platform/ui/LongPressGestureRecognizer.h"

#include <cmath>

namespace ui {

LongPressGestureRecognizer::~LongPressGestureRecognizer() { stopTimer(); }

void LongPressGestureRecognizer::stopTimer() {
    if (timer_) foundation::RunLoop::main().removeTimer(timer_);
    timer_ = 0;
}

void LongPressGestureRecognizer::touchesBegan(const TouchList&, const Event&) {
    if (state() != GestureRecognizerState::Possible) return;
    // With one touch required, a second finger landing before the timer fires fails the gesture.
    if (static_cast<int>(activeTouches().size()) > touchesRequired_) {
        setState(GestureRecognizerState::Failed);
        return;
    }
    // Taken again as each finger lands, so movement is measured from the centroid of the fingers
    // down by then.
    start_ = centroidInWindow();
    if (static_cast<int>(activeTouches().size()) < touchesRequired_) return;
    stopTimer();
    std::weak_ptr<GestureRecognizer> weak = weak_from_this();
    timer_ = foundation::RunLoop::main().addTimer(minimumPressDuration_, 0, [this, weak] {
        auto self = weak.lock();
        if (!self) return;
        // The timer has fired, so its id is forgotten and stopTimer() has nothing to remove.
        timer_ = 0;
        setState(GestureRecognizerState::Began);
    });
}

void LongPressGestureRecognizer::touchesMoved(const TouchList&, const Event&) {
    if (state() == GestureRecognizerState::Possible) {
        graphics::Point p = centroidInWindow();
        if (std::hypot(p.x - start_.x, p.y - start_.y) > allowableMovement_) setState(GestureRecognizerState::Failed);
    } else {
        setState(GestureRecognizerState::Changed);
    }
}

void LongPressGestureRecognizer::touchesEnded(const TouchList&, const Event&) {
    if (state() == GestureRecognizerState::Possible) setState(GestureRecognizerState::Failed);
    else setState(GestureRecognizerState::Ended);
}

void LongPressGestureRecognizer::reset() { stopTimer(); }

}  // namespace ui
