#pragma once
// The root of a view tree on the screen. It delivers touches: a touch goes to the view hit
// at touch-down and to the gesture recognisers of that view and its superviews, the
// recognisers first. Main thread only.

#include <memory>

#include "platform/ui/Screen.h"
#include "platform/ui/View.h"

namespace ui {

class Window : public View {
public:
    // A window over the whole screen.
    Window();
    explicit Window(graphics::Rect frame);

    // Makes this the application's key window.
    void makeKeyAndVisible();
    bool isKeyWindow() const;

    void sendEvent(const Event& event);

    // The screen the window is on (there is one).
    Screen& screen() const;

    // A tap on the status bar: the one scroll view of the window that scrolls to the top
    // does so (nothing when there are several or none).
    void statusBarTapped();
};

}  // namespace ui
