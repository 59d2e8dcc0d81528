#pragma once
#include "platform/graphics/Geometry.h"

namespace graphics {

// The main screen's size in points and its scale: 768 x 1024 at scale 2 unless changed.
// A process-wide setting, safe to read and change from any thread.
class Screen {
public:
    static Size size();
    static float scale();
    static Rect bounds() { return {Point{}, size()}; }

    static void setSize(Size size);
    static void setScale(float scale);
    // Back to the defaults.
    static void reset();

    static constexpr Size kDefaultSize{768, 1024};
    static constexpr float kDefaultScale = 2;
};

}  // namespace graphics
