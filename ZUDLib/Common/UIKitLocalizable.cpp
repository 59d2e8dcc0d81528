#include "ZUDLib/Common/UIKitLocalizable.h"

#include "platform/foundation/Localization.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Toolbar.h"

namespace UIKitLocalizable {

namespace {

std::string localized(const std::string& text) { return foundation::localizedString(text); }

}  // namespace

void displayLocalized(ui::View& view) {
    if (auto* label = dynamic_cast<ui::Label*>(&view)) {
        label->setText(localized(label->text()));
    } else if (auto* button = dynamic_cast<ui::Button*>(&view)) {
        if (auto title = button->titleForState(ui::ControlStateNormal))
            button->setTitle(localized(*title), ui::ControlStateNormal);
    } else if (auto* field = dynamic_cast<ui::TextField*>(&view)) {
        field->setText(localized(field->text()));
        field->setPlaceholder(localized(field->placeholder()));
    } else if (auto* textView = dynamic_cast<ui::TextView*>(&view)) {
        textView->setText(localized(textView->text()));
    } else if (auto* toolbar = dynamic_cast<ui::Toolbar*>(&view)) {
        const auto items = toolbar->items();
        for (const auto& item : items)
            if (item) displayLocalized(*item);
    } else if (auto* bar = dynamic_cast<ui::NavigationBar*>(&view)) {
        const auto items = bar->items();
        for (auto* item : items)
            if (item) displayLocalized(*item);
    } else {
        const auto subviews = view.subviews();
        for (const auto& subview : subviews)
            if (subview) displayLocalized(*subview);
    }
}

void displayLocalized(ui::BarButtonItem& item) {
    item.setTitle(localized(item.title()));
    if (item.customView()) displayLocalized(*item.customView());
}

void displayLocalized(ui::NavigationItem& item) { item.setTitle(localized(item.title())); }

}  // namespace UIKitLocalizable
