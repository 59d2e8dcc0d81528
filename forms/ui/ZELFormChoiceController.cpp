/*
 * Shows a choice widget's options as table rows and writes a picked row straight back into the
 * widget, which holds the selection; the table keeps no copy and is reloaded after a change. The
 * constructor needs the widget only for its option count, while the table itself is built in
 * loadView. A pick ends in didSelectRowAtIndexPath, which changes the widget, tells the delegate
 * and then refreshes the rows. The table points back here by plain pointers, so the destructor has
 * to cut them.
 */
#include "forms/ui/ZELFormChoiceController.h"

#include <algorithm>
#include <functional>

#include "forms/ZELFormFieldChoice.h"
#include "forms/ZELFormWidgetChoice.h"
#include "platform/ui/Device.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"

namespace {

// A list whose Return and Space pick the chosen row only once `mayPick` lets the key through.
class ChoiceTable : public ui::TableView {
public:
    // The callable is moved in, so the table owns it together with whatever it captured.
    ChoiceTable(graphics::Rect frame, std::function<bool()> mayPick)
        : ui::TableView(frame, ui::TableViewStyle::Plain), mayPick_(std::move(mayPick)) {}
    bool keyPressed(ui::Key key) override {
        // The popover may go while the key is asked about.
        auto keep = shared_from_this();
        // Return and Space are put to the question only when a row is selected. A refused key
        // returns true without reaching the base table, so nothing is picked.
        if ((key == ui::Key::Return || key == ui::Key::Space) && indexPathForSelectedRow() && !mayPick_()) return true;
        return ui::TableView::keyPressed(key);
    }

private:
    std::function<bool()> mayPick_;
};

}  // namespace

ZELFormChoiceController::ZELFormChoiceController(std::shared_ptr<ZELFormWidgetChoice> widget)
    : widget_(std::move(widget)) {
    // listSize reads the widget's option count, so widget_ has to be set by the initializer before
    // this call.
    setContentSizeForViewInPopover(listSize());
}

ZELFormChoiceController::~ZELFormChoiceController() {
    // Null when loadView has not run. Otherwise the table is shared and may outlive this object.
    if (tableView_) {
        tableView_->setDataSource(nullptr);
        tableView_->setDelegate(nullptr);
    }
}

graphics::Size ZELFormChoiceController::listSize() const {
    const bool pad = ui::Device::currentDevice().userInterfaceIdiom() == ui::UserInterfaceIdiom::Pad;
    const float rows = float(widget_->choiceField()->numberOfChoices()) * kRowHeight;
    // Five options take 220 on both devices. Eight take 352, which a pad shows whole and a phone
    // cuts to 300.
    return pad ? graphics::Size{300, std::min(rows, 450.f)} : graphics::Size{200, std::min(rows, 300.f)};
}

void ZELFormChoiceController::loadView() {
    const graphics::Size size = listSize();
    auto view = std::make_shared<ui::View>(graphics::Rect{0, 0, size.width, size.height});
    // This controller owns the table, so a strong reference inside the table's callback would keep
    // both alive for good.
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    tableView_ = std::make_shared<ChoiceTable>(graphics::Rect{0, 0, size.width, size.height}, [weak] {
        auto self = std::static_pointer_cast<ZELFormChoiceController>(weak.lock());
        // With no controller or no delegate left to ask, the key goes through.
        return !self || !self->delegate_ || self->delegate_->ZELFormChoiceControllerMayTakeKey();
    });
    tableView_->setRowHeight(kRowHeight);
    tableView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    tableView_->setDataSource(this);
    tableView_->setDelegate(this);
    // The arrows move on from the field's value.
    for (int row = 0; row < widget_->choiceField()->numberOfChoices(); ++row)
        if (widget_->isSelectedChoiceAtIndex(row)) {
            // The first selected option counts: with options 2 and 5 chosen, the arrows start from
            // 2. With none chosen no key row is set.
            tableView_->setKeyRow(ui::IndexPath{0, row});
            break;
        }
    view->addSubview(tableView_);
    setView(view);
}

bool ZELFormChoiceController::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) {
    return orientation == ui::InterfaceOrientation::Portrait;
}

int ZELFormChoiceController::numberOfRowsInSection(ui::TableView&, int) {
    return widget_->choiceField()->numberOfChoices();
}

std::shared_ptr<ui::TableViewCell> ZELFormChoiceController::cellForRowAtIndexPath(ui::TableView& table,
                                                                                 ui::IndexPath indexPath) {
    auto cell = table.dequeueReusableCellWithIdentifier("Cell");
    if (!cell) cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "Cell");
    const int row = indexPath.row;
    cell->textLabel().setText(widget_->choiceAtIndex(row).value_or(""));
    // A reused cell still shows its former row, so colour and checkmark are set for unselected
    // rows too.
    const bool selected = widget_->isSelectedChoiceAtIndex(row);
    cell->textLabel().setTextColor(selected ? graphics::Color::rgb(25 / 255.f, 123 / 255.f, 206 / 255.f)
                                            : graphics::Color::gray(1 / 3.f));
    cell->setAccessoryType(selected ? ui::TableViewCellAccessoryType::Checkmark : ui::TableViewCellAccessoryType::None);
    return cell;
}

void ZELFormChoiceController::didSelectRowAtIndexPath(ui::TableView& table, ui::IndexPath indexPath) {
    const int row = indexPath.row;
    auto keep = shared_from_this();
    const bool several = widget_->choiceField()->multiselect();
    // Picking the current value of a single-choice field again keeps it, and the delegate hears
    // nothing because nothing changed.
    if (widget_->isSelectedChoiceAtIndex(row) && !several) {
        table.deselectRowAtIndexPath(indexPath, true);
        return;
    }
    // A selected row gets this far only in a multiselect field, where the pick takes that option
    // out again.
    if (widget_->isSelectedChoiceAtIndex(row))
        widget_->toggleSelectionChoiceAtIndex(row);
    else
        widget_->selectChoiceAtIndex(row);
    if (delegate_) delegate_->ZELFormChoiceControllerDidUpdateValue(*widget_);
    table.reloadData();
    table.deselectRowAtIndexPath(indexPath, true);
}
