#pragma once
// A layer that paints drawables through a transform (page space to layer coordinates) over an
// optional image, whenever it is displayed. Its contents scale is always its own scale factor;
// nothing animates. An optional cache keeps the painting in a bitmap of the layer's pixel size.
// A display records the painting first to learn where it paints (the recording is not replayed),
// and repaints only where it painted before or paints now; the image, while it stays the same,
// is drawn only there too.
// Main thread only.

#include <memory>
#include <string>
#include <vector>

#include "pageview/drawable/ZELDrawable.h"
#include "platform/graphics/Context.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Layer.h"

class ZELOverlayLayer : public ui::Layer {
public:
    using Drawables = std::vector<std::shared_ptr<ZELDrawable>>;

    // Identity transform, the main screen's scale, no cache.
    ZELOverlayLayer();
    ~ZELOverlayLayer() override;

    using ui::Layer::setFrame;
    // The frame, then the scale factor and the transform; frees the cache.
    virtual void setFrame(graphics::Rect frame, float scale, const graphics::AffineTransform& overlayCTM);

    const graphics::AffineTransform& overlayCTM() const { return overlayCTM_; }
    void setOverlayCTM(const graphics::AffineTransform& transform) { overlayCTM_ = transform; }
    const graphics::ImagePtr& overlayImage() const { return overlayImage_; }
    void setOverlayImage(graphics::ImagePtr image) { overlayImage_ = std::move(image); }
    // The image is, pixel for pixel, what the layers under this one show at its place: showing
    // or taking away the layer changes what is seen only where the drawables ink.
    bool overlayImageShowsBelow() const { return overlayImageShowsBelow_; }
    void setOverlayImageShowsBelow(bool shows) { overlayImageShowsBelow_ = shows; }
    const Drawables& drawables() const { return drawables_; }
    virtual void setDrawables(Drawables drawables) { drawables_ = std::move(drawables); }

    float scaleFactor() const { return scaleFactor_; }
    void setScaleFactor(float scale);
    // Taken only when it equals the scale factor.
    void setContentsScale(float scale) override;
    void setContentScaleFactor(float scale) { setContentsScale(scale); }

    bool useCache() const { return useCache_; }
    void setUseCache(bool useCache) { useCache_ = useCache; }
    bool isEmptyCache() const { return isEmptyCache_; }
    bool hasCache() const { return cache_ != nullptr; }
    void prepareCache();
    void clearCache();
    void freeCache();
    void drawToCache();

    // The cached painting when caching, else drawToContext.
    void drawInContext(graphics::Context& context) override;
    void display() override;
    // The image over the bounds, then the drawables through the transform.
    virtual void drawToContext(graphics::Context& context);

protected:
    // Where the kept painting has ink; the bounds when it holds the image.
    graphics::Rect contentsExtent() const override;
    // Whether the painting now only adds to what the layer shows (drawn over it, nothing
    // cleared); the painting since the last full one is kept.
    virtual bool drawsOverKeptContents() const { return false; }
    // The painting as parts painted each on its own (bounds coordinates) and a key for the rest
    // it depends on; a display then repaints only the parts that came or went. False when the
    // painting cannot tell.
    virtual bool paintingParts(std::vector<graphics::Rect>&, std::string&) const { return false; }
    // Paints the image upright over the bounds.
    void drawOverlayImage(graphics::Context& context);
    // Paints the drawables in order through the transform.
    void drawDrawables(graphics::Context& context, const Drawables& drawables) const;

private:
    graphics::AffineTransform overlayCTM_;
    graphics::ImagePtr overlayImage_;
    Drawables drawables_;
    float scaleFactor_ = 1;
    bool overlayImageShowsBelow_ = false;
    bool useCache_ = false;
    bool isEmptyCache_ = true;
    std::unique_ptr<graphics::Context> cache_;
    // Where the kept painting has ink (bounds coordinates) and the image under it.
    graphics::Rect painted_ = graphics::Rect::null();
    graphics::ImagePtr paintedImage_;
    bool recording_ = false;
    bool imageWanted_ = false;
    bool skipImage_ = false;
    // The parts and key of the kept painting, when it told them.
    bool partsKnown_ = false;
    std::vector<graphics::Rect> paintedParts_;
    std::string paintedKey_;
};
