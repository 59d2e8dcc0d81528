#pragma once
// The navigation controller of form sheets that edit text: it lets the keyboard go while the
// sheet stays up. Main thread only.
#include "platform/ui/NavigationController.h"

class ZELNavigationController : public ui::NavigationController {
public:
    using ui::NavigationController::NavigationController;
    bool disablesAutomaticKeyboardDismissal() const { return false; }
};
