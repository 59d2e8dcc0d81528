#pragma once
// The dashed selection border of the drawables and of one further drawable, optionally filled;
// or, when told, that drawable itself in place of its border. Main thread only.

#include <optional>

#include "pageview/layers/ZELOverlayLayer.h"
#include "platform/graphics/Color.h"

class ZELBorderLayer : public ZELOverlayLayer {
public:
    const std::shared_ptr<ZELDrawable>& drawable() const { return drawable_; }
    void setDrawable(std::shared_ptr<ZELDrawable> drawable) { drawable_ = std::move(drawable); }
    const std::optional<graphics::Color>& fillBoundingBoxColor() const { return fillBoundingBoxColor_; }
    void setFillBoundingBoxColor(std::optional<graphics::Color> color) { fillBoundingBoxColor_ = color; }
    bool useDrableAsBorder() const { return useDrableAsBorder_; }
    void setUseDrableAsBorder(bool use) { useDrableAsBorder_ = use; }

    // Each of the drawables, then the drawable.
    void drawToContext(graphics::Context& context) override;
    void draw(ZELDrawable& drawable, graphics::Context& context) const;

private:
    std::shared_ptr<ZELDrawable> drawable_;
    std::optional<graphics::Color> fillBoundingBoxColor_;
    bool useDrableAsBorder_ = false;
};
