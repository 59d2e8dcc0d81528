#include "pageview/layers/ZELTiledView.h"

#include <cairo.h>

#include <cmath>

#include "PDFEngines/geometry/ZELTileImage.h"
#include "platform/graphics/Context.h"
#include "platform/ui/Screen.h"

ZELTiledView::ZELTiledView(graphics::Rect frame)
    : ZELImageView(frame), tileScaleFactor_(ui::Screen::mainScreen().scale()) {
    setupLayers();
}

std::shared_ptr<ZELTiledView> ZELTiledView::makeWithBackgroundImage(graphics::ImagePtr image) {
    auto view = std::make_shared<ZELTiledView>(image ? graphics::Rect({}, image->size()) : graphics::Rect());
    view->setBackgroundImage(std::move(image));
    return view;
}

void ZELTiledView::setupLayers() {
    for (auto& layer : annotLayers_) {
        layer = std::make_shared<ZELImageView>(bounds());
        layer->setImageDrawer(std::make_shared<ZELBitmapImageDrawer>());
        addSubview(layer);
    }
    markupPiece_ = std::make_shared<ZELImageView>();
    annotLayers_[0]->addSubview(markupPiece_);
}

void ZELTiledView::setBackgroundImage(graphics::ImagePtr image) {
    if (image == backgroundImage_) return;
    backgroundImage_ = image;
    setImage(std::move(image));
}

// The page transforms in use scale uniformly and turn by quarter turns, so the tile region
// mapped back from page space is the tile rectangle itself.
graphics::AffineTransform ZELTiledView::tileCTMFor(const graphics::AffineTransform& pageCTM, graphics::Rect tileRect) {
    return pageCTM.concat(graphics::AffineTransform::makeTranslation(-tileRect.origin.x, -tileRect.origin.y));
}

graphics::AffineTransform ZELTiledView::tileCTM() const {
    std::lock_guard guard(lock_);
    return tileCTMFor(pageCTM_, tileRect_);
}

graphics::AffineTransform ZELTiledView::storedTileCTM() const {
    std::lock_guard guard(lock_);
    return tileCTM_;
}

graphics::AffineTransform ZELTiledView::pageCTM() const {
    std::lock_guard guard(lock_);
    return pageCTM_;
}

graphics::Rect ZELTiledView::tileRect() const {
    std::lock_guard guard(lock_);
    return tileRect_;
}

float ZELTiledView::tileScaleFactor() const {
    std::lock_guard guard(lock_);
    return tileScaleFactor_;
}

void ZELTiledView::setPageCTM(const graphics::AffineTransform& pageCTM) {
    std::lock_guard guard(lock_);
    pageCTM_ = pageCTM;
    tileCTM_ = tileCTMFor(pageCTM_, tileRect_);
}

void ZELTiledView::setTileRect(graphics::Rect tileRect) {
    std::lock_guard guard(lock_);
    tileRect_ = tileRect;
    tileCTM_ = tileCTMFor(pageCTM_, tileRect_);
}

void ZELTiledView::setTileScaleFactor(float scale) {
    std::lock_guard guard(lock_);
    tileScaleFactor_ = scale;
}

void ZELTiledView::setTiledImage(graphics::ImagePtr image) {
    std::lock_guard guard(lock_);
    tiledImage_ = std::move(image);
}

graphics::ImagePtr ZELTiledView::tiledImage() const {
    std::lock_guard guard(lock_);
    return tiledImage_;
}

void ZELTiledView::setTextMarkupDrawable(Drawables drawables) {
    std::lock_guard guard(lock_);
    textMarkupDrawable_ = std::move(drawables);
}

void ZELTiledView::setGraphicDrawable(Drawables drawables) {
    std::lock_guard guard(lock_);
    graphicDrawable_ = std::move(drawables);
}

ZELTiledView::Drawables ZELTiledView::graphicDrawable() const {
    std::lock_guard guard(lock_);
    return graphicDrawable_;
}

int ZELTiledView::layerIndex(int type) {
    if (type == 0) return 0;
    if (type >= 1 && type <= 3) return 1;
    return -1;
}

void ZELTiledView::drawToCacheLayerType(int type) {
    const int index = layerIndex(type);
    if (index >= 0) paintLayer(index, nullptr);
}

void ZELTiledView::drawToCacheLayerType(int type, const Drawables& drawables) {
    const int index = layerIndex(type);
    if (index >= 0) paintLayer(index, &drawables);
}

void ZELTiledView::paintLayer(int index, const Drawables* drawables) {
    auto drawer = std::make_shared<ZELBitmapImageDrawer>();
    Painted painted;
    {
        std::lock_guard guard(lock_);
        if (index == 0) drawer->setOverlayImage(tiledImage_);
        drawer->setDrawables(drawables ? *drawables : index == 0 ? textMarkupDrawable_ : graphicDrawable_);
        drawer->setSize(tileRect_.size, tileScaleFactor_, tileCTM_);
        painted.tileRect = tileRect_;
        painted.scale = tileScaleFactor_;
    }
    // At the page image's sharpness (three pages may be held) only where there is ink; a
    // zoomed tile (the page in view alone) whole, in buffers kept for reuse, so that a zoom
    // ends sooner, and the graphic layer not at all where the tile holds none of its ink.
    if (painted.scale <= ui::Screen::mainScreen().scale())
        drawer->drawOverInk();
    else if (index == 0 || !drawer->inkRect().isEmpty())
        drawer->draw();
    painted.drawer = std::move(drawer);
    std::lock_guard guard(lock_);
    painted_[index] = std::move(painted);
}

bool ZELTiledView::displayFromCacheLayerType(int type) {
    const int index = layerIndex(type);
    if (index < 0) return false;
    Painted painted;
    graphics::Rect rect;
    float scale;
    {
        std::lock_guard guard(lock_);
        painted = std::move(painted_[index]);
        painted_[index] = {};
        rect = tileRect_;
        scale = tileScaleFactor_;
    }
    if (!painted.drawer || !ZELRectEqualToRectWithTolerance(painted.tileRect, rect, 1.0f) || painted.scale != scale)
        return false;
    const auto& layer = annotLayers_[index];
    const ZELBitmapImageDrawer& drawer = *painted.drawer;
    layer->setImageDrawer(painted.drawer);
    layer->setScaleFactor(scale);
    if (index == 0) {
        // The tile image, with the markups' piece over it.
        layer->setFrame(rect);
        // The tile image alone, shown already: only the piece over it changes.
        const bool same = drawer.cacheImage() && drawer.cacheImage() == drawer.overlayImage() &&
                          layer->image() == drawer.cacheImage();
        if (!same) layer->setImage(drawer.cacheImage());
        markupPiece_->setFrame(drawer.pieceRect());
        markupPiece_->setScaleFactor(scale);
        markupPiece_->setImage(drawer.pieceImage());
    } else {
        // The graphic layer is its piece alone.
        const graphics::Rect piece = drawer.pieceRect();
        layer->setFrame(piece.isEmpty() ? rect : piece.offset(rect.origin.x, rect.origin.y));
        layer->setImage(drawer.pieceImage() ? drawer.pieceImage() : drawer.cacheImage());
    }
    return true;
}

graphics::ImagePtr ZELTiledView::markupPicture() const {
    const auto& layer = annotLayers_[0];
    const auto& piece = markupPiece_->image();
    if (!piece) return layer->image();
    const graphics::Size size = layer->frame().size;
    auto context = graphics::Context::makeBitmap(size, layer->scaleFactor(), true);
    if (!context) return nullptr;
    if (layer->image()) context->drawImageTopDown(graphics::Rect({0, 0}, size).integral(), *layer->image());
    context->drawImageTopDown(markupPiece_->frame(), *piece);
    return graphics::Context::takeImage(std::move(context));
}

namespace {

// The pixels of a picture at `scale` that the drawables ink through `ctm` (tile points), with
// one more around for antialiasing.
graphics::Rect inkedPixels(const ZELTiledView::Drawables& drawables, float scale, const graphics::AffineTransform& ctm) {
    cairo_surface_t* recording = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr);
    cairo_t* cr = cairo_create(recording);
    cairo_scale(cr, scale, scale);
    if (auto context = graphics::Context::wrap(cr, scale)) {
        context->concatCTM(ctm);
        for (const auto& drawable : drawables) drawable->drawInContext(*context);
    }
    cairo_destroy(cr);
    double x = 0, y = 0, w = 0, h = 0;
    cairo_recording_surface_ink_extents(recording, &x, &y, &w, &h);
    cairo_surface_destroy(recording);
    if (!(w > 0 && h > 0)) return graphics::Rect::null();
    const double x0 = std::floor(x) - 1, y0 = std::floor(y) - 1;
    return {float(x0), float(y0), float(std::ceil(x + w) + 1 - x0), float(std::ceil(y + h) + 1 - y0)};
}

}  // namespace

bool ZELTiledView::takeOutOfLayer(int type, const std::function<bool(const ZELDrawable&)>& leaving) {
    const int index = layerIndex(type);
    if (index < 0) return false;
    const auto& layer = annotLayers_[index];
    const auto drawer = layer->imageDrawer();
    const graphics::ImagePtr& image = layer->image();
    // A picture shown in pieces over the tile is painted again whole.
    if (!drawer || !image || drawer->cacheImage() != image || drawer->pieceImage()) return false;
    {
        std::lock_guard guard(lock_);
        if (painted_[index].drawer || drawer->imageSize() != tileRect_.size || drawer->scaleFactor() != tileScaleFactor_ ||
            !(drawer->overlayCTM() == tileCTM_) || (index == 0 && drawer->overlayImage() != tiledImage_))
            return false;
    }
    Drawables kept, left;
    for (const auto& drawable : drawer->drawables()) {
        if (drawable && leaving(*drawable)) left.push_back(drawable);
        else kept.push_back(drawable);
    }
    if (!left.empty()) {
        const float scale = drawer->scaleFactor();
        const graphics::Rect pixels =
            inkedPixels(left, scale, drawer->overlayCTM())
                .intersection({0, 0, float(image->pixelWidth()), float(image->pixelHeight())});
        drawer->setDrawables(kept);
        if (!pixels.isNull() && !pixels.isEmpty()) {
            // The picture is held by the view, its layer and the drawer alone: painted in place.
            constexpr long kOwnHolders = 3;
            if (!drawer->redrawPixels(pixels, image.use_count() <= kOwnHolders)) return false;
            const graphics::Rect changed{pixels.minX() / scale, pixels.minY() / scale, pixels.width() / scale,
                                         pixels.height() / scale};
            // A point more: the picture may be stretched a fraction of a pixel over the bounds.
            layer->setImage(drawer->cacheImage(), changed.inset(-1, -1));
        }
    }
    std::lock_guard guard(lock_);
    (index == 0 ? textMarkupDrawable_ : graphicDrawable_) = std::move(kept);
    return true;
}

void ZELTiledView::redrawMarkupOverlay() {
    drawToCacheLayerType(ZELOverlayLayerTypeMarkup);
    displayFromCacheLayerType(ZELOverlayLayerTypeMarkup);
}

void ZELTiledView::redrawGraphicOverlay() {
    drawToCacheLayerType(ZELOverlayLayerTypeGraphic);
    displayFromCacheLayerType(ZELOverlayLayerTypeGraphic);
}

void ZELTiledView::redrawTiled() {
    redrawMarkupOverlay();
    redrawGraphicOverlay();
    redrawEditingOverlay();
}

void ZELTiledView::redrawEditingOverlay(bool borderOnly) {
    if (!editingDrawable_) {
        if (editingOverlayLayer_) editingOverlayLayer_->removeFromSuperlayer();
        editingOverlayLayer_.reset();
        return;
    }
    if (!editingOverlayLayer_) {
        editingOverlayLayer_ = std::make_shared<ZELEditingOverlayLayer>();
        layer().addSublayer(editingOverlayLayer_);
        editingOverlayLayer_->setUseCache(false);
    }
    auto& editing = *editingOverlayLayer_;
    const graphics::Rect previous = editing.frame();
    graphics::Rect rect;
    float scale;
    graphics::AffineTransform transform;
    graphics::ImagePtr tiled;
    {
        std::lock_guard guard(lock_);
        rect = tileRect_;
        scale = tileScaleFactor_;
        transform = tileCTM_;
        tiled = tiledImage_;
    }
    editing.setFrame(rect, scale, transform);
    const auto& drawable = editingDrawable_;
    if (drawable->isMarkupDrawer() && !(editing.overlayImage() && previous == rect)) {
        // A markup being edited shows over the markup picture, under the other annotations.
        const auto& markup = annotLayers_[0];
        const graphics::ImagePtr shown = markupPicture();
        editing.setOverlayImage(shown ? shown : tiled);
        // The markup picture at the tile is what shows under the layer; the sharper tile alone is not.
        editing.setOverlayImageShowsBelow(shown && markup->frame() == rect && markup->contentScaleFactor() == scale);
        editing.setDrawable(drawable);
        layer().insertSublayerAbove(editingOverlayLayer_, &markup->layer());
        editing.setNeedsDisplay();
        return;
    }
    if (!drawable->isNeedDisplayInRect()) {
        editing.setDrawable(drawable);
        if (editing.useCache()) {
            editing.clearCache();
            editing.drawToCache();
        }
        if (borderOnly)
            editing.borderLayer()->setNeedsDisplay();
        else
            editing.setNeedsDisplay();
        return;
    }
    const graphics::Rect dirty = editing.overlayCTM().apply(drawable->rectForNeedDisplayInRect());
    editing.setDrawable(drawable);
    if (editing.useCache()) editing.drawToCache();
    editing.setNeedsDisplayInRect(dirty);
    editing.display();
}

void ZELTiledView::redrawWidgetOverlay() {
    if (widgetDrawable_.empty()) {
        if (widgetView_) widgetView_->removeFromSuperview();
        widgetView_.reset();
        return;
    }
    const graphics::Rect rect = tileRect();
    if (!widgetView_) {
        widgetView_ = std::make_shared<ZELPageOverlayView>(rect);
        addSubview(widgetView_);
    }
    widgetView_->setFrame(rect);
    widgetView_->setOverlayCTM(storedTileCTM());
    widgetView_->setDrawables(widgetDrawable_);
    const float scale = tileScaleFactor();
    if (widgetView_->scaleFactor() == scale)
        widgetView_->setNeedsDisplay();
    else
        widgetView_->setScaleFactor(scale);
}

void ZELTiledView::clearTiled() {
    {
        std::lock_guard guard(lock_);
        tileRect_ = graphics::Rect();
        painted_ = {};
    }
    if (editingOverlayLayer_) editingOverlayLayer_->setFrame(graphics::Rect(), 1.0f, graphics::AffineTransform());
    for (auto& layer : annotLayers_) layer->setImage(nullptr);
    markupPiece_->setImage(nullptr);
}

bool ZELTiledView::isRenderedTile() const {
    const auto& markup = annotLayers_[0];
    std::lock_guard guard(lock_);
    return markup->image() && markup->frame() == tileRect_ && markup->contentScaleFactor() == tileScaleFactor_;
}

graphics::Rect ZELTiledView::convertRectFromPageRect(graphics::Rect rect) const { return pageCTM().apply(rect); }
