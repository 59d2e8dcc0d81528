#pragma once
// Manages one view: builds it lazily (loadView, viewDidLoad), hears when it appears and
// disappears, turns with the interface, drops it on a memory warning while it is off screen,
// and presents other controllers modally. Controllers are made with std::make_shared.
//
// Appearance: the calls come in pairs (will, then did), once per change. A controller's view
// added to or removed from a window by hand brings them to every controller whose view is in
// the moved tree; navigation and presentation send them in the platform's order themselves.
// Main thread only.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Geometry.h"
#include "platform/ui/InterfaceOrientation.h"
#include "platform/ui/Responder.h"

namespace ui {

class BarButtonItem;
class NavigationController;
class NavigationItem;
class View;

enum class ModalPresentationStyle { FullScreen = 0, PageSheet = 1, FormSheet = 2, CurrentContext = 3 };
enum class ModalTransitionStyle { CoverVertical = 0, FlipHorizontal = 1, CrossDissolve = 2, PartialCurl = 3 };

class ViewController : public Responder, public std::enable_shared_from_this<ViewController> {
public:
    // Size of a form sheet on a pad.
    static constexpr graphics::Size formSheetSize{540, 620};
    static constexpr double transitionDuration = 0.35;

    ViewController();
    ~ViewController() override;

    // The view, built by loadView and viewDidLoad on first use.
    View* view();
    std::shared_ptr<View> viewPtr();
    bool isViewLoaded() const { return view_ != nullptr; }
    void setView(std::shared_ptr<View> view);
    // Builds the view; the default makes a plain view the size of the application frame.
    virtual void loadView();
    virtual void viewDidLoad() {}
    // After a memory warning dropped the view.
    virtual void viewDidUnload() {}

    virtual void viewWillAppear(bool /*animated*/) {}
    virtual void viewDidAppear(bool /*animated*/) {}
    virtual void viewWillDisappear(bool /*animated*/) {}
    virtual void viewDidDisappear(bool /*animated*/) {}
    // Between will-appear and did-disappear.
    bool isAppearing() const { return appearance_ == Appearance::Appearing || appearance_ == Appearance::Appeared; }
    // For containers that show a child's view themselves.
    void beginAppearanceTransition(bool isAppearing, bool animated);
    void endAppearanceTransition();

    // The default drops the view when it is in no window, then calls viewDidUnload.
    virtual void didReceiveMemoryWarning();

    // Rotation. The default accepts portrait only; supportedInterfaceOrientations follows
    // what shouldAutorotateToInterfaceOrientation accepts.
    virtual bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation);
    virtual uint32_t supportedInterfaceOrientations();
    InterfaceOrientation interfaceOrientation() const;
    virtual void willRotateToInterfaceOrientation(InterfaceOrientation, double /*duration*/) {}
    virtual void willAnimateRotationToInterfaceOrientation(InterfaceOrientation, double /*duration*/) {}
    virtual void didRotateFromInterfaceOrientation(InterfaceOrientation) {}

    const std::string& title() const { return title_; }
    virtual void setTitle(std::string title);
    virtual graphics::Size contentSizeForViewInPopover() const { return contentSizeForViewInPopover_; }
    void setContentSizeForViewInPopover(graphics::Size size) { contentSizeForViewInPopover_ = size; }

    // Navigation.
    NavigationItem& navigationItem();
    NavigationController* navigationController() const;
    const std::vector<std::shared_ptr<BarButtonItem>>& toolbarItems() const { return toolbarItems_; }
    void setToolbarItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool animated = false);

    // Containment.
    ViewController* parentViewController() const { return parent_; }
    const std::vector<std::shared_ptr<ViewController>>& childViewControllers() const { return children_; }
    void addChildViewController(const std::shared_ptr<ViewController>& child);
    void removeFromParentViewController();

    // Modal presentation. A controller presents one controller at a time; presenting while
    // one is shown does nothing. Once a dismissed screen is gone, the view that was first
    // responder when it was presented is first again, unless another is or it left the window.
    ModalPresentationStyle modalPresentationStyle() const { return presentationStyle_; }
    void setModalPresentationStyle(ModalPresentationStyle style) { presentationStyle_ = style; }
    ModalTransitionStyle modalTransitionStyle() const { return transitionStyle_; }
    void setModalTransitionStyle(ModalTransitionStyle style) { transitionStyle_ = style; }
    ViewController* presentedViewController() const { return presented_.get(); }
    ViewController* presentingViewController() const { return presenting_; }
    void presentViewController(const std::shared_ptr<ViewController>& controller, bool animated,
                               std::function<void()> completion = {});
    // Dismisses what this controller presents (with everything above it), or, when it
    // presents nothing, this controller from its presenter. The screen it covered goes back
    // where it was, unless that went meanwhile (with its window): then it stays in none.
    void dismissViewControllerAnimated(bool animated, std::function<void()> completion = {});
    // Whether the presented view covers the whole interface (full screen, and a sheet on a phone).
    bool coversFullScreen() const;

    Responder* nextResponder() const override;

    // Used by View when a tree moves into or out of a window.
    static void viewWillMoveToWindow(View& root, bool appearing);
    static void viewDidMoveToWindow(View& root, bool appearing);

private:
    friend class NavigationController;
    friend class Application;
    friend class Window;
    enum class Appearance { Disappeared, Appearing, Appeared, Disappearing };
    struct Presentation;

    void setParent(ViewController* parent) { parent_ = parent; }
    void finishDismissal(bool animated, std::function<void()> completion);

    std::shared_ptr<View> view_;
    std::string title_;
    graphics::Size contentSizeForViewInPopover_{320, 1100};
    std::unique_ptr<NavigationItem> navigationItem_;
    std::vector<std::shared_ptr<BarButtonItem>> toolbarItems_;
    ViewController* parent_ = nullptr;
    std::vector<std::shared_ptr<ViewController>> children_;
    Appearance appearance_ = Appearance::Disappeared;
    bool appearanceAnimated_ = false;
    bool loadingView_ = false;

    ModalPresentationStyle presentationStyle_ = ModalPresentationStyle::FullScreen;
    ModalTransitionStyle transitionStyle_ = ModalTransitionStyle::CoverVertical;
    std::shared_ptr<ViewController> presented_;
    ViewController* presenting_ = nullptr;
    std::unique_ptr<Presentation> presentation_;  // held by the presented controller
};

// Runs `changes` without the automatic appearance calls of views moving into or out of windows.
class AppearanceForwardingPause {
public:
    AppearanceForwardingPause();
    ~AppearanceForwardingPause();
    AppearanceForwardingPause(const AppearanceForwardingPause&) = delete;
    AppearanceForwardingPause& operator=(const AppearanceForwardingPause&) = delete;
};

}  // namespace ui
