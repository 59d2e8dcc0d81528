#pragma once
// A view that shows an image stretched over its bounds (as its layer's contents).
// Like the platform's image view it takes no touches unless told to. Main thread only.

#include <memory>

#include "platform/graphics/Image.h"
#include "platform/ui/View.h"

namespace ui {

class ImageView : public View {
public:
    explicit ImageView(graphics::Rect frame = {});
    // Framed (0, 0, image size); a zero frame for no image.
    explicit ImageView(graphics::ImagePtr image);

    const graphics::ImagePtr& image() const { return image_; }
    virtual void setImage(graphics::ImagePtr image);
    // An image of the same size that differs from the one shown only within `changed` (bounds
    // coordinates); only that rectangle is repainted.
    void setImage(graphics::ImagePtr image, graphics::Rect changed);

    graphics::Size sizeThatFits(graphics::Size size) const override;

private:
    graphics::ImagePtr image_;
};

}  // namespace ui
