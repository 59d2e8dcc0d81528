/*
 * Builds a folder row from a label and an arrow button and places both by level_. A tap on the
 * arrow goes through doExpand to the delegate with cellIndex_, which the table's data source must
 * have set. The cell does not open or close anything itself.
 */
#include "library/tree/MyTreeViewCell.h"

#include "library/images/ZELLibraryImages.h"

MyTreeViewCell::MyTreeViewCell(ui::TableViewCellStyle style, std::string reuseIdentifier, int level, bool expanded)
    : ui::TableViewCell(style, std::move(reuseIdentifier)), expanded_(expanded), level_(level) {
    valueLabel_ = newLabelWithPrimaryColor(graphics::Color::gray(0.25f), graphics::Color::white(), 18, true);
    valueLabel_->setTextAlignment(graphics::TextAlignment::Left);
    contentView().addSubview(valueLabel_);
    arrowButton_ = std::make_shared<ui::Button>(graphics::Rect(), ui::ButtonType::Custom);
    // The picture is chosen once here; a later change of state has to be set through
    // arrowButton().
    arrowButton_->setImage(ZELLibraryImages::named(expanded ? "images/folder-open" : "images/folder-close"),
                           ui::ControlStateNormal);
    arrowButton_->addHandler([this](ui::Control&) { doExpand(); }, ui::ControlEventTouchUpInside);
    contentView().addSubview(arrowButton_);
}

void MyTreeViewCell::doExpand() {
    if (delegate_) delegate_->MyTreeViewCellOnExpanding(*this, cellIndex_);
}

std::shared_ptr<ui::Label> MyTreeViewCell::newLabelWithPrimaryColor(graphics::Color primary, graphics::Color selected,
                                                                    float fontSize, bool bold) {
    auto label = std::make_shared<ui::Label>();
    label->setBackgroundColor(graphics::Color::white());
    label->setOpaque(true);
    label->setTextColor(primary);
    label->setHighlightedTextColor(selected);
    label->setFont(bold ? graphics::Font::boldSystemFont(fontSize) : graphics::Font::systemFont(fontSize));
    label->setNumberOfLines(1);
    return label;
}

void MyTreeViewCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    if (isEditing()) return;
    const float w = contentView().bounds().size.width;  // narrower while the check mark shows
    // At level 1 and width 320 the indent is 64 and the label is 270 - 32 = 238 wide, so it ends
    // at 302. The right edge stays 18 short of a whole width at each level. The arrow, 20 wide,
    // starts at 38 and leaves a gap of 6 before the label.
    const float indent = static_cast<float>((level_ + 1) * 32);
    valueLabel_->setFrame(graphics::Rect(indent, 0, static_cast<float>(static_cast<int>(w - 50)) - 32.0f * level_, 44));
    arrowButton_->setFrame(graphics::Rect(indent - 26, 12, 20, 20));
}
