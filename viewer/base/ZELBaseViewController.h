#pragma once
// The base of the document viewer's controllers: upright portrait only, and a hosted
// controller it refers to without owning. Main thread only.
#include "platform/ui/ViewController.h"

class ZELBaseViewController : public ui::ViewController {
public:
    ui::ViewController* hostedViewController() const { return hostedViewController_; }
    void setHostedViewController(ui::ViewController* controller) { hostedViewController_ = controller; }

    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) override {
        return orientation == ui::InterfaceOrientation::Portrait;
    }

private:
    ui::ViewController* hostedViewController_ = nullptr;  // not owned
};
