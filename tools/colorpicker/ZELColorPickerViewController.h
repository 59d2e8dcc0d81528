#pragma once
// The colour picker popover's content: a ZELColorPickerView that reports each chosen colour to
// the delegate; when the controller goes, the current colour enters the recent list.
// Main thread only.

#include <functional>
#include <memory>
#include <optional>

#include "platform/ui/ViewController.h"
#include "tools/colorpicker/ZELColorPickerView.h"

class ZELColorPickerViewController;

class ZELColorPickerDelegate {
public:
    virtual ~ZELColorPickerDelegate() = default;
    // The delegate may release the controller here; the controller does nothing after it.
    virtual void colorPickerDidChangeColor(ZELColorPickerViewController& picker, const graphics::Color& color) = 0;
};

class ZELColorPickerViewController : public ui::ViewController, private ZELColorPickerViewDelegate {
public:
    explicit ZELColorPickerViewController(std::optional<graphics::Color> color);
    // `handler` hears each chosen colour, after the delegate if one is set.
    ZELColorPickerViewController(std::optional<graphics::Color> color, std::function<void(const graphics::Color&)> handler);
    ~ZELColorPickerViewController() override;

    ZELColorPickerDelegate* delegate() const { return delegate_; }
    void setDelegate(ZELColorPickerDelegate* delegate) { delegate_ = delegate; }
    // Null until the view is made.
    ZELColorPickerView* pickerView() const { return tableview_.get(); }

    void loadView() override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) override;

private:
    void colorPickerDidChangeSelection(const graphics::Color& color) override;

    std::optional<graphics::Color> color_;
    std::shared_ptr<ZELColorPickerView> tableview_;
    ZELColorPickerDelegate* delegate_ = nullptr;
    std::function<void(const graphics::Color&)> handler_;
};
