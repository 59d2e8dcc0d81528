#pragma once
// The zooming scroll view under every page view and the viewer's canvas: a scroll view whose
// zoom can be locked at 1.0 (and unlocked with the earlier limits back), which can aim a zoom
// at a content point, pull an offset back into the scrollable area, and answer a double tap
// with a smart zoom. Touches in its content are never cancelled by it.
// Made with std::make_shared. Main thread only.

#include "platform/graphics/Geometry.h"
#include "platform/ui/ScrollView.h"

class ZELScrollView : public ui::ScrollView {
public:
    explicit ZELScrollView(graphics::Rect frame = {});

    // Locking saves the zoom limits and sets both to 1.0 (and the zoom to 1.0 at once when it
    // is elsewhere and no zoom animation runs); unlocking restores them. Setting the value it
    // already has does nothing.
    void setLockZoom(bool lockZoom);
    bool isLockZoom() const { return lockZoom_; }

    // Zooms so that `point` (in content coordinates at the current zoom) is centred at `scale`.
    // A scale that is not positive does nothing.
    void zoomToPoint(graphics::Point point, float scale, bool animated);
    // The nearest content offset inside the scrollable area.
    graphics::Point validateContentOffset(graphics::Point offset) const;
    // Moves the content offset to validateContentOffset of the current one.
    void invalidateContentOffsetAnimate(bool animated);
    // Animated zoom to 1.0 when the zoom is above it.
    void zoomOut();
    // Answer to a double tap. `rect` and `touchPoint` are in the zoom view's coordinates, `hintRect`
    // in this view's. Zooms out when the target is already mostly in view, zooms to a square
    // around the touch when there is no target, else flashes a highlight over the hint and zooms
    // to the target.
    void smartZoomToRect(graphics::Rect rect, graphics::Point touchPoint, graphics::Rect hintRect);

private:
    bool lockZoom_ = false;
    float maxZoom_ = 1;
    float minZoom_ = 1;
};
