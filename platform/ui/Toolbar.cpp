/*
 * Shows bar button items through their own views and paints a flat background behind them. Setting
 * items swaps the subviews and asks for layout; layoutSubviews then places them, while style and
 * tint changes only ask for a redraw.
 */
#include "platform/ui/Toolbar.h"

#include "platform/graphics/Context.h"
#include "platform/ui/BarButtonItem.h"

namespace ui {

Toolbar::Toolbar(graphics::Rect frame) : View(frame) {
    setAutoresizingMask(ViewAutoresizingFlexibleWidth);
    setContentMode(ViewContentModeRedraw);
}

void Toolbar::setItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool) {
    // The outgoing views are reached through items_, so they leave before the list is replaced.
    // Spaces have no view to add or remove.
    for (auto& i : items_)
        if (!i->isSpace()) i->view().removeFromSuperview();
    items_ = std::move(items);
    for (auto& i : items_)
        if (!i->isSpace()) addSubview(i->view().shared_from_this());
    setNeedsLayout();
}

void Toolbar::setBarStyle(BarStyle style) {
    barStyle_ = style;
    setNeedsDisplay();
}

void Toolbar::setTintColor(std::optional<graphics::Color> color) {
    tint_ = color;
    setNeedsDisplay();
}

void Toolbar::layoutSubviews() {
    graphics::Rect b = bounds();
    // Insets the bar by 6 on each side: a 320 by 44 bar gives its items 308 by 32. Spaces keep
    // their slot in frames, so both lists share one index.
    auto frames = layoutBarItems(items_, {6, 6, b.size.width - 12, b.size.height - 12}, true);
    for (size_t i = 0; i < items_.size(); ++i)
        if (!items_[i]->isSpace()) items_[i]->view().setFrame(frames[i]);
}

void Toolbar::drawRect(graphics::Context& context, graphics::Rect) {
    graphics::Color fill = tint_ ? *tint_
                                 : (barStyle_ == BarStyle::Default ? graphics::Color::rgb(0.43f, 0.52f, 0.64f)
                                                                   : graphics::Color::gray(0.1f));
    context.setFillColor(fill);
    context.fillRect(bounds());
}

}  // namespace ui
