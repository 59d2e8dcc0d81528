#pragma once
// What a hit view asks of its delegate: the rectangles to paint, in the coordinates of a full
// size that the view's bounds stretch.

#include <optional>

#include "platform/graphics/Color.h"
#include "platform/graphics/Geometry.h"

class ZELHitView;

class ZELHitViewDelegate {
public:
    virtual ~ZELHitViewDelegate() = default;
    // The full size in which the rectangles are given.
    virtual graphics::Size originalSizeHitView(ZELHitView& view) = 0;
    virtual int numberOfRectInHitView(ZELHitView& view) = 0;
    // Rectangle `rectAtIndex`, in the coordinates of that full size.
    virtual graphics::Rect hitView(ZELHitView& view, int rectAtIndex) = 0;
    // The fill colour; none means the default.
    virtual std::optional<graphics::Color> hitColorInHitView(ZELHitView&) { return std::nullopt; }
};
