/*
 * Measures a drag as the centroid of the active touches less origin_ plus offset_, in window
 * coordinates, and converts to a view's coordinates only when asked. When fingers come or go, the
 * touch callbacks rebase origin_ and offset_ so that the sum stays the same. Each timed sample
 * stores that sum and not the raw centroid, so a change of fingers does not show up as speed in
 * velocityInView.
 */
#include "platform/ui/PanGestureRecognizer.h"

#include <cmath>

#include "platform/ui/Event.h"
#include "platform/ui/Touch.h"
#include "platform/ui/View.h"

namespace ui {

namespace {

// A window vector expressed in a view's coordinates.
graphics::Point vectorInView(graphics::Point v, const View* view) {
    if (!view) return v;
    // Converting both ends and subtracting cancels the view's position: for an unscaled view at
    // (50, 20), (0, 0) becomes (-50, -20) and (10, 0) becomes (-40, -20), which leaves (10, 0).
    graphics::Point a = view->convertPointFromView({0, 0}, nullptr);
    graphics::Point b = view->convertPointFromView(v, nullptr);
    return {b.x - a.x, b.y - a.y};
}

graphics::Point vectorToWindow(graphics::Point v, const View* view) {
    if (!view) return v;
    graphics::Point a = view->convertPointToView({0, 0}, nullptr);
    graphics::Point b = view->convertPointToView(v, nullptr);
    return {b.x - a.x, b.y - a.y};
}

}  // namespace

graphics::Point PanGestureRecognizer::translationInWindow() const {
    graphics::Point c = centroidInWindow();
    return {c.x - origin_.x + offset_.x, c.y - origin_.y + offset_.y};
}

graphics::Point PanGestureRecognizer::translationInView(const View* view) const {
    return vectorInView(translationInWindow(), view);
}

graphics::Point PanGestureRecognizer::startLocationInView(const View* view) const {
    return view ? view->convertPointFromView(start_, nullptr) : start_;
}

void PanGestureRecognizer::setTranslation(graphics::Point translation, const View* view) {
    graphics::Point t = vectorToWindow(translation, view);
    graphics::Point c = centroidInWindow();
    origin_ = c;
    offset_ = t;
    // The samples hold translations from the old zero; mixed with new ones they would give a false
    // velocity.
    samples_.clear();
}

graphics::Point PanGestureRecognizer::velocityInView(const View* view) const {
    if (samples_.size() < 2) return {};
    const Sample& first = samples_.front();
    const Sample& last = samples_.back();
    double dt = last.time - first.time;
    // Samples with equal timestamps would divide by zero.
    if (dt <= 0) return {};
    graphics::Point v{static_cast<float>((last.location.x - first.location.x) / dt),
                      static_cast<float>((last.location.y - first.location.y) / dt)};
    return vectorInView(v, view);
}

void PanGestureRecognizer::addSample(double time) {
    // The trimming below keeps two samples however old, so a velocity can still be worked out
    // after a pause: 20 points over 0.5 s gives 40.
    samples_.push_back({time, translationInWindow()});
    while (samples_.size() > 2 && time - samples_.front().time > 0.1) samples_.pop_front();
}

// Keeps the translation continuous when fingers are added or lifted.
void PanGestureRecognizer::touchesBegan(const TouchList& touches, const Event& event) {
    if (static_cast<int>(activeTouches().size()) > maximumTouches_) {
        if (state() == GestureRecognizerState::Possible) setState(GestureRecognizerState::Failed);
        return;
    }
    // Every active touch is new, so a drag starts here; otherwise a finger joined one under way.
    if (activeTouches().size() == touches.size()) {
        origin_ = start_ = centroidInWindow();
        offset_ = {};
        samples_.clear();
    } else {
        // The centroid jumped with the new finger; keep the translation where it was.
        offset_ = samples_.empty() ? offset_ : samples_.back().location;
        // With a last translation of 30 and a centroid that jumps from x 130 to 180, origin_
        // becomes 180 and offset_ 30, so the translation is still 30.
        origin_ = centroidInWindow();
    }
    addSample(event.timestamp());
}

void PanGestureRecognizer::touchesMoved(const TouchList&, const Event& event) {
    addSample(event.timestamp());
    if (state() == GestureRecognizerState::Possible) {
        if (static_cast<int>(activeTouches().size()) < minimumTouches_) return;
        graphics::Point t = translationInWindow();
        // The distance must exceed 10: (6, 8) is exactly 10 and stays Possible, (7, 8) begins.
        if (std::hypot(t.x, t.y) > hysteresis) setState(GestureRecognizerState::Began);
    } else {
        setState(GestureRecognizerState::Changed);
    }
}

void PanGestureRecognizer::touchesEnded(const TouchList& touches, const Event& event) {
    addSample(event.timestamp());
    if (activeTouches().size() > touches.size()) {
        // Some fingers stay: continue from their centroid without a jump.
        graphics::Point t = translationInWindow();
        // The active touches still include the lifting ones, so the centroid of those that stay is
        // summed here.
        graphics::Point sum{};
        size_t n = 0;
        for (const auto& a : activeTouches()) {
            bool lifting = false;
            for (const auto& e : touches) lifting = lifting || e == a;
            if (lifting) continue;
            sum.x += a->locationInWindow().x;
            sum.y += a->locationInWindow().y;
            ++n;
        }
        origin_ = {sum.x / n, sum.y / n};
        offset_ = t;
        return;
    }
    if (state() == GestureRecognizerState::Possible) setState(GestureRecognizerState::Failed);
    else setState(GestureRecognizerState::Ended);
}

void PanGestureRecognizer::reset() {
    origin_ = start_ = {};
    offset_ = {};
    samples_.clear();
}

}  // namespace ui
