#pragma once
// The first controller of a kind whose view is in a view tree.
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

}  // namespace uitest
