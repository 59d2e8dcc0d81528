#pragma once
// What a loupe may ask of the view it magnifies. Every operation is optional; the first two
// answer whether they did anything.

#include <optional>

#include "platform/graphics/Color.h"
#include "platform/graphics/Geometry.h"

namespace graphics {
class Context;
}

class OUILoupeOverlaySubject {
public:
    virtual ~OUILoupeOverlaySubject() = default;
    // Paints the background under `rect` (the subject's coordinates); false when not answered.
    virtual bool drawLoupeOverlayBackgroundInRect(graphics::Context&, graphics::Rect) { return false; }
    virtual std::optional<graphics::Color> loupeOverlayBackgroundColor() { return std::nullopt; }
    virtual void drawScaledContent(graphics::Context&, graphics::Rect, graphics::Point /*andTouchPoint*/) {}
};
