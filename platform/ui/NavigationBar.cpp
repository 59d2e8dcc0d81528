/*
 * Keeps a stack of navigation items and shows the top one as a row of subviews: a back button or
 * left items, a title, and right items. Changes to the stack or to an item end in rebuild, which
 * throws away the shown views and picks new ones; layoutSubviews later gives them their frames.
 * Colours matter only to drawRect, so style and tint changes ask for a redraw and leave the
 * subviews alone. Each item points back to its bar, and the methods here keep that pointer in step
 * with items_. layoutBarItems is a free function that shares barItemWidth with the bar but is not
 * part of the bar's own layout.
 */
#include "platform/ui/NavigationBar.h"

#include <algorithm>

#include "platform/foundation/Localization.h"
#include "platform/graphics/Context.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationItem.h"

namespace ui {

// The first rule that applies wins: an explicit width, then a custom view's current width, then
// zero for a space. An image gets 16 points on top of its own width, and a system item without a
// title a flat 40. Text is measured in bold 12 plus 20 points, never under 40: a title 15 wide
// gives 40, one 50 wide gives 70.
float barItemWidth(BarButtonItem& item) {
    if (item.width() > 0) return item.width();
    if (item.customView()) return item.customView()->frame().size.width;
    if (item.isSpace()) return 0;
    if (item.image()) return item.image()->size().width + 16;
    if (item.isSystemItem() && BarButtonItem::systemTitle(*item.systemItem()).empty()) return 40;
    return std::max(40.f, graphics::Font::boldSystemFont(12).sizeOfString(item.title()).width + 20);
}

// Measures first, then places from left to right. With an area 320 wide and items of 50, flexible
// and 60, the widths are 110 and the gaps 16, so the flexible space gets 194 and the last item
// ends at 320. In an area 120 wide the same items are tight, both gaps beside the flexible space
// go, and it gets 10.
std::vector<graphics::Rect> layoutBarItems(const std::vector<std::shared_ptr<BarButtonItem>>& items, graphics::Rect area,
                                           bool centre) {
    const auto isFlexible = [](const BarButtonItem& i) { return i.systemItem() == BarButtonSystemItem::FlexibleSpace; };
    float widths = 0;
    int flexible = 0;
    for (auto& i : items) {
        if (isFlexible(*i)) ++flexible;
        else widths += barItemWidth(*i);
    }
    // A gap between every two items; where that overflows the bar, only between items that are not
    // flexible spaces, which part their neighbours already.
    const float gap = 8;
    // The empty case is tested first because size() is unsigned and 0 - 1 would wrap to a huge
    // count.
    const float gaps = gap * static_cast<float>(items.size() > 0 ? items.size() - 1 : 0);
    const bool tight = widths + gaps > area.size.width;
    const auto gapAfter = [&](size_t k) {
        if (k + 1 >= items.size()) return 0.f;
        if (tight && (isFlexible(*items[k]) || isFlexible(*items[k + 1]))) return 0.f;
        return gap;
    };
    float fixed = widths;
    for (size_t k = 0; k < items.size(); ++k) fixed += gapAfter(k);
    float spare = std::max(0.f, area.size.width - fixed);
    // Centring applies only without flexible spaces; with one, the spare room is already handed
    // out as its width.
    float x = area.origin.x + (flexible == 0 && centre ? spare / 2 : 0);
    std::vector<graphics::Rect> frames;
    for (size_t k = 0; k < items.size(); ++k) {
        auto& i = items[k];
        // The division is reached only for a flexible item, so the count is at least 1 here.
        float w = isFlexible(*i) ? spare / static_cast<float>(flexible) : barItemWidth(*i);
        float h = i->customView() ? std::min(area.size.height, i->customView()->frame().size.height) : area.size.height;
        frames.push_back({x, area.origin.y + (area.size.height - h) / 2, w, h});
        x += w + gapAfter(k);
    }
    return frames;
}

// The label is only styled here; rebuild adds it when the top item has no title view. Redraw mode
// suits drawRect, which paints from the current bounds.
NavigationBar::NavigationBar(graphics::Rect frame) : View(frame), titleLabel_(std::make_shared<Label>()) {
    titleLabel_->setFont(graphics::Font::boldSystemFont(20));
    titleLabel_->setTextColor(graphics::Color::white());
    titleLabel_->setTextAlignment(graphics::TextAlignment::Center);
    setAutoresizingMask(ViewAutoresizingFlexibleWidth);
    setContentMode(ViewContentModeRedraw);
}

// The items are not owned and can outlive the bar, so their back pointers are cleared. They are
// dereferenced here, so an item must leave items_ before it is destroyed.
NavigationBar::~NavigationBar() {
    for (auto* i : items_) i->setBar(nullptr);
}

void NavigationBar::pushNavigationItem(NavigationItem* item, bool) {
    if (!item || std::find(items_.begin(), items_.end(), item) != items_.end()) return;
    // The old bar must let go before setBar(this) below, because forgetItem sets the item's bar to
    // null.
    if (item->bar() && item->bar() != this) item->bar()->forgetItem(item);
    items_.push_back(item);
    item->setBar(this);
    rebuild();
}

void NavigationBar::popNavigationItem(bool) {
    if (items_.empty()) return;
    items_.back()->setBar(nullptr);
    items_.pop_back();
    rebuild();
}

void NavigationBar::setItems(std::vector<NavigationItem*> items, bool) {
    // Clearing every pointer first means that items left out of the new list end with no bar,
    // while those kept get theirs back in the loop. Nulls and repeats are skipped.
    for (auto* i : items_) i->setBar(nullptr);
    items_.clear();
    for (auto* i : items) {
        if (!i || std::find(items_.begin(), items_.end(), i) != items_.end()) continue;
        if (i->bar() && i->bar() != this) i->bar()->forgetItem(i);
        i->setBar(this);
        items_.push_back(i);
    }
    rebuild();
}

void NavigationBar::setBarStyle(BarStyle style) {
    barStyle_ = style;
    setNeedsDisplay();
}

void NavigationBar::setTintColor(std::optional<graphics::Color> color) {
    tint_ = color;
    setNeedsDisplay();
}

// Any item triggers a full rebuild, since the one below the top also shows, through the back
// button's title.
void NavigationBar::itemChanged(NavigationItem*) { rebuild(); }

void NavigationBar::forgetItem(NavigationItem* item) {
    auto it = std::find(items_.begin(), items_.end(), item);
    if (it == items_.end()) return;
    items_.erase(it);
    item->setBar(nullptr);
    rebuild();
}

void NavigationBar::rebuild() {
    for (auto& v : shown_) v->removeFromSuperview();
    shown_.clear();
    backButton_.reset();
    // The label is never in shown_, so it has to be taken out separately.
    titleLabel_->removeFromSuperview();
    NavigationItem* top = topItem();
    if (!top) return;
    NavigationItem* back = backItem();
    // The top item's own left items replace the back button. Its text comes from the lower item's
    // back item if there is one, else from that item's title, and an empty result falls back to
    // the localized "Back".
    if (back && !top->hidesBackButton() && top->leftBarButtonItems().empty()) {
        std::string title = back->backBarButtonItem() ? back->backBarButtonItem()->title() : back->title();
        if (title.empty()) title = foundation::localizedString("Back");
        backButton_ = std::make_shared<BarButtonItem>(title, BarButtonItemStyle::Bordered);
        // With a handler set, the bar does not pop by itself; the handler's owner changes its own
        // stack and then updates the bar.
        backButton_->setHandler([this](BarButtonItem&) {
            if (backHandler_) backHandler_();
            else popNavigationItem(true);
        });
        shown_.push_back(backButton_->view().shared_from_this());
    }
    for (auto& i : top->leftBarButtonItems()) shown_.push_back(i->view().shared_from_this());
    for (auto& i : top->rightBarButtonItems()) shown_.push_back(i->view().shared_from_this());
    for (auto& v : shown_) addSubview(v);
    if (top->titleView()) {
        // The title view joins shown_ after the loop that adds the subviews, so it is added by
        // hand, and the next rebuild removes it with the rest.
        shown_.push_back(top->titleView());
        addSubview(top->titleView());
    } else {
        titleLabel_->setText(top->title());
        addSubview(titleLabel_);
    }
    setNeedsLayout();
}

// Two cursors close in from the edges, 5 points in and 5 between items; what lies between them is
// left for the title. The first right item is the outermost. Custom views keep their height up to
// the bar's, and other items are 32 high.
void NavigationBar::layoutSubviews() {
    NavigationItem* top = topItem();
    if (!top) return;
    graphics::Rect b = bounds();
    float left = 5, right = b.size.width - 5;
    std::vector<std::shared_ptr<BarButtonItem>> leftItems = top->leftBarButtonItems();
    if (backButton_) leftItems.insert(leftItems.begin(), backButton_);
    for (auto& i : leftItems) {
        float w = barItemWidth(*i);
        View& v = i->view();
        float h = i->customView() ? std::min(b.size.height, v.frame().size.height) : 32;
        v.setFrame({left, (b.size.height - h) / 2, w, h});
        left += w + 5;
    }
    for (auto& i : top->rightBarButtonItems()) {
        float w = barItemWidth(*i);
        View& v = i->view();
        float h = i->customView() ? std::min(b.size.height, v.frame().size.height) : 32;
        right -= w;
        v.setFrame({right, (b.size.height - h) / 2, w, h});
        right -= 5;
    }
    // The title is centred on the bar when it fits between the items, else in the room left.
    float room = std::max(0.f, right - left);
    if (auto tv = top->titleView()) {
        graphics::Size s = tv->frame().size;
        float w = std::min(s.width, room);
        // In a bar 320 wide with a 60-wide back button, left is 70 and right 315. A title 200 wide
        // would be centred at 60, so it moves to 70. The inner max keeps the upper bound from
        // falling below the lower one, which std::clamp requires.
        float x = std::clamp(b.size.width / 2 - w / 2, left, std::max(left, right - w));
        tv->setFrame({x, (b.size.height - s.height) / 2, w, s.height});
    } else {
        float w = std::min(titleLabel_->sizeThatFits(b.size).width, room);
        float x = std::clamp(b.size.width / 2 - w / 2, left, std::max(left, right - w));
        titleLabel_->setFrame({x, 0, w, b.size.height});
    }
}

// A tint overrides the style, and both black styles share one grey. The last point at the bottom
// is painted over as an edge line.
void NavigationBar::drawRect(graphics::Context& context, graphics::Rect) {
    graphics::Color fill = tint_ ? *tint_
                                 : (barStyle_ == BarStyle::Default ? graphics::Color::rgb(0.43f, 0.52f, 0.64f)
                                                                   : graphics::Color::gray(0.1f));
    context.setFillColor(fill);
    context.fillRect(bounds());
    context.setFillColor(graphics::Color::gray(0, 0.3f));
    context.fillRect({0, bounds().size.height - 1, bounds().size.width, 1});
}

}  // namespace ui
