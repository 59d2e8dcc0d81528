#pragma once
// The bar over a navigation controller's content: a stack of navigation items whose top one
// it shows (title, left and right items) with a back button named after the item below.
// A tap on the back button asks the delegate (the navigation controller) to go back.
// Main thread only.

#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/View.h"

namespace ui {

class BarButtonItem;
class Label;
class NavigationItem;

enum class BarStyle { Default = 0, Black = 1, BlackTranslucent = 2 };

class NavigationBar : public View {
public:
    static constexpr float height = 44;

    explicit NavigationBar(graphics::Rect frame = {});
    ~NavigationBar() override;

    // Not owned: items belong to their controllers.
    const std::vector<NavigationItem*>& items() const { return items_; }
    NavigationItem* topItem() const { return items_.empty() ? nullptr : items_.back(); }
    NavigationItem* backItem() const { return items_.size() < 2 ? nullptr : items_[items_.size() - 2]; }
    void pushNavigationItem(NavigationItem* item, bool animated = false);
    void popNavigationItem(bool animated = false);
    void setItems(std::vector<NavigationItem*> items, bool animated = false);

    BarStyle barStyle() const { return barStyle_; }
    void setBarStyle(BarStyle style);
    std::optional<graphics::Color> tintColor() const { return tint_; }
    void setTintColor(std::optional<graphics::Color> color);

    // The back button was tapped.
    void setBackHandler(std::function<void()> handler) { backHandler_ = std::move(handler); }
    // The back button shown now, for hosts and tests.
    BarButtonItem* backButtonItem() const { return backButton_.get(); }
    Label& titleLabel() const { return *titleLabel_; }

    void itemChanged(NavigationItem* item);
    void forgetItem(NavigationItem* item);

    void layoutSubviews() override;
    void drawRect(graphics::Context& context, graphics::Rect rect) override;

private:
    void rebuild();

    std::vector<NavigationItem*> items_;
    std::vector<std::shared_ptr<View>> shown_;
    std::shared_ptr<BarButtonItem> backButton_;
    std::shared_ptr<Label> titleLabel_;
    std::function<void()> backHandler_;
    BarStyle barStyle_ = BarStyle::Default;
    std::optional<graphics::Color> tint_;
};

// Places bar button items along a bar: spaces and custom views keep their widths, flexible
// spaces share what is left. Returns the frames in order.
std::vector<graphics::Rect> layoutBarItems(const std::vector<std::shared_ptr<BarButtonItem>>& items, graphics::Rect area,
                                           bool centreWhenNoFlexibleSpace);
float barItemWidth(BarButtonItem& item);

}  // namespace ui
