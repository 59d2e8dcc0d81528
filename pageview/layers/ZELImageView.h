#pragma once
// An image view that keeps its own scale factor: content scales other than it are refused.
// It holds the bitmap drawer that paints its image. Main thread only.

#include <memory>

#include "pageview/layers/ZELBitmapImageDrawer.h"
#include "platform/ui/ImageView.h"

class ZELImageView : public ui::ImageView {
public:
    explicit ZELImageView(graphics::Rect frame = {});
    explicit ZELImageView(graphics::ImagePtr image);

    float scaleFactor() const { return scaleFactor_; }
    void setScaleFactor(float scale);
    // Taken only when it equals the scale factor.
    void setContentScaleFactor(float scale) override;

    const std::shared_ptr<ZELBitmapImageDrawer>& imageDrawer() const { return imageDrawer_; }
    void setImageDrawer(std::shared_ptr<ZELBitmapImageDrawer> drawer) { imageDrawer_ = std::move(drawer); }

private:
    float scaleFactor_;
    std::shared_ptr<ZELBitmapImageDrawer> imageDrawer_;
};
