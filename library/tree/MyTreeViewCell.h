#pragma once
// A row of the folder picker: the folder's name indented by its level and the arrow button
// that opens or closes it. Main thread only.
#include <memory>

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"

class MyTreeViewCell;

class MyTreeViewCellDelegate {
public:
    virtual ~MyTreeViewCellDelegate() = default;
    virtual void MyTreeViewCellOnExpanding(MyTreeViewCell&, int /*celIndex*/) {}
};

class MyTreeViewCell : public ui::TableViewCell {
public:
    MyTreeViewCell(ui::TableViewCellStyle style, std::string reuseIdentifier, int level, bool expanded);

    ui::Button* arrowButton() const { return arrowButton_.get(); }
    ui::Label* valueLabel() const { return valueLabel_.get(); }
    bool expanded() const { return expanded_; }
    int level() const { return level_; }
    int cellIndex() const { return cellIndex_; }
    void setCellIndex(int index) { cellIndex_ = index; }
    void setDelegate(MyTreeViewCellDelegate* delegate) { delegate_ = delegate; }

    void doExpand();
    static std::shared_ptr<ui::Label> newLabelWithPrimaryColor(graphics::Color primary, graphics::Color selected,
                                                               float fontSize, bool bold);
    void layoutSubviews() override;

private:
    std::shared_ptr<ui::Button> arrowButton_;
    bool expanded_ = false;
    MyTreeViewCellDelegate* delegate_ = nullptr;  // not owned
    int cellIndex_ = 0;
    std::shared_ptr<ui::Label> valueLabel_;
    int level_ = 0;
};
