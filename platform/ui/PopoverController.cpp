/*
 * Works out where a bordered panel with an arrow fits beside a target rectangle, and shows a
 * controller's view in such a panel on an overlay. Presenting creates the overlay, converts the
 * target into its coordinates, places the panel and then hooks up layout and keyboard callbacks,
 * which lead to relayout. Relayout repeats the placement with the rectangle's current position and
 * the area left free. A non-null overlay_ is what marks the popover as visible, so dismissal takes
 * it away first.
 */
#include "platform/ui/PopoverController.h"

#include <algorithm>

#include "platform/graphics/Context.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Overlay.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

namespace ui {

namespace {

constexpr float A = PopoverController::arrowHeight;
constexpr float M = PopoverController::screenMargin;
constexpr float B = PopoverController::border;

// The panel for one direction: content of `size` plus border, pushed inside `area`.
PopoverPlacement placeIn(graphics::Rect t, graphics::Size size, graphics::Rect area, PopoverArrowDirection d) {
    // For a 40 by 20 target at (100, 100), content of 200 by 100, area x from 0 to 320 and
    // direction Up: the box is 216 by 116 at (12, 133), the tip (120, 120), and the frame starts
    // at y 120 and is 129 high.
    PopoverPlacement p;
    p.direction = d;
    float w = size.width + 2 * B, h = size.height + 2 * B;
    graphics::Rect box;
    // The tip keeps this far, 23 points, from the box's ends, so the arrow's base stays between
    // the borders.
    float half = PopoverController::arrowBase / 2 + B;
    if (d == PopoverArrowDirectionUp || d == PopoverArrowDirectionDown) {
        // The inner max keeps the upper bound from falling below the lower one, which std::clamp
        // does not allow; a box too wide for the area starts at the left margin.
        float x = std::clamp(t.midX() - w / 2, area.minX() + M, std::max(area.minX() + M, area.maxX() - M - w));
        float y = d == PopoverArrowDirectionUp ? t.maxY() + A : t.minY() - A - h;
        box = {x, y, w, h};
        float lo = std::max(t.minX(), box.minX() + half), hi = std::min(t.maxX(), box.maxX() - half);
        // When the target reaches too little of the box for the full arrow base, the tip stays on
        // the target's middle.
        float tipX = lo <= hi ? std::clamp(t.midX(), lo, hi) : std::clamp(t.midX(), t.minX(), t.maxX());
        p.tip = {tipX, d == PopoverArrowDirectionUp ? t.maxY() : t.minY()};
        p.frame = d == PopoverArrowDirectionUp ? graphics::Rect{x, t.maxY(), w, h + A} : graphics::Rect{x, y, w, h + A};
    } else {
        // The same steps as above with the axes swapped.
        float y = std::clamp(t.midY() - h / 2, area.minY() + M, std::max(area.minY() + M, area.maxY() - M - h));
        float x = d == PopoverArrowDirectionLeft ? t.maxX() + A : t.minX() - A - w;
        box = {x, y, w, h};
        float lo = std::max(t.minY(), box.minY() + half), hi = std::min(t.maxY(), box.maxY() - half);
        float tipY = lo <= hi ? std::clamp(t.midY(), lo, hi) : std::clamp(t.midY(), t.minY(), t.maxY());
        p.tip = {d == PopoverArrowDirectionLeft ? t.maxX() : t.minX(), tipY};
        p.frame = d == PopoverArrowDirectionLeft ? graphics::Rect{t.maxX(), y, w + A, h} : graphics::Rect{x, y, w + A, h};
    }
    p.content = box.inset(B, B);
    return p;
}

bool fits(const PopoverPlacement& p, graphics::Rect area) {
    graphics::Rect inner = area.inset(M, M);
    // The box without its arrow is tested; the small tolerance absorbs float rounding.
    graphics::Rect box = p.content.inset(-B, -B);
    return box.minX() >= inner.minX() - 0.01f && box.maxX() <= inner.maxX() + 0.01f &&
           box.minY() >= inner.minY() - 0.01f && box.maxY() <= inner.maxY() + 0.01f;
}

// Room for the panel (less the arrow and margins) on each side of the target.
float room(graphics::Rect t, graphics::Rect area, PopoverArrowDirection d) {
    // The result still includes the panel's border, and is negative when the target lies too close
    // to that edge.
    switch (d) {
        case PopoverArrowDirectionUp: return area.maxY() - M - t.maxY() - A;
        case PopoverArrowDirectionDown: return t.minY() - A - area.minY() - M;
        case PopoverArrowDirectionLeft: return area.maxX() - M - t.maxX() - A;
        case PopoverArrowDirectionRight: return t.minX() - A - area.minX() - M;
        default: return 0;
    }
}

}  // namespace

graphics::Rect popoverArea(graphics::Size s) {
    auto& app = Application::sharedApplication();
    // The area starts below the status bar when that is shown.
    float top = app.isStatusBarHidden() ? 0 : Application::statusBarHeight;
    return {0, top, s.width, s.height - top};
}

PopoverPlacement PopoverController::place(graphics::Rect target, graphics::Size size, graphics::Rect area,
                                          uint32_t permitted) {
    const PopoverArrowDirection order[] = {PopoverArrowDirectionUp, PopoverArrowDirectionDown,
                                           PopoverArrowDirectionLeft, PopoverArrowDirectionRight};
    // A mask with none of the four directions counts as all of them, so that one can always be
    // chosen.
    if ((permitted & PopoverArrowDirectionAny) == 0) permitted = PopoverArrowDirectionAny;
    for (auto d : order) {
        if (!(permitted & d)) continue;
        PopoverPlacement p = placeIn(target, size, area, d);
        if (fits(p, area)) return p;
    }
    // None fits: the roomiest, with the content shrunk to the room on both axes.
    PopoverArrowDirection best = PopoverArrowDirectionUp;
    // Low enough that a side with negative room can still win; on a tie the earlier direction in
    // `order` stays.
    float bestRoom = -1e9f;
    for (auto d : order)
        if ((permitted & d) && room(target, area, d) > bestRoom) {
            bestRoom = room(target, area, d);
            best = d;
        }
    graphics::Size s = size;
    float across = (best == PopoverArrowDirectionUp || best == PopoverArrowDirectionDown) ? area.size.width
                                                                                          : area.size.height;
    float maxAcross = std::max(0.f, across - 2 * M - 2 * B);
    // If the area ends at 480 and the target at 400, the room below is 480 - 10 - 400 - 13 = 57,
    // which leaves 41 for the content.
    float maxAlong = std::max(0.f, bestRoom - 2 * B);
    if (best == PopoverArrowDirectionUp || best == PopoverArrowDirectionDown) {
        s.width = std::min(s.width, maxAcross);
        s.height = std::min(s.height, maxAlong);
    } else {
        s.height = std::min(s.height, maxAcross);
        s.width = std::min(s.width, maxAlong);
    }
    PopoverPlacement p = placeIn(target, s, area, best);
    // No room at all on that side (a target against the edge): the panel stays on screen and
    // covers the target.
    graphics::Rect inner = area.inset(M, M);
    graphics::Rect box = p.content.inset(-B, -B);
    // An overhang on the left gives a positive shift and one on the right a negative shift, so a
    // box 5 points past the left margin moves right by 5.
    float dx = std::max(0.f, inner.minX() - box.minX()) - std::max(0.f, box.maxX() - inner.maxX());
    float dy = std::max(0.f, inner.minY() - box.minY()) - std::max(0.f, box.maxY() - inner.maxY());
    if (dx != 0 || dy != 0) {
        p.content = p.content.offset(dx, dy);
        // The tip stays on the target, so the frame is extended to reach it.
        p.frame = p.frame.offset(dx, dy).unionWith(graphics::Rect{p.tip, {0, 0}});
    }
    return p;
}

// The panel: a dark rounded frame with the arrow, the content inside.
class PopoverController::Panel : public View {
public:
    Panel(const std::shared_ptr<View>& content, const PopoverPlacement& p) {
        setOpaque(false);
        setContentMode(ViewContentModeRedraw);
        // The content goes in before place(), which sizes the first subview.
        addSubview(content);
        place(p);
    }
    void place(const PopoverPlacement& p) {
        placement_ = p;
        setFrame(p.frame);
        // Placements are in the overlay's coordinates; taking off the frame's origin gives the
        // panel's own.
        if (!subviews().empty()) subviews().front()->setFrame(p.content.offset(-p.frame.minX(), -p.frame.minY()));
        setNeedsDisplay();
    }
    bool pointInside(graphics::Point point, const Event*) const override {
        // The arrow and the empty strips beside it are left out, so a touch there is not inside
        // the panel.
        graphics::Rect box = placement_.content.inset(-B, -B).offset(-placement_.frame.minX(), -placement_.frame.minY());
        return box.contains(point);
    }
    void drawRect(graphics::Context& c, graphics::Rect) override {
        graphics::Point o = placement_.frame.origin;
        graphics::Rect box = placement_.content.inset(-B, -B).offset(-o.x, -o.y);
        graphics::Point tip{placement_.tip.x - o.x, placement_.tip.y - o.y};
        c.setFillColor(graphics::Color::rgb(0.1f, 0.12f, 0.16f, 0.96f));
        c.fillRect(box);
        // The arrow's base is centred on the tip, 15 points to each side, and lies on the box edge
        // that faces the target.
        float h = arrowBase / 2;
        c.beginPath();
        switch (placement_.direction) {
            case PopoverArrowDirectionUp: c.addLines({tip, {tip.x + h, box.minY()}, {tip.x - h, box.minY()}}); break;
            case PopoverArrowDirectionDown: c.addLines({tip, {tip.x + h, box.maxY()}, {tip.x - h, box.maxY()}}); break;
            case PopoverArrowDirectionLeft: c.addLines({tip, {box.minX(), tip.y - h}, {box.minX(), tip.y + h}}); break;
            default: c.addLines({tip, {box.maxX(), tip.y - h}, {box.maxX(), tip.y + h}}); break;
        }
        c.closePath();
        c.fillPath();
    }
    PopoverPlacement placement_;
};

std::shared_ptr<View> makePopoverPanel(const std::shared_ptr<View>& content, const PopoverPlacement& placement) {
    return std::make_shared<PopoverController::Panel>(content, placement);
}

void placePopoverPanel(View& panel, const PopoverPlacement& placement) {
    // Any other kind of view is left as it is.
    if (auto* p = dynamic_cast<PopoverController::Panel*>(&panel)) p->place(placement);
}

PopoverController::PopoverController(std::shared_ptr<ViewController> content) : content_(std::move(content)) {}

PopoverController::~PopoverController() {
    if (overlay_) {
        // These callbacks capture `this`, so they are removed before the overlay is dismissed.
        overlay_->setOutsideTouch({});
        overlay_->setDidLayout({});
        overlay_->dismiss();
    }
}

void PopoverController::setContentViewController(std::shared_ptr<ViewController> content, bool) {
    if (content == content_) return;
    bool shown = isPopoverVisible();
    // The old view must leave first, because the panel lays out only its first subview.
    if (shown && content_ && content_->isViewLoaded()) content_->view()->removeFromSuperview();
    content_ = std::move(content);
    if (shown && content_ && panel_) {
        panel_->addSubview(content_->viewPtr());
        relayout();
    }
}

graphics::Size PopoverController::popoverContentSize() const {
    // A size that was set wins over the content's own, also in later presentations.
    if (size_) return *size_;
    if (!content_) return {320, 1100};
    content_->view();  // a controller may give its size while its view is made
    return content_->contentSizeForViewInPopover();
}

void PopoverController::setPopoverContentSize(graphics::Size size, bool) {
    size_ = size;
    if (isPopoverVisible()) relayout();
}

void PopoverController::setPassthroughViews(std::vector<std::weak_ptr<View>> views) {
    // Kept as well as passed on, so that the next overlay gets them too.
    passthrough_ = std::move(views);
    if (overlay_) overlay_->setPassthroughViews(passthrough_);
}

PopoverArrowDirection PopoverController::popoverArrowDirection() const {
    // placement_ keeps its last value after dismissal, so visibility is checked first.
    return isPopoverVisible() ? placement_.direction : PopoverArrowDirectionUnknown;
}

View* PopoverController::panel() const { return panel_.get(); }

void PopoverController::presentPopoverFromRect(graphics::Rect rect, View* view, uint32_t permitted, bool) {
    if (!content_ || !view) return;
    // A popover already on show is replaced, without its delegate being asked or told.
    if (overlay_) dismissPopoverAnimated(false);
    overlay_ = Overlay::show(std::nullopt);
    if (!overlay_) return;
    overlay_->setKeys(OverlayKeys::Share);
    std::weak_ptr<PopoverController> weak = weak_from_this();
    overlay_->setOutsideTouch([this, weak] {
        // Holds the controller until outsideTouch() returns, since the delegate may let go of it
        // in there.
        auto keep = weak.lock();
        outsideTouch();
    });
    overlay_->setPassthroughViews(passthrough_);
    // Held weakly, so the popover does not keep the source view alive.
    source_ = view->weak_from_this();
    sourceRect_ = rect;
    target_ = view->convertRectToView(rect, overlay_.get());
    permitted_ = permitted;
    // The content size may depend on the view being loaded, which popoverContentSize() does before
    // the panel is made.
    placement_ = place(target_, popoverContentSize(), freeArea(), permitted);
    panel_ = std::make_shared<Panel>(content_->viewPtr(), placement_);
    overlay_->addSubview(panel_);
    overlay_->setKeyShields({placement_.frame, target_});
    auto again = [this, weak] {
        // Does nothing once the controller is gone.
        if (auto keep = weak.lock()) relayout();
    };
    overlay_->setDidLayout(again);
    auto& center = foundation::NotificationCenter::defaultCenter();
    for (const char* name : {KeyboardDidShowNotification, KeyboardDidHideNotification})
        keyboardObservations_.push_back(center.addObserverForName(name, nullptr, [again](const foundation::Notification&) { again(); }));
}

graphics::Rect PopoverController::freeArea() const {
    graphics::Rect area = popoverArea(overlay_->bounds().size);
    if (Keyboard::isVisible()) {
        // The keyboard's frame is in window coordinates and has to be converted before it is
        // compared. An area from 20 to 480 with the keyboard's top at 264 shrinks to a height of
        // 244.
        const graphics::Rect keyboard = overlay_->convertRectFromView(Keyboard::frame(), nullptr);
        if (keyboard.height() > 0 && keyboard.minY() < area.maxY())
            area.size.height = std::max(0.f, keyboard.minY() - area.minY());
    }
    return area;
}

void PopoverController::presentPopoverFromBarButtonItem(BarButtonItem& item, uint32_t permitted, bool animated) {
    View& v = item.view();
    // The item's view becomes the source, so a later relayout follows the item when it moves.
    presentPopoverFromRect(v.bounds(), &v, permitted, animated);
}

void PopoverController::relayout() {
    if (!overlay_ || !panel_) return;
    // The rectangle pointed at moves with its view.
    if (auto source = source_.lock(); source && source->window() && source->window() == overlay_->window()) {
        // The delegate gets sourceRect_ by reference, so this must come before the conversion; its
        // change also lasts for later relayouts.
        if (delegate_) delegate_->popoverControllerWillRepositionPopover(*this, sourceRect_, *source);
        target_ = source->convertRectToView(sourceRect_, overlay_.get());
    }
    placement_ = place(target_, popoverContentSize(), freeArea(), permitted_);
    panel_->place(placement_);
    overlay_->setKeyShields({placement_.frame, target_});
}

void PopoverController::dismissPopoverAnimated(bool) {
    if (!overlay_) return;
    // With overlay_ emptied first, a nested call to dismiss returns at once and the popover
    // already counts as hidden.
    auto overlay = std::move(overlay_);
    overlay_.reset();
    overlay->setOutsideTouch({});
    overlay->setDidLayout({});
    keyboardObservations_.clear();
    // The content's view is detached from the panel, so the controller can show it again later.
    if (content_ && content_->isViewLoaded()) content_->view()->removeFromSuperview();
    overlay->dismiss();
    panel_.reset();
}

void PopoverController::outsideTouch() {
    if (delegate_ && !delegate_->popoverControllerShouldDismissPopover(*this)) return;
    dismissPopoverAnimated(true);
    // By now the popover is hidden, so the delegate may present it again from here.
    if (delegate_) delegate_->popoverControllerDidDismissPopover(*this);
}

}  // namespace ui
