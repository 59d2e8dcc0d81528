#pragma once
// One finger on the screen from touch-down to lift-off. The window fills in the view found
// by hit testing and the recognisers that watch the touch. Main thread only.

#include <memory>
#include <vector>

#include "platform/graphics/Geometry.h"

namespace ui {

class GestureRecognizer;
class View;
class Window;

enum class TouchPhase { Began, Moved, Stationary, Ended, Cancelled };

class Touch : public std::enable_shared_from_this<Touch> {
public:
    Touch(Window* window, graphics::Point locationInWindow, double timestamp, int tapCount = 1);

    TouchPhase phase() const { return phase_; }
    double timestamp() const { return timestamp_; }
    int tapCount() const { return tapCount_; }
    Window* window() const { return window_; }
    // The view hit at touch-down; nullptr once that view is gone.
    View* view() const;

    graphics::Point locationInView(const View* view) const;
    graphics::Point previousLocationInView(const View* view) const;
    graphics::Point locationInWindow() const { return location_; }
    // Where the window looks for the touch's view: its first location, or the pointer a host
    // made it from (setHitLocation).
    graphics::Point hitLocationInWindow() const { return hitLocation_; }

    // The recognisers still alive that watch the touch.
    std::vector<std::shared_ptr<GestureRecognizer>> gestureRecognizers() const;

    // Used by the window and the host that makes the touches.
    void update(TouchPhase phase, graphics::Point locationInWindow, double timestamp);
    void setView(const std::shared_ptr<View>& view) { view_ = view; }
    void setHitLocation(graphics::Point locationInWindow) { hitLocation_ = locationInWindow; }
    void setGestureRecognizers(const std::vector<std::shared_ptr<GestureRecognizer>>& recognizers);
    void removeGestureRecognizer(const GestureRecognizer* recognizer);
    // Set once a recogniser has taken the touch away from its view.
    bool isCancelledForView() const { return cancelledForView_; }
    void setCancelledForView() { cancelledForView_ = true; }
    bool isActive() const { return phase_ != TouchPhase::Ended && phase_ != TouchPhase::Cancelled; }

    // Delivery to the view is held back while a recogniser that delays touches-began still
    // watches the touch and may recognise; the held phases reach the view, in order, once none
    // does. A view that never saw the touch begin is not told of its cancellation.
    bool isHeldBack() const;
    // The end is held back while a recogniser that delays touches-ended waits for more touches.
    bool isEndHeldBack() const;
    void holdPhase(TouchPhase phase);
    // Delivers the held phases of every touch nothing holds back any more.
    static void deliverReleasedTouches();
    // `recognizer` has failed or recognised: it holds back none of the held touches any more.
    static void releaseFrom(const GestureRecognizer* recognizer);
    // `recognizer` holds this touch back no more.
    void noteReleasedBy(const GestureRecognizer* recognizer) { releasedBy_.push_back(recognizer); }
    bool beganAtView() const { return beganAtView_; }
    void setBeganAtView() { beganAtView_ = true; }

private:
    void deliverHeldPhases();

    Window* window_;
    std::weak_ptr<View> view_;
    std::vector<std::weak_ptr<GestureRecognizer>> recognizers_;
    graphics::Point location_;
    graphics::Point previous_;
    graphics::Point hitLocation_;
    double timestamp_;
    int tapCount_;
    TouchPhase phase_ = TouchPhase::Began;
    bool cancelledForView_ = false;
    bool beganAtView_ = false;
    bool released_ = false;  // delivery no longer held back
    std::vector<TouchPhase> held_;
    std::vector<const GestureRecognizer*> releasedBy_;
};

}  // namespace ui
