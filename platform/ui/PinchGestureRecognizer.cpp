/*
 * Turns the distance between the first two active touches into a scale, base_ times the distance
 * over startDistance_. The second finger to land sets the starting distance and time, each move
 * updates scale and velocity, and setScale moves the starting point during a pinch.
 */
#include "platform/ui/PinchGestureRecognizer.h"

#include <cmath>

#include "platform/ui/Event.h"
#include "platform/ui/Touch.h"

namespace ui {

float PinchGestureRecognizer::fingerDistance() const {
    const auto& t = activeTouches();
    if (t.size() < 2) return 0;
    graphics::Point a = t[0]->locationInWindow();
    graphics::Point b = t[1]->locationInWindow();
    return std::hypot(a.x - b.x, a.y - b.y);
}

void PinchGestureRecognizer::setScale(float scale) {
    float d = fingerDistance();
    if (d > 0) {
        // After going from 100 to 150 points the scale is 1.5; setScale(1) makes 150 the new
        // start, so 180 points then gives 1.2.
        startDistance_ = d;
        base_ = scale;
    }
    scale_ = scale;
}

void PinchGestureRecognizer::touchesBegan(const TouchList&, const Event& event) {
    if (activeTouches().size() > 2) {
        if (state() == GestureRecognizerState::Possible) setState(GestureRecognizerState::Failed);
        return;
    }
    if (activeTouches().size() == 2) {
        startDistance_ = fingerDistance();
        base_ = 1;
        scale_ = 1;
        lastTime_ = event.timestamp();
    }
}

void PinchGestureRecognizer::touchesMoved(const TouchList&, const Event& event) {
    // A zero starting distance would divide by zero below.
    if (activeTouches().size() < 2 || startDistance_ <= 0) return;
    float d = fingerDistance();
    float scale = base_ * d / startDistance_;
    double dt = event.timestamp() - lastTime_;
    // This needs the previous scale_, so it comes before scale_ is replaced.
    if (dt > 0) velocity_ = static_cast<float>((scale - scale_) / dt);
    lastTime_ = event.timestamp();
    scale_ = scale;
    if (state() == GestureRecognizerState::Possible) {
        // From 100 points, 108 is not enough, but 109 or 91 begins the pinch.
        if (std::fabs(d - startDistance_) > hysteresis) setState(GestureRecognizerState::Began);
    } else {
        setState(GestureRecognizerState::Changed);
    }
}

void PinchGestureRecognizer::touchesEnded(const TouchList& touches, const Event&) {
    // The active touches still count the lifting ones: 3 less 1 goes on, 2 less 1 ends.
    if (activeTouches().size() - touches.size() >= 2) return;
    if (state() == GestureRecognizerState::Possible) setState(GestureRecognizerState::Failed);
    else setState(GestureRecognizerState::Ended);
}

void PinchGestureRecognizer::reset() {
    startDistance_ = 0;
    scale_ = 1;
    base_ = 1;
    velocity_ = 0;
}

}  // namespace ui
