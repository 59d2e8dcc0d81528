#include "platform/ui/Layer.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/DisplayLink.h"

namespace ui {

namespace {

double ease(double p, unsigned curve) {
    switch (curve) {
        case 1: return p * p;
        case 2: return p * (2 - p);
        case 3: return p;
        default: return p * p * (3 - 2 * p);
    }
}

}  // namespace

Layer::~Layer() {
    for (auto& sub : sublayers_) sub->superlayer_ = nullptr;
}

graphics::Rect Layer::frame() const {
    graphics::Rect centred(-bounds_.size.width / 2, -bounds_.size.height / 2, bounds_.size.width, bounds_.size.height);
    graphics::Rect r = transform_.isIdentity() ? centred : transform_.apply(centred);
    return r.offset(position_.x, position_.y);
}

void Layer::setFrame(graphics::Rect frame) {
    frame = frame.standardized();
    graphics::Size size = frame.size;
    if (!transform_.isIdentity()) {
        // Keep the transform: the bounds are the frame's size undone by it.
        graphics::Rect undone = transform_.invert().apply(graphics::Rect(0, 0, size.width, size.height));
        size = undone.size;
    }
    if (needsDisplayOnBoundsChange_ && size != bounds_.size) setNeedsDisplay();
    bounds_.size = size;
    position_ = {frame.midX(), frame.midY()};
    noteChange();
}

void Layer::setBounds(graphics::Rect bounds) {
    if (needsDisplayOnBoundsChange_ && bounds.size != bounds_.size) setNeedsDisplay();
    bounds_ = bounds;
    noteChange();
}

void Layer::setPosition(graphics::Point position) {
    position_ = position;
    noteChange();
}

void Layer::setAffineTransform(const graphics::AffineTransform& transform) {
    transform_ = transform;
    noteChange();
}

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
    index = std::min(index, sublayers_.size());
    sublayers_.insert(sublayers_.begin() + static_cast<std::ptrdiff_t>(index), layer);
    layer->superlayer_ = this;
    noteChange();
}

void Layer::insertSublayerAbove(const std::shared_ptr<Layer>& layer, const Layer* sibling) {
    if (!layer) return;
    auto keep = layer;
    if (layer->superlayer_ == this) layer->removeFromSuperlayer();
    auto it = std::find_if(sublayers_.begin(), sublayers_.end(), [&](auto& l) { return l.get() == sibling; });
    insertSublayer(layer, it == sublayers_.end() ? sublayers_.size() : static_cast<size_t>(it - sublayers_.begin()) + 1);
}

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
    auto self = shared_from_this();
    superlayer_ = nullptr;
    auto& subs = parent->sublayers_;
    subs.erase(std::remove_if(subs.begin(), subs.end(), [&](auto& l) { return l.get() == this; }), subs.end());
    noteChange();
}

void Layer::setNeedsDisplay() {
    needsDisplay_ = true;
    noteChange();
}

void Layer::setNeedsDisplayInRect(graphics::Rect) {
    needsDisplay_ = true;
    noteChange();
}

void Layer::displayIfNeeded() {
    if (needsDisplay_) display();
}

void Layer::addAnimation(AnimatedProperty property, const Animation& animation) {
    animations_[static_cast<size_t>(property)] = animation;
    animationsEnd_ = std::max(animationsEnd_, animation.begin + animation.duration);
    noteChange();
}

void Layer::removeAllAnimations() {
    for (auto& a : animations_) a.reset();
    noteChange();
}

bool Layer::isAnimating() const {
    double now = DisplayLink::now();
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

Layer::Values Layer::presentationValues(AnimatedProperty property) const {
    Values model = modelValues(property);
    const auto& a = animations_[static_cast<size_t>(property)];
    if (!a) return model;
    double now = DisplayLink::now();
    if (now >= a->begin + a->duration) return model;
    double p = a->duration > 0 ? std::clamp((now - a->begin) / a->duration, 0.0, 1.0) : 1.0;
    double e = ease(p, a->curve);
    Values v{};
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<float>(a->from[i] + (model[i] - a->from[i]) * e);
    return v;
}

}  // namespace ui
