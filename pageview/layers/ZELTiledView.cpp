/*
 * Keeps the sharp pictures of one page region over a coarser page image, and splits their making
 * into a paint step and a show step. The setters store the tile's image, rectangle, scale and
 * drawables under a lock; a paint copies them, works unlocked and leaves a picture stamped with
 * its rectangle and scale. The show step takes that picture and puts it in the views if the stamp
 * still fits the current tile. When annotations go away, the shown picture can instead be
 * repainted just where they had ink. The annotation being edited and the form widgets skip the
 * paint step and are drawn live by their own layer and view.
 */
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
    // A null image gives an empty frame, and the setter then returns early, since the new view's
    // background is null already.
    auto view = std::make_shared<ZELTiledView>(image ? graphics::Rect({}, image->size()) : graphics::Rect());
    view->setBackgroundImage(std::move(image));
    return view;
}

// The order of adding gives the stacking: the markup layer lies under the graphic layer. The piece
// is a child of the markup layer, so it covers the tile image yet stays below the graphic
// annotations, and its frame counts from the tile's corner.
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
    // Images are compared by pointer: another image with equal pixels is still set.
    if (image == backgroundImage_) return;
    backgroundImage_ = image;
    setImage(std::move(image));
}

// The page transforms in use scale uniformly and turn by quarter turns, so the tile region
// mapped back from page space is the tile rectangle itself.
graphics::AffineTransform ZELTiledView::tileCTMFor(const graphics::AffineTransform& pageCTM, graphics::Rect tileRect) {
    // The translation comes after the page transform, so it is in view points: with the tile at
    // (100, 200), a page point that maps to (150, 220) lands at (50, 20) in the tile.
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

// Both transforms change under one lock, so a paint that copies its inputs finds the tile
// transform matching the page transform and rectangle. The static helper is used because tileCTM()
// would take the same non-recursive mutex again and hang.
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

// Replaces the list without painting. A paint already running keeps its own copy of the old list,
// so the change shows after the next paint and show.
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

// Maps a type code to an index into the layer and picture arrays. Callers must test for -1 before
// indexing.
int ZELTiledView::layerIndex(int type) {
    if (type == 0) return 0;
    if (type >= 1 && type <= 3) return 1;
    return -1;
}

void ZELTiledView::drawToCacheLayerType(int type) {
    const int index = layerIndex(type);
    // Null tells paintLayer to use the list stored in the view, which it copies under the lock.
    if (index >= 0) paintLayer(index, nullptr);
}

void ZELTiledView::drawToCacheLayerType(int type, const Drawables& drawables) {
    const int index = layerIndex(type);
    if (index >= 0) paintLayer(index, &drawables);
}

ZELTiledView::Picture ZELTiledView::paint(int index, const Drawables& drawables, graphics::ImagePtr tileImage,
                                          graphics::Rect tileRect, float scale, const graphics::AffineTransform& tileCTM) {
    // A new drawer for each paint means a worker never writes into the drawer that a layer is
    // showing.
    auto drawer = std::make_shared<ZELBitmapImageDrawer>();
    // The graphic layer gets no tile image, so its picture stays transparent between annotations
    // and lets the markup layer show through.
    if (index == 0) drawer->setOverlayImage(std::move(tileImage));
    drawer->setDrawables(drawables);
    drawer->setSize(tileRect.size, scale, tileCTM);
    // Bitmaps only where there is ink: the markup layer shows the tile image itself under a
    // piece, the graphic layer is a piece alone, and neither holds pixels where the tile has
    // none of its annotations' ink.
    drawer->drawOverInk();
    return {std::move(drawer), tileRect, scale};
}

// Reads no field of a view, so it needs no lock and can run before the tile is set. The result
// goes to showPicture once the view has the same rectangle and scale.
ZELTiledView::Picture ZELTiledView::paintForTile(int type, const Drawables& drawables, graphics::ImagePtr tileImage,
                                                 graphics::Rect tileRect, float scale,
                                                 const graphics::AffineTransform& pageCTM) {
    const int index = layerIndex(type);
    if (index < 0) return {};
    return paint(index, drawables, std::move(tileImage), tileRect, scale, tileCTMFor(pageCTM, tileRect));
}

// Locks twice, to copy the inputs and to leave the result, and paints in between with the lock
// free so the main thread can go on setting fields. If the tile changes meanwhile, the picture
// still carries the old rectangle and scale, by which showPicture can refuse it. A picture not yet
// shown is replaced by the newer one.
void ZELTiledView::paintLayer(int index, const Drawables* drawables) {
    graphics::ImagePtr tile;
    Drawables list;
    graphics::Rect rect;
    float scale;
    graphics::AffineTransform ctm;
    {
        std::lock_guard guard(lock_);
        if (index == 0) tile = tiledImage_;
        list = drawables ? *drawables : index == 0 ? textMarkupDrawable_ : graphicDrawable_;
        rect = tileRect_;
        scale = tileScaleFactor_;
        ctm = tileCTM_;
    }
    Picture painted = paint(index, list, std::move(tile), rect, scale, ctm);
    std::lock_guard guard(lock_);
    painted_[index] = std::move(painted);
}

bool ZELTiledView::displayFromCacheLayerType(int type) {
    const int index = layerIndex(type);
    if (index < 0) return false;
    Picture painted;
    {
        std::lock_guard guard(lock_);
        // Taken out before it is checked, so a picture is shown at most once and a refused one
        // does not linger. An empty slot also tells takeOutOfLayer that no newer picture is
        // waiting.
        painted = std::move(painted_[index]);
        painted_[index] = {};
    }
    return showPicture(type, std::move(painted));
}

bool ZELTiledView::showPicture(int type, Picture painted) {
    const int index = layerIndex(type);
    if (index < 0) return false;
    graphics::Rect rect;
    float scale;
    {
        std::lock_guard guard(lock_);
        rect = tileRect_;
        scale = tileScaleFactor_;
    }
    // A rectangle at x 100.4 still passes for a tile at x 100, but a picture at scale 2 is refused
    // for a tile at 2.5. The check comes before any view is touched, so a refusal leaves the
    // display as it was.
    if (!painted.drawer || !ZELRectEqualToRectWithTolerance(painted.tileRect, rect, 1.0f) || painted.scale != scale)
        return false;
    const auto& layer = annotLayers_[index];
    const ZELBitmapImageDrawer& drawer = *painted.drawer;
    // The layer keeps the drawer along with its image; takeOutOfLayer later reads the drawables,
    // transform and tile image of the shown picture from it.
    layer->setImageDrawer(painted.drawer);
    layer->setScaleFactor(scale);
    if (index == 0) {
        // The tile image, with the markups' piece over it.
        layer->setFrame(rect);
        // The tile image alone, shown already: only the piece over it changes.
        const bool same = drawer.cacheImage() && drawer.cacheImage() == drawer.overlayImage() &&
                          layer->image() == drawer.cacheImage();
        if (!same) layer->setImage(drawer.cacheImage());
        // The piece's rectangle is in tile coordinates and its parent view sits at the tile, so no
        // offset is added here. Without a piece the image set is null, which takes away the one
        // shown before.
        markupPiece_->setFrame(drawer.pieceRect());
        markupPiece_->setScaleFactor(scale);
        markupPiece_->setImage(drawer.pieceImage());
    } else {
        // The graphic layer is its piece alone.
        const graphics::Rect piece = drawer.pieceRect();
        // This layer's own frame is in the tiled view's coordinates, so the tile's origin is
        // added: a piece at (10, 20) in a tile at (100, 200) goes to (110, 220). With no piece the
        // frame is the whole tile.
        layer->setFrame(piece.isEmpty() ? rect : piece.offset(rect.origin.x, rect.origin.y));
        layer->setImage(drawer.pieceImage() ? drawer.pieceImage() : drawer.cacheImage());
    }
    return true;
}

graphics::ImagePtr ZELTiledView::markupPicture() const {
    const auto& layer = annotLayers_[0];
    const auto& piece = markupPiece_->image();
    // Without a piece the layer's own image is handed out, not a copy, so the caller becomes one
    // more holder of it.
    if (!piece) return layer->image();
    const float scale = layer->scaleFactor();
    auto context = graphics::Context::makeBitmap(layer->frame().size, scale, true);
    if (!context) return nullptr;
    // Pieces are made only where the tile image has the picture's pixels: copied, not stretched.
    if (layer->image()) ZELBitmapImageDrawer::copyPixels(*context, *layer->image(), 0, 0);
    const graphics::Point at = markupPiece_->frame().origin;
    // The piece's origin turns from points into whole pixels: 12.5 points at scale 2 is pixel 25.
    // Rounding takes up float error, which could otherwise put the piece one pixel off.
    ZELBitmapImageDrawer::copyPixels(*context, *piece, std::round(at.x * scale), std::round(at.y * scale));
    return graphics::Context::takeImage(std::move(context));
}

namespace {

// The pixels of a picture at `scale` that the drawables ink through `ctm` (tile points), with
// one more around for antialiasing.
graphics::Rect inkedPixels(const ZELTiledView::Drawables& drawables, float scale, const graphics::AffineTransform& ctm) {
    // Drawing into a recording surface measures ink without making pixels. With null extents the
    // surface is unbounded, so ink outside the tile counts too and the caller clips the result.
    cairo_surface_t* recording = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr);
    cairo_t* cr = cairo_create(recording);
    // Scaling first makes the extents come out in pixels instead of tile points.
    cairo_scale(cr, scale, scale);
    if (auto context = graphics::Context::wrap(cr, scale)) {
        context->concatCTM(ctm);
        // Entries are used without a null test, so the list must hold none; takeOutOfLayer
        // collects only non-null ones.
        for (const auto& drawable : drawables) drawable->drawInContext(*context);
    }
    cairo_destroy(cr);
    double x = 0, y = 0, w = 0, h = 0;
    cairo_recording_surface_ink_extents(recording, &x, &y, &w, &h);
    cairo_surface_destroy(recording);
    // No ink gives the null rectangle, which the caller takes as nothing to repaint.
    if (!(w > 0 && h > 0)) return graphics::Rect::null();
    // Rounds outward and adds the extra pixel on both sides: ink from 10.3 with width 5.2 starts
    // at 10 - 1 = 9 and ends at 16 + 1 = 17, a width of 8.
    const double x0 = std::floor(x) - 1, y0 = std::floor(y) - 1;
    return {float(x0), float(y0), float(std::ceil(x + w) + 1 - x0), float(std::ceil(y + h) + 1 - y0)};
}

}  // namespace

// First makes sure that the shown picture, its drawer and the current tile all agree, then splits
// the drawer's list, repaints the pixels the leaving drawables inked and stores the shorter list.
// On false the caller has to fall back on a full paint and show.
bool ZELTiledView::takeOutOfLayer(int type, const std::function<bool(const ZELDrawable&)>& leaving) {
    const int index = layerIndex(type);
    if (index < 0) return false;
    const auto& layer = annotLayers_[index];
    const auto drawer = layer->imageDrawer();
    if (!drawer) return false;
    // A piece is repainted within itself; the markup layer shows its piece in a view of its own.
    const bool piece = drawer->pieceImage() != nullptr;
    const auto& shownBy = piece && index == 0 ? markupPiece_ : layer;
    const graphics::ImagePtr& image = shownBy->image();
    // The view must be showing this very image of the drawer; after clearTiled, for example, it
    // shows none, and there is nothing to repaint.
    if (!image || image != (piece ? drawer->pieceImage() : drawer->cacheImage())) return false;
    {
        std::lock_guard guard(lock_);
        // A waiting picture was painted from a list that still has the leaving drawables, and
        // showing it later would bring them back. The tile's origin is not compared itself: under
        // the same page transform, a moved tile has another tile transform.
        if (painted_[index].drawer || drawer->imageSize() != tileRect_.size || drawer->scaleFactor() != tileScaleFactor_ ||
            !(drawer->overlayCTM() == tileCTM_) || (index == 0 && drawer->overlayImage() != tiledImage_))
            return false;
    }
    Drawables kept, left;
    // Order is kept, since it decides what covers what. A null entry is never passed to the
    // predicate and stays in the list.
    for (const auto& drawable : drawer->drawables()) {
        if (drawable && leaving(*drawable)) left.push_back(drawable);
        else kept.push_back(drawable);
    }
    if (!left.empty()) {
        const float scale = drawer->scaleFactor();
        const auto [width, height] = graphics::Context::bitmapPixels(drawer->imageSize(), scale);
        // Clipped to the bitmap's own pixels, because annotations may reach past the tile's edge.
        const graphics::Rect pixels =
            inkedPixels(left, scale, drawer->overlayCTM()).intersection({0, 0, float(width), float(height)});
        // Must come before the repaint, which draws the drawer's current list into the cleared
        // area.
        drawer->setDrawables(kept);
        if (!pixels.isNull() && !pixels.isEmpty()) {
            // The picture is held by the view, its layer and the drawer alone: painted in place.
            constexpr long kOwnHolders = 3;
            // The count guards pixels that someone else still uses: a fourth holder, such as a
            // caller that kept the picture, makes the drawer get false and not paint into the
            // shared bitmap.
            if (!drawer->redrawPixels(pixels, image.use_count() <= kOwnHolders)) return false;
            // Where it changed in the showing view's points.
            const graphics::Rect at = piece ? drawer->pieceRect() : graphics::Rect();
            // Pixels become points, then move from the tile to the piece: at scale 2, pixel 60
            // with width 40 is point 30 with width 20, and in a piece that starts at 25 the change
            // begins at 5.
            const graphics::Rect changed{pixels.minX() / scale - at.minX(), pixels.minY() / scale - at.minY(),
                                         pixels.width() / scale, pixels.height() / scale};
            // A point more: the picture may be stretched a fraction of a pixel over the bounds.
            shownBy->setImage(piece ? drawer->pieceImage() : drawer->cacheImage(), changed.inset(-1, -1));
        }
    }
    // The stored list is replaced too, even when nothing left, so the next full paint from the
    // view's fields starts from the list now shown.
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

// Here painting and showing run one after the other on the calling thread. Editing comes last
// because its layer may take the markup picture just shown as its background.
void ZELTiledView::redrawTiled() {
    redrawMarkupOverlay();
    redrawGraphicOverlay();
    redrawEditingOverlay();
}

void ZELTiledView::prepareEditingLayer() {
    // An editing layer that exists already needs no bitmap readied for it.
    if (editingOverlayLayer_) return;
    std::lock_guard guard(lock_);
    graphics::Context::prepareBitmap(tileRect_.size, tileScaleFactor_);
}

// Takes one of four ways: no drawable removes the layer; a markup without a background, or on a
// moved tile, gets a new background; a drawable that paints as a whole is redrawn fully; one that
// paints its newest part is redrawn in that part's rectangle. borderOnly matters only in the
// third.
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
    // Read before setFrame below, or it would equal the new rectangle each time and a moved tile
    // would go unnoticed.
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
    // Once the background is set and the tile stays put, further edits of a markup skip this
    // branch and with it the cost of composing the markup picture again.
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
            // The drawable is painted whole, so its earlier state has to leave the cache first.
            // The newest-part path below does not clear, as each part adds to what is there.
            editing.clearCache();
            editing.drawToCache();
        }
        if (borderOnly)
            editing.borderLayer()->setNeedsDisplay();
        else
            editing.setNeedsDisplay();
        return;
    }
    // The drawable gives its rectangle in page space; the layer's transform, just set by setFrame,
    // turns it into layer coordinates.
    const graphics::Rect dirty = editing.overlayCTM().apply(drawable->rectForNeedDisplayInRect());
    editing.setDrawable(drawable);
    if (editing.useCache()) editing.drawToCache();
    editing.setNeedsDisplayInRect(dirty);
    // Displayed at once, so the newest part is painted before a later call can put another in its
    // place.
    editing.display();
}

// Builds the widget view on first need and drops it when the list is empty. Unlike the annotation
// layers it has no picture to check: it takes the tile's present rectangle, transform and scale
// and draws from them.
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
    // setScaleFactor asks for a repaint itself, so either branch requests exactly one.
    if (widgetView_->scaleFactor() == scale)
        widgetView_->setNeedsDisplay();
    else
        widgetView_->setScaleFactor(scale);
}

// Empties what is shown and what waits to be shown, but keeps the drawable lists, the tile image
// and the scale for a later tile. A worker still painting may leave a picture afterwards; its
// rectangle no longer fits the emptied tile, so showPicture refuses it.
void ZELTiledView::clearTiled() {
    {
        std::lock_guard guard(lock_);
        tileRect_ = graphics::Rect();
        painted_ = {};
    }
    if (editingOverlayLayer_) editingOverlayLayer_->setFrame(graphics::Rect(), 1.0f, graphics::AffineTransform());
    for (auto& layer : annotLayers_) layer->setImage(nullptr);
    // The piece is a view of its own and would stay visible if only its parent's image were taken
    // away.
    markupPiece_->setImage(nullptr);
}

// The markup layer alone is asked, as it carries the tile image even without annotations. The
// tolerance can be far tighter than in showPicture, which gives the layer the tile's current
// rectangle and not the painted one.
bool ZELTiledView::isRenderedTile() const {
    const auto& markup = annotLayers_[0];
    std::lock_guard guard(lock_);
    // Frames pass through float sums: equal within rounding.
    return markup->image() && ZELRectEqualToRectWithTolerance(markup->frame(), tileRect_, 0.01f) &&
           markup->contentScaleFactor() == tileScaleFactor_;
}

// The result is in this view's coordinates, not the tile's: the tile's origin is not subtracted.
graphics::Rect ZELTiledView::convertRectFromPageRect(graphics::Rect rect) const { return pageCTM().apply(rect); }
