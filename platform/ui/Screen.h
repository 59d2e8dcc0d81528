#pragma once
// The screen as the user interface sees it: the graphics layer's screen setting (size held
// upright and pixel scale), with width and height swapped while the device is in landscape.
// Main thread only.

#include "platform/graphics/Geometry.h"

namespace ui {

class Screen {
public:
    static Screen& mainScreen();

    // (0, 0, width, height) in the current orientation.
    graphics::Rect bounds() const;
    float scale() const;

    // The size held upright.
    graphics::Size portraitSize() const;
    void setPortraitSize(graphics::Size size);
    void setScale(float scale);

    void resetToDefaults();

private:
    Screen() = default;
};

}  // namespace ui
