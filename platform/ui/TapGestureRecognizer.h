#pragma once
// Recognises a number of taps of a number of fingers. Between taps it waits up to
// maximumTapInterval for the next one and fails when it does not come; a finger that moves
// more than allowableMovement, too many fingers, or a tap far from the first one fail it.

#include "platform/foundation/RunLoop.h"
#include "platform/ui/GestureRecognizer.h"

namespace ui {

class TapGestureRecognizer : public GestureRecognizer {
public:
    static constexpr double maximumTapInterval = 0.35;
    static constexpr float allowableMovement = 10;
    static constexpr float allowableTapDistance = 45;

    using GestureRecognizer::GestureRecognizer;
    ~TapGestureRecognizer() override;

    int numberOfTapsRequired() const { return tapsRequired_; }
    void setNumberOfTapsRequired(int n) { tapsRequired_ = n > 0 ? n : 1; }
    int numberOfTouchesRequired() const { return touchesRequired_; }
    void setNumberOfTouchesRequired(int n) { touchesRequired_ = n > 0 ? n : 1; }
    // A single one-finger tap on a button below the view is the button's.
    bool leavesButtonsTheirTaps() const override { return tapsRequired_ == 1 && touchesRequired_ == 1; }
    // Between the taps of a multiple tap.
    bool isWaitingForMoreTouches() const override { return taps_ > 0 && taps_ < tapsRequired_ && !tapDown_; }

protected:
    void touchesBegan(const TouchList& touches, const Event& event) override;
    void touchesMoved(const TouchList& touches, const Event& event) override;
    void touchesEnded(const TouchList& touches, const Event& event) override;
    void reset() override;

private:
    void stopTimer();

    int tapsRequired_ = 1;
    int touchesRequired_ = 1;
    int taps_ = 0;
    int fingersThisTap_ = 0;
    bool tapDown_ = false;
    graphics::Point firstTapLocation_;
    graphics::Point tapStart_;
    foundation::RunLoop::TimerId timer_ = 0;
};

}  // namespace ui
