/*
 * Holds the geometry, tree, display marks and animations of layers, and works out which part of a
 * shown tree changed. A setter takes the extent before its change and hands it to geometryChanged,
 * which joins it with the extent after. noteDamage maps the result up to the root and keeps it in
 * a shared map until takeDamage fetches it. A change that cannot be placed raises a global count
 * instead, which makes every tree's damage whole. Display marks travel the other way round: set
 * upwards by noteDisplayBelow, followed downwards by displayTreeIfNeeded.
 */
#include "platform/ui/Layer.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "platform/graphics/Context.h"
#include "platform/graphics/Image.h"
#include "platform/ui/DisplayLink.h"

namespace ui {

namespace {

// Maps progress 0 to 1 onto 0 to 1, with both ends fixed for every curve. At p = 0.25, curve 1
// gives 0.0625, curve 2 gives 0.4375, curve 3 gives 0.25 and the default gives 0.15625.
double ease(double p, unsigned curve) {
    switch (curve) {
        case 1: return p * p;
        case 2: return p * (2 - p);
        case 3: return p;
        default: return p * p * (3 - 2 * p);
    }
}

// The changed rectangle of each tree by its root; a few trees at most are shown at once.
std::unordered_map<const Layer*, graphics::Rect>& damageByRoot() {
    static std::unordered_map<const Layer*, graphics::Rect> damage;
    return damage;
}
constexpr size_t kMaxDamagedTrees = 64;
// Geometry changes of larger subtrees are not placed.
constexpr int kMaxExtentLayers = 64;

// Moves the centre of the bounds to the origin, transforms about it, then moves it to the
// position. With bounds (0, 0, 100, 50), position (60, 40) and no transform, the corner (0, 0)
// goes to (-50, -25) and then to (10, 15).
graphics::AffineTransform toSuperlayer(graphics::Rect bounds, graphics::Point position, const graphics::AffineTransform& t) {
    return graphics::AffineTransform::makeTranslation(-bounds.origin.x - bounds.size.width / 2,
                                                      -bounds.origin.y - bounds.size.height / 2)
        .concat(t)
        .concat(graphics::AffineTransform::makeTranslation(position.x, position.y));
}

}  // namespace

Layer::Layer() = default;

// Sublayers are shared and may outlive this layer, so their plain back pointers must not be left
// pointing at it.
Layer::~Layer() {
    for (auto& sub : sublayers_) sub->superlayer_ = nullptr;
}

// The bounds' origin plays no part: it shifts the content and sublayers, not the place of the
// layer in its superlayer.
graphics::Rect Layer::frame() const {
    graphics::Rect centred(-bounds_.size.width / 2, -bounds_.size.height / 2, bounds_.size.width, bounds_.size.height);
    graphics::Rect r = transform_.isIdentity() ? centred : transform_.apply(centred);
    return r.offset(position_.x, position_.y);
}

void Layer::setFrame(graphics::Rect frame) {
    frame = frame.standardized();
    // Must be taken before any field changes, or the area the layer leaves would not be repainted.
    const graphics::Rect before = extentBeforeChange();
    graphics::Size size = frame.size;
    if (!transform_.isIdentity()) {
        // Keep the transform: the bounds are the frame's size undone by it.
        graphics::Rect undone = transform_.invert().apply(graphics::Rect(0, 0, size.width, size.height));
        // With a transform that doubles the size, a frame of 100 by 50 gives bounds of 50 by 25.
        size = undone.size;
    }
    const graphics::Point position{frame.midX(), frame.midY()};
    if (size == bounds_.size && position == position_) return;
    if (needsDisplayOnBoundsChange_ && size != bounds_.size) setNeedsDisplay();
    bounds_.size = size;
    position_ = position;
    geometryChanged(before);
}

// The position stays, so a new size grows the layer about its centre: at position x 60, a width
// going from 100 to 120 moves the left edge of an untransformed layer from 10 to 0.
void Layer::setBounds(graphics::Rect bounds) {
    if (bounds == bounds_ && bounds.origin == bounds_.origin) return;
    const graphics::Rect before = extentBeforeChange();
    if (needsDisplayOnBoundsChange_ && bounds.size != bounds_.size) setNeedsDisplay();
    bounds_ = bounds;
    geometryChanged(before);
}

void Layer::setPosition(graphics::Point position) {
    if (position == position_) return;
    const graphics::Rect before = extentBeforeChange();
    position_ = position;
    geometryChanged(before);
}

graphics::Rect Layer::contentsExtent() const { return contents_ ? bounds_ : graphics::Rect::null(); }

graphics::Rect Layer::shownExtentInSuperlayer(bool toBeDrawn) const {
    int budget = kMaxExtentLayers;
    const double now = DisplayLink::now();
    auto extent = [&budget, now, toBeDrawn](const Layer& layer, auto& self) -> graphics::Rect {
        // The budget is shared by the whole walk, so the 65th layer visited makes the answer
        // infinite. An animating layer does too, since the model values used here are not what it
        // shows.
        if (--budget < 0 || layer.isAnimatingAt(now)) return graphics::Rect::infinite();
        if (layer.hidden_) return graphics::Rect::null();
        // These gravities can put the image outside the bounds, and without masking nothing cuts
        // it off there.
        if (layer.contents_ && layer.contentsGravity_ != ContentsGravity::Resize &&
            layer.contentsGravity_ != ContentsGravity::ResizeAspect && !layer.masksToBounds_)
            return graphics::Rect::infinite();
        graphics::Rect r = layer.contentsExtent();
        if (layer.backgroundColor_ || layer.borderWidth_ > 0 || (toBeDrawn && layer.needsDisplay_))
            r = r.unionWith(layer.bounds_);
        if (!layer.masksToBounds_ && layer.shadowOpacity_ > 0)
            r = r.unionWith((layer.shadowPath_ ? *layer.shadowPath_ : layer.bounds_)
                                .offset(layer.shadowOffset_.width, layer.shadowOffset_.height));
        for (const auto& sub : layer.sublayers_) {
            const graphics::Rect s = self(*sub, self);
            if (s.isInfinite()) return s;
            if (s.isNull()) continue;
            // A masking layer shows its sublayers only within its bounds, so whatever stands out
            // is left out of the extent.
            r = r.unionWith(layer.masksToBounds_ ? s.intersection(layer.bounds_) : s);
        }
        if (r.isNull()) return r;
        return toSuperlayer(layer.bounds_, layer.position_, layer.transform_).apply(r);
    };
    return extent(*this, extent);
}

// Only the root's mark counts, so the answer changes for a whole subtree as soon as it joins or
// leaves a shown tree.
bool Layer::isInShownTree() const {
    const Layer* layer = this;
    while (layer->superlayer_) layer = layer->superlayer_;
    return layer->shownByHost_;
}

graphics::Rect Layer::extentBeforeChange() const {
    return superlayer_ && isInShownTree() ? shownExtentInSuperlayer() : graphics::Rect::null();
}

void Layer::noteOwnChange() const {
    if (isInShownTree()) noteChange();
    else ++changeCount_;
}

// Needs superlayer_ set, as the extent is placed in the superlayer: insertSublayer calls it after
// linking, removeFromSuperlayer before unlinking.
void Layer::noteShownChange() const {
    if (!isInShownTree()) {
        ++changeCount_;
        return;
    }
    if (!superlayer_ || isAnimating()) {
        noteChange();
        return;
    }
    const graphics::Rect shown = shownExtentInSuperlayer();
    if (shown.isInfinite()) noteChange();
    else superlayer_->noteDamage(shown);
}

void Layer::setContents(ImagePtr image, graphics::Rect changed) {
    // Only a stretched image replaced by one of equal size keeps each pixel in place; otherwise
    // pixels outside `changed` could move too, and the full before and after extents are used.
    const bool placed = contentsGravity_ == ContentsGravity::Resize && contents_ && image &&
                        contents_->size() == image->size();
    if (!placed) {
        changeShown(contents_, std::move(image));
        return;
    }
    contents_ = std::move(image);
    noteDamage(changed.intersection(bounds_));
}

void Layer::geometryChanged(graphics::Rect before) {
    if (!isInShownTree()) {
        ++changeCount_;
        return;
    }
    if (!superlayer_ || before.isInfinite() || isAnimating()) {
        noteChange();
        return;
    }
    const graphics::Rect after = shownExtentInSuperlayer();
    if (after.isInfinite()) {
        noteChange();
        return;
    }
    // One rectangle covers both places, in the superlayer's coordinates: a 10 by 10 layer moved
    // from x 0 to x 30 marks a strip 40 wide.
    superlayer_->noteDamage(before.unionWith(after));
}

// Carries the rectangle from layer to layer into the root's coordinates. It is not clipped by
// masking layers on the way, so it may be larger than what shows.
void Layer::noteDamage(graphics::Rect rect) const {
    ++changeCount_;
    if (rect.isNull() || rect.isEmpty()) return;
    const Layer* layer = this;
    bool animating = false;
    const double now = DisplayLink::now();
    while (layer->superlayer_) {
        animating = animating || layer->isAnimatingAt(now);
        // Once a layer on the way animates, its model geometry no longer says where the rectangle
        // shows, so mapping stops; the walk goes on only to find the root.
        if (!animating) rect = toSuperlayer(layer->bounds_, layer->position_, layer->transform_).apply(rect);
        layer = layer->superlayer_;
    }
    if (!layer->shownByHost_) return;
    if (animating) {
        noteChange();
        return;
    }
    auto& damage = damageByRoot();
    if (damage.size() >= kMaxDamagedTrees && !damage.count(layer)) {
        // Dropping the other trees' rectangles loses nothing, because noteChange makes the next
        // damage of every tree whole.
        damage.clear();
        noteChange();
        return;
    }
    auto [at, made] = damage.try_emplace(layer, rect);
    if (!made) at->second = at->second.unionWith(rect);
}

// The caller keeps `seenWholeDamage` between calls, one per tree, so that a single whole change
// reaches each host once. The stored rectangle is forgotten even when the answer is infinite, and
// the answer is null when nothing was noted.
graphics::Rect Layer::takeDamage(const Layer& root, uint64_t& seenWholeDamage) {
    root.shownByHost_ = true;
    auto& damage = damageByRoot();
    const auto at = damage.find(&root);
    graphics::Rect rect = graphics::Rect::null();
    if (at != damage.end()) {
        rect = at->second;
        damage.erase(at);
    }
    if (seenWholeDamage != wholeDamageCount_) {
        seenWholeDamage = wholeDamageCount_;
        return graphics::Rect::infinite();
    }
    return rect;
}

void Layer::setAffineTransform(const graphics::AffineTransform& transform) { changeShown(transform_, transform); }

void Layer::setContentsScale(float scale) {
    if (scale <= 0 || scale == contentsScale_) return;
    contentsScale_ = scale;
    setNeedsDisplay();
}

void Layer::addSublayer(const std::shared_ptr<Layer>& layer) { insertSublayer(layer, sublayers_.size()); }

void Layer::insertSublayer(const std::shared_ptr<Layer>& layer, size_t index) {
    if (!layer || layer.get() == this) return;
    auto keep = layer;
    if (layer->superlayer_) layer->removeFromSuperlayer();
    // Limited after the removal above, which may have shortened this same list: moving one of
    // three sublayers to index 3 leaves two, so it goes in at 2, on top.
    index = std::min(index, sublayers_.size());
    sublayers_.insert(sublayers_.begin() + static_cast<std::ptrdiff_t>(index), layer);
    layer->superlayer_ = this;
    // A layer that arrives with drawing pending must mark its new superlayers, or
    // displayTreeIfNeeded would stop above it.
    if (layer->needsDisplay_ || layer->displayBelow_) layer->noteDisplayBelow();
    layer->noteShownChange();
}

// The layer is taken out first so that the sibling's index is that of the final list: in A, B, C,
// putting A above B leaves B, C, finds B at 0 and inserts at 1, giving B, A, C. An unknown sibling
// puts the layer on top.
void Layer::insertSublayerAbove(const std::shared_ptr<Layer>& layer, const Layer* sibling) {
    if (!layer) return;
    auto keep = layer;
    if (layer->superlayer_ == this) layer->removeFromSuperlayer();
    auto it = std::find_if(sublayers_.begin(), sublayers_.end(), [&](auto& l) { return l.get() == sibling; });
    insertSublayer(layer, it == sublayers_.end() ? sublayers_.size() : static_cast<size_t>(it - sublayers_.begin()) + 1);
}

// As above, but it takes the sibling's own index, and an unknown sibling puts the layer at the
// back.
void Layer::insertSublayerBelow(const std::shared_ptr<Layer>& layer, const Layer* sibling) {
    if (!layer) return;
    auto keep = layer;
    if (layer->superlayer_ == this) layer->removeFromSuperlayer();
    auto it = std::find_if(sublayers_.begin(), sublayers_.end(), [&](auto& l) { return l.get() == sibling; });
    insertSublayer(layer, it == sublayers_.end() ? 0 : static_cast<size_t>(it - sublayers_.begin()));
}

void Layer::removeFromSuperlayer() {
    Layer* parent = superlayer_;
    if (!parent) return;
    // The superlayer may hold the last reference, so this one keeps the layer alive until the
    // erase is done.
    auto self = shared_from_this();
    noteShownChange();
    superlayer_ = nullptr;
    auto& subs = parent->sublayers_;
    subs.erase(std::remove_if(subs.begin(), subs.end(), [&](auto& l) { return l.get() == this; }), subs.end());
}

void Layer::setNeedsDisplay() {
    needsDisplay_ = true;
    dirtyAll_ = true;
    // Only the count rises, to make the host look; no rectangle is noted here, since the picture
    // shown has not changed yet.
    ++changeCount_;
    noteDisplayBelow();
}

void Layer::setNeedsDisplayInRect(graphics::Rect rect) {
    needsDisplay_ = true;
    // Requests add up to one enclosing rectangle: (0, 0, 10, 10) and (20, 0, 10, 10) give (0, 0,
    // 30, 10). Once everything is dirty there is nothing to add.
    if (!dirtyAll_) dirty_ = dirty_.unionWith(rect);
    ++changeCount_;
    noteDisplayBelow();
}

void Layer::noteDisplayBelow() const {
    // Stops at the first layer already marked, relying on the layers above that one being marked
    // too.
    for (Layer* layer = superlayer_; layer && !layer->displayBelow_; layer = layer->superlayer_) layer->displayBelow_ = true;
}

void Layer::clearNeedsDisplay() {
    needsDisplay_ = false;
    dirtyAll_ = false;
    dirty_ = graphics::Rect::null();
}

void Layer::displayIfNeeded() {
    if (needsDisplay_) display();
}

void Layer::displayTreeIfNeeded() {
    if (!needsDisplay_ && !displayBelow_) return;
    // Drawing may change the tree, so the layer holds on to itself here and walks a copy of its
    // sublayers below.
    auto self = weak_from_this().lock();
    displayIfNeeded();
    if (!displayBelow_) return;
    // Cleared before going down, so that marks made while sublayers draw are kept; the last loop
    // then sets it again from what is still pending.
    displayBelow_ = false;
    auto subs = sublayers_;
    for (auto& sub : subs)
        if (!sub->hidden_ && sub->presentationValues(AnimatedProperty::Opacity)[0] > 0) sub->displayTreeIfNeeded();
    // Left for when they show (hidden ones), or asked again meanwhile.
    for (auto& sub : sublayers_)
        if (sub->needsDisplay_ || sub->displayBelow_) displayBelow_ = true;
}

// The property's number is both the slot and the bit, so a new animation replaces a running one of
// the same property. The shared end time only rises and is not lowered by removeAllAnimations.
void Layer::addAnimation(AnimatedProperty property, const Animation& animation) {
    animations_[static_cast<size_t>(property)] = animation;
    animated_ |= uint8_t(1u << static_cast<unsigned>(property));
    animationsEnd_ = std::max(animationsEnd_, animation.begin + animation.duration);
    noteOwnChange();
}

void Layer::removeAllAnimations() {
    for (auto& a : animations_) a.reset();
    animated_ = 0;
    noteOwnChange();
}

bool Layer::isAnimating() const { return isAnimatingAt(DisplayLink::now()); }

// Finished animations stay in their slots, so the times decide and the bits only give a quick no.
bool Layer::isAnimatingAt(double now) const {
    if (!animated_) return false;
    for (auto& a : animations_)
        if (a && now < a->begin + a->duration) return true;
    return false;
}

bool Layer::isAnimatingWithoutInteraction() const {
    double now = DisplayLink::now();
    for (auto& a : animations_)
        if (a && !a->allowsInteraction && now < a->begin + a->duration) return true;
    return false;
}

Layer::Values Layer::modelValues(AnimatedProperty property) const {
    switch (property) {
        case AnimatedProperty::Bounds:
            return {bounds_.origin.x, bounds_.origin.y, bounds_.size.width, bounds_.size.height, 0, 0};
        case AnimatedProperty::Position:
            return {position_.x, position_.y, 0, 0, 0, 0};
        case AnimatedProperty::Transform:
            return {transform_.a, transform_.b, transform_.c, transform_.d, transform_.tx, transform_.ty};
        case AnimatedProperty::Opacity:
            return {opacity_, 0, 0, 0, 0, 0};
        case AnimatedProperty::BackgroundColor: {
            graphics::RGBA c = backgroundColor_ ? backgroundColor_->toRGB() : graphics::RGBA{};
            return {c.red, c.green, c.blue, c.alpha, 0, 0};
        }
    }
    return {};
}

// The end point is the model value read now, so changing the model during a run changes where it
// heads. From 0 to 100 with the default curve, a quarter of the way through the time shows 15.625.
// Transforms are blended number by number.
Layer::Values Layer::presentationValues(AnimatedProperty property) const {
    Values model = modelValues(property);
    if (!hasAnimation(property)) return model;
    const auto& a = animations_[static_cast<size_t>(property)];
    if (!a) return model;
    double now = DisplayLink::now();
    if (now >= a->begin + a->duration) return model;
    // An animation whose begin lies ahead is held at progress 0, so it shows its `from` value
    // until it starts.
    double p = a->duration > 0 ? std::clamp((now - a->begin) / a->duration, 0.0, 1.0) : 1.0;
    double e = ease(p, a->curve);
    Values v{};
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<float>(a->from[i] + (model[i] - a->from[i]) * e);
    return v;
}

}  // namespace ui
