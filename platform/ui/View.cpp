/*
 * Keeps a tree of views in step with a tree of layers: geometry, opacity and colour live in the
 * layer, while the view adds parent links, layout flags, autoresizing, hit testing and responder
 * order. Views join and leave the tree through insertAt and removeFromSuperview, which wrap the
 * change in window and controller calls. Animatable setters let noteChange record the old look
 * before they change the layer. setNeedsLayout marks the path to the root and queues the window,
 * and layoutIfNeeded walks the marked views down. The running animation and the windows awaiting
 * layout are shared by all views.
 */
#include "platform/ui/View.h"

#include <algorithm>
#include <iterator>
#include <mutex>
#include <typeindex>
#include <optional>
#include <unordered_map>

#include "platform/graphics/Context.h"
#include "platform/graphics/Image.h"
#include "platform/ui/DisplayLink.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace ui {

namespace {

// Settings of one animate call. It lives on that call's stack, so noteChange copies the values
// into the layer's animation instead of keeping a pointer.
struct AnimationContext {
    double begin = 0;
    double duration = 0;
    unsigned curve = 0;
    bool allowsInteraction = false;
};

// The animation block being run, or nullptr (also while animations are switched off).
AnimationContext* currentAnimation = nullptr;

// Shares a change of the superview's size among the flexible parts of one axis.
void resizeAxis(float& origin, float& length, float oldSuper, float newSuper, bool flexLeading, bool flexSize,
                bool flexTrailing) {
    float delta = newSuper - oldSuper;
    if (delta == 0 || !(flexLeading || flexSize || flexTrailing)) return;
    float leading = origin, trailing = oldSuper - origin - length;
    // Flexible parts grow in proportion to their present size. With origin 20 and length 60 in a
    // superview going from 100 to 200, all three parts flexible, total is 100 and delta 100:
    // origin becomes 40, length 120, and 40 is left trailing.
    float total = (flexLeading ? leading : 0) + (flexSize ? length : 0) + (flexTrailing ? trailing : 0);
    int count = flexLeading + flexSize + flexTrailing;
    auto share = [&](bool flex, float part) {
        if (!flex) return 0.f;
        // When the flexible parts add up to nothing there is no proportion to follow, so they
        // share the change equally. This also avoids dividing by zero.
        return total > 0 ? delta * part / total : delta / static_cast<float>(count);
    };
    float dLeading = share(flexLeading, leading);
    float dSize = share(flexSize, length);
    origin += dLeading;
    length = std::max(0.f, length + dSize);
}

}  // namespace

View::View(graphics::Rect frame) : layer_(std::make_shared<Layer>()) {
    layer_->setDelegate(this);
    layer_->setContentsScale(Screen::mainScreen().scale());
    layer_->setFrame(frame);
    layer_->setNeedsDisplay();
}

View::~View() {
    // The layer, the subviews and the recognisers are shared and may outlive this view, so their
    // pointers back to it are cleared.
    layer_->setDelegate(nullptr);
    for (auto& sub : subviews_) sub->superview_ = nullptr;
    for (auto& r : recognizers_) r->setView(nullptr);
}

graphics::Rect View::frame() const { return layer_->frame(); }

// Must run before the layer's value is changed: the animation starts from what is on screen now,
// which may be midway through an earlier animation. Does nothing outside an animate block or when
// its duration is 0.
void View::noteChange(AnimatedProperty property) {
    if (!currentAnimation || currentAnimation->duration <= 0) return;
    Layer::Animation a;
    a.from = layer_->presentationValues(property);
    a.begin = currentAnimation->begin;
    a.duration = currentAnimation->duration;
    a.curve = currentAnimation->curve;
    a.allowsInteraction = currentAnimation->allowsInteraction;
    layer_->addAnimation(property, a);
}

void View::setFrame(graphics::Rect frame) {
    // The old size is read before the layer changes, since autoresizing needs both sizes. A frame
    // sets size and position, so both properties are noted; a mere move neither resizes nor lays
    // out the subviews.
    graphics::Size old = bounds().size;
    noteChange(AnimatedProperty::Bounds);
    noteChange(AnimatedProperty::Position);
    layer_->setFrame(frame);
    if (bounds().size != old) {
        resizeSubviews(old);
        setNeedsLayout();
    }
}

void View::setBounds(graphics::Rect bounds) {
    graphics::Size old = this->bounds().size;
    noteChange(AnimatedProperty::Bounds);
    layer_->setBounds(bounds);
    // A change of the bounds origin alone, as when content scrolls, leaves the subviews' frames
    // and the layout as they are.
    if (bounds.size != old) {
        resizeSubviews(old);
        setNeedsLayout();
    }
}

void View::setCenter(graphics::Point center) {
    noteChange(AnimatedProperty::Position);
    layer_->setPosition(center);
}

void View::setTransform(const graphics::AffineTransform& transform) {
    noteChange(AnimatedProperty::Transform);
    layer_->setAffineTransform(transform);
}

void View::setAlpha(float alpha) {
    noteChange(AnimatedProperty::Opacity);
    layer_->setOpacity(alpha);
}

void View::setBackgroundColor(std::optional<graphics::Color> color) {
    noteChange(AnimatedProperty::BackgroundColor);
    layer_->setBackgroundColor(std::move(color));
}

void View::setContentScaleFactor(float scale) { layer_->setContentsScale(scale); }

void View::setContentMode(ViewContentMode mode) {
    // Indexed by the numeric value of ViewContentMode, so the entries must stay in the order of
    // that enum. A value outside the table is ignored and the earlier mode is kept.
    static const ContentsGravity gravities[] = {
        ContentsGravity::Resize,     ContentsGravity::ResizeAspect, ContentsGravity::ResizeAspectFill,
        ContentsGravity::Resize,     ContentsGravity::Center,       ContentsGravity::Top,
        ContentsGravity::Bottom,     ContentsGravity::Left,         ContentsGravity::Right,
        ContentsGravity::TopLeft,    ContentsGravity::TopRight,     ContentsGravity::BottomLeft,
        ContentsGravity::BottomRight,
    };
    int index = static_cast<int>(mode);
    if (index < 0 || index >= static_cast<int>(std::size(gravities))) return;
    contentMode_ = mode;
    layer_->setContentsGravity(gravities[index]);
    layer_->setNeedsDisplayOnBoundsChange(mode == ViewContentModeRedraw);
}

// Tree

Window* View::window() const {
    // Climbs to the root of the tree; the cast gives nullptr when that root is not a Window, which
    // is how a detached view is told from a shown one.
    const View* v = this;
    while (v->superview_) v = v->superview_;
    return dynamic_cast<Window*>(const_cast<View*>(v));
}

void View::addSubview(const std::shared_ptr<View>& view) { insertAt(view, subviews_.size()); }

void View::insertSubview(const std::shared_ptr<View>& view, size_t index) { insertAt(view, index); }

void View::insertSubviewAbove(const std::shared_ptr<View>& view, const View* sibling) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](auto& v) { return v.get() == sibling; });
    // Goes directly above the sibling, or on top of everything when the sibling is not a subview
    // here. Where the view already sits in this list, insertAt corrects the index.
    insertAt(view, it == subviews_.end() ? subviews_.size() : static_cast<size_t>(it - subviews_.begin()) + 1);
}

void View::insertSubviewBelow(const std::shared_ptr<View>& view, const View* sibling) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](auto& v) { return v.get() == sibling; });
    // An unknown sibling sends the view to the bottom, the opposite end from insertSubviewAbove.
    insertAt(view, it == subviews_.end() ? 0 : static_cast<size_t>(it - subviews_.begin()));
}

void View::insertAt(const std::shared_ptr<View>& view, size_t index) {
    // Refuses null, the view itself and any of its ancestors, which would make a loop in the tree
    // and leave the climbs through superview_ without an end.
    if (!view || view.get() == this || isDescendantOfView(view.get())) return;
    auto keep = view;
    Window* oldWindow = view->window();
    if (view->superview_ == this) {
        auto it = std::find(subviews_.begin(), subviews_.end(), view);
        size_t at = static_cast<size_t>(it - subviews_.begin());
        subviews_.erase(it);
        // Erasing shifts later entries down by one. Moving A to index 3 in A, B, C leaves B, C, so
        // the index becomes 2 and A ends up last.
        if (index > at) --index;
        view->layer_->removeFromSuperlayer();
    } else if (view->superview_) {
        view->removeFromSuperview();
        // removeFromSuperview has already told the view that it left its old window, so the
        // arrival below counts as new even in the same window.
        oldWindow = nullptr;
    } else {
        oldWindow = nullptr;
    }
    // False for a mere reorder within this view, which then skips the move hooks, the controller
    // calls and the layout request.
    bool moving = view->superview_ != this;
    bool appearing = moving && !oldWindow && window();
    if (appearing) ViewController::viewWillMoveToWindow(*view, true);
    if (moving) view->willMoveToSuperview(this);
    // Clamped after the hooks above have run, since they may have changed the subviews; an index
    // past the end means on top.
    index = std::min(index, subviews_.size());
    subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(index), view);
    view->superview_ = this;
    // Keep the layer order in step with the subview order; other sublayers stay where they are.
    if (index > 0) layer_->insertSublayerAbove(view->layer_, subviews_[index - 1]->layer_.get());
    else if (subviews_.size() > 1) layer_->insertSublayerBelow(view->layer_, subviews_[1]->layer_.get());
    else layer_->addSublayer(view->layer_);
    if (moving) {
        didAddSubview(view.get());
        view->didMoveToSuperview();
        if (view->window() != oldWindow) view->notifyMovedToWindow();
        // Both lay out at the next pass.
        setNeedsLayout();
        view->setNeedsLayout();
    }
    if (appearing) ViewController::viewDidMoveToWindow(*view, true);
}

void View::removeFromSuperview() {
    View* parent = superview_;
    if (!parent) return;
    // Holds the view through the erase below, which may drop the last other reference. The view
    // must be owned by a shared_ptr, or shared_from_this throws.
    auto self = shared_from_this();
    // Read while the parent link still exists; after superview_ is cleared, window() could no
    // longer find the old window.
    bool hadWindow = window() != nullptr;
    if (hadWindow) ViewController::viewWillMoveToWindow(*this, false);
    parent->willRemoveSubview(this);
    willMoveToSuperview(nullptr);
    // A first responder inside the departing branch gives up its role while the branch is still
    // attached, so its responder chain is still whole.
    if (auto* fr = dynamic_cast<View*>(Responder::firstResponder()); fr && fr->isDescendantOfView(this))
        fr->resignFirstResponder();
    auto& subs = parent->subviews_;
    subs.erase(std::remove(subs.begin(), subs.end(), self), subs.end());
    layer_->removeFromSuperlayer();
    superview_ = nullptr;
    didMoveToSuperview();
    if (hadWindow) notifyMovedToWindow();
    parent->setNeedsLayout();
    if (hadWindow) ViewController::viewDidMoveToWindow(*this, false);
}

void View::notifyMovedToWindow() {
    didMoveToWindow();
    // Iterates over a copy because a hook may add or remove subviews.
    auto subs = subviews_;
    for (auto& s : subs) s->notifyMovedToWindow();
}

bool View::isDescendantOfView(const View* view) const {
    // A view counts as its own descendant, which insertAt and the first-responder check rely on;
    // nullptr gives false.
    for (const View* v = this; v; v = v->superview_)
        if (v == view) return true;
    return false;
}

View* View::viewWithTag(int tag) {
    if (tag_ == tag) return this;
    for (auto& s : subviews_)
        if (View* v = s->viewWithTag(tag)) return v;
    return nullptr;
}

void View::bringSubviewToFront(const View* view) {
    for (auto& s : subviews_)
        if (s.get() == view) {
            // insertAt erases the list entry that s refers to while still using its argument, so
            // it gets a copy. The return matters too: the loop's iterators are invalid afterwards.
            auto keep = s;
            insertAt(keep, subviews_.size());
            return;
        }
}

void View::sendSubviewToBack(const View* view) {
    for (auto& s : subviews_)
        if (s.get() == view) {
            auto keep = s;
            insertAt(keep, 0);
            return;
        }
}

// Layout

namespace {
// Windows with views waiting for layout; laid out at the main run loop's next turn.
std::vector<std::weak_ptr<View>>& windowsToLayOut() {
    static std::vector<std::weak_ptr<View>> windows;
    return windows;
}

}  // namespace

void View::setNeedsLayout() {
    needsLayout_ = true;
    // Marks the ancestors so that a pass from the window finds its way down here. It stops at one
    // already marked, taking those above it to be marked as well.
    for (View* v = superview_; v && !v->layoutBelow_; v = v->superview_) v->layoutBelow_ = true;
    Window* w = window();
    if (!w) return;
    auto& pending = windowsToLayOut();
    for (auto& p : pending)
        if (p.lock().get() == w) return;
    pending.push_back(w->weak_from_this());
    // The first window queued posts the task; windows added before it runs share that one pass.
    if (pending.size() > 1) return;
    foundation::RunLoop::main().post([] {
        // The shared list is emptied before any layout runs, so a request made during the pass
        // queues its window afresh and posts another pass.
        auto windows = std::move(windowsToLayOut());
        windowsToLayOut().clear();
        for (auto& weak : windows)
            if (auto window = weak.lock()) window->layoutIfNeeded();
    });
}

void View::layoutIfNeeded() {
    if (!needsLayout_ && !layoutBelow_) return;
    // Keeps the view alive should layoutSubviews drop the last other reference to it.
    auto self = weak_from_this().lock();
    layoutBelow_ = false;
    if (needsLayout_) {
        // Cleared before layoutSubviews, so a request made inside it survives for the next pass
        // instead of being wiped out.
        needsLayout_ = false;
        layoutSubviews();
    }
    // A copy, because a subview's layout may change this list; the check further down reads the
    // current list.
    auto subs = subviews_;
    for (auto& s : subs) s->layoutIfNeeded();
    // Asked again meanwhile: the next pass lays them out.
    for (auto& s : subviews_)
        if (s->needsLayout_ || s->layoutBelow_) layoutBelow_ = true;
}

void View::sizeToFit() {
    graphics::Size s = sizeThatFits(bounds().size);
    graphics::Rect f = frame();
    setFrame({f.origin, s});
}

void View::resizeSubviews(graphics::Size oldSize) {
    if (!autoresizesSubviews_) return;
    // Callers have already changed the layer, so bounds() gives the new size here.
    graphics::Size newSize = bounds().size;
    for (auto& s : subviews_) s->autoresize(oldSize, newSize);
}

void View::autoresize(graphics::Size oldSuper, graphics::Size newSuper) {
    uint32_t m = autoresizingMask_;
    if (m == ViewAutoresizingNone) return;
    graphics::Rect f = frame();
    resizeAxis(f.origin.x, f.size.width, oldSuper.width, newSuper.width, m & ViewAutoresizingFlexibleLeftMargin,
               m & ViewAutoresizingFlexibleWidth, m & ViewAutoresizingFlexibleRightMargin);
    resizeAxis(f.origin.y, f.size.height, oldSuper.height, newSuper.height, m & ViewAutoresizingFlexibleTopMargin,
               m & ViewAutoresizingFlexibleHeight, m & ViewAutoresizingFlexibleBottomMargin);
    // Going through setFrame carries the resize on to this view's own subviews, and lets it
    // animate when a block is running.
    setFrame(f);
}

// Drawing

namespace {

// What each view class was found to do when asked to draw: keep View's own drawRect (false), so
// that its views need no backing image and the first drawing of a screen of cells does not make
// (and clear) one per cell only to drop it, or draw with its own (true). An override never falls
// back to View's drawRect, so one view tells for its class.
struct DrawingTypes {
    std::mutex lock;
    std::unordered_map<std::type_index, bool> draws;
};

DrawingTypes& drawingTypes() {
    // Allocated once and not destroyed, so it can still be used while static objects are torn down
    // at exit.
    static auto* types = new DrawingTypes;
    return *types;
}

std::optional<bool> classDraws(const View& view) {
    auto& known = drawingTypes();
    std::lock_guard guard(known.lock);
    // typeid of a reference to a polymorphic object gives its actual class, so subclasses get
    // entries of their own.
    auto it = known.draws.find(typeid(view));
    if (it == known.draws.end()) return std::nullopt;
    return it->second;
}

void noteClassDraws(const View& view, bool draws) {
    auto& known = drawingTypes();
    std::lock_guard guard(known.lock);
    known.draws.emplace(typeid(view), draws);
}

}  // namespace

void View::drawRect(graphics::Context&, graphics::Rect) {
    // Getting here means the class has not replaced drawRect. The flag spares later calls the lock
    // and the lookup.
    if (drawsWithDefault_) return;
    drawsWithDefault_ = true;
    noteClassDraws(*this, false);
}

void View::setNeedsDisplay() { layer_->setNeedsDisplay(); }

void View::setNeedsDisplayInRect(graphics::Rect rect) { layer_->setNeedsDisplayInRect(rect); }

void View::drawLayer(Layer&, graphics::Context& context) {
    // Must come before the check: View's own drawRect sets drawsWithDefault_, and if that is still
    // unset afterwards, an override did the drawing.
    drawRect(context, bounds());
    if (drawsWithDefault_ || drawsOwn_) return;
    drawsOwn_ = true;
    noteClassDraws(*this, true);
}

bool View::layerWantsBackingStore(const Layer&) const {
    if (drawsWithDefault_) return false;
    if (drawsOwn_) return true;
    // A class not yet seen gets a backing image, since its first drawing may need one; that
    // drawing settles the answer for its other views.
    return classDraws(*this).value_or(true);
}

bool View::layerIsKnownToDraw(const Layer&) const {
    // Tells whether the answer is known, not whether the view draws: a class found to use the
    // default drawing gives true as well.
    if (drawsWithDefault_ || drawsOwn_) return true;
    return classDraws(*this).has_value();
}

std::shared_ptr<graphics::Image> View::renderToImage(float scale) {
    // Pending layout is done first so that the image shows the subviews in place. A scale of 0 or
    // less means the main screen's scale.
    layoutIfNeeded();
    if (scale <= 0) scale = Screen::mainScreen().scale();
    graphics::Rect b = bounds();
    auto context = graphics::Context::makeBitmap(b.size, scale, true);
    if (!context) return nullptr;
    // Brings the visible part to the image's corner: with a bounds origin of (0, 100), content at
    // y 100 lands at y 0.
    context->translateCTM(-b.origin.x, -b.origin.y);
    layer_->renderInContext(*context);
    return graphics::Context::takeImage(std::move(context));
}

// Hit testing and conversion

bool View::isAnimatingWithoutInteraction() const { return layer_->isAnimatingWithoutInteraction(); }

View* View::hitTest(graphics::Point point, const Event* event) {
    if (isHidden() || !userInteractionEnabled_ || alpha() < 0.01f || isAnimatingWithoutInteraction()) return nullptr;
    // A point outside this view ends the search, so a subview reaching beyond these bounds gets no
    // touches there.
    if (!pointInside(point, event)) return nullptr;
    // Later subviews lie on top, so the search runs from the back of the list and the first hit
    // wins.
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
        View* sub = it->get();
        graphics::Point p = sub->transformToSuperview().invert().apply(point);
        if (View* hit = sub->hitTest(p, event)) return hit;
    }
    return this;
}

bool View::pointInside(graphics::Point point, const Event*) const { return bounds().contains(point); }

graphics::AffineTransform View::transformToSuperview() const {
    // Moves the middle of the bounds to the origin, applies the transform about it, then moves it
    // to the layer's position. With bounds (0, 100, 200, 50), position (150, 40) and no transform,
    // the point (0, 100) becomes (-100, -25) and then (50, 15).
    graphics::Rect b = layer_->bounds();
    graphics::Point c = layer_->position();
    return graphics::AffineTransform::makeTranslation(-b.origin.x - b.size.width / 2, -b.origin.y - b.size.height / 2)
        .concat(layer_->affineTransform())
        .concat(graphics::AffineTransform::makeTranslation(c.x, c.y));
}

graphics::AffineTransform View::transformToRoot() const {
    graphics::AffineTransform t;
    // The root's own transform is left out, so the result is in the root's own coordinates: the
    // window's, for a view in a window.
    for (const View* v = this; v->superview_; v = v->superview_) t = t.concat(v->transformToSuperview());
    return t;
}

graphics::Point View::convertPointToView(graphics::Point point, const View* view) const {
    // Converts by way of the root, so both views must belong to the same tree; nullptr for the
    // other view stands for the root itself.
    graphics::Point inRoot = transformToRoot().apply(point);
    return view ? view->transformToRoot().invert().apply(inRoot) : inRoot;
}

graphics::Point View::convertPointFromView(graphics::Point point, const View* view) const {
    graphics::Point inRoot = view ? view->transformToRoot().apply(point) : point;
    return transformToRoot().invert().apply(inRoot);
}

graphics::Rect View::convertRectToView(graphics::Rect rect, const View* view) const {
    graphics::AffineTransform t = transformToRoot();
    if (view) t = t.concat(view->transformToRoot().invert());
    return t.apply(rect);
}

graphics::Rect View::convertRectFromView(graphics::Rect rect, const View* view) const {
    graphics::AffineTransform t = view ? view->transformToRoot() : graphics::AffineTransform{};
    t = t.concat(transformToRoot().invert());
    return t.apply(rect);
}

// Touches: unhandled touches go up to the superview.

void View::touchesBegan(const TouchList& touches, const Event& event) {
    if (superview_) superview_->touchesBegan(touches, event);
}

void View::touchesMoved(const TouchList& touches, const Event& event) {
    if (superview_) superview_->touchesMoved(touches, event);
}

void View::touchesEnded(const TouchList& touches, const Event& event) {
    if (superview_) superview_->touchesEnded(touches, event);
}

void View::touchesCancelled(const TouchList& touches, const Event& event) {
    if (superview_) superview_->touchesCancelled(touches, event);
}

void View::addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer) {
    if (!recognizer) return;
    // A recogniser belongs to one view at a time, so it is taken from its former view first;
    // adding it again to the same view moves it to the end.
    if (View* old = recognizer->view()) old->removeGestureRecognizer(recognizer.get());
    recognizer->setView(this);
    recognizers_.push_back(recognizer);
}

void View::removeGestureRecognizer(const GestureRecognizer* recognizer) {
    auto it = std::find_if(recognizers_.begin(), recognizers_.end(), [&](auto& r) { return r.get() == recognizer; });
    if (it == recognizers_.end()) return;
    (*it)->setView(nullptr);
    recognizers_.erase(it);
}

bool View::gestureRecognizerShouldBegin(GestureRecognizer&) { return true; }

Responder* View::nextResponder() const {
    // A view's controller comes before its superview in the responder chain.
    if (viewController_) return viewController_;
    return superview_;
}

// Animations

void View::animate(double duration, double delay, uint32_t options, const std::function<void()>& animations,
                   std::function<void(bool)> completion) {
    if (delay < 0) delay = 0;
    if (duration < 0) duration = 0;
    AnimationContext context;
    context.begin = DisplayLink::now() + delay;
    context.duration = duration;
    // The curve sits in bits 16 and 17 of the options: 0x20000 gives curve 2.
    context.curve = (options >> 16) & 3;
    context.allowsInteraction = options & ViewAnimationOptionAllowUserInteraction;
    // Saved and put back so that blocks can nest: an inner block uses its own timing, and changes
    // after it use the outer one's again.
    AnimationContext* outer = currentAnimation;
    currentAnimation = &context;
    if (animations) animations();
    currentAnimation = outer;
    // Completion comes from a timer, not from the layers, so it gets true even if a later change
    // replaced the animation or nothing was animated. With a duration of 0 the changes apply at
    // once, even when there is a delay, while completion still waits for the timer.
    foundation::RunLoop::main().addTimer(delay + duration, 0, [completion = std::move(completion)] {
        if (completion) completion(true);
    });
}

void View::animate(double duration, const std::function<void()>& animations, std::function<void(bool)> completion) {
    animate(duration, 0, ViewAnimationOptionNone, animations, std::move(completion));
}

void View::performWithoutAnimation(const std::function<void()>& changes) {
    AnimationContext* outer = currentAnimation;
    // With no current animation noteChange records nothing, so changes made here apply at once
    // even inside an animate block.
    currentAnimation = nullptr;
    if (changes) changes();
    currentAnimation = outer;
}

}  // namespace ui
