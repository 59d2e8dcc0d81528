#include "viewer/bars/ZELToolbarViews.h"

#include "platform/graphics/Context.h"
#include "platform/graphics/Font.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TableViewCell.h"

ZELMenuViewController::ZELMenuViewController(std::vector<ZELMenuItem> items) : items_(std::move(items)) {
    setContentSizeForViewInPopover({150, 150});
}

void ZELMenuViewController::loadView() {
    table_ = std::make_shared<ui::TableView>(graphics::Rect(0, 0, 150, 150), ui::TableViewStyle::Plain);
    table_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    table_->setDataSource(this);
    table_->setDelegate(this);
    table_->setRowHeight(30);
    table_->setBackgroundColor(graphics::Color::clear());
    // An empty footer: no separator lines below the last row.
    table_->setTableFooterView(std::make_shared<ui::View>());
    setView(table_);
}

std::shared_ptr<ui::TableViewCell> ZELMenuViewController::cellForRowAtIndexPath(ui::TableView& table,
                                                                              ui::IndexPath path) {
    static const std::string identifier = "Cell";
    auto cell = table.dequeueReusableCellWithIdentifier(identifier);
    if (!cell) {
        cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, identifier);
        cell->setBackgroundColor(graphics::Color::clear());
        cell->textLabel().setTextColor(graphics::Color::gray(119 / 255.0f));
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::Gray);
    }
    if (path.row < 0 || path.row >= static_cast<int>(items_.size())) return cell;
    const ZELMenuItem& item = items_[path.row];
    cell->textLabel().setFont(item.displayFont.empty() ? graphics::Font::systemFont(14)
                                                       : graphics::Font(item.displayFont, 14));
    cell->textLabel().setText(item.title);
    cell->imageView().setImage(item.image);
    return cell;
}

void ZELMenuViewController::didSelectRowAtIndexPath(ui::TableView&, ui::IndexPath path) {
    if (delegate_) delegate_->menuControllerDidSelectMenuAtIndex(*this, path.row);
}

ZELToolbarBackgroundView::ZELToolbarBackgroundView(graphics::Rect frame) : ui::View(frame) {
    const float scale = ui::Screen::mainScreen().scale();
    ui::Layer& base = layer();
    base.setShadowColor(graphics::Color::black());
    base.setShadowOpacity(0.7f);
    base.setShadowOffset({0, 0});
    base.setShadowRadius(2);
    base.setShouldRasterize(true);
    contentLayer_ = std::make_shared<ui::Layer>();
    contentLayer_->setFrame(bounds());
    contentLayer_->setBackgroundColor(graphics::Color::gray(236 / 255.0f));
    contentLayer_->setCornerRadius(4);
    contentLayer_->setMasksToBounds(true);
    contentLayer_->setContentsScale(scale);
    base.addSublayer(contentLayer_);
}

void ZELToolbarBackgroundView::layoutSubviews() {
    layer().setShadowPath(bounds());
    contentLayer_->setFrame(bounds());
}

void ZELToolbar::drawRect(graphics::Context& context, graphics::Rect) {
    context.setFillColor(backgroundColor().value_or(graphics::Color::clear()));
    context.fillRect(bounds());
}

void ZELToolbar::addBottomShadow() {
    layer().setShadowColor(graphics::Color::black());
    layer().setShadowOpacity(0.7f);
    layer().setShadowOffset({-1, 1});
    layer().setShadowRadius(1);
}
