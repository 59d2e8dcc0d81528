/*
 * Builds the colour picker's view and passes its choices on. loadView() creates the picker from
 * the starting colour and makes this controller its delegate; a choice then comes back through
 * colorPickerDidChangeSelection() and goes to the delegate first, the handler second.
 */
#include "tools/colorpicker/ZELColorPickerViewController.h"

#include <algorithm>

#include "platform/ui/Device.h"

ZELColorPickerViewController::ZELColorPickerViewController(std::optional<graphics::Color> color)
    : color_(color) {
    setContentSizeForViewInPopover({200, 360});
}

ZELColorPickerViewController::ZELColorPickerViewController(std::optional<graphics::Color> color,
                                                           std::function<void(const graphics::Color&)> handler)
    : ZELColorPickerViewController(color) {
    handler_ = std::move(handler);
}

ZELColorPickerViewController::~ZELColorPickerViewController() {
    if (tableview_) {
        // The delegate pointer is cleared first, so nothing saveColors() does can call into a
        // half-destroyed controller.
        tableview_->setDelegate(nullptr);
        tableview_->saveColors();
    }
}

void ZELColorPickerViewController::loadView() {
    const bool phone = ui::Device::currentDevice().userInterfaceIdiom() == ui::UserInterfaceIdiom::Phone;
    // The constructor's 360 is cut to 280 on the phone; a smaller size set before loading is kept.
    const float height = std::min(contentSizeForViewInPopover().height, phone ? 280.0f : 360.0f);
    tableview_ = std::make_shared<ZELColorPickerView>(color_, graphics::Rect{0, 0, 200, height});
    tableview_->setDelegate(this);
    auto container = std::make_shared<ui::View>(graphics::Rect{0, 0, 200, height});
    container->addSubview(tableview_);
    setView(container);
    setContentSizeForViewInPopover({200, height});
}

bool ZELColorPickerViewController::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) {
    return orientation == ui::InterfaceOrientation::Portrait;
}

void ZELColorPickerViewController::colorPickerDidChangeSelection(const graphics::Color& color) {
    // Holds the controller until the handler has run, even if the delegate releases it.
    auto keep = weak_from_this().lock();
    if (delegate_) delegate_->colorPickerDidChangeColor(*this, color);
    if (auto handler = handler_) handler(color);
}
