/*
 * Adds zoom locking, aimed zooms and offset clamping to the platform scroll view. The aimed zooms
 * work out a rectangle in unzoomed content coordinates and hand it to zoomToRect, which picks the
 * final scale and offset. Locking keeps the earlier limits in two fields until unlocking puts them
 * back.
 */
#include "pageview/ZELScrollView.h"

#include <cmath>

#include "platform/ui/Device.h"

ZELScrollView::ZELScrollView(graphics::Rect frame) : ui::ScrollView(frame) { setCanCancelContentTouches(false); }

void ZELScrollView::setLockZoom(bool lockZoom) {
    // Without this check a second lock would save 1.0 as both limits and lose the real ones.
    if (lockZoom == lockZoom_) return;
    if (lockZoom) {
        maxZoom_ = maximumZoomScale();
        minZoom_ = minimumZoomScale();
        lockZoom_ = true;
        setMaximumZoomScale(1.0f);
        setMinimumZoomScale(1.0f);
        // Locked away from 1 nothing could bring the zoom back (no pinch works while locked),
        // so it goes to 1 at once, unless a zoom animation is already on its way.
        if (zoomScale() != 1.0f && !isZoomAnimating()) setZoomScale(1.0f);
    } else {
        lockZoom_ = false;
        setMaximumZoomScale(maxZoom_);
        setMinimumZoomScale(minZoom_);
    }
}

void ZELScrollView::zoomToPoint(graphics::Point point, float scale, bool animated) {
    if (!(scale > 0)) return;
    float z = zoomScale();
    graphics::Size b = bounds().size;
    // The point in unzoomed content coordinates.
    float x = point.x / z, y = point.y / z;
    // The area that fills the bounds at the new scale. With bounds 300 by 400, zoom 1.5, point
    // (150, 300) and scale 2, the centre is (100, 200) and the rectangle is (25, 100, 150, 200).
    float w = b.width / scale, h = b.height / scale;
    zoomToRect(graphics::Rect(x - w / 2, y - h / 2, w, h), animated);
}

graphics::Point ZELScrollView::validateContentOffset(graphics::Point offset) const {
    graphics::Size content = contentSize();
    graphics::Size b = bounds().size;
    if (b.width > content.width - offset.x) offset.x = content.width - b.width;
    if (content.height - offset.y < b.height) offset.y = content.height - b.height;
    // The minimum is applied last so it wins when content is smaller than the bounds: width 200 in
    // bounds of 300 gives -100 above, then returns to a minimum of 0.
    const graphics::Point min = minimumContentOffset();
    if (offset.x < min.x) offset.x = min.x;
    if (offset.y < min.y) offset.y = min.y;
    return offset;
}

void ZELScrollView::invalidateContentOffsetAnimate(bool animated) {
    setContentOffset(validateContentOffset(contentOffset()), animated);
}

void ZELScrollView::zoomOut() {
    if (zoomScale() > 1.0f) setZoomScale(1.0f, true);
}

void ZELScrollView::smartZoomToRect(graphics::Rect rect, graphics::Point touchPoint, graphics::Rect hintRect) {
    float z = zoomScale();
    graphics::Point offset = contentOffset();
    graphics::Size b = bounds().size;
    graphics::Rect visible(offset.x / z, offset.y / z, b.width / z, b.height / z);
    graphics::Rect inView = rect.intersection(visible);
    // A 100 by 50 target counts as mostly in view when more than 80 of its width and 30 of its
    // height show.
    bool mostlyInView = inView.width() != 0 && inView.height() != 0 && inView.width() > 0.8f * rect.width() &&
                        inView.height() > 0.6f * rect.height();
    if (static_cast<double>(z) > 1.1 && (rect.isEmpty() || mostlyInView)) {
        zoomOut();
        return;
    }
    if (rect.isEmpty()) {
        bool pad = ui::Device::currentDevice().userInterfaceIdiom() == ui::UserInterfaceIdiom::Pad;
        float margin = pad ? 175 : 50;
        float side = pad ? 350 : 100;
        // The margin is half the side, which centres the square on the touch. Near the top or left
        // edge the origin stops at 0 and the side stays whole, so a touch at 30 with margin 50
        // gives 0 to 100.
        float x = touchPoint.x >= margin ? std::trunc(touchPoint.x - margin) : 0;
        float y = touchPoint.y >= margin ? std::trunc(touchPoint.y - margin) : 0;
        zoomToRect(graphics::Rect(x, y, side, side), true);
        return;
    }
    ui::View* zoomView = delegate() ? delegate()->viewForZoomingInScrollView(*this) : nullptr;
    graphics::Rect frame = zoomView ? zoomView->convertRectFromView(hintRect, this) : graphics::Rect();
    auto highlight = std::make_shared<ui::View>(frame);
    highlight->layer().setCornerRadius(5);
    highlight->setBackgroundColor(graphics::Color::rgb(1, 1, 0, 0.05f));
    if (zoomView) zoomView->addSubview(highlight);
    // The completion block holds its own reference to the highlight, so the view can be removed
    // after this method has returned.
    ui::View::animate(0.25, 0, ui::ViewAnimationOptionAllowUserInteraction, [&] { highlight->setAlpha(0); },
                      [highlight](bool) { highlight->removeFromSuperview(); });
    zoomToRect(rect, true);
}
