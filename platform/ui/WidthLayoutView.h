#pragma once
// A view (of any kind: View, ScrollView, ...) whose owner lays its subviews out for its width:
// `layout` is called from layoutSubviews whenever the width differs from the one last laid out
// for (a turn, a resize), and not on other layout passes (a scroll). Main thread only.
#include <functional>
#include <utility>

#include "platform/graphics/Geometry.h"

namespace ui {

template <class Base>
class WidthLayoutView : public Base {
public:
    WidthLayoutView(graphics::Rect frame, std::function<void(float)> layout) : Base(frame), layout_(std::move(layout)) {}
    void layoutSubviews() override {
        Base::layoutSubviews();
        const float width = this->bounds().width();
        if (width == laidOutWidth_) return;
        laidOutWidth_ = width;
        if (layout_) layout_(width);
    }

private:
    std::function<void(float)> layout_;
    float laidOutWidth_ = -1;
};

}  // namespace ui
