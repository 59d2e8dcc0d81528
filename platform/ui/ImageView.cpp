#include "platform/ui/ImageView.h"

namespace ui {

ImageView::ImageView(graphics::Rect frame) : View(frame) { setUserInteractionEnabled(false); }

ImageView::ImageView(graphics::ImagePtr image)
    : ImageView(image ? graphics::Rect({}, image->size()) : graphics::Rect()) {
    setImage(std::move(image));
}

void ImageView::setImage(graphics::ImagePtr image) {
    image_ = std::move(image);
    layer().setContents(image_);
}

graphics::Size ImageView::sizeThatFits(graphics::Size) const {
    return image_ ? image_->size() : graphics::Size{};
}

}  // namespace ui
