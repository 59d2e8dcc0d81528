/*
 * Paints a background image and drawables into a layer while touching as few pixels as it can.
 * display() first records the painting to find its ink, then paints again into the kept backing,
 * within the changed area, or into a new one. What was painted last (ink, parts, key and image) is
 * remembered for the next comparison. A subclass changes the content through drawToContext() or
 * drawInContext(); as display() may call these twice in a row, both calls have to paint the same.
 */
#include "pageview/layers/ZELOverlayLayer.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <tuple>

#include "platform/ui/Screen.h"

ZELOverlayLayer::ZELOverlayLayer() { setScaleFactor(ui::Screen::mainScreen().scale()); }

ZELOverlayLayer::~ZELOverlayLayer() = default;

void ZELOverlayLayer::setFrame(graphics::Rect frame, float scale, const graphics::AffineTransform& overlayCTM) {
    ui::Layer::setFrame(frame);
    setScaleFactor(scale);
    overlayCTM_ = overlayCTM;
    // The cache was made for the old bounds and scale. Painting is live again until prepareCache()
    // is called.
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
    // Puts the bounds' origin at the bitmap's top left. Without a bitmap the layer goes on
    // painting live.
    if (cache_) cache_->translateCTM(-bounds().origin.x, -bounds().origin.y);
    isEmptyCache_ = true;
}

void ZELOverlayLayer::clearCache() {
    // A cache that nothing was drawn to is already clear, which saves making a new bitmap.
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
    // Adds to what the cache holds; clearCache() has to come first for a fresh painting.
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

namespace {

// The bounds of the parts that one list has and the other has not, counted with repeats.
graphics::Rect changedParts(std::vector<graphics::Rect> before, std::vector<graphics::Rect> after) {
    const auto order = [](const graphics::Rect& a, const graphics::Rect& b) {
        return std::tie(a.origin.x, a.origin.y, a.size.width, a.size.height) <
               std::tie(b.origin.x, b.origin.y, b.size.width, b.size.height);
    };
    // Sorted, the lists can be walked side by side, and the order in which parts were listed does
    // not matter. From {A, B} to {B, C} the result bounds A and C; from {A, A} to {A} it is A.
    std::sort(before.begin(), before.end(), order);
    std::sort(after.begin(), after.end(), order);
    graphics::Rect changed = graphics::Rect::null();
    std::size_t i = 0, k = 0;
    while (i < before.size() || k < after.size()) {
        if (k == after.size() || (i < before.size() && order(before[i], after[k]))) {
            changed = changed.unionWith(before[i++]);
        } else if (i == before.size() || order(after[k], before[i])) {
            changed = changed.unionWith(after[k++]);
        } else {
            ++i, ++k;
        }
    }
    return changed;
}

}  // namespace

void ZELOverlayLayer::display() {
    // Read before the request is cleared. A request for everything adds no rectangle, because
    // outside the old and new ink the pixels stay the same.
    const graphics::Rect asked = needsDisplayEverywhere() ? graphics::Rect::null() : dirtyRect();
    clearNeedsDisplay();
    const graphics::Rect b = bounds();
    if (b.isEmpty()) {
        // The request was cleared above, so it is made again for the base's display(). The base's
        // own method is named to keep an override from marking sublayers too.
        ui::Layer::setNeedsDisplay();
        ui::Layer::display();
        painted_ = graphics::Rect::null();
        partsKnown_ = false;
        return;
    }
    // The painting recorded in the backing's pixels, to learn where it has ink.
    const double s = contentsScale();
    // Bounded by the layer: a group (a translucent drawing's layer) on an unbounded recording
    // has no ink cairo can measure.
    const cairo_rectangle_t extents{0, 0, std::ceil(b.size.width * s), std::ceil(b.size.height * s)};
    cairo_surface_t* recording = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &extents);
    {
        cairo_t* cr = cairo_create(recording);
        cairo_matrix_t m;
        cairo_matrix_init(&m, s, 0, 0, s, -b.origin.x * s, -b.origin.y * s);
        cairo_set_matrix(cr, &m);
        if (auto context = graphics::Context::wrap(cr, float(s))) {
            // While this is set, drawOverlayImage() only notes that the image is wanted; recorded,
            // it would make the whole layer count as ink.
            recording_ = true;
            imageWanted_ = false;
            drawInContext(*context);
            recording_ = false;
        }
        cairo_destroy(cr);
    }
    double x = 0, y = 0, w = 0, h = 0;
    cairo_recording_surface_ink_extents(recording, &x, &y, &w, &h);
    graphics::Rect ink = graphics::Rect::null();
    // Rounded outwards to whole pixels, then back to layer points: at scale 2 with bounds starting
    // at x 10, ink from pixel 5.5 to 9.5 becomes pixels 5 to 10, or 12.5 to 15 points.
    if (w > 0 && h > 0)
        ink = graphics::Rect(float(std::floor(x) / s + b.origin.x), float(std::floor(y) / s + b.origin.y),
                             float((std::ceil(x + w) - std::floor(x)) / s), float((std::ceil(y + h) - std::floor(y)) / s))
                  .intersection(b);
    cairo_surface_destroy(recording);
    const graphics::ImagePtr image = imageWanted_ ? overlayImage_ : nullptr;
    // Painted again straight into the backing: replaying the recording would render it into a
    // scratch image first.
    const auto paint = [&](graphics::Context& context, bool withImage) {
        skipImage_ = !withImage;
        drawInContext(context);
        skipImage_ = false;
    };
    std::vector<graphics::Rect> parts;
    std::string key;
    const bool known = paintingParts(parts, key);
    // A background other than the one painted last changes pixels beyond the ink, so the kept
    // backing is not used then.
    graphics::Context* kept = image == paintedImage_ ? keptBacking() : nullptr;
    if (kept) {
        const bool over = drawsOverKeptContents();
        // Old ink has to be wiped and new ink painted, so both are covered. Painting over kept
        // contents needs the new ink alone, and parts with an equal key narrow the area to those
        // that differ.
        graphics::Rect rect = painted_.unionWith(ink).unionWith(asked);
        if (over) rect = ink;
        else if (known && partsKnown_ && key == paintedKey_) rect = changedParts(paintedParts_, parts).unionWith(asked);
        rect = pixelAligned(rect.intersection(b));
        if (!rect.isNull() && !rect.isEmpty()) {
            beginBackingRepaint(*kept, rect, !over);
            // Over kept contents the background is left out: it is already there, and would cover
            // the earlier ink.
            paint(*kept, !over);
            endBackingRepaint(*kept);
            backingDrawn(rect);
        }
        painted_ = over ? painted_.unionWith(ink) : ink;
        // After an addition the parts no longer describe all that is shown, so the next pass may
        // not compare against them.
        partsKnown_ = known && !over;
    } else if (ink.isNull() && !image && !contents()) {
        // Nothing shown and nothing to show: no picture of the bounds to clear (a border layer
        // with no border to draw would hold a screenful of blank pixels).
        painted_ = graphics::Rect::null();
        paintedImage_ = nullptr;
        partsKnown_ = false;
    } else {
        // What showed before and what shows now: the rest of the new backing is clear.
        const graphics::Rect before = contentsExtent();
        graphics::Context* bitmap = newBacking();
        if (!bitmap) return;
        paint(*bitmap, true);
        backingDrawn(b, image && !overlayImageShowsBelow_ ? b : before.unionWith(ink));
        painted_ = ink;
        paintedImage_ = image;
        partsKnown_ = known;
    }
    paintedParts_ = std::move(parts);
    paintedKey_ = std::move(key);
}

graphics::Rect ZELOverlayLayer::contentsExtent() const {
    if (!contents()) return graphics::Rect::null();
    // A background painted into the contents fills the bounds; otherwise what shows is the ink
    // alone.
    return paintedImage_ && !overlayImageShowsBelow_ ? bounds() : painted_;
}

void ZELOverlayLayer::drawOverlayImage(graphics::Context& context) {
    if (!overlayImage_) return;
    // Recorded apart: it stands under the painting everywhere.
    if (recording_) imageWanted_ = true;
    else if (!skipImage_) context.drawImageTopDown(bounds(), *overlayImage_);
}

void ZELOverlayLayer::drawDrawables(graphics::Context& context, const Drawables& drawables) const {
    context.saveGState();
    context.concatCTM(overlayCTM_);
    for (const auto& drawable : drawables)
        if (drawable) drawable->drawInContext(context);
    context.restoreGState();
}
