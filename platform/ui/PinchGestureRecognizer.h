#pragma once
// Recognises two fingers moving apart or together by more than `hysteresis` points:
// Began, Changed with each move, Ended when fewer than two fingers remain. The scale is the
// fingers' distance over their distance at touch-down; the velocity is scale per second.

#include "platform/ui/GestureRecognizer.h"

namespace ui {

class PinchGestureRecognizer : public GestureRecognizer {
public:
    static constexpr float hysteresis = 8;

    using GestureRecognizer::GestureRecognizer;

    float scale() const { return scale_; }
    void setScale(float scale);
    float velocity() const { return velocity_; }

protected:
    void touchesBegan(const TouchList& touches, const Event& event) override;
    void touchesMoved(const TouchList& touches, const Event& event) override;
    void touchesEnded(const TouchList& touches, const Event& event) override;
    void reset() override;

private:
    float fingerDistance() const;

    float startDistance_ = 0;
    float scale_ = 1;
    float base_ = 1;  // setScale rebases the scale on the current distance
    float velocity_ = 0;
    double lastTime_ = 0;
};

}  // namespace ui
