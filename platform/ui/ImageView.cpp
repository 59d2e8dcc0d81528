/*
 * Keeps the image for callers and for measuring, and hands the same one to the layer as its
 * contents.
 */
#include "platform/ui/ImageView.h"

namespace ui {

ImageView::ImageView(graphics::Rect frame) : View(frame) { setUserInteractionEnabled(false); }

ImageView::ImageView(graphics::ImagePtr image)
    : ImageView(image ? graphics::Rect({}, image->size()) : graphics::Rect()) {
    // Inside the constructor this virtual call runs ImageView's own setImage, not a subclass's
    // override.
    setImage(std::move(image));
}

void ImageView::setImage(graphics::ImagePtr image) {
    image_ = std::move(image);
    layer().setContents(image_);
}

void ImageView::setImage(graphics::ImagePtr image, graphics::Rect changed) {
    image_ = std::move(image);
    layer().setContents(image_, changed);
}

graphics::Size ImageView::sizeThatFits(graphics::Size) const {
    return image_ ? image_->size() : graphics::Size{};
}

}  // namespace ui
