#pragma once
// A draggable handle that editors place on the page: the "ControlPoint" image with a touch area
// 10 points wider on every side, save inside the box its delegate's handles stand around, where
// only the image answers (a small box stays movable from inside). It reports its drag to its
// delegate in the delegate's coordinates and answers touches only while visible. Main thread only.

#include <memory>
#include <optional>

#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"
#include "platform/ui/View.h"

class ZELControlPoint;

class ZELControlPointDelegate {
public:
    virtual ~ZELControlPointDelegate() = default;
    // The view the handle's positions are given in.
    virtual ui::View& controlPointSpace() = 0;
    virtual void controlPointBegan(ZELControlPoint& point) = 0;
    virtual void controlPointMoved(ZELControlPoint& point, graphics::Point targetPosition) = 0;
    virtual void controlPointEnded(ZELControlPoint& point) = 0;
    // The box the handles stand around, in controlPointSpace(); none when they mark no box.
    virtual std::optional<graphics::Rect> controlPointBox() { return std::nullopt; }
};

class ZELControlPoint : public ui::View {
public:
    // Hidden, centred on (0, 0).
    ZELControlPoint();

    ZELControlPointDelegate* delegate() const { return delegate_; }
    void setDelegate(ZELControlPointDelegate* delegate) { delegate_ = delegate; }
    void setPoint(graphics::Point point) { setCenter(point); }
    // Hides or shows the handle; its drag works exactly while it is shown.
    void setHidden(bool hidden);
    // The centre in the delegate's coordinates when the drag began; NaN outside a drag.
    graphics::Point touchdownPoint() const { return touchdownPoint_; }

    void drawRect(graphics::Context& context, graphics::Rect rect) override;
    // The image, and the margin around it outside the delegate's box.
    bool pointInside(graphics::Point point, const ui::Event* event) const override;

private:
    void dragged(ui::GestureRecognizer& recognizer);

    ZELControlPointDelegate* delegate_ = nullptr;
    graphics::ImagePtr image_;
    graphics::Point touchdownPoint_;
};

// Where handle `index` of the eight around a rectangle sits: 0 (minX, minY), 1 (minX, midY),
// 2 (minX, maxY), 3 (midX, maxY), 4 (maxX, maxY), 5 (maxX, midY), 6 (maxX, minY), 7 (midX, minY).
graphics::Point ZELEightHandlePosition(graphics::Rect rect, int index);
