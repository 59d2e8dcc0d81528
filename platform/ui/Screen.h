#pragma once
// The screen as the user interface sees it: the graphics layer's screen setting (size held
// upright and pixel scale). The screen stays upright when the device turns; the interface
// turns by a transform (Application). Main thread only.

#include "platform/graphics/Geometry.h"

namespace ui {

class Screen {
public:
    static Screen& mainScreen();

    // (0, 0, width, height), upright.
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
