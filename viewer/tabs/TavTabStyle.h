#pragma once
// Sizes, colours and fonts of the tab strip. defaultStyle() makes a new style each call; owners
// change the copy they hold.
#include <algorithm>
#include <memory>

#include "platform/foundation/Object.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/Geometry.h"

class TavTabStyle : public foundation::Object {
public:
    static std::shared_ptr<TavTabStyle> defaultStyle() { return std::make_shared<TavTabStyle>(); }

    unsigned tabsViewHeight() const { return tabsViewHeight_; }
    void setTabsViewHeight(unsigned height) { tabsViewHeight_ = height; }
    unsigned tabHeight() const { return tabHeight_; }
    // A tab is never taller than the strip it sits in (as the strip stands now).
    void setTabHeight(unsigned height) { tabHeight_ = std::min(height, tabsViewHeight_); }
    unsigned tabBarHeight = 5;
    float overlapAsPercentageOfTabWidth = 0.2f;
    float shadowRadius = 3;
    graphics::Size selectedTitleShadowOffset{0, 1};
    graphics::Size unselectedTitleShadowOffset{0, 1};
    graphics::Color selectedTabStartColor = graphics::Color::gray(250.0f / 255);
    graphics::Color selectedTabColor = graphics::Color::gray(236.0f / 255);
    graphics::Color selectedTitleTextColor = graphics::Color::gray(50.0f / 255);
    graphics::Font selectedTitleFont{"Helvetica-Bold", 14};
    graphics::Color selectedTitleShadowColor = graphics::Color::gray(1, 0.5f);
    graphics::Color unselectedTabStartColor = graphics::Color::gray(250.0f / 255);
    graphics::Color unselectedTabColor = graphics::Color::rgb(228.0f / 255, 227.0f / 255, 228.0f / 255);
    graphics::Color unselectedTitleTextColor = graphics::Color::gray(119.0f / 255);
    graphics::Font unselectedTitleFont{"Helvetica-Bold", 14};
    graphics::Color unselectedTitleShadowColor = graphics::Color::gray(0.9f, 0.5f);

private:
    unsigned tabsViewHeight_ = 50;
    unsigned tabHeight_ = 40;
};
