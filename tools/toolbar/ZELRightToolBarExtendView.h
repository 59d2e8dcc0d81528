#pragma once
// The strip a long press on a tool group's button opens to its left: the group's other
// variants in a row, the one under the finger outlined. The right tool bar places it, asks
// which button lies under the finger and does the rest. Main thread only.

#include <memory>
#include <vector>

#include "platform/ui/View.h"

namespace ui {
class Button;
}

class ZELRightToolBarExtendView : public ui::View {
public:
    // `frame`: a zero-size frame at the anchor point, the group button's top-left corner.
    explicit ZELRightToolBarExtendView(graphics::Rect frame);

    const std::vector<std::shared_ptr<ui::Button>>& extraButtons() const { return extraButtons_; }
    // Adds the buttons in order and sizes the strip.
    void addButtons(const std::vector<std::shared_ptr<ui::Button>>& buttons);
    // Buttons 34 x 34; the strip's right edge 5 pt left of the frame's origin and its top 15 pt
    // above it.
    void updateFrameWithFrame(graphics::Rect frame);
    // The button under the point (strip coordinates), outlined; every other outline cleared.
    ui::Button* activeButtonAtPosition(graphics::Point point);
    // The panel behind the buttons (the tool bar's own panel view), in place of the plain one.
    void setBackgroundView(std::shared_ptr<ui::View> view);

    void layoutSubviews() override;

private:
    std::vector<std::shared_ptr<ui::Button>> extraButtons_;
    std::shared_ptr<ui::View> backgroundView_;
};
