#pragma once
// Finding in a view tree: the first controller of a kind whose view is in it, the first button
// with a title.
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

namespace uitest {

template <class T>
T* findController(ui::View& view) {
    if (auto* found = dynamic_cast<T*>(view.viewController())) return found;
    for (const auto& child : view.subviews())
        if (auto* found = findController<T>(*child)) return found;
    return nullptr;
}

inline ui::Button* findButtonTitled(ui::View& view, const std::string& title) {
    for (const auto& child : view.subviews()) {
        auto* button = dynamic_cast<ui::Button*>(child.get());
        if (button && button->currentTitle() == title) return button;
        if (auto* found = findButtonTitled(*child, title)) return found;
    }
    return nullptr;
}

}  // namespace uitest
