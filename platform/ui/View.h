#pragma once
// A rectangle of the user interface with its subviews: geometry, drawing, layout, hit testing
// and the touches and gesture recognisers that reach it. Every view is backed by a layer that
// holds its geometry and is composited when the window is rendered.
// Views are made with std::make_shared and owned by their superview. Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/graphics/Color.h"
#include "platform/graphics/Geometry.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Responder.h"
#include "platform/ui/TouchList.h"

namespace graphics {
class Context;
}

namespace ui {

class Event;
class GestureRecognizer;
class Touch;
class ViewController;
class Window;

enum AutoresizingMask : uint32_t {
    ViewAutoresizingNone = 0,
    ViewAutoresizingFlexibleLeftMargin = 1 << 0,
    ViewAutoresizingFlexibleWidth = 1 << 1,
    ViewAutoresizingFlexibleRightMargin = 1 << 2,
    ViewAutoresizingFlexibleTopMargin = 1 << 3,
    ViewAutoresizingFlexibleHeight = 1 << 4,
    ViewAutoresizingFlexibleBottomMargin = 1 << 5,
};

enum ViewContentMode {
    ViewContentModeScaleToFill = 0,
    ViewContentModeScaleAspectFit = 1,
    ViewContentModeScaleAspectFill = 2,
    ViewContentModeRedraw = 3,
    ViewContentModeCenter = 4,
    ViewContentModeTop = 5,
    ViewContentModeBottom = 6,
    ViewContentModeLeft = 7,
    ViewContentModeRight = 8,
    ViewContentModeTopLeft = 9,
    ViewContentModeTopRight = 10,
    ViewContentModeBottomLeft = 11,
    ViewContentModeBottomRight = 12,
};

enum ViewAnimationOptions : uint32_t {
    ViewAnimationOptionNone = 0,
    ViewAnimationOptionAllowUserInteraction = 1 << 1,
    ViewAnimationOptionBeginFromCurrentState = 1 << 2,
    ViewAnimationOptionCurveEaseInOut = 0 << 16,
    ViewAnimationOptionCurveEaseIn = 1 << 16,
    ViewAnimationOptionCurveEaseOut = 2 << 16,
    ViewAnimationOptionCurveLinear = 3 << 16,
};

class View : public Responder, public std::enable_shared_from_this<View>, protected LayerDelegate {
public:
    explicit View(graphics::Rect frame = {});
    ~View() override;
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    Layer& layer() const { return *layer_; }
    const std::shared_ptr<Layer>& layerPtr() const { return layer_; }

    // Geometry, in the superview's coordinates (frame, center) or the view's own (bounds).
    graphics::Rect frame() const;
    virtual void setFrame(graphics::Rect frame);
    graphics::Rect bounds() const { return layer_->bounds(); }
    virtual void setBounds(graphics::Rect bounds);
    graphics::Point center() const { return layer_->position(); }
    void setCenter(graphics::Point center);
    graphics::AffineTransform transform() const { return layer_->affineTransform(); }
    virtual void setTransform(const graphics::AffineTransform& transform);

    float alpha() const { return layer_->opacity(); }
    void setAlpha(float alpha);
    bool isHidden() const { return layer_->isHidden(); }
    void setHidden(bool hidden) { layer_->setHidden(hidden); }
    std::optional<graphics::Color> backgroundColor() const { return layer_->backgroundColor(); }
    void setBackgroundColor(std::optional<graphics::Color> color);
    bool clipsToBounds() const { return layer_->masksToBounds(); }
    void setClipsToBounds(bool clips) { layer_->setMasksToBounds(clips); }
    bool isOpaque() const { return opaque_; }
    void setOpaque(bool opaque) { opaque_ = opaque; }
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }
    uint32_t autoresizingMask() const { return autoresizingMask_; }
    void setAutoresizingMask(uint32_t mask) { autoresizingMask_ = mask; }
    bool autoresizesSubviews() const { return autoresizesSubviews_; }
    void setAutoresizesSubviews(bool v) { autoresizesSubviews_ = v; }
    bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
    void setUserInteractionEnabled(bool v) { userInteractionEnabled_ = v; }
    bool isMultipleTouchEnabled() const { return multipleTouchEnabled_; }
    void setMultipleTouchEnabled(bool v) { multipleTouchEnabled_ = v; }
    // How the content (an image, or what drawRect drew) fits the bounds; Redraw draws again
    // when the bounds change size.
    ViewContentMode contentMode() const { return contentMode_; }
    void setContentMode(ViewContentMode mode);
    float contentScaleFactor() const { return layer_->contentsScale(); }
    virtual void setContentScaleFactor(float scale);

    // The tree. Subviews are kept back to front.
    View* superview() const { return superview_; }
    const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
    Window* window() const;
    void addSubview(const std::shared_ptr<View>& view);
    void insertSubview(const std::shared_ptr<View>& view, size_t index);
    void insertSubviewAbove(const std::shared_ptr<View>& view, const View* sibling);
    void insertSubviewBelow(const std::shared_ptr<View>& view, const View* sibling);
    void bringSubviewToFront(const View* view);
    void sendSubviewToBack(const View* view);
    virtual void removeFromSuperview();
    bool isDescendantOfView(const View* view) const;
    // This view or the first descendant (depth first) with the tag.
    View* viewWithTag(int tag);

    virtual void willMoveToSuperview(View* /*newSuperview*/) {}
    virtual void didMoveToSuperview() {}
    virtual void didMoveToWindow() {}
    virtual void didAddSubview(View* /*subview*/) {}
    virtual void willRemoveSubview(View* /*subview*/) {}

    // Layout: after setNeedsLayout, layoutSubviews runs at the next layoutIfNeeded, rendering, or
    // turn of the main run loop (for views in a window).
    virtual void layoutSubviews() {}
    void setNeedsLayout();
    void layoutIfNeeded();
    bool needsLayout() const { return needsLayout_; }
    virtual graphics::Size sizeThatFits(graphics::Size /*size*/) const { return bounds().size; }
    void sizeToFit();

    // Drawing: drawRect paints the view's content in its own coordinates; it runs on demand
    // (after setNeedsDisplay) into the layer's backing image. Views that do not override it
    // keep no backing image.
    virtual void drawRect(graphics::Context& context, graphics::Rect rect);
    void setNeedsDisplay();
    void setNeedsDisplayInRect(graphics::Rect rect);

    // Hit testing, in the view's own coordinates. Hidden views, views whose alpha is below
    // 0.01, views without user interaction and views being animated without
    // ViewAnimationOptionAllowUserInteraction answer nullptr.
    virtual View* hitTest(graphics::Point point, const Event* event);
    virtual bool pointInside(graphics::Point point, const Event* event) const;

    // Conversion between this view's coordinates and another view's (nullptr: the window's).
    graphics::Point convertPointToView(graphics::Point point, const View* view) const;
    graphics::Point convertPointFromView(graphics::Point point, const View* view) const;
    graphics::Rect convertRectToView(graphics::Rect rect, const View* view) const;
    graphics::Rect convertRectFromView(graphics::Rect rect, const View* view) const;

    // Touches that reach this view through hit testing.
    virtual void touchesBegan(const TouchList& touches, const Event& event);
    virtual void touchesMoved(const TouchList& touches, const Event& event);
    virtual void touchesEnded(const TouchList& touches, const Event& event);
    virtual void touchesCancelled(const TouchList& touches, const Event& event);

    // Gesture recognisers attached to this view (owned by it).
    void addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer);
    void removeGestureRecognizer(const GestureRecognizer* recognizer);
    const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const { return recognizers_; }
    // Asked before a recogniser attached to this view begins; NO makes it fail.
    virtual bool gestureRecognizerShouldBegin(GestureRecognizer& recognizer);

    // The controller whose view this is, else the superview.
    Responder* nextResponder() const override;
    // The controller that owns this view as its root view, or nullptr.
    ViewController* viewController() const { return viewController_; }

    // Animations on the main run loop's clock. Changes of frame, bounds, center, transform,
    // alpha and background colour made inside `animations` move from their current shown value
    // to the new one over `duration` seconds after `delay`; the model values change at once.
    // The completion runs on the main run loop when the time has passed.
    static void animate(double duration, double delay, uint32_t options, const std::function<void()>& animations,
                        std::function<void(bool finished)> completion = {});
    static void animate(double duration, const std::function<void()>& animations,
                        std::function<void(bool finished)> completion = {});
    // Runs `changes` with animations switched off.
    static void performWithoutAnimation(const std::function<void()>& changes);

    // The view and its subviews as shown now, in the view's own coordinates; null for an empty
    // view. Scale 0 uses the screen's.
    std::shared_ptr<graphics::Image> renderToImage(float scale = 0);

protected:
    // LayerDelegate
    void drawLayer(Layer& layer, graphics::Context& context) override;
    bool layerWantsBackingStore(const Layer& layer) const override;
    bool layerIsKnownToDraw(const Layer& layer) const override;

private:
    friend class ViewController;
    void insertAt(const std::shared_ptr<View>& view, size_t index);
    void notifyMovedToWindow();
    void noteChange(AnimatedProperty property);
    void resizeSubviews(graphics::Size oldSize);
    void autoresize(graphics::Size oldSuperSize, graphics::Size newSuperSize);
    bool isAnimatingWithoutInteraction() const;
    // The transform from this view's coordinates to its window's (or its root's).
    graphics::AffineTransform transformToRoot() const;
    graphics::AffineTransform transformToSuperview() const;

    std::shared_ptr<Layer> layer_;
    View* superview_ = nullptr;
    std::vector<std::shared_ptr<View>> subviews_;
    std::vector<std::shared_ptr<GestureRecognizer>> recognizers_;
    ViewController* viewController_ = nullptr;
    int tag_ = 0;
    ViewContentMode contentMode_ = ViewContentModeScaleToFill;
    uint32_t autoresizingMask_ = ViewAutoresizingNone;
    bool autoresizesSubviews_ = true;
    bool userInteractionEnabled_ = true;
    bool multipleTouchEnabled_ = false;
    bool opaque_ = true;
    bool needsLayout_ = true;
    bool layoutBelow_ = false;  // a view below needs layout; set on every view above it
    bool drawsWithDefault_ = false;  // drawRect was not overridden
    bool drawsOwn_ = false;          // drawRect was overridden
};

}  // namespace ui
