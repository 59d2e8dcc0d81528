#pragma once
// The transparent view over the page image while the writing pad is open: the page outside the
// focus box is dimmed, the box outlined; one finger drags the box, a pinch resizes it within
// the height limits. Every change goes to the delegate. Main thread only.

#include <memory>

#include "platform/graphics/Geometry.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/GestureRecognizerDelegate.h"
#include "platform/ui/View.h"

namespace ui {
class PanGestureRecognizer;
class PinchGestureRecognizer;
}  // namespace ui

class ZELFocusedView;

class ZELFocusedViewDelegate {
public:
    virtual ~ZELFocusedViewDelegate() = default;
    virtual void focusedViewWillChangeFocusRect(ZELFocusedView& view) = 0;
    virtual void focusedViewDidChangeFocusRect(ZELFocusedView& view, graphics::Rect rect) = 0;
    virtual void focusedViewDidFinishChangeFocusRect(ZELFocusedView& view) = 0;
};

class ZELFocusedView : public ui::View, public ui::GestureRecognizerDelegate {
public:
    // Height limits are compared with this slack, so a box clamped to a limit can be pinched.
    static constexpr float kHeightTolerance = 0.01f;

    explicit ZELFocusedView(graphics::Rect frame);
    ~ZELFocusedView() override;

    graphics::Rect focusRect() const { return focusRect_; }
    // Stores the box and redraws the old and new boxes grown by 2 points; nothing when equal.
    void setFocusRect(graphics::Rect rect);
    float minHeight() const { return minHeight_; }
    void setMinHeight(float h) { minHeight_ = h; }
    float maxHeight() const { return maxHeight_; }
    void setMaxHeight(float h) { maxHeight_ = h; }
    ZELFocusedViewDelegate* delegate() const { return delegate_; }
    void setDelegate(ZELFocusedViewDelegate* delegate) { delegate_ = delegate; }

    bool canBecomeFirstResponder() const override { return true; }
    // The drag begins within 10 points of the box; the pinch while the height is within limits.
    bool gestureRecognizerShouldBegin(ui::GestureRecognizer& recognizer) override;
    void drawRect(graphics::Context& context, graphics::Rect rect) override;

    // The recognisers' actions; also what tests drive.
    void onDragging(ui::GestureRecognizerState state, graphics::Point translation);
    // `scale` relative to the previous change.
    void onZooming(ui::GestureRecognizerState state, float scale);

    const std::shared_ptr<ui::PanGestureRecognizer>& dragGesture() const { return dragGesture_; }
    const std::shared_ptr<ui::PinchGestureRecognizer>& pinchGesture() const { return pinchGesture_; }

private:
    void change(graphics::Rect rect);

    graphics::Rect focusRect_{0, 0, 10, 22};
    std::shared_ptr<ui::PanGestureRecognizer> dragGesture_;
    std::shared_ptr<ui::PinchGestureRecognizer> pinchGesture_;
    ZELFocusedViewDelegate* delegate_ = nullptr;
    float minHeight_ = 0;
    float maxHeight_ = 0;
};
