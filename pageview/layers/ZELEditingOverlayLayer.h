#pragma once
// The live layer of the annotation being edited: its drawer (in place of the drawables), a
// selection border sublayer and, while the annotation moves, a second border sublayer showing
// where it was. A set tile image is shown in place of any painting. Main thread only.

#include "PDFEngines/geometry/ZELTileImage.h"
#include "pageview/layers/ZELBorderLayer.h"

class ZELEditingOverlayLayer : public ZELOverlayLayer {
public:
    ZELEditingOverlayLayer();
    ~ZELEditingOverlayLayer() override;

    using ZELOverlayLayer::setFrame;
    // Also the border layers, with the layer's bounds as their frame.
    void setFrame(graphics::Rect frame, float scale, const graphics::AffineTransform& overlayCTM) override;

    const std::shared_ptr<ZELDrawable>& drawable() const { return drawable_; }
    void setDrawable(std::shared_ptr<ZELDrawable> drawable);
    void setDrawables(Drawables drawables) override;

    const std::shared_ptr<ZELBorderLayer>& borderLayer() const { return borderLayer_; }
    const std::shared_ptr<ZELBorderLayer>& editingBorderLayer() const { return editingBorderLayer_; }
    void showEditingBorderLayer();
    void hideEditingBorderLayer();

    const std::shared_ptr<ZELTileImage>& tileImage() const { return tileImage_; }
    void setTileImage(std::shared_ptr<ZELTileImage> tileImage) { tileImage_ = std::move(tileImage); }

    // Marks the border layers too.
    void setNeedsDisplay() override;
    void setNeedsDisplayInRect(graphics::Rect rect) override;

    void drawToContext(graphics::Context& context) override;
    void drawInContext(graphics::Context& context) override;

protected:
    // A drawable that paints only its newest part adds it to what is shown.
    bool drawsOverKeptContents() const override;
    // The drawable's parts through the transform, when it tells them.
    bool paintingParts(std::vector<graphics::Rect>& parts, std::string& key) const override;

private:
    std::shared_ptr<ZELDrawable> drawable_;
    std::shared_ptr<ZELBorderLayer> borderLayer_;
    std::shared_ptr<ZELBorderLayer> editingBorderLayer_;
    std::shared_ptr<ZELTileImage> tileImage_;
};
