#pragma once
// Recognises fingers held still for minimumPressDuration (on the main run loop's clock):
// Began then, Changed as they move, Ended when they lift. Moving more than allowableMovement
// before that, or lifting early, fails it.

#include "platform/foundation/RunLoop.h"
#include "platform/ui/GestureRecognizer.h"

namespace ui {

class LongPressGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    ~LongPressGestureRecognizer() override;

    double minimumPressDuration() const { return minimumPressDuration_; }
    void setMinimumPressDuration(double seconds) { minimumPressDuration_ = seconds; }
    float allowableMovement() const { return allowableMovement_; }
    void setAllowableMovement(float points) { allowableMovement_ = points; }
    int numberOfTouchesRequired() const { return touchesRequired_; }
    void setNumberOfTouchesRequired(int n) { touchesRequired_ = n > 0 ? n : 1; }

protected:
    void touchesBegan(const TouchList& touches, const Event& event) override;
    void touchesMoved(const TouchList& touches, const Event& event) override;
    void touchesEnded(const TouchList& touches, const Event& event) override;
    void reset() override;

private:
    void stopTimer();

    double minimumPressDuration_ = 0.5;
    float allowableMovement_ = 10;
    int touchesRequired_ = 1;
    graphics::Point start_;
    foundation::RunLoop::TimerId timer_ = 0;
};

}  // namespace ui
