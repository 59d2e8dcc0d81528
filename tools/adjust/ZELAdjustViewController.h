#pragma once
// A small popover with one slider and its current whole number, for values such as a pen
// width. Every move reports the rounded value to the delegate. Range and value set before the
// view is made are kept and applied when it is made. Main thread only.

#include <memory>

#include "platform/ui/ViewController.h"

namespace ui {
class Label;
class Slider;
}  // namespace ui

class ZELAdjustViewController;

class ZELAdjustDelegate {
public:
    virtual ~ZELAdjustDelegate() = default;
    virtual void adjustViewControllerDidChangeValue(ZELAdjustViewController& controller, float value) = 0;
};

class ZELAdjustViewController : public ui::ViewController {
public:
    ZELAdjustViewController();
    ~ZELAdjustViewController() override;

    float minValue() const;
    void setMinValue(float value);
    float maxValue() const;
    void setMaxValue(float value);
    // Kept within the range; the label shows it as a whole number.
    float value() const;
    void setValue(float value);
    ZELAdjustDelegate* delegate() const { return delegate_; }
    void setDelegate(ZELAdjustDelegate* delegate) { delegate_ = delegate; }

    ui::Slider* slider() const { return slider_.get(); }
    ui::Label* valueLabel() const { return label_.get(); }

    void loadView() override;
    void viewDidUnload() override;
    void viewWillAppear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) override;

private:
    void sliderMoved();
    void showValue();

    ZELAdjustDelegate* delegate_ = nullptr;
    std::shared_ptr<ui::Slider> slider_;
    std::shared_ptr<ui::Label> label_;
    // The range and value while there is no slider.
    float min_ = 1, max_ = 100, value_ = 1;
};
