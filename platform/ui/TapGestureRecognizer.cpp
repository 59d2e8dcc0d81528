/*
 * Counts taps from the touch callbacks and moves the recogniser to Recognized or Failed. A tap
 * lasts from the first finger down to the last finger up; if more are needed, a run loop timer
 * limits the wait and the next touch cancels it. reset clears the count for a new attempt.
 */
#include "platform/ui/TapGestureRecognizer.h"

#include <cmath>

#include "platform/ui/Touch.h"

namespace ui {

namespace {
float distance(graphics::Point a, graphics::Point b) { return std::hypot(a.x - b.x, a.y - b.y); }
}  // namespace

TapGestureRecognizer::~TapGestureRecognizer() { stopTimer(); }

void TapGestureRecognizer::stopTimer() {
    // An id of 0 means no timer is pending, so calling this twice does no harm.
    if (timer_) foundation::RunLoop::main().removeTimer(timer_);
    timer_ = 0;
}

void TapGestureRecognizer::touchesBegan(const TouchList&, const Event&) {
    stopTimer();
    if (taps_ >= tapsRequired_) {  // recognised already, waiting for another recogniser to fail
        setState(GestureRecognizerState::Failed);
        return;
    }
    if (!tapDown_) {
        tapDown_ = true;
        fingersThisTap_ = 0;
        tapStart_ = centroidInWindow();
        // Later taps are measured from the first one, not the previous, so small shifts cannot add
        // up.
        if (taps_ == 0) firstTapLocation_ = tapStart_;
        else if (distance(tapStart_, firstTapLocation_) > allowableTapDistance) {
            setState(GestureRecognizerState::Failed);
            return;
        }
    }
    // Fingers may land one after another; the latest count is the one judged when the last lifts.
    fingersThisTap_ = static_cast<int>(activeTouches().size());
    if (fingersThisTap_ > touchesRequired_) setState(GestureRecognizerState::Failed);
}

void TapGestureRecognizer::touchesMoved(const TouchList&, const Event&) {
    if (distance(centroidInWindow(), tapStart_) > allowableMovement) setState(GestureRecognizerState::Failed);
}

void TapGestureRecognizer::touchesEnded(const TouchList& touches, const Event&) {
    if (activeTouches().size() > touches.size()) return;  // other fingers still down
    tapDown_ = false;
    if (fingersThisTap_ != touchesRequired_) {
        setState(GestureRecognizerState::Failed);
        return;
    }
    ++taps_;
    if (taps_ >= tapsRequired_) {
        setState(GestureRecognizerState::Recognized);
        return;
    }
    std::weak_ptr<GestureRecognizer> weak = weak_from_this();
    timer_ = foundation::RunLoop::main().addTimer(maximumTapInterval, 0, [this, weak] {
        auto self = weak.lock();
        if (!self) return;
        // The timer has fired, so its id is forgotten before setState can lead to reset and
        // stopTimer.
        timer_ = 0;
        setState(GestureRecognizerState::Failed);
    });
}

void TapGestureRecognizer::reset() {
    stopTimer();
    taps_ = 0;
    fingersThisTap_ = 0;
    tapDown_ = false;
}

}  // namespace ui
