/*
 * Follows the centroid of the touches from where the stroke began and decides while it moves:
 * enough travel in an allowed direction recognises it, and lifting a touch before that fails it.
 */
#include "platform/ui/SwipeGestureRecognizer.h"

#include <cmath>

#include "platform/ui/Event.h"

namespace ui {

void SwipeGestureRecognizer::touchesBegan(const TouchList&, const Event& event) {
    if (static_cast<int>(activeTouches().size()) > touchesRequired_) {
        setState(GestureRecognizerState::Failed);
        return;
    }
    // Runs again as further touches land, so distance and time count from the last one.
    start_ = centroidInWindow();
    startTime_ = event.timestamp();
}

void SwipeGestureRecognizer::touchesMoved(const TouchList&, const Event& event) {
    if (static_cast<int>(activeTouches().size()) != touchesRequired_) return;
    if (event.timestamp() - startTime_ > maximumDuration) {
        setState(GestureRecognizerState::Failed);
        return;
    }
    graphics::Point p = centroidInWindow();
    float dx = p.x - start_.x, dy = p.y - start_.y;
    bool horizontal = std::fabs(dx) >= std::fabs(dy);
    uint32_t dir = horizontal ? (dx >= 0 ? SwipeGestureRecognizerDirectionRight : SwipeGestureRecognizerDirectionLeft)
                              : (dy >= 0 ? SwipeGestureRecognizerDirectionDown : SwipeGestureRecognizerDirectionUp);
    float along = horizontal ? std::fabs(dx) : std::fabs(dy);
    float across = horizontal ? std::fabs(dy) : std::fabs(dx);
    if (!(dir & direction_)) {
        // A wobble of up to 10 points in a direction not allowed is let pass.
        if (along > 10) setState(GestureRecognizerState::Failed);
        return;
    }
    // With 40 along, 25 across fails, exceeding both 20 and 10; 12 along and 8 across goes on.
    if (across > along * 0.5f && across > 10) {
        setState(GestureRecognizerState::Failed);
        return;
    }
    if (along >= minimumDistance) setState(GestureRecognizerState::Recognized);
}

void SwipeGestureRecognizer::touchesEnded(const TouchList&, const Event&) {
    setState(GestureRecognizerState::Failed);
}

}  // namespace ui
