#pragma once
// A view whose bounds origin (the content offset) moves over a larger content: dragged with
// a pan, gliding on with deceleration, bouncing at the edges, paging, locking to one
// direction, and zooming the delegate's zoom view with a pinch or programmatically.
// Animated scrolls, zooms and deceleration run on the main run loop's clock.
// Made with std::make_shared. Main thread only.

#include <memory>

#include "platform/ui/DisplayLink.h"
#include "platform/ui/EdgeInsets.h"
#include "platform/ui/GestureRecognizerDelegate.h"
#include "platform/ui/ScrollViewDelegate.h"
#include "platform/ui/View.h"

namespace ui {

class Layer;
class PanGestureRecognizer;
class PinchGestureRecognizer;

enum class ScrollViewIndicatorStyle { Default = 0, Black = 1, White = 2 };

class ScrollView : public View {
public:
    static constexpr float decelerationRateNormal = 0.998f;
    static constexpr float decelerationRateFast = 0.99f;
    static constexpr double animationDuration = 0.3;
    // How long a touch must stay before the content sees it (while content touches are delayed).
    static constexpr double contentTouchDelay = 0.15;
    // How long the indicators stay after the content stops moving.
    static constexpr double indicatorFadeDelay = 0.5;

    explicit ScrollView(graphics::Rect frame = {});
    ~ScrollView() override;

    ScrollViewDelegate* delegate() const { return delegate_; }
    void setDelegate(ScrollViewDelegate* delegate) { delegate_ = delegate; }

    graphics::Size contentSize() const { return contentSize_; }
    void setContentSize(graphics::Size size) { contentSize_ = size; }
    graphics::Point contentOffset() const { return bounds().origin; }
    void setContentOffset(graphics::Point offset);
    // Animated, the delegate hears scrollViewDidEndScrollingAnimation at the end. Without
    // animation the offset jumps there (a wheel notch, a key's scroll), and once no other such
    // jump came for jumpRestDelay the view, still in a window and not moving, is at rest: its
    // delegate hears scrollViewDidEndScrollingAnimation as well.
    void setContentOffset(graphics::Point offset, bool animated);
    static constexpr double jumpRestDelay = 0.3;
    EdgeInsets contentInset() const { return contentInset_; }
    void setContentInset(EdgeInsets inset) { contentInset_ = inset; }

    float zoomScale() const { return zoomScale_; }
    void setZoomScale(float scale);
    void setZoomScale(float scale, bool animated);
    float minimumZoomScale() const { return minimumZoomScale_; }
    void setMinimumZoomScale(float scale) { minimumZoomScale_ = scale; }
    float maximumZoomScale() const { return maximumZoomScale_; }
    void setMaximumZoomScale(float scale) { maximumZoomScale_ = scale; }
    // `rect` is in the zoom view's coordinates.
    virtual void zoomToRect(graphics::Rect rect, bool animated);

    bool bounces() const { return bounces_; }
    void setBounces(bool v) { bounces_ = v; }
    bool bouncesZoom() const { return bouncesZoom_; }
    void setBouncesZoom(bool v) { bouncesZoom_ = v; }
    bool alwaysBounceVertical() const { return alwaysBounceVertical_; }
    void setAlwaysBounceVertical(bool v) { alwaysBounceVertical_ = v; }
    bool alwaysBounceHorizontal() const { return alwaysBounceHorizontal_; }
    void setAlwaysBounceHorizontal(bool v) { alwaysBounceHorizontal_ = v; }
    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool v) { scrollEnabled_ = v; }
    bool isPagingEnabled() const { return pagingEnabled_; }
    void setPagingEnabled(bool v) { pagingEnabled_ = v; }
    // A paging view's wheel step: an animated turn to the next page in the direction of the
    // larger motion, counted from the page an earlier step is still gliding to. False when
    // there is no page that way.
    bool turnPageByWheel(graphics::Point motion);
    bool isDirectionalLockEnabled() const { return directionalLockEnabled_; }
    void setDirectionalLockEnabled(bool v) { directionalLockEnabled_ = v; }
    // NO: recognising a drag does not take the touches away from the content's views.
    bool canCancelContentTouches() const { return canCancelContentTouches_; }
    void setCanCancelContentTouches(bool v);
    // YES (the default): a touch reaches the content only once it has stayed 0.15 s, or lifted,
    // without a drag beginning; a drag that begins first keeps it from the content.
    bool delaysContentTouches() const { return delaysContentTouches_; }
    void setDelaysContentTouches(bool v);
    bool scrollsToTop() const { return scrollsToTop_; }
    void setScrollsToTop(bool v) { scrollsToTop_ = v; }
    float decelerationRate() const { return decelerationRate_; }
    void setDecelerationRate(float rate) { decelerationRate_ = rate; }
    bool showsHorizontalScrollIndicator() const { return showsHorizontalScrollIndicator_; }
    void setShowsHorizontalScrollIndicator(bool v) { showsHorizontalScrollIndicator_ = v; }
    bool showsVerticalScrollIndicator() const { return showsVerticalScrollIndicator_; }
    void setShowsVerticalScrollIndicator(bool v) { showsVerticalScrollIndicator_ = v; }
    ScrollViewIndicatorStyle indicatorStyle() const { return indicatorStyle_; }
    void setIndicatorStyle(ScrollViewIndicatorStyle style) { indicatorStyle_ = style; }

    bool isTracking() const { return tracking_; }
    bool isDragging() const { return dragging_; }
    bool isDecelerating() const { return decelerating_; }
    bool isZooming() const { return zooming_; }
    bool isZoomBouncing() const { return zoomBouncing_; }
    // An animated zoom (or its bounce) is running.
    bool isZoomAnimating() const { return motion_ == Motion::Zooming || motion_ == Motion::ZoomBouncing; }
    // An animated scroll to an offset (setContentOffset animated, a wheel's page turn) is running;
    // a drag, a pinch or an offset set without animation ends it without a word to the delegate.
    bool isScrollAnimating() const { return motion_ == Motion::Scrolling; }
    // The indicators are drawn while the content moves and for a moment after; null until shown.
    bool areIndicatorsShown() const;
    void flashScrollIndicators();

    PanGestureRecognizer& panGestureRecognizer() const { return *pan_; }
    PinchGestureRecognizer& pinchGestureRecognizer() const { return *pinch_; }

    // Animated to the top edge, then scrollViewDidScrollToTop; asks the delegate first.
    void scrollToTop();

    // The offsets the content can rest at: x from minimum to maximum, likewise y.
    graphics::Point minimumContentOffset() const;
    graphics::Point maximumContentOffset() const;

protected:
    // A touch at this point (in the scroll view's coordinates) reaches the content at once.
    virtual bool touchSkipsContentDelay(graphics::Point /*point*/) { return false; }

private:
    class RecognizerDelegate;
    class ScrollPan;
    class DelayContentTouches;
    enum class Motion { None, Decelerating, Scrolling, Zooming, ZoomBouncing, ScrollingToTop };

    View* zoomView();
    void handlePan();
    void handlePinch();
    void touchDown();
    void applyZoom(float scale);
    void zoomTo(float scale, graphics::Point anchor, graphics::Point onScreen, bool animated);
    void setOffsetAndNotify(graphics::Point offset);
    graphics::Point clampOffset(graphics::Point offset, graphics::Size content) const;
    graphics::Point offsetForZoom(float scale, graphics::Point anchorInZoomView, graphics::Point anchorOnScreen) const;
    bool canScrollHorizontally() const;
    bool canScrollVertically() const;
    void startAnimation(Motion motion, graphics::Point offset, float scale);
    void stopMotion();
    void step(double now);
    void stepDeceleration(double dt);
    // `offset` moved to the nearest whole pixel of the screen.
    static graphics::Point pixelRounded(graphics::Point offset);
    graphics::Point pageOffset(graphics::Point now, graphics::Point velocity, graphics::Point start) const;
    graphics::Point restingOffset(graphics::Point now) const;
    void startGlide();
    void settle();
    void finishMotion();
    void showIndicators();
    void placeIndicators();
    void scheduleIndicatorHide(unsigned generation);
    void scheduleJumpRest();

    ScrollViewDelegate* delegate_ = nullptr;
    std::unique_ptr<RecognizerDelegate> recognizerDelegate_;
    std::shared_ptr<PanGestureRecognizer> pan_;
    std::shared_ptr<PinchGestureRecognizer> pinch_;
    std::shared_ptr<DelayContentTouches> delay_;
    std::shared_ptr<Layer> verticalIndicator_, horizontalIndicator_;
    unsigned indicatorGeneration_ = 0;
    unsigned jumpGeneration_ = 0;
    bool indicatorsShown_ = false;
    bool delaysContentTouches_ = true;
    DisplayLink link_;

    graphics::Size contentSize_;
    EdgeInsets contentInset_;
    float zoomScale_ = 1;
    float minimumZoomScale_ = 1;
    float maximumZoomScale_ = 1;
    bool bounces_ = true;
    bool bouncesZoom_ = true;
    bool alwaysBounceVertical_ = false;
    bool alwaysBounceHorizontal_ = false;
    bool scrollEnabled_ = true;
    bool pagingEnabled_ = false;
    bool directionalLockEnabled_ = false;
    bool canCancelContentTouches_ = true;
    bool scrollsToTop_ = true;
    float decelerationRate_ = decelerationRateNormal;
    bool showsHorizontalScrollIndicator_ = true;
    bool showsVerticalScrollIndicator_ = true;
    ScrollViewIndicatorStyle indicatorStyle_ = ScrollViewIndicatorStyle::Default;

    bool tracking_ = false;
    bool dragging_ = false;
    bool decelerating_ = false;
    bool zooming_ = false;
    bool zoomBouncing_ = false;

    // Drag.
    graphics::Point dragStartOffset_;
    graphics::Point dragBaseTranslation_;
    int lockedAxis_ = 0;  // 0 none, 1 horizontal only, 2 vertical only
    graphics::Point velocity_;  // content offset points per second
    // Pinch.
    float pinchStartScale_ = 1;
    graphics::Point pinchAnchor_;  // in the zoom view
    // Animation.
    Motion motion_ = Motion::None;
    double motionStart_ = 0;
    double lastStep_ = 0;
    graphics::Point fromOffset_, toOffset_;
    float fromScale_ = 1, toScale_ = 1;
    bool glideToPage_ = false;  // paging: deceleration runs as an animation to the page
    bool stoppedGlide_ = false;  // a finger came down on a glide; settle when it lifts
};

}  // namespace ui
