#pragma once
// The edit menu: the standard items (Cut, Copy, Paste, Select, Select All, Delete) and custom
// items, each shown only when a responder from the first responder up the chain can perform
// its action. It shows as a bar above (or below) a target rectangle; a tap on an item sends
// its action up the chain and hides the menu; a touch elsewhere hides it and goes on to the
// view below. Main thread only.

#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Geometry.h"

namespace ui {

class Overlay;
class View;

inline constexpr const char* MenuControllerWillShowMenuNotification = "MenuControllerWillShowMenuNotification";
inline constexpr const char* MenuControllerDidHideMenuNotification = "MenuControllerDidHideMenuNotification";

struct MenuItem {
    std::string title;
    std::string action;
};

class MenuController {
public:
    static MenuController& sharedMenuController();

    const std::vector<MenuItem>& menuItems() const { return items_; }
    void setMenuItems(std::vector<MenuItem> items) { items_ = std::move(items); }
    // `rect` in `view`'s coordinates.
    void setTargetRect(graphics::Rect rect, View* view);
    bool isMenuVisible() const { return overlay_ != nullptr; }
    void setMenuVisible(bool visible, bool animated = false);
    // Shows again with the items that apply now.
    void update();

    // The items that apply now, standard ones first.
    std::vector<MenuItem> itemsToShow() const;
    // The frame of each shown item, in the key window's coordinates.
    std::vector<graphics::Rect> itemFrames() const;
    // The action of the item tapped: sent up the chain, then the menu hides.
    void performItem(size_t index);

private:
    MenuController() = default;
    void show();

    std::vector<MenuItem> items_;
    graphics::Rect target_;
    std::weak_ptr<View> targetView_;
    std::shared_ptr<Overlay> overlay_;
    std::vector<MenuItem> shown_;
};

}  // namespace ui
