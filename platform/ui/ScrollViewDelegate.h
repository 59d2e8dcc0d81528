#pragma once
// What a scroll view tells its delegate, and asks it, in the platform's order:
// dragging (will begin, did scroll..., will end, did end dragging, then when it glides on will begin
// and did end decelerating), zooming (will begin, did zoom..., did end), the end of an
// animated scroll and the scroll to the top. Every operation is optional; not owned.

#include "platform/graphics/Geometry.h"

namespace ui {

class ScrollView;
class View;

class ScrollViewDelegate {
public:
    virtual ~ScrollViewDelegate() = default;

    virtual void scrollViewDidScroll(ScrollView&) {}
    virtual void scrollViewWillBeginDragging(ScrollView&) {}
    // The finger lifts: `velocity` in points per millisecond, as the platform gives it, and the
    // offset where the content will come to rest, which the delegate may change.
    virtual void scrollViewWillEndDragging(ScrollView&, graphics::Point /*velocity*/,
                                           graphics::Point* /*targetContentOffset*/) {}
    virtual void scrollViewDidEndDragging(ScrollView&, bool /*willDecelerate*/) {}
    virtual void scrollViewWillBeginDecelerating(ScrollView&) {}
    virtual void scrollViewDidEndDecelerating(ScrollView&) {}
    virtual void scrollViewDidEndScrollingAnimation(ScrollView&) {}

    // The view that zooms; nullptr (the default) means the scroll view does not zoom.
    virtual View* viewForZoomingInScrollView(ScrollView&) { return nullptr; }
    virtual void scrollViewWillBeginZooming(ScrollView&, View* /*view*/) {}
    virtual void scrollViewDidZoom(ScrollView&) {}
    virtual void scrollViewDidEndZooming(ScrollView&, View* /*view*/, float /*scale*/) {}

    virtual bool scrollViewShouldScrollToTop(ScrollView&) { return true; }
    virtual void scrollViewDidScrollToTop(ScrollView&) {}
};

}  // namespace ui
