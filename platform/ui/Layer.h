#pragma once
// A composited rectangle: geometry, background, border, rounded corners, opacity, a contents
// image and sublayers. Drawing content comes from drawInContext (by default the delegate's
// drawLayer) on demand, after setNeedsDisplay, into a backing image at the layer's contents
// scale; a layer whose drawInContext is not overridden and that has no drawing delegate keeps
// its contents as set. Animated properties
// keep their model value and are shown moving from an earlier value while an animation runs.
// Layers are made with std::make_shared and owned by their superlayer. Main thread only.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/graphics/Color.h"
#include "platform/graphics/Geometry.h"

namespace graphics {
class Context;
class Image;
}

namespace ui {

class Layer;

class LayerDelegate {
public:
    virtual ~LayerDelegate() = default;
    // Paints the layer's content in its bounds' coordinates.
    virtual void drawLayer(Layer& layer, graphics::Context& context) = 0;
    // NO: the layer keeps no backing image and never asks drawLayer again.
    virtual bool layerWantsBackingStore(const Layer&) const { return true; }
    // YES: a rectangle to repaint is drawn over the kept picture, not cleared first.
    virtual bool layerDrawsOverKeptContents(const Layer&) const { return false; }
    // NO while drawLayer may yet turn out to draw nothing: the layer's first backing is then
    // made so that dropping it untouched costs nothing.
    virtual bool layerIsKnownToDraw(const Layer&) const { return true; }
};

enum class AnimatedProperty { Bounds, Position, Transform, Opacity, BackgroundColor };

// Where the contents image goes in the bounds: stretched, fitted or filled keeping its aspect,
// or at its own size against a side, a corner or the middle.
enum class ContentsGravity {
    Resize,
    ResizeAspect,
    ResizeAspectFill,
    Center,
    Top,
    Bottom,
    Left,
    Right,
    TopLeft,
    TopRight,
    BottomLeft,
    BottomRight,
};

class Layer : public std::enable_shared_from_this<Layer> {
public:
    using ImagePtr = std::shared_ptr<const graphics::Image>;

    static std::shared_ptr<Layer> make() { return std::make_shared<Layer>(); }
    Layer();
    virtual ~Layer();
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    // Geometry: the frame is the bounds transformed about their centre, placed at position.
    graphics::Rect frame() const;
    void setFrame(graphics::Rect frame);
    graphics::Rect bounds() const { return bounds_; }
    void setBounds(graphics::Rect bounds);
    graphics::Point position() const { return position_; }
    void setPosition(graphics::Point position);
    graphics::AffineTransform affineTransform() const { return transform_; }
    void setAffineTransform(const graphics::AffineTransform& transform);

    float opacity() const { return opacity_; }
    void setOpacity(float opacity) { changeShown(opacity_, opacity); }
    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden) { changeShown(hidden_, hidden); }
    bool masksToBounds() const { return masksToBounds_; }
    void setMasksToBounds(bool masks) { changeShown(masksToBounds_, masks); }
    std::optional<graphics::Color> backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(std::optional<graphics::Color> color) { changeShown(backgroundColor_, color); }
    graphics::Color borderColor() const { return borderColor_; }
    void setBorderColor(graphics::Color color) { changeShown(borderColor_, color); }
    float borderWidth() const { return borderWidth_; }
    void setBorderWidth(float width) { changeShown(borderWidth_, width); }
    float cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(float radius) { changeShown(cornerRadius_, radius); }

    // An image placed in the bounds by the gravity; replaced by the backing image when the
    // delegate draws.
    const ImagePtr& contents() const { return contents_; }
    void setContents(ImagePtr image) { changeShown(contents_, std::move(image)); }
    // An image that differs from the one shown only within `changed` (bounds coordinates):
    // only that rectangle is noted as changed.
    void setContents(ImagePtr image, graphics::Rect changed);
    ContentsGravity contentsGravity() const { return contentsGravity_; }
    void setContentsGravity(ContentsGravity gravity) { changeShown(contentsGravity_, gravity); }

    // A shadow under the shadow path or, without one, under the rounded bounds, moved by the
    // offset (y grows downwards); drawn without blur, and not at all when masking to bounds.
    graphics::Color shadowColor() const { return shadowColor_; }
    void setShadowColor(graphics::Color color) { changeShown(shadowColor_, color); }
    float shadowOpacity() const { return shadowOpacity_; }
    void setShadowOpacity(float opacity) { changeShown(shadowOpacity_, opacity); }
    graphics::Size shadowOffset() const { return shadowOffset_; }
    void setShadowOffset(graphics::Size offset) { changeShown(shadowOffset_, offset); }
    float shadowRadius() const { return shadowRadius_; }
    void setShadowRadius(float radius) { changeShown(shadowRadius_, radius); }
    const std::optional<graphics::Rect>& shadowPath() const { return shadowPath_; }
    void setShadowPath(std::optional<graphics::Rect> path) { changeShown(shadowPath_, path); }
    // Kept as settings; compositing is the same either way.
    bool shouldRasterize() const { return shouldRasterize_; }
    void setShouldRasterize(bool v) { shouldRasterize_ = v; }
    float rasterizationScale() const { return rasterizationScale_; }
    void setRasterizationScale(float scale) { rasterizationScale_ = scale; }
    float contentsScale() const { return contentsScale_; }
    virtual void setContentsScale(float scale);
    // Redraw when the bounds change size; NO by default.
    bool needsDisplayOnBoundsChange() const { return needsDisplayOnBoundsChange_; }
    void setNeedsDisplayOnBoundsChange(bool v) { needsDisplayOnBoundsChange_ = v; }

    // Sublayers, back to front.
    Layer* superlayer() const { return superlayer_; }
    const std::vector<std::shared_ptr<Layer>>& sublayers() const { return sublayers_; }
    void addSublayer(const std::shared_ptr<Layer>& layer);
    void insertSublayer(const std::shared_ptr<Layer>& layer, size_t index);
    void insertSublayerAbove(const std::shared_ptr<Layer>& layer, const Layer* sibling);
    void insertSublayerBelow(const std::shared_ptr<Layer>& layer, const Layer* sibling);
    void removeFromSuperlayer();

    LayerDelegate* delegate() const { return delegate_; }
    void setDelegate(LayerDelegate* delegate) { delegate_ = delegate; }

    // On-demand drawing. A rectangle (bounds coordinates) is repainted alone into the kept
    // backing image, the rest of it kept; the whole bounds are drawn afresh when there is none
    // of the bounds' size and scale.
    virtual void setNeedsDisplay();
    virtual void setNeedsDisplayInRect(graphics::Rect rect);
    bool needsDisplay() const { return needsDisplay_; }
    // Redraws the backing image now.
    virtual void display();
    // Redraws when needed.
    void displayIfNeeded();
    // Redraws, where needed, this layer and every sublayer that would be shown.
    void displayTreeIfNeeded();
    // The part of the backing image (bounds coordinates) the last display repainted.
    graphics::Rect lastDisplayedRect() const { return lastDisplayed_; }
    // True while drawInContext draws over the kept picture (its own contents) in a rectangle.
    bool isDrawingOverKeptContents() const { return drawingOverKept_; }
    // Paints the content in the bounds' coordinates; by default asks the delegate.
    virtual void drawInContext(graphics::Context& context);

    // Paints the layer and its sublayers, in the layer's own (bounds) coordinates, as shown now.
    virtual void renderInContext(graphics::Context& context);
    // The same from the pictures the layers hold now, drawing none of them again, and leaving
    // out `skip` with its sublayers: safe to call while a layer of the tree is being drawn.
    void renderContentsInContext(graphics::Context& context, const Layer* skip = nullptr);

    // True when the layer and its sublayers, as shown now, paint every point of `rect` (bounds
    // coordinates) opaque, looking `depth` levels of sublayers down: what lies under the layer
    // there never shows.
    bool coversOpaquely(graphics::Rect rect, int depth = 3) const;

    // Rises with every change that can alter what a tree of layers shows; a host redraws when
    // it moved (main thread).
    static uint64_t changeCount() { return changeCount_; }
    // A change that may alter anything shown: the next damage of every tree is whole.
    static void noteChange() {
        ++changeCount_;
        ++wholeDamageCount_;
    }
    // Where trees changed since their hosts last looked: a change that is not placed makes
    // every tree's damage whole. takeDamage answers the rectangle (in the root layer's
    // coordinates) that changed in the tree of `root` since the previous call for it, the
    // infinite rectangle when it cannot say, and forgets it; `root` counts as shown from then.
    static uint64_t wholeDamageCount() { return wholeDamageCount_; }
    static graphics::Rect takeDamage(const Layer& root, uint64_t& seenWholeDamage);
    // Marks `rect` (bounds coordinates) of this layer as changed in its tree.
    void noteDamage(graphics::Rect rect) const;
    // Changes are tracked only in trees whose root a host shows (a window's, or one whose damage
    // was taken); a layer of another tree changes nothing on screen until it joins a shown one,
    // which marks the area it covers then.
    void setShownByHost() { shownByHost_ = true; }
    bool isInShownTree() const;
    // The latest end, in the main run loop's time, of the animations added so far.
    static double animationsEndTime() { return animationsEnd_; }

    // Animations, used by view animations. The property moves from `from` to the model value.
    using Values = std::array<float, 6>;
    struct Animation {
        Values from{};
        double begin = 0;
        double duration = 0;
        unsigned curve = 0;  // 0 ease in-out, 1 ease in, 2 ease out, 3 linear
        bool allowsInteraction = false;
    };
    void addAnimation(AnimatedProperty property, const Animation& animation);
    void removeAllAnimations();
    // True while an animation of this layer runs at the main run loop's time.
    bool isAnimating() const;
    bool isAnimatingWithoutInteraction() const;
    // The value shown now (the model value when the property is not animated).
    Values presentationValues(AnimatedProperty property) const;
    Values modelValues(AnimatedProperty property) const;

protected:
    // The kept backing bitmap (bounds coordinates), writable, when it has the bounds' size,
    // origin and scale and holds the contents shown now; copied first when that picture is
    // shared. Null otherwise.
    graphics::Context* keptBacking();
    // A new backing bitmap of the bounds, kept; its picture becomes the contents when
    // backingDrawn is called. `fresh`: pixels that cost nothing unless drawn into.
    graphics::Context* newBacking(bool fresh = false);
    // The backing was drawn in `rect` (bounds coordinates): it is shown and the rectangle noted.
    void backingDrawn(graphics::Rect rect) { backingDrawn(rect, rect); }
    // The same when what is shown changed only within `changed`.
    void backingDrawn(graphics::Rect rect, graphics::Rect changed);
    // The part of `rect` that covers whole pixels of the backing, bounds coordinates.
    graphics::Rect pixelAligned(graphics::Rect rect) const;
    // Limits drawing into the backing to the whole pixels of `rect` (pixelAligned), cleared
    // first when asked; undone by endBackingRepaint.
    void beginBackingRepaint(graphics::Context& backing, graphics::Rect rect, bool clear) const;
    static void endBackingRepaint(graphics::Context& backing);
    // Where the contents shown now (image or backing) have ink, bounds coordinates; the bounds
    // by default, null when there is no contents.
    virtual graphics::Rect contentsExtent() const;
    // Whether drawing is wanted at all (a delegate or an override that draws).
    bool drawsContent() const;
    bool needsDisplayEverywhere() const { return dirtyAll_; }
    graphics::Rect dirtyRect() const { return dirty_; }
    void clearNeedsDisplay();

private:
    // How a tree is painted: drawn again where needed, or as it holds its pictures minus `skip`.
    struct RenderPass {
        bool display = true;
        const Layer* skip = nullptr;
    };
    void renderInSuperlayer(graphics::Context& context, const RenderPass& pass);
    void paint(graphics::Context& context, const RenderPass& pass);
    // Where the layer's own background or opaque contents paint every point, bounds
    // coordinates as shown now; null when nowhere.
    graphics::Rect ownOpaqueRect() const;
    // Bounds to superlayer coordinates as shown now.
    graphics::AffineTransform presentationToSuperlayer() const;
    // coversOpaquely for `rect` in the superlayer's coordinates.
    bool coversOpaquelyInSuperlayer(graphics::Rect rect, int depth) const;
    // What the layer and its sublayers show (contents, background, border, shadow), in its
    // superlayer's coordinates (model values); null when nothing, infinite when it cannot say
    // (an animation runs, contents stand out of the bounds, or too many layers). `toBeDrawn`:
    // a layer waiting to be drawn counts as showing its bounds.
    graphics::Rect shownExtentInSuperlayer(bool toBeDrawn = false) const;
    // The layer, added or about to be removed, changes what its superlayer shows there.
    void noteShownChange() const;
    // A change to the layer that cannot be placed: whole only when a host shows its tree.
    void noteOwnChange() const;
    bool isAnimatingAt(double now) const;
    bool hasAnimation(AnimatedProperty property) const { return animated_ & (1u << static_cast<unsigned>(property)); }
    // A change of geometry from `before` (shownExtentInSuperlayer) to now.
    void geometryChanged(graphics::Rect before);
    // Marks every layer above as having one below that needs display.
    void noteDisplayBelow() const;
    // What the layer shows in its superlayer before a change; null when no host shows its tree.
    graphics::Rect extentBeforeChange() const;
    // A property that alters what the layer shows: where it showed and shows now changed.
    template <class T, class V>
    void changeShown(T& property, V&& value) {
        const graphics::Rect before = extentBeforeChange();
        property = std::forward<V>(value);
        geometryChanged(before);
    }

    graphics::Rect bounds_;
    graphics::Point position_;
    graphics::AffineTransform transform_;
    float opacity_ = 1;
    bool hidden_ = false;
    bool masksToBounds_ = false;
    uint8_t animated_ = 0;  // a bit per property that has an animation
    std::optional<graphics::Color> backgroundColor_;
    graphics::Color borderColor_ = graphics::Color::black();
    float borderWidth_ = 0;
    float cornerRadius_ = 0;
    ImagePtr contents_;
    ContentsGravity contentsGravity_ = ContentsGravity::Resize;
    graphics::Color shadowColor_ = graphics::Color::black();
    float shadowOpacity_ = 0;
    graphics::Size shadowOffset_{0, -3};
    float shadowRadius_ = 3;
    std::optional<graphics::Rect> shadowPath_;
    bool shouldRasterize_ = false;
    float rasterizationScale_ = 1;
    float contentsScale_ = 1;
    bool needsDisplay_ = false;
    bool displayBelow_ = false;  // a layer below needs display; set on every layer above it
    bool dirtyAll_ = false;
    bool drawingOverKept_ = false;
    graphics::Rect dirty_ = graphics::Rect::null();
    graphics::Rect lastDisplayed_ = graphics::Rect::null();
    std::unique_ptr<graphics::Context> backing_;
    const graphics::Image* backingImage_ = nullptr;
    graphics::Rect backingBounds_;
    float backingScale_ = 0;
    bool needsDisplayOnBoundsChange_ = false;
    bool drawsNothing_ = false;  // drawInContext is not overridden and nobody draws
    Layer* superlayer_ = nullptr;
    std::vector<std::shared_ptr<Layer>> sublayers_;
    LayerDelegate* delegate_ = nullptr;
    std::array<std::optional<Animation>, 5> animations_;
    mutable bool shownByHost_ = false;
    static inline uint64_t changeCount_ = 0;
    static inline uint64_t wholeDamageCount_ = 0;
    static inline double animationsEnd_ = 0;
};

}  // namespace ui
