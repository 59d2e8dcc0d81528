#pragma once
// The page image at the page view's fit zoom and, over it, the pictures of one region (the
// tile) at a sharper resolution: text markup and other annotations in two bitmap layers, the
// annotation being edited in a live layer, form widgets in an overlay view.
//
// At the screen's scale the layers hold bitmaps only where their annotations leave ink: the
// markup layer shows the tile image itself (shared) with one piece over it, the tile's pixels
// there with the markups blended in; the graphic layer is a single transparent piece over its
// annotations. A zoomed tile's layers are whole pictures.
//
// Threading: everything runs on the main thread except drawToCacheLayerType, which may run on
// a worker. The fields it reads and the picture it leaves are read and swapped under the view's
// lock on both sides; each paint uses a bitmap drawer of its own, and the show step takes its
// picture only when it was painted for the tile shown now (rectangle within one point, scale
// exactly).

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "pageview/layers/ZELEditingOverlayLayer.h"
#include "pageview/layers/ZELImageView.h"
#include "pageview/layers/ZELPageOverlayView.h"

// Which annotation layer a paint or show step works on.
enum ZELOverlayLayerType { ZELOverlayLayerTypeMarkup = 0, ZELOverlayLayerTypeGraphic = 1 };

class ZELTiledView : public ZELImageView {
public:
    using Drawables = std::vector<std::shared_ptr<ZELDrawable>>;

    explicit ZELTiledView(graphics::Rect frame = {});
    // Framed (0, 0, image size), showing the image.
    static std::shared_ptr<ZELTiledView> makeWithBackgroundImage(graphics::ImagePtr image);

    const graphics::ImagePtr& backgroundImage() const { return backgroundImage_; }
    void setBackgroundImage(graphics::ImagePtr image);

    // Setting the page transform or the tile rectangle recomputes the tile transform.
    graphics::AffineTransform pageCTM() const;
    void setPageCTM(const graphics::AffineTransform& pageCTM);
    graphics::Rect tileRect() const;
    void setTileRect(graphics::Rect tileRect);
    float tileScaleFactor() const;
    void setTileScaleFactor(float scale);
    // Page space to tile-local coordinates (the page transform, then the tile's origin moved to
    // 0, 0), as last computed.
    graphics::AffineTransform storedTileCTM() const;
    // Computed from the fields now.
    graphics::AffineTransform tileCTM() const;

    void setTiledImage(graphics::ImagePtr image);
    graphics::ImagePtr tiledImage() const;
    void setTextMarkupDrawable(Drawables drawables);
    void setGraphicDrawable(Drawables drawables);
    Drawables graphicDrawable() const;
    const std::shared_ptr<ZELDrawable>& editingDrawable() const { return editingDrawable_; }
    void setEditingDrawable(std::shared_ptr<ZELDrawable> drawable) { editingDrawable_ = std::move(drawable); }
    void setWidgetDrawable(Drawables drawables) { widgetDrawable_ = std::move(drawables); }

    // Paints one annotation layer into a picture for the current tile (any thread); 0 the
    // markup layer, 1 to 3 the graphic layer, other codes nothing.
    void drawToCacheLayerType(int type);
    // The same with the drawables given, for a worker that built its own list.
    void drawToCacheLayerType(int type, const Drawables& drawables);
    // Shows the layer's last picture at the tile (main thread); false, dropping the picture,
    // when there is none or it was painted for another tile.
    bool displayFromCacheLayerType(int type);

    // A layer's picture painted for one tile.
    struct Picture {
        std::shared_ptr<ZELBitmapImageDrawer> drawer;
        // The tile rectangle it was painted for.
        graphics::Rect tileRect;
        float scale = 0;
    };
    // Paints one annotation layer for a tile the view does not show yet (any thread): its
    // image, rectangle and scale, under `pageCTM`. Empty for other codes.
    static Picture paintForTile(int type, const Drawables& drawables, graphics::ImagePtr tileImage,
                                graphics::Rect tileRect, float scale, const graphics::AffineTransform& pageCTM);
    // Shows a picture painted for the current tile (main thread); false, showing nothing, when
    // it was painted for another.
    bool showPicture(int type, Picture picture);
    // Main thread. Drops the drawables `leaving` picks from the list the layer's picture was
    // painted from and paints the picture again only where they had ink, the other drawables
    // clipped there: the pixels a full paint of the rest would give. False, changing nothing,
    // when the layer does not show a picture of the current tile or one is being painted for it.
    bool takeOutOfLayer(int type, const std::function<bool(const ZELDrawable&)>& leaving);
    void redrawMarkupOverlay();
    void redrawGraphicOverlay();
    void redrawEditingOverlay() { redrawEditingOverlay(false); }
    void redrawEditingOverlay(bool borderOnly);
    void redrawTiled();
    void redrawWidgetOverlay();
    void clearTiled();

    // The markup layer shows a picture at the tile rectangle (within rounding) and scale.
    bool isRenderedTile() const;
    // The markup layer's piece over the tile image (none without markups); its frame is in the
    // markup layer's coordinates.
    const std::shared_ptr<ZELImageView>& markupPiece() const { return markupPiece_; }
    // What the markup layer shows, as one picture of the tile's size: the tile image with the
    // piece over it. Null when it shows nothing.
    graphics::ImagePtr markupPicture() const;
    graphics::Rect convertRectFromPageRect(graphics::Rect rect) const;

    const std::shared_ptr<ZELEditingOverlayLayer>& editingLayer() const { return editingOverlayLayer_; }
    // A bitmap of the tile's size readied off the main thread for an editing layer yet to be made.
    void prepareEditingLayer();
    const std::shared_ptr<ZELPageOverlayView>& widgetView() const { return widgetView_; }
    const std::shared_ptr<ZELImageView>& annotLayer(int index) const { return annotLayers_[index]; }

private:
    static int layerIndex(int type);
    static Picture paint(int index, const Drawables& drawables, graphics::ImagePtr tileImage, graphics::Rect tileRect,
                         float scale, const graphics::AffineTransform& tileCTM);
    void paintLayer(int index, const Drawables* drawables);
    void setupLayers();
    static graphics::AffineTransform tileCTMFor(const graphics::AffineTransform& pageCTM, graphics::Rect tileRect);

    mutable std::mutex lock_;
    graphics::ImagePtr backgroundImage_;
    // Under lock_.
    graphics::ImagePtr tiledImage_;
    graphics::Rect tileRect_;
    float tileScaleFactor_;
    graphics::AffineTransform pageCTM_;
    graphics::AffineTransform tileCTM_;
    Drawables textMarkupDrawable_;
    Drawables graphicDrawable_;
    std::array<Picture, 2> painted_;
    // Main thread.
    std::shared_ptr<ZELDrawable> editingDrawable_;
    Drawables widgetDrawable_;
    std::array<std::shared_ptr<ZELImageView>, 2> annotLayers_;
    std::shared_ptr<ZELImageView> markupPiece_;
    std::shared_ptr<ZELEditingOverlayLayer> editingOverlayLayer_;
    std::shared_ptr<ZELPageOverlayView> widgetView_;
};
