#pragma once
// A stack of controllers shown one at a time under a navigation bar, with an optional toolbar
// showing the top controller's toolbar items. Push: the new controller loads, the old one
// will disappear, the new one will appear, the old one did disappear, the new one did appear;
// pop goes the other way. Orientation questions go to the top controller. Main thread only.

#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/ViewController.h"

namespace ui {

class NavigationBar;
class NavigationController;
class Toolbar;

// Every operation is optional. Not owned.
class NavigationControllerDelegate {
public:
    virtual ~NavigationControllerDelegate() = default;
    virtual void navigationControllerWillShowViewController(NavigationController&, ViewController&, bool /*animated*/) {}
    virtual void navigationControllerDidShowViewController(NavigationController&, ViewController&, bool /*animated*/) {}
};

class NavigationController : public ViewController {
public:
    explicit NavigationController(std::shared_ptr<ViewController> root = nullptr);
    ~NavigationController() override;

    NavigationControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(NavigationControllerDelegate* delegate) { delegate_ = delegate; }

    std::vector<std::shared_ptr<ViewController>> viewControllers() const { return stack_; }
    void setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool animated = false);
    ViewController* topViewController() const { return stack_.empty() ? nullptr : stack_.back().get(); }
    // The top controller, or what it presents.
    ViewController* visibleViewController() const;

    void pushViewController(const std::shared_ptr<ViewController>& controller, bool animated);
    // The controller popped, or null when only the root is left.
    std::shared_ptr<ViewController> popViewControllerAnimated(bool animated);
    std::vector<std::shared_ptr<ViewController>> popToRootViewControllerAnimated(bool animated);
    std::vector<std::shared_ptr<ViewController>> popToViewController(ViewController* controller, bool animated);

    NavigationBar& navigationBar();
    bool isNavigationBarHidden() const { return navigationBarHidden_; }
    void setNavigationBarHidden(bool hidden, bool animated = false);
    Toolbar& toolbar();
    bool isToolbarHidden() const { return toolbarHidden_; }
    void setToolbarHidden(bool hidden, bool animated = false);

    void loadView() override;
    bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) override;
    uint32_t supportedInterfaceOrientations() override;
    graphics::Size contentSizeForViewInPopover() const override;

    // The area the top controller's view fills, in the navigation view's coordinates.
    graphics::Rect contentFrame();
    void layoutContent();
    void toolbarItemsChanged(bool animated);

private:
    class ContainerView;
    // Shows `to` in place of `from` (either may be null) with the appearance calls in order.
    void transition(const std::shared_ptr<ViewController>& from, const std::shared_ptr<ViewController>& to,
                    bool animated, bool forward);

    std::vector<std::shared_ptr<ViewController>> stack_;
    std::shared_ptr<NavigationBar> bar_;
    std::shared_ptr<Toolbar> toolbar_;
    NavigationControllerDelegate* delegate_ = nullptr;
    bool navigationBarHidden_ = false;
    bool toolbarHidden_ = true;
};

}  // namespace ui
