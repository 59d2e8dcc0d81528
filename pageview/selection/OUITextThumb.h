#pragma once
// A selection handle: the caret bar with a knob above it (start) or below it (end), dragged by
// one finger. Its point (0, 0) is the bottom centre of the caret. Made hidden; it takes the
// drag only while shown. Main thread only.

#include <memory>

#include "pageview/selection/OUITextThumbDelegate.h"
#include "platform/ui/View.h"

namespace ui {
class PanGestureRecognizer;
}

class OUITextThumb : public ui::View {
public:
    explicit OUITextThumb(graphics::Rect frame = {});
    ~OUITextThumb() override;

    bool isEndThumb() const { return isEndThumb_; }
    void setIsEndThumb(bool isEnd) { isEndThumb_ = isEnd; }
    // The delegate is a view adopting OUITextThumbDelegate (not owned).
    OUITextThumbDelegate* delegate() const { return delegate_; }
    void setDelegate(OUITextThumbDelegate* delegate) { delegate_ = delegate; }

    // Hides or shows the handle; its drag works exactly while it is shown.
    void setHidden(bool hidden);
    // The caret, in the delegate's coordinates: the handle takes its height and width and
    // stands on its bottom centre.
    void setCaretRectangle(graphics::Rect rect);
    // The squared distance from a point (in the delegate's coordinates) to the caret.
    float distanceFromPoint(graphics::Point point) const;

    float ascent() const { return ascent_; }
    float caretWidth() const { return width_; }
    const std::shared_ptr<ui::PanGestureRecognizer>& panRecognizer() const { return pan_; }

    void drawRect(graphics::Context& context, graphics::Rect rect) override;

private:
    ui::View* delegateView() const;
    void dragged(ui::PanGestureRecognizer& recognizer);

    float ascent_ = -1;
    float width_ = -1;
    // Where the drag started, in the delegate's coordinates; not a number between drags.
    graphics::Point touchdownPoint_;
    bool isEndThumb_ = false;
    OUITextThumbDelegate* delegate_ = nullptr;
    std::shared_ptr<ui::PanGestureRecognizer> pan_;
};
