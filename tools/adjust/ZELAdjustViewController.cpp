#include "tools/adjust/ZELAdjustViewController.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/ui/Label.h"
#include "platform/ui/Slider.h"

ZELAdjustViewController::ZELAdjustViewController() { setContentSizeForViewInPopover({200, 50}); }

ZELAdjustViewController::~ZELAdjustViewController() = default;

float ZELAdjustViewController::minValue() const { return slider_ ? slider_->minimumValue() : min_; }
float ZELAdjustViewController::maxValue() const { return slider_ ? slider_->maximumValue() : max_; }
float ZELAdjustViewController::value() const { return slider_ ? slider_->value() : value_; }

void ZELAdjustViewController::setMinValue(float value) {
    min_ = value;
    if (slider_) slider_->setMinimumValue(value);
}

void ZELAdjustViewController::setMaxValue(float value) {
    max_ = value;
    if (slider_) slider_->setMaximumValue(value);
}

void ZELAdjustViewController::setValue(float value) {
    value_ = std::clamp(value, std::min(min_, max_), std::max(min_, max_));
    if (!slider_) return;
    slider_->setValue(value);
    value_ = slider_->value();
    showValue();
}

void ZELAdjustViewController::loadView() {
    auto container = std::make_shared<ui::View>(graphics::Rect{0, 0, 200, 50});
    slider_ = std::make_shared<ui::Slider>(graphics::Rect{0, 0, 200, 23});
    slider_->setCenter({100, 18});
    slider_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
    slider_->setContinuous(true);
    slider_->setMinimumValue(min_);
    slider_->setMaximumValue(max_);
    slider_->setValue(value_);
    slider_->addHandler([this](ui::Control&) { sliderMoved(); }, ui::ControlEventValueChanged);
    container->addSubview(slider_);

    label_ = std::make_shared<ui::Label>();
    const float grey = 0.466667f;
    label_->setTextColor(graphics::Color::rgb(grey, grey, grey, 1));
    label_->setBackgroundColor(graphics::Color::clear());
    label_->setTextAlignment(graphics::TextAlignment::Center);
    label_->setText("100");
    label_->sizeToFit();
    label_->setCenter({100, 30});
    label_->setAutoresizingMask(ui::ViewAutoresizingFlexibleLeftMargin | ui::ViewAutoresizingFlexibleRightMargin);
    container->addSubview(label_);
    setView(container);
    showValue();
}

void ZELAdjustViewController::viewDidUnload() {
    if (slider_) value_ = slider_->value();
    slider_.reset();
    label_.reset();
}

void ZELAdjustViewController::viewWillAppear(bool) { showValue(); }

bool ZELAdjustViewController::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) {
    return orientation == ui::InterfaceOrientation::Portrait;
}

void ZELAdjustViewController::showValue() {
    if (label_ && slider_) label_->setText(std::to_string(int(slider_->value())));
}

void ZELAdjustViewController::sliderMoved() {
    if (!slider_) return;
    const float whole = std::round(slider_->value());
    slider_->setValue(whole);
    value_ = whole;
    showValue();
    if (delegate_) delegate_->adjustViewControllerDidChangeValue(*this, whole);
}
