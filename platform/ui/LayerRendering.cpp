// Layer drawing: the delegate's backing image and compositing of a layer tree.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/graphics/Context.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Layer.h"

namespace ui {

namespace {

// A rectangle with rounded corners as the context's path (cubic arcs).
void addRoundedRect(graphics::Context& c, graphics::Rect r, float radius) {
    radius = std::min(radius, std::min(r.width(), r.height()) / 2);
    if (radius <= 0) {
        c.addRect(r);
        return;
    }
    const float k = radius * 0.5523f;
    float x0 = r.minX(), y0 = r.minY(), x1 = r.maxX(), y1 = r.maxY();
    c.moveToPoint(x0 + radius, y0);
    c.addLineToPoint(x1 - radius, y0);
    c.addCurveToPoint(x1 - radius + k, y0, x1, y0 + radius - k, x1, y0 + radius);
    c.addLineToPoint(x1, y1 - radius);
    c.addCurveToPoint(x1, y1 - radius + k, x1 - radius + k, y1, x1 - radius, y1);
    c.addLineToPoint(x0 + radius, y1);
    c.addCurveToPoint(x0 + radius - k, y1, x0, y1 - radius + k, x0, y1 - radius);
    c.addLineToPoint(x0, y0 + radius);
    c.addCurveToPoint(x0, y0 + radius - k, x0 + radius - k, y0, x0 + radius, y0);
    c.closePath();
}

// The rectangle the contents image of natural size `n` takes in the bounds `b`.
graphics::Rect placeContents(graphics::Rect b, graphics::Size n, ContentsGravity gravity) {
    using G = ContentsGravity;
    if (gravity == G::Resize || n.width <= 0 || n.height <= 0) return b;
    if (gravity == G::ResizeAspect || gravity == G::ResizeAspectFill) {
        float sx = b.width() / n.width, sy = b.height() / n.height;
        float k = gravity == G::ResizeAspect ? std::min(sx, sy) : std::max(sx, sy);
        n = {n.width * k, n.height * k};
        return {b.midX() - n.width / 2, b.midY() - n.height / 2, n.width, n.height};
    }
    float x = b.midX() - n.width / 2, y = b.midY() - n.height / 2;
    if (gravity == G::Left || gravity == G::TopLeft || gravity == G::BottomLeft) x = b.minX();
    if (gravity == G::Right || gravity == G::TopRight || gravity == G::BottomRight) x = b.maxX() - n.width;
    if (gravity == G::Top || gravity == G::TopLeft || gravity == G::TopRight) y = b.minY();
    if (gravity == G::Bottom || gravity == G::BottomLeft || gravity == G::BottomRight) y = b.maxY() - n.height;
    return {x, y, n.width, n.height};
}

// Clears the whole pixels [left, right) x [top, bottom) of an ARGB32 image target straight, as a
// clear paint clipped to them would; false when the target is not one.
bool clearPixels(cairo_surface_t* target, double left, double top, double right, double bottom) {
    if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_image_surface_get_format(target) != CAIRO_FORMAT_ARGB32)
        return false;
    double sx = 1, sy = 1, ox = 0, oy = 0;
    cairo_surface_get_device_scale(target, &sx, &sy);
    cairo_surface_get_device_offset(target, &ox, &oy);
    if (sx != 1 || sy != 1 || ox != 0 || oy != 0) return false;
    cairo_surface_flush(target);
    unsigned char* data = cairo_image_surface_get_data(target);
    if (!data) return false;
    const double width = cairo_image_surface_get_width(target), height = cairo_image_surface_get_height(target);
    const int x0 = int(std::clamp(left, 0.0, width)), x1 = int(std::clamp(right, 0.0, width));
    const int y0 = int(std::clamp(top, 0.0, height)), y1 = int(std::clamp(bottom, 0.0, height));
    if (x1 <= x0 || y1 <= y0) return true;
    const std::size_t stride = std::size_t(cairo_image_surface_get_stride(target));
    for (int y = y0; y < y1; ++y)
        std::memset(data + std::size_t(y) * stride + std::size_t(x0) * 4, 0, std::size_t(x1 - x0) * 4);
    cairo_surface_mark_dirty_rectangle(target, x0, y0, x1 - x0, y1 - y0);
    return true;
}

}  // namespace

void Layer::drawInContext(graphics::Context& context) {
    if (delegate_) delegate_->drawLayer(*this, context);
    else drawsNothing_ = true;
}

bool Layer::drawsContent() const { return !drawsNothing_ && (!delegate_ || delegate_->layerWantsBackingStore(*this)); }

graphics::Rect Layer::pixelAligned(graphics::Rect rect) const {
    const double s = contentsScale_;
    const double x0 = std::floor((rect.minX() - bounds_.origin.x) * s), y0 = std::floor((rect.minY() - bounds_.origin.y) * s);
    const double x1 = std::ceil((rect.maxX() - bounds_.origin.x) * s), y1 = std::ceil((rect.maxY() - bounds_.origin.y) * s);
    return {float(x0 / s + bounds_.origin.x), float(y0 / s + bounds_.origin.y), float((x1 - x0) / s), float((y1 - y0) / s)};
}

void Layer::beginBackingRepaint(graphics::Context& backing, graphics::Rect rect, bool clear) const {
    const double s = contentsScale_;
    const double x0 = std::round((rect.minX() - bounds_.origin.x) * s), y0 = std::round((rect.minY() - bounds_.origin.y) * s);
    const double x1 = std::round((rect.maxX() - bounds_.origin.x) * s), y1 = std::round((rect.maxY() - bounds_.origin.y) * s);
    cairo_t* cr = backing.cairoContext();
    cairo_save(cr);
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    cairo_identity_matrix(cr);
    cairo_new_path(cr);
    cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
    cairo_clip(cr);
    // The backing's own state has no clip of its own: the pixels cleared are the rectangle's.
    if (clear && !clearPixels(cairo_get_group_target(cr), x0, y0, x1, y1)) {
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        cairo_paint(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    }
    cairo_set_matrix(cr, &m);
}

void Layer::endBackingRepaint(graphics::Context& backing) { cairo_restore(backing.cairoContext()); }

graphics::Context* Layer::keptBacking() {
    if (!backing_ || !contents_ || contents_.get() != backingImage_ || !(backingBounds_ == bounds_) ||
        backingBounds_.origin != bounds_.origin || backingScale_ != contentsScale_)
        return nullptr;
    if (contents_.use_count() > 1) {
        // Someone holds the picture shown now: draw into a copy of it.
        auto copy = graphics::Context::makeBitmap(bounds_.size, contentsScale_, true);
        if (!copy) return nullptr;
        cairo_t* cr = copy->cairoContext();
        cairo_save(cr);
        cairo_identity_matrix(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(cr, contents_->cairoSurface(), 0, 0);
        cairo_paint(cr);
        cairo_restore(cr);
        copy->translateCTM(-bounds_.origin.x, -bounds_.origin.y);
        backing_ = std::move(copy);
        backingImage_ = nullptr;
    }
    return backing_.get();
}

graphics::Context* Layer::newBacking(bool fresh) {
    backing_ = fresh ? graphics::Context::makeFreshBitmap(bounds_.size, contentsScale_, true)
                     : graphics::Context::makeBitmap(bounds_.size, contentsScale_, true);
    backingImage_ = nullptr;
    if (!backing_) return nullptr;
    backing_->translateCTM(-bounds_.origin.x, -bounds_.origin.y);
    backingBounds_ = bounds_;
    backingScale_ = contentsScale_;
    return backing_.get();
}

void Layer::backingDrawn(graphics::Rect rect, graphics::Rect changed) {
    if (!backing_) return;
    cairo_surface_flush(cairo_get_target(backing_->cairoContext()));
    if (!backingImage_) {
        contents_ = backing_->shareImage();
        backingImage_ = contents_.get();
    }
    lastDisplayed_ = rect;
    noteDamage(changed);
}

void Layer::display() {
    const bool all = dirtyAll_ || dirty_.isNull();
    const graphics::Rect dirty = dirty_;
    clearNeedsDisplay();
    if (!drawsContent()) return;
    if (bounds_.isEmpty()) {
        changeShown(contents_, nullptr);
        backing_.reset();
        backingImage_ = nullptr;
        return;
    }
    if (!all) {
        const graphics::Rect rect = pixelAligned(dirty.intersection(bounds_));
        if (rect.isNull() || rect.isEmpty()) return;
        if (graphics::Context* kept = keptBacking()) {
            const bool over = delegate_ && delegate_->layerDrawsOverKeptContents(*this);
            beginBackingRepaint(*kept, rect, !over);
            drawingOverKept_ = over;
            drawInContext(*kept);
            drawingOverKept_ = false;
            endBackingRepaint(*kept);
            backingDrawn(rect);
            return;
        }
    }
    // A whole repaint clears and draws into the picture shown now when nobody else holds it: no
    // new picture to allocate and fault in.
    graphics::Context* bitmap = delegate_ && contents_.use_count() == 1 ? keptBacking() : nullptr;
    if (bitmap) {
        beginBackingRepaint(*bitmap, bounds_, true);
        drawInContext(*bitmap);
        endBackingRepaint(*bitmap);
    } else {
        // A delegate that may find it draws nothing (the first view of its class) must not cost a
        // cleared screenful of pixels to find out.
        bitmap = newBacking(delegate_ && !delegate_->layerIsKnownToDraw(*this));
        if (!bitmap) return;
        drawInContext(*bitmap);
    }
    // Found not to draw after all: keep whatever contents were set.
    if (drawsContent()) backingDrawn(bounds_);
    else backing_.reset();
}

void Layer::renderInContext(graphics::Context& context) {
    auto self = weak_from_this().lock();
    context.saveGState();
    paint(context, RenderPass{});
    context.restoreGState();
}

void Layer::renderContentsInContext(graphics::Context& context, const Layer* skip) {
    if (this == skip) return;
    auto self = weak_from_this().lock();
    context.saveGState();
    paint(context, RenderPass{false, skip});
    context.restoreGState();
}

graphics::AffineTransform Layer::presentationToSuperlayer() const {
    Values bv = presentationValues(AnimatedProperty::Bounds);
    Values pv = presentationValues(AnimatedProperty::Position);
    Values tv = presentationValues(AnimatedProperty::Transform);
    graphics::AffineTransform t{tv[0], tv[1], tv[2], tv[3], tv[4], tv[5]};
    return graphics::AffineTransform::makeTranslation(-bv[0] - bv[2] / 2, -bv[1] - bv[3] / 2)
        .concat(t)
        .concat(graphics::AffineTransform::makeTranslation(pv[0], pv[1]));
}

graphics::Rect Layer::ownOpaqueRect() const {
    if (cornerRadius_ > 0) return graphics::Rect::null();
    Values bv = presentationValues(AnimatedProperty::Bounds);
    const graphics::Rect b(bv[0], bv[1], bv[2], bv[3]);
    Values c = presentationValues(AnimatedProperty::BackgroundColor);
    const bool opaqueBackground = hasAnimation(AnimatedProperty::BackgroundColor)
                                      ? c[3] >= 1
                                      : backgroundColor_ && backgroundColor_->alpha() >= 1;
    if (opaqueBackground) return b;
    if (!contents_ || !contents_->isOpaque()) return graphics::Rect::null();
    const graphics::Rect placed = placeContents(b, contents_->size(), contentsGravity_);
    return masksToBounds_ ? placed.intersection(b) : placed;
}

bool Layer::coversOpaquelyInSuperlayer(graphics::Rect rect, int depth) const {
    if (hidden_ || presentationValues(AnimatedProperty::Opacity)[0] < 1) return false;
    const graphics::AffineTransform m = presentationToSuperlayer();
    // Only a layer turned by nothing but whole quarter turns keeps rectangles rectangles.
    if (!((m.b == 0 && m.c == 0 && m.a != 0 && m.d != 0) || (m.a == 0 && m.d == 0 && m.b != 0 && m.c != 0)))
        return false;
    return coversOpaquely(m.invert().apply(rect), depth);
}

bool Layer::coversOpaquely(graphics::Rect rect, int depth) const {
    if (rect.isNull() || rect.isInfinite()) return false;
    if (rect.isEmpty()) return true;
    if (masksToBounds_) {
        Values bv = presentationValues(AnimatedProperty::Bounds);
        if (!graphics::Rect(bv[0], bv[1], bv[2], bv[3]).contains(rect)) return false;
    }
    const graphics::Rect own = ownOpaqueRect();
    if (!own.isNull() && own.contains(rect)) return true;
    if (depth <= 0) return false;
    for (auto it = sublayers_.rbegin(); it != sublayers_.rend(); ++it)
        if ((*it)->coversOpaquelyInSuperlayer(rect, depth - 1)) return true;
    return false;
}

namespace {

// The clip's extents in the context's user space; infinite without a clip.
graphics::Rect clipExtents(graphics::Context& context) {
    cairo_t* cr = context.cairoContext();
    if (!cr) return graphics::Rect::infinite();
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
    return {float(x1), float(y1), float(x2 - x1), float(y2 - y1)};
}

}  // namespace

// Background, contents, sublayers and border in the layer's own coordinates (as shown now).
// What an opaque sublayer hides within the clip is left out, and so are sublayers that show
// nothing within it.
void Layer::paint(graphics::Context& context, const RenderPass& pass) {
    if (pass.display) displayIfNeeded();
    Values bv = presentationValues(AnimatedProperty::Bounds);
    graphics::Rect b(bv[0], bv[1], bv[2], bv[3]);
    std::optional<graphics::Color> background = backgroundColor_;
    if (hasAnimation(AnimatedProperty::BackgroundColor)) {
        Values c = presentationValues(AnimatedProperty::BackgroundColor);
        background = graphics::Color::rgb(c[0], c[1], c[2], c[3]);
    }
    auto subs = sublayers_;
    // The topmost sublayer that hides the whole clip: nothing under it is painted. Otherwise,
    // the layer's own background and contents are left out where a sublayer hides them.
    size_t first = 0;
    bool ownHidden = false;
    // Masking changes nothing when the clip's whole pixels lie within square bounds.
    bool masks = masksToBounds_;
    if (!subs.empty()) {
        const graphics::Rect clip = clipExtents(context);
        masks = masks && !(cornerRadius_ <= 0 && b.contains(clip));
        const graphics::Rect shown = masksToBounds_ ? clip.intersection(b) : clip;
        // Touching counts as meeting: nothing is left out for a rounding of the clip. A sublayer
        // whose frame meets the clip is kept without looking at what lies below it.
        const auto outside = [&shown](const Layer& sub) {
            if (shown.isNull() || sub.hidden_) return true;
            if (!sub.frame().intersection(shown).isNull()) return false;
            const graphics::Rect extent = sub.shownExtentInSuperlayer(true);
            return !extent.isInfinite() && (extent.isNull() || shown.isNull() || extent.intersection(shown).isNull());
        };
        std::erase_if(subs, [&](const std::shared_ptr<Layer>& sub) { return sub.get() == pass.skip || outside(*sub); });
        for (size_t k = subs.size(); k-- > 0;) {
            if (!subs[k]->coversOpaquelyInSuperlayer(shown, 3)) continue;
            first = k;
            ownHidden = true;
            break;
        }
        const bool hasOwn = (background && background->alpha() > 0) || contents_;
        if (!ownHidden && hasOwn && !(shadowOpacity_ > 0 && !masksToBounds_)) {
            graphics::Rect area = b;
            if (contents_) area = area.unionWith(placeContents(b, contents_->size(), contentsGravity_));
            area = area.intersection(clip);
            for (size_t k = subs.size(); k-- > 0 && !ownHidden;) ownHidden = subs[k]->coversOpaquelyInSuperlayer(area, 1);
        }
    }
    if (!ownHidden && !masksToBounds_ && shadowOpacity_ > 0 && shadowColor_.alpha() > 0) {
        // Without a path the shadow falls under what the layer draws: an image placed inside
        // bounds it does not fill casts its own outline, not the bounds'.
        const bool contentsOnly = contents_ && !(background && background->alpha() > 0) && sublayers_.empty();
        graphics::Rect shape = shadowPath_    ? *shadowPath_
                               : contentsOnly ? placeContents(b, contents_->size(), contentsGravity_)
                                              : b;
        context.saveGState();
        context.setFillColor(shadowColor_.withAlpha(shadowColor_.alpha() * std::min(1.f, shadowOpacity_)));
        context.beginPath();
        addRoundedRect(context, shape.offset(shadowOffset_.width, shadowOffset_.height), shadowPath_ ? 0 : cornerRadius_);
        context.fillPath();
        context.restoreGState();
    }
    // The caller restores the state; only the mask's clip must end before the border.
    if (masks) {
        context.saveGState();
        context.beginPath();
        addRoundedRect(context, b, cornerRadius_);
        context.clip();
    }
    if (!ownHidden && background && background->alpha() > 0) {
        context.setFillColor(*background);
        context.beginPath();
        addRoundedRect(context, b, cornerRadius_);
        context.fillPath();
    }
    if (!ownHidden && contents_)
        context.drawImageTopDown(placeContents(b, contents_->size(), contentsGravity_), *contents_);
    for (size_t k = first; k < subs.size(); ++k) subs[k]->renderInSuperlayer(context, pass);
    if (masks) context.restoreGState();
    if (borderWidth_ > 0 && borderColor_.alpha() > 0) {
        context.saveGState();
        context.setStrokeColor(borderColor_);
        context.setLineWidth(borderWidth_);
        context.beginPath();
        addRoundedRect(context, b.inset(borderWidth_ / 2, borderWidth_ / 2), std::max(0.f, cornerRadius_ - borderWidth_ / 2));
        context.strokePath();
        context.restoreGState();
    }
}

void Layer::renderInSuperlayer(graphics::Context& context, const RenderPass& pass) {
    if (hidden_) return;
    float opacity = presentationValues(AnimatedProperty::Opacity)[0];
    if (opacity <= 0) return;
    const graphics::AffineTransform m = presentationToSuperlayer();
    cairo_t* cr = context.cairoContext();
    bool group = opacity < 1 && cr;
    context.saveGState();
    if (group) {
        cairo_push_group(cr);
        context.saveGState();
    }
    context.concatCTM(m);
    paint(context, pass);
    if (group) {
        context.restoreGState();
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, opacity);
    }
    context.restoreGState();
}

}  // namespace ui
