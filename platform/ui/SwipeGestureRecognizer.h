#pragma once
// Recognises a quick stroke of at least minimumDistance points in one of the allowed
// directions within maximumDuration seconds; drifting sideways or backwards fails it.

#include <cstdint>

#include "platform/ui/GestureRecognizer.h"

namespace ui {

enum SwipeGestureRecognizerDirection : uint32_t {
    SwipeGestureRecognizerDirectionRight = 1 << 0,
    SwipeGestureRecognizerDirectionLeft = 1 << 1,
    SwipeGestureRecognizerDirectionUp = 1 << 2,
    SwipeGestureRecognizerDirectionDown = 1 << 3,
};

class SwipeGestureRecognizer : public GestureRecognizer {
public:
    static constexpr float minimumDistance = 50;
    static constexpr double maximumDuration = 0.5;

    using GestureRecognizer::GestureRecognizer;

    uint32_t direction() const { return direction_; }
    void setDirection(uint32_t direction) { direction_ = direction; }
    int numberOfTouchesRequired() const { return touchesRequired_; }
    void setNumberOfTouchesRequired(int n) { touchesRequired_ = n > 0 ? n : 1; }

protected:
    void touchesBegan(const TouchList& touches, const Event& event) override;
    void touchesMoved(const TouchList& touches, const Event& event) override;
    void touchesEnded(const TouchList& touches, const Event& event) override;

private:
    uint32_t direction_ = SwipeGestureRecognizerDirectionRight;
    int touchesRequired_ = 1;
    graphics::Point start_;
    double startTime_ = 0;
};

}  // namespace ui
