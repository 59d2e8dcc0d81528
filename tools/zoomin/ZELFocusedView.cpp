/*
 * Dims the page around an outlined box and turns touches into changes of that box. A pan or pinch
 * first has to pass gestureRecognizerShouldBegin; onDragging or onZooming then works out a new
 * rectangle, and change() stores it and tells the delegate. A gesture reports will-change at its
 * start, did-change for each altered rectangle and did-finish at its end. A box set directly
 * through setFocusRect is not reported.
 */
#include "tools/zoomin/ZELFocusedView.h"

#include "PDFEngines/geometry/ZELGeometry.h"
#include "platform/graphics/Context.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/PinchGestureRecognizer.h"

ZELFocusedView::ZELFocusedView(graphics::Rect frame) : ui::View(frame) {
    setOpaque(false);
    dragGesture_ = std::make_shared<ui::PanGestureRecognizer>([this](ui::GestureRecognizer& g) {
        auto& pan = static_cast<ui::PanGestureRecognizer&>(g);
        onDragging(pan.state(), pan.translationInView(this));
        // Each change is relative to the previous one.
        if (pan.state() == ui::GestureRecognizerState::Changed) pan.setTranslation({0, 0}, this);
    });
    dragGesture_->setDelegate(this);
    dragGesture_->setMaximumNumberOfTouches(1);
    addGestureRecognizer(dragGesture_);
    pinchGesture_ = std::make_shared<ui::PinchGestureRecognizer>([this](ui::GestureRecognizer& g) {
        auto& pinch = static_cast<ui::PinchGestureRecognizer&>(g);
        onZooming(pinch.state(), pinch.scale());
        pinch.setScale(1);
    });
    pinchGesture_->setDelegate(this);
    addGestureRecognizer(pinchGesture_);
}

ZELFocusedView::~ZELFocusedView() {
    // The recognisers outlive nothing they point at.
    dragGesture_->setDelegate(nullptr);
    pinchGesture_->setDelegate(nullptr);
}

void ZELFocusedView::setFocusRect(graphics::Rect rect) {
    if (rect == focusRect_) return;
    // The 3-point outline is centred on the edge and reaches 1.5 points outside it, so 2 extra
    // points cover it. This has to run before the assignment, while focusRect_ still holds the old
    // box.
    setNeedsDisplayInRect(focusRect_.unionWith(rect).inset(-2, -2));
    focusRect_ = rect;
}

bool ZELFocusedView::gestureRecognizerShouldBegin(ui::GestureRecognizer& recognizer) {
    if (&recognizer == dragGesture_.get()) {
        // Where the finger went down, not where the pan was recognised.
        const graphics::Point at = dragGesture_->locationInView(this);
        const graphics::Point moved = dragGesture_->translationInView(this);
        // A finger now at x 100 after moving 8 went down at x 92, and that is the point tested.
        return focusRect_.inset(-10, -10).contains({at.x - moved.x, at.y - moved.y});
    }
    if (&recognizer == pinchGesture_.get()) {
        // Until the limits are set both are 0, so a box of normal height refuses the pinch.
        const float h = focusRect_.height();
        return h >= minHeight_ - kHeightTolerance && h <= maxHeight_ + kHeightTolerance;
    }
    return true;
}

void ZELFocusedView::change(graphics::Rect rect) {
    if (rect == focusRect_) return;
    // Stored first, so a delegate that reads focusRect() in the callback gets the new box.
    setFocusRect(rect);
    if (delegate_) delegate_->focusedViewDidChangeFocusRect(*this, rect);
}

void ZELFocusedView::onDragging(ui::GestureRecognizerState state, graphics::Point translation) {
    using S = ui::GestureRecognizerState;
    switch (state) {
    case S::Began:
        if (delegate_) delegate_->focusedViewWillChangeFocusRect(*this);
        break;
    case S::Changed:
        change(ZELRectConstrainedToRect(focusRect_.offset(translation.x, translation.y), bounds()));
        break;
    case S::Ended:
        if (delegate_) delegate_->focusedViewDidFinishChangeFocusRect(*this);
        break;
    default: break;
    }
}

void ZELFocusedView::onZooming(ui::GestureRecognizerState state, float scale) {
    using S = ui::GestureRecognizerState;
    switch (state) {
    case S::Began:
        if (delegate_) delegate_->focusedViewWillChangeFocusRect(*this);
        break;
    case S::Changed: {
        const float w = focusRect_.width(), h = focusRect_.height();
        // A flat box has no proportions to keep, and the clamps below divide by h.
        if (h <= 0) return;
        float nh = h * scale, nw = w * scale;
        // Clamping keeps the proportions: a 200 by 40 box pinched by 2 with a maximum of 60
        // becomes 300 by 60.
        if (nh > maxHeight_) nh = maxHeight_, nw = w / h * maxHeight_;
        else if (nh < minHeight_) nh = minHeight_, nw = w / h * minHeight_;
        change(graphics::Rect(focusRect_.origin, {nw, nh}));
        break;
    }
    case S::Ended:
        if (delegate_) delegate_->focusedViewDidFinishChangeFocusRect(*this);
        break;
    default: break;
    }
}

void ZELFocusedView::drawRect(graphics::Context& context, graphics::Rect) {
    context.saveGState();
    context.beginPath();
    context.addRect(bounds());
    // The even-odd rule counts the area inside both rectangles twice, so the box stays clear of
    // the dimming.
    context.addRect(focusRect_);
    context.setFillColor(graphics::Color::gray(0, 0.4f));
    context.eoFillPath();
    context.setLineWidth(3);
    context.setStrokeColor(graphics::Color::rgb(25 / 255.0f, 123 / 255.0f, 206 / 255.0f));
    context.strokeRect(focusRect_);
    context.restoreGState();
}
