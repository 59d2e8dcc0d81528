#pragma once
// Image helpers: turning by orientation or angle, scaling, cropping, solid colour images.
// Every operation makes a new image (or answers the receiver where it says so) and answers
// nullptr for a null image or a result that cannot be made. Thread-safe: no shared state.
#include "platform/graphics/Color.h"
#include "platform/graphics/Context.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"

namespace ui {
class View;
}

namespace ZUDExtra {

// The image's pixels turned and mirrored as the orientation says, in an upright image of the
// image's scale; the image itself for Up. Left and the other quarter turns exchange the sides.
graphics::ImagePtr rotate(const graphics::ImagePtr& image, graphics::ImageOrientation orientation);
// Turned by the image's own orientation, then scaled to the maximum.
graphics::ImagePtr rotateAndScaleFromCameraWithMaxSize(const graphics::ImagePtr& image, float maxSize);
// The image itself when neither side exceeds the maximum; otherwise scaled so that the longer
// side is the maximum, at the screen's scale.
graphics::ImagePtr scaleWithMaxSize(const graphics::ImagePtr& image, float maxSize);
graphics::ImagePtr scaleWithMaxSize(const graphics::ImagePtr& image, float maxSize,
                                    graphics::InterpolationQuality quality);
// The part of the bitmap under the rectangle (in points), with the image's scale and orientation;
// nullptr when the rectangle misses the image; the image itself when the rectangle covers it.
graphics::ImagePtr imageByCroppingToRect(const graphics::ImagePtr& image, const graphics::Rect& rect);
// An image of the rectangle's size (scale 1) showing the image under it; outside is transparent.
graphics::ImagePtr imageTransparentByCroppingToRect(const graphics::ImagePtr& image, const graphics::Rect& rect);
// The image turned about its centre (clockwise as shown for positive angles) in an image of
// its turned bounding box, scale 1.
graphics::ImagePtr rotateImage(const graphics::ImagePtr& image, float degrees);
// The image after a JPEG round trip at quality 0.1, drawn at the size (scale 1).
graphics::ImagePtr imageWithImage(const graphics::ImagePtr& image, graphics::Size scaledToSize);
// The view's layer and sublayers as shown now, at the screen's scale, in an image of the view's
// bounds size; where nothing is drawn it is black when the view is opaque, else transparent.
// Main thread only; nullptr for an empty view.
graphics::ImagePtr imageWithView(ui::View& view);
// A 1 x 1 point image at the screen's scale filled with the colour.
graphics::ImagePtr imageWithColor(const graphics::Color& color);

}  // namespace ZUDExtra
