#pragma once
// What a selection handle tells the view it marks the selection for. The delegate is a view:
// the handle gives its points in the delegate's coordinates. Every operation is optional.

#include <optional>

#include "platform/graphics/Color.h"
#include "platform/graphics/Geometry.h"

class OUITextThumb;

class OUITextThumbDelegate {
public:
    virtual ~OUITextThumbDelegate() = default;
    virtual std::optional<graphics::Color> selectionColor() { return std::nullopt; }
    virtual void thumbBegan(OUITextThumb&) {}
    // `targetPosition`: where the dragged spot of the handle is now, in the delegate's coordinates.
    virtual void thumbMoved(OUITextThumb&, graphics::Point /*targetPosition*/) {}
    // `normally`: the drag ended (not cancelled).
    virtual void thumbEnded(OUITextThumb&, bool /*normally*/) {}
};
