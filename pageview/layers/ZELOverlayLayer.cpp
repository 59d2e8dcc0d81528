#include "pageview/layers/ZELOverlayLayer.h"

#include "platform/ui/Screen.h"

ZELOverlayLayer::ZELOverlayLayer() { setScaleFactor(ui::Screen::mainScreen().scale()); }

ZELOverlayLayer::~ZELOverlayLayer() = default;

void ZELOverlayLayer::setFrame(graphics::Rect frame, float scale, const graphics::AffineTransform& overlayCTM) {
    ui::Layer::setFrame(frame);
    setScaleFactor(scale);
    overlayCTM_ = overlayCTM;
    freeCache();
}

void ZELOverlayLayer::setScaleFactor(float scale) {
    scaleFactor_ = scale;
    ui::Layer::setContentsScale(scale);
}

void ZELOverlayLayer::setContentsScale(float scale) {
    if (scale == scaleFactor_) ui::Layer::setContentsScale(scale);
}

void ZELOverlayLayer::prepareCache() {
    freeCache();
    cache_ = graphics::Context::makeBitmap(bounds().size, scaleFactor_, true);
    if (cache_) cache_->translateCTM(-bounds().origin.x, -bounds().origin.y);
    isEmptyCache_ = true;
}

void ZELOverlayLayer::clearCache() {
    if (!cache_ || isEmptyCache_) return;
    prepareCache();
}

void ZELOverlayLayer::freeCache() {
    cache_.reset();
    isEmptyCache_ = true;
}

void ZELOverlayLayer::drawToCache() {
    if (!cache_) return;
    isEmptyCache_ = false;
    drawToContext(*cache_);
}

void ZELOverlayLayer::drawInContext(graphics::Context& context) {
    if (useCache_ && cache_) {
        if (auto image = cache_->makeImage()) context.drawImageTopDown(bounds(), *image);
        return;
    }
    drawToContext(context);
}

void ZELOverlayLayer::drawToContext(graphics::Context& context) {
    drawOverlayImage(context);
    drawDrawables(context, drawables_);
}

void ZELOverlayLayer::drawOverlayImage(graphics::Context& context) const {
    if (overlayImage_) context.drawImageTopDown(bounds(), *overlayImage_);
}

void ZELOverlayLayer::drawDrawables(graphics::Context& context, const Drawables& drawables) const {
    context.saveGState();
    context.concatCTM(overlayCTM_);
    for (const auto& drawable : drawables)
        if (drawable) drawable->drawInContext(context);
    context.restoreGState();
}
