#pragma once
// Paints the delegate's rectangles as one picture stretched over the view. The picture is
// never wider than the view: a larger full size is drawn scaled down. Main thread only.

#include <memory>

#include "pageview/selection/ZELHitViewDelegate.h"
#include "platform/ui/ImageView.h"

class ZELHitView : public ui::View {
public:
    explicit ZELHitView(graphics::Rect frame = {});

    ZELHitViewDelegate* delegate() const { return delegate_; }
    void setDelegate(ZELHitViewDelegate* delegate) { delegate_ = delegate; }

    // Draws the picture again from the delegate's rectangles; none without rectangles.
    void refresh();

    const std::shared_ptr<ui::ImageView>& imageView() const { return imageView_; }

    static graphics::Color defaultColor() { return graphics::Color::rgb(0, 121 / 255.0f, 235 / 255.0f, 0.2f); }

private:
    std::shared_ptr<ui::ImageView> imageView_;
    ZELHitViewDelegate* delegate_ = nullptr;
};
