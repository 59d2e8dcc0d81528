#pragma once
// Recognises fingers dragged more than `hysteresis` points: Began, Changed with each move,
// Ended when the last finger lifts. The translation is measured from the touch-down point
// of the centroid; the velocity from the moves of the last 0.1 s.

#include <deque>

#include "platform/ui/GestureRecognizer.h"

namespace ui {

class PanGestureRecognizer : public GestureRecognizer {
public:
    static constexpr float hysteresis = 10;

    using GestureRecognizer::GestureRecognizer;

    virtual int minimumNumberOfTouches() const { return minimumTouches_; }
    void setMinimumNumberOfTouches(int n) { minimumTouches_ = n > 0 ? n : 1; }
    virtual int maximumNumberOfTouches() const { return maximumTouches_; }
    void setMaximumNumberOfTouches(int n) { maximumTouches_ = n; }

    // In the coordinates of `view` (nullptr: the window's); translation is a vector.
    virtual graphics::Point translationInView(const View* view) const;
    // Where the gesture's first fingers went down: the start of the drag, `hysteresis` points or
    // so before the location at which it began.
    graphics::Point startLocationInView(const View* view) const;
    void setTranslation(graphics::Point translation, const View* view);
    // Points per second.
    virtual graphics::Point velocityInView(const View* view) const;

protected:
    void touchesBegan(const TouchList& touches, const Event& event) override;
    void touchesMoved(const TouchList& touches, const Event& event) override;
    void touchesEnded(const TouchList& touches, const Event& event) override;
    void reset() override;

private:
    struct Sample {
        double time;
        graphics::Point location;
    };
    graphics::Point translationInWindow() const;
    void addSample(double time);

    int minimumTouches_ = 1;
    int maximumTouches_ = 1 << 30;
    graphics::Point origin_;        // window point that gives translation zero
    graphics::Point offset_;        // added translation (setTranslation and finger changes)
    graphics::Point start_;         // window point where the first fingers went down
    std::deque<Sample> samples_;
};

}  // namespace ui
