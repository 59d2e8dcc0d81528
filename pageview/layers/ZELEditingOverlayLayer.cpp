/*
 * Shows one drawable live in place of the layer's list, with its selection border in a sublayer
 * that is kept in step with frame, drawables and redraw requests. Painting takes the first that
 * applies of tile image, filled-in cache and live drawing. The two protected queries tell the base
 * layer's display() how little it may repaint, and they decline whenever a tile image or the cache
 * would be painted instead.
 */
#include "pageview/layers/ZELEditingOverlayLayer.h"

ZELEditingOverlayLayer::ZELEditingOverlayLayer() : borderLayer_(std::make_shared<ZELBorderLayer>()) {
    borderLayer_->setNeedsDisplayOnBoundsChange(false);
    addSublayer(borderLayer_);
}

ZELEditingOverlayLayer::~ZELEditingOverlayLayer() = default;

void ZELEditingOverlayLayer::setFrame(graphics::Rect frame, float scale, const graphics::AffineTransform& overlayCTM) {
    ZELOverlayLayer::setFrame(frame, scale, overlayCTM);
    borderLayer_->setFrame(bounds(), scale, overlayCTM);
    if (editingBorderLayer_) editingBorderLayer_->setFrame(bounds(), scale, overlayCTM);
}

void ZELEditingOverlayLayer::setDrawable(std::shared_ptr<ZELDrawable> drawable) {
    if (drawable == drawable_) return;
    drawable_ = std::move(drawable);
    // A second border, if shown, is not told: it keeps the drawable it was given when it appeared.
    borderLayer_->setDrawable(drawable_);
}

void ZELEditingOverlayLayer::setDrawables(Drawables drawables) {
    // The base gets a copy, as the list is moved from only on the next line.
    ZELOverlayLayer::setDrawables(drawables);
    borderLayer_->setDrawables(std::move(drawables));
}

void ZELEditingOverlayLayer::showEditingBorderLayer() {
    if (editingBorderLayer_) return;
    editingBorderLayer_ = std::make_shared<ZELBorderLayer>();
    // Placed once in the tree: a layer out of any tree that moves counts as a change anywhere.
    insertSublayerAbove(editingBorderLayer_, borderLayer_.get());
    // Frame, scale and transform are taken from the first border once; later changes reach this
    // layer through setFrame().
    editingBorderLayer_->setFrame(borderLayer_->frame(), borderLayer_->scaleFactor(), borderLayer_->overlayCTM());
    editingBorderLayer_->setDrawable(borderLayer_->drawable());
}

void ZELEditingOverlayLayer::hideEditingBorderLayer() {
    if (!editingBorderLayer_) return;
    editingBorderLayer_->removeFromSuperlayer();
    editingBorderLayer_.reset();
}

void ZELEditingOverlayLayer::setNeedsDisplay() {
    ZELOverlayLayer::setNeedsDisplay();
    borderLayer_->setNeedsDisplay();
    if (editingBorderLayer_) editingBorderLayer_->setNeedsDisplay();
}

void ZELEditingOverlayLayer::setNeedsDisplayInRect(graphics::Rect rect) {
    ZELOverlayLayer::setNeedsDisplayInRect(rect);
    borderLayer_->setNeedsDisplayInRect(rect);
    if (editingBorderLayer_) editingBorderLayer_->setNeedsDisplayInRect(rect);
}

void ZELEditingOverlayLayer::drawToContext(graphics::Context& context) {
    drawOverlayImage(context);
    // The list stays set meanwhile and is painted again once the drawable is null.
    if (drawable_)
        drawDrawables(context, {drawable_});
    else
        drawDrawables(context, drawables());
}

void ZELEditingOverlayLayer::drawInContext(graphics::Context& context) {
    // A tile image that has no picture yet still blocks the other ways, so nothing is painted. Its
    // rectangle is in the drawables' space, hence the transform.
    if (tileImage_) {
        if (tileImage_->image()) {
            context.saveGState();
            context.concatCTM(overlayCTM());
            context.drawImage(tileImage_->tileRect(), *tileImage_->image());
            context.restoreGState();
        }
        return;
    }
    if (useCache() && hasCache()) {
        ZELOverlayLayer::drawInContext(context);
        return;
    }
    drawToContext(context);
}

bool ZELEditingOverlayLayer::drawsOverKeptContents() const {
    // True makes display() add the new ink without clearing what is there. A tile image or a cache
    // paints its full content, which would then be laid over itself.
    return drawable_ && drawable_->isNeedDisplayInRect() && !tileImage_ && !(useCache() && hasCache());
}

bool ZELEditingOverlayLayer::paintingParts(std::vector<graphics::Rect>& parts, std::string& key) const {
    if (!drawable_ || tileImage_ || (useCache() && hasCache()) || !drawable_->paintedParts(parts, key)) return false;
    // A point more for the edges' antialiasing.
    for (auto& part : parts) part = overlayCTM().apply(part).inset(-1, -1);
    const auto& t = overlayCTM();
    // The transform's bytes join the key, so parts recorded under another zoom or offset do not
    // compare as equal and display() falls back to repainting all the ink.
    const float transform[] = {t.a, t.b, t.c, t.d, t.tx, t.ty};
    key.append(reinterpret_cast<const char*>(transform), sizeof transform);
    return true;
}
