#pragma once
// Paints an optional background image and drawables through a transform into a new image of a
// given size (points) and scale. Touches only its own fields: one thread at a time, any thread.

#include <memory>
#include <vector>

#include "pageview/drawable/ZELDrawable.h"
#include "platform/graphics/Context.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"

class ZELBitmapImageDrawer {
public:
    using Drawables = std::vector<std::shared_ptr<ZELDrawable>>;

    void setSize(graphics::Size imageSize, float scale, const graphics::AffineTransform& overlayCTM);
    graphics::Size imageSize() const { return imageSize_; }
    float scaleFactor() const { return scaleFactor_; }
    const graphics::AffineTransform& overlayCTM() const { return overlayCTM_; }

    const graphics::ImagePtr& overlayImage() const { return overlayImage_; }
    void setOverlayImage(graphics::ImagePtr image) { overlayImage_ = std::move(image); }
    const Drawables& drawables() const { return drawables_; }
    void setDrawables(Drawables drawables) { drawables_ = std::move(drawables); }

    // Paints into a new image; none when there is nothing to paint or no image of that size can be
    // made. A background image alone, of exactly the picture's pixels, is the picture itself.
    void draw();
    // Paints only where the drawables leave ink: pieceImage() holds the background's pixels
    // there with the drawables over them, at pieceRect() (points, within the picture, on whole
    // pixels). The picture itself is then the background, shared, or none without one. Where
    // the background's pixels are not exactly the picture's (a picture that does not cover
    // whole pixels), or the ink covers more than half of it, paints the whole picture as
    // draw() does.
    void drawOverInk();
    const graphics::ImagePtr& cacheImage() const { return cacheImage_; }
    // Where the drawables leave ink, in the picture's points on whole pixels; empty for none.
    graphics::Rect inkRect() const;
    const graphics::ImagePtr& pieceImage() const { return pieceImage_; }
    graphics::Rect pieceRect() const { return pieceRect_; }
    // Paints again only the picture's pixels within `pixels`, the rest kept: into the picture
    // (the piece, when there is one) itself when `inPlace` and this drawer painted it (its
    // holders must not be reading it), else into a copy that takes its place. False, changing
    // nothing, without a picture.
    bool redrawPixels(graphics::Rect pixels, bool inPlace);

    // Copies the image's pixels into the bitmap with their top left at pixel (x, y), replacing
    // what was there, whatever the bitmap's transform.
    static void copyPixels(graphics::Context& context, const graphics::Image& image, double x, double y);

private:
    // The background's pixels are the picture's: a picture of whole points, or one that covers
    // whole pixels (a zoomed tile a fraction of a point wide).
    bool sharesPixelsOfOverlay() const;
    // Paints the picture into a bitmap whose top left is the picture's pixel `origin`.
    void paint(graphics::Context& context, graphics::Point origin = {0, 0}) const;
    graphics::Point pixelOrigin(graphics::Rect rect) const;

    graphics::Size imageSize_;
    float scaleFactor_ = 1;
    graphics::AffineTransform overlayCTM_ = graphics::AffineTransform{0, 0, 0, 0, 0, 0};
    graphics::ImagePtr overlayImage_;
    Drawables drawables_;
    graphics::ImagePtr cacheImage_;
    graphics::ImagePtr pieceImage_;
    graphics::Rect pieceRect_;
    // The bitmap the picture's (or the piece's) pixels belong to, when this drawer painted it.
    std::unique_ptr<graphics::Context> context_;
};
