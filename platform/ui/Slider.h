#pragma once
// A value between a minimum and a maximum chosen by dragging the thumb along a track; value
// changes are sent while dragging (continuous) or once at the end. Main thread only.

#include "platform/ui/Control.h"

namespace ui {

class Slider : public Control {
public:
    static constexpr float thumbDiameter = 23;

    explicit Slider(graphics::Rect frame = {});

    float value() const { return value_; }
    void setValue(float value, bool animated = false);
    float minimumValue() const { return minimum_; }
    void setMinimumValue(float v);
    float maximumValue() const { return maximum_; }
    void setMaximumValue(float v);
    bool isContinuous() const { return continuous_; }
    void setContinuous(bool v) { continuous_ = v; }
    graphics::Color minimumTrackTintColor() const { return minimumTint_; }
    void setMinimumTrackTintColor(graphics::Color c);
    graphics::Color maximumTrackTintColor() const { return maximumTint_; }
    void setMaximumTrackTintColor(graphics::Color c);
    graphics::Color thumbTintColor() const { return thumbTint_; }
    void setThumbTintColor(graphics::Color c);

    // Where the thumb is drawn, in the bounds.
    graphics::Rect thumbRect() const;
    graphics::Rect trackRect() const;

    bool beginTrackingWithTouch(const Touch& touch, const Event& event) override;
    bool continueTrackingWithTouch(const Touch& touch, const Event& event) override;
    void endTrackingWithTouch(const Touch* touch, const Event* event) override;
    void drawRect(graphics::Context& context, graphics::Rect rect) override;
    graphics::Size sizeThatFits(graphics::Size size) const override { return {size.width, thumbDiameter}; }

private:
    float valueAt(float x) const;

    float value_ = 0;
    float minimum_ = 0;
    float maximum_ = 1;
    bool continuous_ = true;
    bool draggingThumb_ = false;
    bool changedWhileDragging_ = false;
    float grabOffset_ = 0;
    graphics::Color minimumTint_ = graphics::Color::rgb(0.2f, 0.4f, 0.8f);
    graphics::Color maximumTint_ = graphics::Color::gray(0.75f);
    graphics::Color thumbTint_ = graphics::Color::white();
};

}  // namespace ui
