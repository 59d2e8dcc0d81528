/*
 * Forwards every size and scale request to the graphics layer's screen, so this object holds no
 * state of its own and both layers agree.
 */
#include "platform/ui/Screen.h"

#include "platform/graphics/Screen.h"

namespace ui {

Screen& Screen::mainScreen() {
    static Screen screen;
    return screen;
}

graphics::Rect Screen::bounds() const {
    graphics::Size s = graphics::Screen::size();
    return {0, 0, s.width, s.height};
}

float Screen::scale() const { return graphics::Screen::scale(); }

graphics::Size Screen::portraitSize() const { return graphics::Screen::size(); }

void Screen::setPortraitSize(graphics::Size size) { graphics::Screen::setSize(size); }

// Zero, negative and NaN scales fail the comparison and become 1.
void Screen::setScale(float scale) { graphics::Screen::setScale(scale > 0 ? scale : 1); }

void Screen::resetToDefaults() { graphics::Screen::reset(); }

}  // namespace ui
