#pragma once
// Replaces the texts of views and bar items by their localized versions, each current text
// being its own key: a label's text, a button's normal title, a text field's text and
// placeholder, a text view's text, a navigation item's title, a bar button item's title and
// then its custom view, each item of a toolbar or navigation bar; any other view passes the
// call to each of its subviews. Main thread only.

namespace ui {
class BarButtonItem;
class NavigationItem;
class View;
}  // namespace ui

namespace UIKitLocalizable {

void displayLocalized(ui::View& view);
void displayLocalized(ui::BarButtonItem& item);
void displayLocalized(ui::NavigationItem& item);

}  // namespace UIKitLocalizable
