/*
 * Scrolls by moving the origin of the view's bounds, and runs at most one timed motion at once: a
 * glide, an animated scroll or a zoom. While fingers move, handlePan and handlePinch set offset
 * and scale directly; on release they may start a motion. The display link then calls step(),
 * which advances it until finishMotion() reports the end. Offset changes go through
 * setOffsetAndNotify(), which keeps layout, indicators and delegate in step. startAnimation() ends
 * any earlier motion itself, while startGlide() leaves that to its callers.
 */
#include "platform/ui/ScrollView.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Layer.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/PinchGestureRecognizer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Touch.h"

namespace ui {

namespace {

// The platform's rubber band: an overflow x beyond an edge shows as less, never more than d.
float rubberBand(float x, float d) {
    // With no extent there is no room to stretch into, and the division below needs a non-zero d.
    if (d <= 0) return 0;
    float sign = x < 0 ? -1.f : 1.f;
    float a = std::fabs(x);
    // With d = 400, an overflow of 100 shows as about 48 and one of 400 as about 142: each further
    // point of pull adds less.
    return sign * (1 - 1 / (a * 0.55f / d + 1)) * d;
}

// Starts and ends with zero speed: 0.25 gives about 0.16, 0.5 gives 0.5, and 1 gives exactly 1.
double easeInOut(double p) { return p * p * (3 - 2 * p); }


}  // namespace

// Answers for the scroll view's own recognisers, kept apart from the view's own answers.
class ScrollView::RecognizerDelegate : public GestureRecognizerDelegate {
public:
    explicit RecognizerDelegate(ScrollView& owner) : owner_(owner) {}
    bool gestureRecognizerShouldBegin(GestureRecognizer& r) override {
        if (&r == owner_.pan_.get())
            return owner_.scrollEnabled_ && (owner_.canScrollHorizontally() || owner_.canScrollVertically());
        // A pinch needs a view named by the delegate and limits that differ; with both limits at 1
        // it is refused.
        if (&r == owner_.pinch_.get())
            return owner_.zoomView() && owner_.maximumZoomScale_ > owner_.minimumZoomScale_;
        return true;
    }

private:
    ScrollView& owner_;
};

// The drag recogniser; a finger coming down stops a glide.
class ScrollView::ScrollPan : public PanGestureRecognizer {
public:
    explicit ScrollPan(ScrollView& owner) : owner_(owner) {}

protected:
    void touchesBegan(const TouchList& touches, const Event& event) override {
        // Stops the glide at the first contact, before the base class has decided whether this is
        // a drag. A finger that only rests therefore still halts the content.
        owner_.touchDown();
        PanGestureRecognizer::touchesBegan(touches, event);
    }
    void reset() override {
        owner_.tracking_ = false;
        PanGestureRecognizer::reset();
        // Runs last, when the gesture is over. If a drag has already started its own glide,
        // settle() sees that motion and leaves it alone.
        owner_.settle();
    }

private:
    ScrollView& owner_;
};

// Holds touch-began back from the content: it fails (letting the touch through) once the
// finger has stayed 0.15 s or lifted, and takes the touch for good when a drag begins first.
// It never stops, and is never stopped by, another recogniser.
class ScrollView::DelayContentTouches : public GestureRecognizer {
public:
    explicit DelayContentTouches(ScrollView& owner) : owner_(owner) {
        setDelaysTouchesBegan(true);
        setCancelsTouchesInView(true);
    }
    ~DelayContentTouches() override { stopTimer(); }
    bool canPreventGestureRecognizer(const GestureRecognizer&) const override { return false; }
    bool canBePreventedByGestureRecognizer(const GestureRecognizer&) const override { return false; }
    // A drag began: the content never sees the touches still held.
    void takeTouches() {
        // Only a recogniser still waiting can claim the touches; once it has failed, they have
        // already been let through to the content.
        if (state() == GestureRecognizerState::Possible) setState(GestureRecognizerState::Recognized);
    }

protected:
    void touchesBegan(const TouchList& touches, const Event&) override {
        // A second finger during the wait neither restarts the delay nor adds a timer.
        if (state() != GestureRecognizerState::Possible || timer_) return;
        if (!touches.empty() &&
            (owner_.touchSkipsContentDelay(touches.front()->locationInView(&owner_)) || beganOnSliderBelowView())) {
            // Failing at once lets the touch through with no wait.
            setState(GestureRecognizerState::Failed);
            return;
        }
        std::weak_ptr<GestureRecognizer> weak = weak_from_this();
        timer_ = foundation::RunLoop::main().addTimer(contentTouchDelay, 0, [this, weak] {
            // The lock keeps the recogniser alive until the callback returns, even if the state
            // change makes others let go of it.
            auto self = weak.lock();
            if (!self) return;
            // Cleared before the state change, so that a reset() following from it finds no timer
            // left to remove.
            timer_ = 0;
            if (state() == GestureRecognizerState::Possible) setState(GestureRecognizerState::Failed);
        });
    }
    void touchesEnded(const TouchList&, const Event&) override {
        if (state() == GestureRecognizerState::Possible) setState(GestureRecognizerState::Failed);
    }
    void touchesCancelled(const TouchList&, const Event&) override {
        if (state() == GestureRecognizerState::Possible) setState(GestureRecognizerState::Failed);
    }
    void reset() override { stopTimer(); }

private:
    void stopTimer() {
        if (timer_) foundation::RunLoop::main().removeTimer(timer_);
        timer_ = 0;
    }
    ScrollView& owner_;
    foundation::RunLoop::TimerId timer_ = 0;
};

ScrollView::ScrollView(graphics::Rect frame)
    : View(frame),
      recognizerDelegate_(std::make_unique<RecognizerDelegate>(*this)),
      link_([this](double now) { step(now); }) {
    setClipsToBounds(true);
    pan_ = std::make_shared<ScrollPan>(*this);
    pan_->addTarget([this](GestureRecognizer&) { handlePan(); });
    pan_->setDelegate(recognizerDelegate_.get());
    addGestureRecognizer(pan_);
    pinch_ = std::make_shared<PinchGestureRecognizer>([this](GestureRecognizer&) { handlePinch(); });
    pinch_->setDelegate(recognizerDelegate_.get());
    addGestureRecognizer(pinch_);
    delay_ = std::make_shared<DelayContentTouches>(*this);
    addGestureRecognizer(delay_);
}

// The recognisers are held by shared pointers and may outlive the view, while their targets
// capture it and their delegate is owned by it. Both links are therefore cut here.
ScrollView::~ScrollView() {
    link_.stop();
    pan_->removeAllTargets();
    pinch_->removeAllTargets();
    pan_->setDelegate(nullptr);
    pinch_->setDelegate(nullptr);
}

void ScrollView::setDelaysContentTouches(bool v) {
    delaysContentTouches_ = v;
    delay_->setEnabled(v);
}

void ScrollView::setCanCancelContentTouches(bool v) {
    canCancelContentTouches_ = v;
    pan_->setCancelsTouchesInView(v);
}

// The delegate is asked on every call, so the answer can change between calls or be null when
// there is no delegate.
View* ScrollView::zoomView() { return delegate_ ? delegate_->viewForZoomingInScrollView(*this) : nullptr; }

// Offsets

graphics::Point ScrollView::minimumContentOffset() const { return {-contentInset_.left, -contentInset_.top}; }

// Content 1000 high with a bottom inset of 20 in a 480-point view can scroll to 540. Content
// smaller than the view gives the minimum instead, so the maximum is not below it and the range
// collapses to one resting place.
graphics::Point ScrollView::maximumContentOffset() const {
    graphics::Size b = bounds().size;
    graphics::Point min = minimumContentOffset();
    return {std::max(min.x, contentSize_.width + contentInset_.right - b.width),
            std::max(min.y, contentSize_.height + contentInset_.bottom - b.height)};
}

// Takes the content size as an argument so that a zoom can limit its target by the size the
// content will have, before contentSize_ is updated.
graphics::Point ScrollView::clampOffset(graphics::Point p, graphics::Size content) const {
    graphics::Size b = bounds().size;
    graphics::Point min = minimumContentOffset();
    float maxX = std::max(min.x, content.width + contentInset_.right - b.width);
    float maxY = std::max(min.y, content.height + contentInset_.bottom - b.height);
    return {std::clamp(p.x, min.x, maxX), std::clamp(p.y, min.y, maxY)};
}

// Insets count as content: 300 points with insets of 20 and 10 overflow a 320-point view and can
// scroll.
bool ScrollView::canScrollHorizontally() const {
    return alwaysBounceHorizontal_ || contentSize_.width + contentInset_.left + contentInset_.right > bounds().size.width;
}

bool ScrollView::canScrollVertically() const {
    return alwaysBounceVertical_ || contentSize_.height + contentInset_.top + contentInset_.bottom > bounds().size.height;
}

// Takes the offset as given, without clamping. Unlike the overload below with `animated` false, it
// neither stops a running motion nor schedules a report that scrolling has ended.
void ScrollView::setContentOffset(graphics::Point offset) { setOffsetAndNotify(offset); }

void ScrollView::setContentOffset(graphics::Point offset, bool animated) {
    if (!animated) {
        stopMotion();
        if (offset == contentOffset()) return;
        setOffsetAndNotify(offset);
        scheduleJumpRest();
        return;
    }
    startAnimation(Motion::Scrolling, offset, zoomScale_);
}

bool ScrollView::turnPageByWheel(graphics::Point motion) {
    const graphics::Size size = bounds().size;
    // During an animated scroll the next page is counted from where that scroll is heading, so
    // quick wheel steps add up instead of restarting from a half-way offset.
    const graphics::Point base = motion_ == Motion::Scrolling ? toOffset_ : contentOffset();
    auto next = [](float offset, float d, float page) {
        if (!(page > 0) || d == 0) return offset;
        // With pages of 320, a positive step from offset 320 gives (1 + 1) * 320 = 640. Rounding
        // first means an offset between pages counts from its nearest page.
        return (std::round(offset / page) + (d > 0 ? 1 : -1)) * page;
    };
    graphics::Point target = base;
    // The larger component picks the axis, and a tie goes to the vertical one.
    if (std::abs(motion.y) >= std::abs(motion.x)) target.y = next(base.y, motion.y, size.height);
    else target.x = next(base.x, motion.x, size.width);
    target = clampOffset(target, contentSize_);
    // On the last page the clamp brings the target back to the base, and false tells the caller
    // that nothing moved.
    if (target == base) return false;
    setContentOffset(target, true);
    return true;
}

void ScrollView::setOffsetAndNotify(graphics::Point offset) {
    graphics::Rect b = bounds();
    // An unchanged offset is not reported, which also ends the recursion when a delegate sets the
    // same offset again from its callback.
    if (b.origin == offset) return;
    setBounds({offset, b.size});
    setNeedsLayout();
    // The indicators are sublayers and move with the bounds, so each new offset has to place them
    // again. During a drag or motion they are also brought up and their hiding is put off; a plain
    // jump only moves those already showing.
    if (dragging_ || motion_ != Motion::None) showIndicators();
    else if (indicatorsShown_) placeIndicators();
    if (delegate_) delegate_->scrollViewDidScroll(*this);
}

// Indicators: thin bars along the right and bottom edges, drawn as sublayers above the content.

bool ScrollView::areIndicatorsShown() const { return indicatorsShown_; }

void ScrollView::flashScrollIndicators() { showIndicators(); }

void ScrollView::showIndicators() {
    if (!verticalIndicator_) {
        verticalIndicator_ = Layer::make();
        horizontalIndicator_ = Layer::make();
        for (auto& l : {verticalIndicator_, horizontalIndicator_}) l->setCornerRadius(2.5f);
    }
    indicatorsShown_ = true;
    // Above every subview's layer.
    for (auto& l : {verticalIndicator_, horizontalIndicator_}) {
        l->removeFromSuperlayer();
        layer().addSublayer(l);
    }
    placeIndicators();
    // A new generation makes earlier hide timers stale, so the delay counts from the latest
    // showing.
    scheduleIndicatorHide(++indicatorGeneration_);
}

// Pending timers are not cancelled; each carries the generation it was made for. If showings 4 and
// 5 follow closely, timer 4 finds 5 in indicatorGeneration_ and returns, and timer 5 hides the
// bars. The weak pointer covers a view destroyed during the delay.
void ScrollView::scheduleIndicatorHide(unsigned generation) {
    std::weak_ptr<View> weak = weak_from_this();
    foundation::RunLoop::main().addTimer(indicatorFadeDelay, 0, [this, weak, generation] {
        auto self = weak.lock();
        if (!self || generation != indicatorGeneration_) return;
        if (dragging_ || motion_ != Motion::None) {  // still moving: look again later
            scheduleIndicatorHide(generation);
            return;
        }
        indicatorsShown_ = false;
        verticalIndicator_->setHidden(true);
        horizontalIndicator_->setHidden(true);
    });
}

// A jump has no animation whose end could be reported, so a timer reports it. The report is
// dropped if another jump came later, the view left its window, or a drag or motion has begun.
void ScrollView::scheduleJumpRest() {
    std::weak_ptr<View> weak = weak_from_this();
    foundation::RunLoop::main().addTimer(jumpRestDelay, 0, [this, weak, generation = ++jumpGeneration_] {
        auto self = weak.lock();
        if (!self || generation != jumpGeneration_ || !window() || dragging_ || motion_ != Motion::None) return;
        if (delegate_) delegate_->scrollViewDidEndScrollingAnimation(*this);
    });
}

void ScrollView::placeIndicators() {
    if (!verticalIndicator_) return;
    graphics::Rect b = bounds();
    graphics::Color color = indicatorStyle_ == ScrollViewIndicatorStyle::White ? graphics::Color::gray(1, 0.8f)
                                                                               : graphics::Color::gray(0, 0.5f);
    const float thickness = 5, inset = 2;
    // Maps one axis to a bar's position and length. With 480 of 1920 points visible, offset 720
    // and a 476-point track, the length is 119 and the position half of the remaining 357, or
    // 178.5. Long content stops shrinking the bar at 36 points, unless the track itself is
    // shorter.
    auto along = [](float visible, float content, float offset, float track) {
        float length = content > 0 ? std::max(36.f, track * visible / content) : track;
        length = std::min(length, track);
        float range = std::max(1.f, content - visible);
        float position = std::clamp(offset / range, 0.f, 1.f) * (track - length);
        return std::pair{position, length};
    };
    bool vertical = indicatorsShown_ && showsVerticalScrollIndicator_ && contentSize_.height > b.size.height;
    bool horizontal = indicatorsShown_ && showsHorizontalScrollIndicator_ && contentSize_.width > b.size.width;
    // When both bars show, each track gives up 7 points so that they do not meet in the corner.
    float vTrack = b.size.height - 2 * inset - (horizontal ? thickness + inset : 0);
    float hTrack = b.size.width - 2 * inset - (vertical ? thickness + inset : 0);
    verticalIndicator_->setHidden(!vertical);
    horizontalIndicator_->setHidden(!horizontal);
    if (vertical) {
        // Adding the top inset makes the resting offset count as zero: with an inset of 20, offset
        // -20 puts the bar at the start of its track.
        auto [pos, len] = along(b.size.height, contentSize_.height, b.minY() + contentInset_.top, vTrack);
        verticalIndicator_->setFrame({b.maxX() - thickness - inset, b.minY() + inset + pos, thickness, len});
        verticalIndicator_->setBackgroundColor(color);
    }
    if (horizontal) {
        auto [pos, len] = along(b.size.width, contentSize_.width, b.minX() + contentInset_.left, hTrack);
        horizontalIndicator_->setFrame({b.minX() + inset + pos, b.maxY() - thickness - inset, len, thickness});
        horizontalIndicator_->setBackgroundColor(color);
    }
}

// Zoom

void ScrollView::applyZoom(float scale) {
    View* view = zoomView();
    if (!view) return;
    // The transform can move the frame's top left corner, so it is noted here and restored through
    // the centre. If the corner goes from 0 to -50, the centre moves 50 to the right.
    graphics::Point origin = view->frame().origin;
    view->setTransform(graphics::AffineTransform::makeScale(scale, scale));
    graphics::Rect f = view->frame();
    graphics::Point c = view->center();
    view->setCenter({c.x + origin.x - f.origin.x, c.y + origin.y - f.origin.y});
    // The scaled frame becomes the new content size, so callers must clamp their offset after this
    // call and not before.
    contentSize_ = view->frame().size;
    zoomScale_ = scale;
}

// The offset that puts `anchorInZoomView` at `anchorOnScreen` (relative to the visible
// area's top left) once the zoom is `scale`.
graphics::Point ScrollView::offsetForZoom(float scale, graphics::Point anchor, graphics::Point onScreen) const {
    View* view = const_cast<ScrollView*>(this)->zoomView();
    graphics::Point origin = view ? view->frame().origin : graphics::Point{};
    // With the view at origin 0, point 100 at scale 2 lies at 200 in the content; showing it 160
    // from the edge takes an offset of 40.
    return {origin.x + anchor.x * scale - onScreen.x, origin.y + anchor.y * scale - onScreen.y};
}

void ScrollView::setZoomScale(float scale) { setZoomScale(scale, false); }

void ScrollView::setZoomScale(float scale, bool animated) {
    View* view = zoomView();
    if (!view) return;
    // std::clamp needs its upper bound not to be below the lower one, so a maximum set under the
    // minimum is raised to it.
    scale = std::clamp(scale, minimumZoomScale_, std::max(minimumZoomScale_, maximumZoomScale_));
    graphics::Size b = bounds().size;
    graphics::Point middle{b.width / 2, b.height / 2};
    // The point now in the middle of the visible area is the anchor, so the zoom grows or shrinks
    // around what is being looked at.
    graphics::Point anchor = view->convertPointFromView(
        {contentOffset().x + middle.x, contentOffset().y + middle.y}, this);
    zoomTo(scale, anchor, middle, animated);
}

void ScrollView::zoomToRect(graphics::Rect rect, bool animated) {
    View* view = zoomView();
    if (!view || rect.isNull()) return;
    rect = rect.standardized();
    graphics::Size b = bounds().size;
    float scale = zoomScale_;
    // The smaller ratio makes the whole rectangle fit: 100 by 50 in a 320 by 480 view gives 3.2,
    // not 9.6. When one side is zero the other decides, and when both are, the scale stays and the
    // view only centres on the point.
    if (rect.size.width > 0 && rect.size.height > 0) scale = std::min(b.width / rect.size.width, b.height / rect.size.height);
    else if (rect.size.width > 0) scale = b.width / rect.size.width;
    else if (rect.size.height > 0) scale = b.height / rect.size.height;
    scale = std::clamp(scale, minimumZoomScale_, std::max(minimumZoomScale_, maximumZoomScale_));
    graphics::Point centre{rect.midX(), rect.midY()};
    zoomTo(scale, centre, {b.width / 2, b.height / 2}, animated);
}

// Zooms to `scale` with `anchor` (zoom view coordinates) ending at `onScreen`.
void ScrollView::zoomTo(float scale, graphics::Point anchor, graphics::Point onScreen, bool animated) {
    // contentSize_ still belongs to the current scale, so the size after the zoom is worked out in
    // proportion: 640 at scale 1 becomes 1280 at scale 2.
    graphics::Size content{contentSize_.width * scale / zoomScale_, contentSize_.height * scale / zoomScale_};
    graphics::Point offset = clampOffset(offsetForZoom(scale, anchor, onScreen), content);
    if (animated) {
        startAnimation(Motion::Zooming, offset, scale);
        return;
    }
    stopMotion();
    applyZoom(scale);
    if (delegate_) delegate_->scrollViewDidZoom(*this);
    // Clamped again because applyZoom() has by now stored the measured size, which may differ from
    // the predicted one.
    setOffsetAndNotify(clampOffset(offset, contentSize_));
}

void ScrollView::scrollToTop() {
    if (!scrollsToTop_ || (delegate_ && !delegate_->scrollViewShouldScrollToTop(*this))) return;
    // The top is minus the top inset, not 0; the horizontal offset is kept.
    startAnimation(Motion::ScrollingToTop, {contentOffset().x, -contentInset_.top}, zoomScale_);
}

// Gestures

void ScrollView::touchDown() {
    tracking_ = true;
    // Only a glide is stopped by a touch. Other animations run on under the finger until a drag or
    // pinch begins.
    if (motion_ != Motion::Decelerating) return;
    stopMotion();
    stoppedGlide_ = true;
}

void ScrollView::handlePan() {
    auto state = pan_->state();
    graphics::Point t = pan_->translationInView(this);
    if (state == GestureRecognizerState::Began) {
        // Claims the touches still held back, so the content does not react to a finger that has
        // turned into a drag.
        delay_->takeTouches();
        stopMotion();
        dragging_ = true;
        dragStartOffset_ = contentOffset();
        // The finger has already travelled some way when the drag is recognised. Measuring from
        // here keeps the content from jumping by that distance.
        dragBaseTranslation_ = t;
        lockedAxis_ = 0;
        if (directionalLockEnabled_) {
            // One direction must be more than twice the other: (12, 5) locks to horizontal (1),
            // while (12, 8) leaves both axes free (0). Vertical is 2.
            if (std::fabs(t.x) > 2 * std::fabs(t.y)) lockedAxis_ = 1;
            else if (std::fabs(t.y) > 2 * std::fabs(t.x)) lockedAxis_ = 2;
        }
        if (delegate_) delegate_->scrollViewWillBeginDragging(*this);
        return;
    }
    if (state == GestureRecognizerState::Changed) {
        graphics::Point min = minimumContentOffset(), max = maximumContentOffset();
        graphics::Size b = bounds().size;
        // Works from the offset at the start of the drag, not from the last event, so a stretch
        // past an edge unwinds along the same path. Starting at 30 with a lower limit of 0, a move
        // of 130 gives -100, shown as about -48 in a 400-point view.
        auto axis = [&](float start, float moved, float lo, float hi, float extent, bool allowed) {
            if (!allowed) return start;
            float p = start - moved;
            if (p < lo) return bounces_ ? lo + rubberBand(p - lo, extent) : lo;
            if (p > hi) return bounces_ ? hi + rubberBand(p - hi, extent) : hi;
            return p;
        };
        graphics::Point offset{
            axis(dragStartOffset_.x, t.x - dragBaseTranslation_.x, min.x, max.x, b.width,
                 canScrollHorizontally() && lockedAxis_ != 2),
            axis(dragStartOffset_.y, t.y - dragBaseTranslation_.y, min.y, max.y, b.height,
                 canScrollVertically() && lockedAxis_ != 1)};
        setOffsetAndNotify(offset);
        return;
    }
    if (state != GestureRecognizerState::Ended && state != GestureRecognizerState::Cancelled) return;

    graphics::Point v = pan_->velocityInView(this);
    // The offset runs against the finger, hence the change of sign.
    velocity_ = {-v.x, -v.y};
    if (!canScrollHorizontally() || lockedAxis_ == 2) velocity_.x = 0;
    if (!canScrollVertically() || lockedAxis_ == 1) velocity_.y = 0;
    // A cancelled drag carries no speed into a glide, but content left past an edge still springs
    // back.
    if (state == GestureRecognizerState::Cancelled) velocity_ = {};
    graphics::Point now = contentOffset();
    bool outside = clampOffset(now, contentSize_) != now;
    graphics::Point proposed = pagingEnabled_ ? pageOffset(now, velocity_, dragStartOffset_) : restingOffset(now);
    graphics::Point target = proposed;
    if (delegate_)  // the platform gives this velocity in points per millisecond
        delegate_->scrollViewWillEndDragging(*this, {velocity_.x / 1000, velocity_.y / 1000}, &target);
    bool decelerate = false;
    glideToPage_ = false;
    if (pagingEnabled_ || target != proposed) {
        // Paging, or a target the delegate chose: an animated glide onto it.
        toOffset_ = clampOffset(target, contentSize_);
        decelerate = toOffset_ != now;
        glideToPage_ = decelerate;
    } else {
        // Speeds up to 20 points a second count as standing still. Content past an edge needs the
        // glide at any speed, because the glide is what brings it back.
        decelerate = outside || std::hypot(velocity_.x, velocity_.y) > 20;
    }
    // Cleared before the delegate is told, so it sees the drag as over; the glide starts only
    // after that call.
    dragging_ = false;
    if (delegate_) delegate_->scrollViewDidEndDragging(*this, decelerate);
    if (decelerate) startGlide();
}

// The page to rest on: one on from the drag's start page after a flick, else the nearest.
graphics::Point ScrollView::pageOffset(graphics::Point now, graphics::Point velocity, graphics::Point start) const {
    graphics::Size b = bounds().size;
    auto page = [](float offset, float velocity, float size, float start) {
        if (size <= 0) return offset;
        // A flick counts from the page where the drag began, so a long drag with a flick still
        // moves one page. With pages of 320 and a start at 320, a velocity of 500 leads to 640.
        // Without a flick the nearest page wins: 460 goes back to 320, and 500 goes on to 640.
        float index = std::round(start / size);
        if (velocity > 200) index += 1;
        else if (velocity < -200) index -= 1;
        else index = std::round(offset / size);
        return index * size;
    };
    return clampOffset({page(now.x, velocity.x, b.width, start.x), page(now.y, velocity.y, b.height, start.y)},
                       contentSize_);
}

// Where a glide from `now` at the current velocity comes to rest, inside the content.
graphics::Point ScrollView::restingOffset(graphics::Point now) const {
    // The speed falls by the rate each millisecond; the distance is the integral of it.
    float rate = decelerationRate_;
    // A rate of 0.998 gives about 0.5 s, so 1000 points a second travels about 500 points. A rate
    // of 1 would divide by a zero logarithm, so rates outside 0 to 1 give no travel.
    float seconds = rate > 0 && rate < 1 ? -1 / (1000 * std::log(rate)) : 0;
    return clampOffset({now.x + velocity_.x * seconds, now.y + velocity_.y * seconds}, contentSize_);
}

void ScrollView::startGlide() {
    if (delegate_) delegate_->scrollViewWillBeginDecelerating(*this);
    decelerating_ = true;
    motion_ = Motion::Decelerating;
    motionStart_ = lastStep_ = DisplayLink::now();
    fromOffset_ = contentOffset();
    // Equal scales tell step() that this motion does not zoom.
    fromScale_ = toScale_ = zoomScale_;
    link_.start();
}

// A finger that stopped a glide and lifted without dragging leaves the content past an edge
// or between pages: it goes back into range, or onto the nearest page.
void ScrollView::settle() {
    // Read and cleared together, so one stopped glide is settled at most once.
    bool stopped = std::exchange(stoppedGlide_, false);
    if (!stopped || dragging_ || zooming_ || motion_ != Motion::None) return;
    graphics::Point now = contentOffset();
    graphics::Point target = pagingEnabled_ ? pageOffset(now, {}, now) : clampOffset(now, contentSize_);
    if (target == now) return;
    velocity_ = {};
    // With paging the way back is a timed glide onto the page; without it, the edge spring in
    // stepDeceleration() does the work.
    glideToPage_ = pagingEnabled_;
    toOffset_ = target;
    startGlide();
}

void ScrollView::handlePinch() {
    auto state = pinch_->state();
    View* view = zoomView();
    if (!view) return;
    graphics::Point location = pinch_->locationInView(this);
    // The location includes the scroll offset, as the bounds origin does; taking it off leaves the
    // position within the visible area.
    graphics::Point onScreen{location.x - contentOffset().x, location.y - contentOffset().y};
    if (state == GestureRecognizerState::Began) {
        stopMotion();
        zooming_ = true;
        pinchStartScale_ = zoomScale_;
        // Kept in the zoom view's own coordinates, which do not change with the scale, so the same
        // spot of content can be held under the fingers throughout.
        pinchAnchor_ = pinch_->locationInView(view);
        if (delegate_) delegate_->scrollViewWillBeginZooming(*this, view);
        return;
    }
    if (state == GestureRecognizerState::Changed) {
        float s = pinchStartScale_ * pinch_->scale();
        float hi = std::max(minimumZoomScale_, maximumZoomScale_);
        // Past a limit the excess is damped by a power: with a maximum of 2, a pinch to 4 shows
        // about 2.46, and with a minimum of 1, a pinch to 0.5 shows about 0.81.
        if (s > hi) s = bouncesZoom_ ? hi * std::pow(s / hi, 0.3f) : hi;
        if (s < minimumZoomScale_) s = bouncesZoom_ ? minimumZoomScale_ * std::pow(s / minimumZoomScale_, 0.3f) : minimumZoomScale_;
        applyZoom(s);
        if (delegate_) delegate_->scrollViewDidZoom(*this);
        setOffsetAndNotify(clampOffset(offsetForZoom(s, pinchAnchor_, onScreen), contentSize_));
        return;
    }
    if (state != GestureRecognizerState::Ended && state != GestureRecognizerState::Cancelled) return;
    zooming_ = false;
    float target = std::clamp(zoomScale_, minimumZoomScale_, std::max(minimumZoomScale_, maximumZoomScale_));
    // Past a limit, the end of zooming is not reported yet. The content first animates back, and
    // finishMotion() or stopMotion() makes the report.
    if (target != zoomScale_) {
        graphics::Size content{contentSize_.width * target / zoomScale_, contentSize_.height * target / zoomScale_};
        zoomBouncing_ = true;
        startAnimation(Motion::ZoomBouncing, clampOffset(offsetForZoom(target, pinchAnchor_, onScreen), content), target);
        return;
    }
    if (delegate_) delegate_->scrollViewDidEndZooming(*this, view, zoomScale_);
}

// Animation

void ScrollView::startAnimation(Motion motion, graphics::Point offset, float scale) {
    // Must come before the fields are overwritten, so that the earlier motion reports its end with
    // its own state still in place.
    stopMotion();
    motion_ = motion;
    motionStart_ = lastStep_ = DisplayLink::now();
    fromOffset_ = contentOffset();
    toOffset_ = offset;
    fromScale_ = zoomScale_;
    toScale_ = scale;
    // A bounce is not announced as a new zoom, since the pinch before it already was.
    if (motion == Motion::Zooming && delegate_) delegate_->scrollViewWillBeginZooming(*this, zoomView());
    link_.start();
}

// Ends a glide or an animation where it stands; a zoom still reports its end.
void ScrollView::stopMotion() {
    Motion motion = motion_;
    if (motion == Motion::None) return;
    // Cleared before the delegate is called, so a stopMotion() made from that callback returns at
    // once and the end is not reported twice.
    motion_ = Motion::None;
    link_.stop();
    if (motion == Motion::Decelerating) {
        decelerating_ = false;
        if (delegate_) delegate_->scrollViewDidEndDecelerating(*this);
    } else if (motion == Motion::Zooming || motion == Motion::ZoomBouncing) {
        zoomBouncing_ = false;
        if (delegate_) delegate_->scrollViewDidEndZooming(*this, zoomView(), zoomScale_);
    }
}

void ScrollView::step(double now) {
    // Holds the view for the whole tick, because a delegate callback below may release its last
    // other owner.
    auto self = weak_from_this().lock();
    double dt = now - lastStep_;
    lastStep_ = now;
    // A free glide advances by the time since the last tick. Page glides and the other motions are
    // placed by the share of their duration that has passed, so late ticks do not make them
    // longer.
    if (motion_ == Motion::Decelerating && !glideToPage_) {
        stepDeceleration(dt);
        return;
    }
    double duration = motion_ == Motion::ZoomBouncing ? 0.2 : animationDuration;
    double p = std::clamp((now - motionStart_) / duration, 0.0, 1.0);
    double e = easeInOut(p);
    if (toScale_ != fromScale_) {
        applyZoom(static_cast<float>(fromScale_ + (toScale_ - fromScale_) * e));
        if (delegate_) delegate_->scrollViewDidZoom(*this);
    }
    // Computed from the two stored ends each time, so rounding in one tick does not carry over
    // into the next.
    graphics::Point offset{static_cast<float>(fromOffset_.x + (toOffset_.x - fromOffset_.x) * e),
                           static_cast<float>(fromOffset_.y + (toOffset_.y - fromOffset_.y) * e)};
    // A scroll between two offsets steps by whole pixels, so the content is copied to the screen,
    // not resampled; the last step lands on the target exactly.
    if (toScale_ == fromScale_ && p < 1) offset = pixelRounded(offset);
    setOffsetAndNotify(offset);
    if (p >= 1) finishMotion();
}

graphics::Point ScrollView::pixelRounded(graphics::Point offset) {
    const float scale = Screen::mainScreen().scale();
    if (!(scale > 0)) return offset;
    // At scale 2, an offset of 10.3 becomes 21 pixels, which is 10.5 points.
    return {std::round(offset.x * scale) / scale, std::round(offset.y * scale) / scale};
}

void ScrollView::stepDeceleration(double dt) {
    graphics::Point min = minimumContentOffset(), max = maximumContentOffset();
    graphics::Point p = contentOffset();
    // Both axes have to come to rest in the same tick; one still moving keeps the glide going.
    bool settled = true;
    auto axis = [&](float& x, float& v, float lo, float hi) {
        if (x < lo || x > hi) {
            float edge = x < lo ? lo : hi;
            // Past an edge: the glide dies quickly and a spring pulls back to the edge.
            v *= static_cast<float>(std::exp(-dt * 20));
            x += v * static_cast<float>(dt);
            x += (edge - x) * static_cast<float>(1 - std::exp(-dt * 12));
            // The spring only ever closes part of the gap, so the last half point is snapped once
            // the speed is low; otherwise the glide would creep on.
            if (std::fabs(edge - x) < 0.5f && std::fabs(v) < 20) {
                x = edge;
                v = 0;
            } else {
                settled = false;
            }
            return;
        }
        // The rate applies per millisecond: 0.998 over a tick of 1/60 s leaves about 97% of the
        // speed.
        v *= static_cast<float>(std::pow(decelerationRate_, dt * 1000));
        x += v * static_cast<float>(dt);
        // With bouncing on, the overshoot is kept and the spring branch above takes over at the
        // next tick.
        if ((x < lo || x > hi) && !bounces_) {
            x = std::clamp(x, lo, hi);
            v = 0;
        }
        // Below 10 points a second the axis is at rest, but only inside its range; past an edge it
        // must go on so that the spring can pull it back.
        if (std::fabs(v) < 10 && x >= lo && x <= hi) v = 0;
        else settled = false;
    };
    axis(p.x, velocity_.x, min.x, max.x);
    axis(p.y, velocity_.y, min.y, max.y);
    setOffsetAndNotify(p);
    if (settled) finishMotion();
}

void ScrollView::finishMotion() {
    Motion motion = motion_;
    // The motion is cleared and the link stopped before any delegate call. A delegate that starts
    // a new motion from its callback would otherwise have it undone here.
    motion_ = Motion::None;
    link_.stop();
    switch (motion) {
        case Motion::Decelerating:
            decelerating_ = false;
            if (delegate_) delegate_->scrollViewDidEndDecelerating(*this);
            break;
        case Motion::Scrolling:
            if (delegate_) delegate_->scrollViewDidEndScrollingAnimation(*this);
            break;
        case Motion::ScrollingToTop:
            if (delegate_) delegate_->scrollViewDidScrollToTop(*this);
            break;
        case Motion::Zooming:
        case Motion::ZoomBouncing:
            zoomBouncing_ = false;
            if (delegate_) delegate_->scrollViewDidEndZooming(*this, zoomView(), zoomScale_);
            break;
        case Motion::None:
            break;
    }
}

}  // namespace ui
