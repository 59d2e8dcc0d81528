#pragma once
// An on/off switch: a tap (or a drag across it) flips it and sends a value change.
// Filled with its on colour while on. Main thread only.

#include "platform/ui/Control.h"

namespace ui {

class Switch : public Control {
public:
    static constexpr graphics::Size size{79, 27};

    explicit Switch(graphics::Rect frame = {});

    bool isOn() const { return on_; }
    void setOn(bool on, bool animated = false);
    graphics::Color onTintColor() const { return onTint_; }
    void setOnTintColor(graphics::Color color);

    void setFrame(graphics::Rect frame) override;
    bool beginTrackingWithTouch(const Touch& touch, const Event& event) override;
    void endTrackingWithTouch(const Touch* touch, const Event* event) override;
    void drawRect(graphics::Context& context, graphics::Rect rect) override;
    graphics::Size sizeThatFits(graphics::Size) const override { return size; }

private:
    bool on_ = false;
    float startX_ = 0;
    graphics::Color onTint_ = graphics::Color::rgb(0, 0.5f, 0.9f);
};

}  // namespace ui
