/*
 * Keeps the view's content scale tied to its own scale factor: setScaleFactor() stores the new
 * value and calls the base setter directly, past the override that refuses other scales.
 */
#include "pageview/layers/ZELImageView.h"

ZELImageView::ZELImageView(graphics::Rect frame) : ui::ImageView(frame), scaleFactor_(contentScaleFactor()) {}

ZELImageView::ZELImageView(graphics::ImagePtr image)
    : ui::ImageView(std::move(image)), scaleFactor_(contentScaleFactor()) {}

void ZELImageView::setScaleFactor(float scale) {
    scaleFactor_ = scale;
    ui::ImageView::setContentScaleFactor(scale);
}

void ZELImageView::setContentScaleFactor(float scale) {
    if (scale == scaleFactor_) ui::ImageView::setContentScaleFactor(scale);
}
