#pragma once
// The options of a list box or combo box in a popover next to the widget: a tap picks one, or
// toggles one where the field allows several; so do Return and Space on the row the arrows
// chose, once the delegate lets the key through. Main thread only.

#include <memory>

#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

class ZELFormWidgetChoice;

class ZELFormChoiceControllerDelegate {
public:
    virtual ~ZELFormChoiceControllerDelegate() = default;
    // After each change of the selection.
    virtual void ZELFormChoiceControllerDidUpdateValue(ZELFormWidgetChoice& widget) = 0;
    // Before Return or Space picks the row the keys chose: false refuses the key.
    virtual bool ZELFormChoiceControllerMayTakeKey() { return true; }
};

class ZELFormChoiceController : public ui::ViewController, public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    static constexpr float kRowHeight = 44;

    explicit ZELFormChoiceController(std::shared_ptr<ZELFormWidgetChoice> widget);
    ~ZELFormChoiceController() override;
    void setDelegate(ZELFormChoiceControllerDelegate* delegate) { delegate_ = delegate; }
    ZELFormWidgetChoice& widget() const { return *widget_; }
    ui::TableView* tableView() const { return tableView_.get(); }
    // 300 wide and 44 a row up to 450 on a pad; 200 wide and up to 300 on a phone.
    graphics::Size listSize() const;

    void loadView() override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) override;

    int numberOfRowsInSection(ui::TableView&, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& table, ui::IndexPath indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView& table, ui::IndexPath indexPath) override;

private:
    std::shared_ptr<ZELFormWidgetChoice> widget_;
    std::shared_ptr<ui::TableView> tableView_;
    ZELFormChoiceControllerDelegate* delegate_ = nullptr;
};
