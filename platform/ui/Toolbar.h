#pragma once
// A bar of bar button items laid out left to right, flexible spaces sharing the free width
// (items are centred when there is none). Main thread only.

#include <memory>
#include <vector>

#include "platform/ui/NavigationBar.h"

namespace ui {

class Toolbar : public View {
public:
    static constexpr float height = 44;

    explicit Toolbar(graphics::Rect frame = {});

    const std::vector<std::shared_ptr<BarButtonItem>>& items() const { return items_; }
    void setItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool animated = false);
    BarStyle barStyle() const { return barStyle_; }
    void setBarStyle(BarStyle style);
    std::optional<graphics::Color> tintColor() const { return tint_; }
    void setTintColor(std::optional<graphics::Color> color);

    void layoutSubviews() override;
    void drawRect(graphics::Context& context, graphics::Rect rect) override;

private:
    std::vector<std::shared_ptr<BarButtonItem>> items_;
    BarStyle barStyle_ = BarStyle::Default;
    std::optional<graphics::Color> tint_;
};

}  // namespace ui
