#pragma once
// A navigation bar and a toolbar whose background is the bundle image "images/UI/nav_bg"
// stretched over their bounds (nothing when the image is missing). Main thread only.
#include "platform/ui/NavigationBar.h"
#include "platform/ui/Toolbar.h"

class CustomNavigationBar : public ui::NavigationBar {
public:
    using NavigationBar::NavigationBar;
    void drawRect(graphics::Context& context, graphics::Rect rect) override;
};

class CustomToolBar : public ui::Toolbar {
public:
    using Toolbar::Toolbar;
    void drawRect(graphics::Context& context, graphics::Rect rect) override;
};
