#pragma once
// The root of a view tree on the screen. It delivers touches: a touch goes to the view hit
// at touch-down and to the gesture recognisers of that view and its superviews, the
// recognisers first. Main thread only.

#include <memory>
#include <vector>

#include "platform/ui/Screen.h"
#include "platform/ui/View.h"

namespace ui {

class ViewController;

class Window : public View {
public:
    // A window over the whole screen.
    Window();
    explicit Window(graphics::Rect frame);
    ~Window() override;

    // The controller whose view fills the application frame, turned with the interface.
    ViewController* rootViewController() const { return root_.get(); }
    const std::shared_ptr<ViewController>& rootViewControllerPtr() const { return root_; }
    void setRootViewController(std::shared_ptr<ViewController> controller);
    // The controller shown full screen on top: the root, or the last full-screen controller
    // it presents (directly or through others).
    ViewController* topFullScreenController() const;

    // Views that cover the interface and turn with it: the root view, full-screen presented
    // views, the dimming behind sheets. `underStatusBar` views fill the application frame,
    // the others the whole screen.
    void addInterfaceView(const std::shared_ptr<View>& view, bool underStatusBar);
    void removeInterfaceView(const View* view);
    std::vector<std::shared_ptr<View>> interfaceViews() const;
    void layoutInterfaceViews();
    void layoutInterfaceView(View& view, bool underStatusBar);

    Responder* nextResponder() const override;
    // Overlays that stay on top (alerts) are moved above whatever else is added.
    void didAddSubview(View* subview) override;

    // Makes this the application's key window.
    void makeKeyAndVisible();
    bool isKeyWindow() const;

    void sendEvent(const Event& event);

    // The screen the window is on (there is one).
    Screen& screen() const;

    // A tap on the status bar: the one scroll view of the window that scrolls to the top
    // does so (nothing when there are several or none).
    void statusBarTapped();

private:
    struct InterfaceView {
        std::weak_ptr<View> view;
        bool underStatusBar;
    };
    std::shared_ptr<ViewController> root_;
    std::vector<InterfaceView> interfaceViews_;
};

}  // namespace ui
