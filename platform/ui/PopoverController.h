#pragma once
// Shows a controller's view in a panel with an arrow pointing at a rectangle or a bar button
// item, over the key window's interface. The arrow is the first permitted of up, down, left,
// right whose panel fits inside the screen less 10 points, else the one with the most room
// (the panel then shrinks to that room); its tip lies on the rectangle. A tap outside the
// panel (and outside the passthrough views) asks the delegate, then dismisses and tells it;
// dismissing in code tells nothing. Keys: a list in the panel takes Up and Down, and Return and
// Space once they chose a row; others go on past it, except to an input under the panel or within
// the rectangle it points at (Overlay). Main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Geometry.h"

namespace ui {

class BarButtonItem;
class Overlay;
class PopoverController;
class View;
class ViewController;

enum PopoverArrowDirection : uint32_t {
    PopoverArrowDirectionUp = 1 << 0,
    PopoverArrowDirectionDown = 1 << 1,
    PopoverArrowDirectionLeft = 1 << 2,
    PopoverArrowDirectionRight = 1 << 3,
    PopoverArrowDirectionAny = 15,
    PopoverArrowDirectionUnknown = 0xFFFFFFFF,
};

// Every operation is optional. Not owned.
class PopoverControllerDelegate {
public:
    virtual ~PopoverControllerDelegate() = default;
    virtual bool popoverControllerShouldDismissPopover(PopoverController&) { return true; }
    virtual void popoverControllerDidDismissPopover(PopoverController&) {}
    // Before the panel is placed again: `rect`, in `view`'s coordinates, may be moved to where
    // what it points at now is.
    virtual void popoverControllerWillRepositionPopover(PopoverController&, graphics::Rect& /*rect*/, View& /*view*/) {}
};

// Where a panel goes: the panel's frame (arrow included), the content's frame inside the
// same space, the arrow's direction and the tip.
struct PopoverPlacement {
    graphics::Rect frame;
    graphics::Rect content;
    PopoverArrowDirection direction = PopoverArrowDirectionUp;
    graphics::Point tip;
};

class PopoverController : public std::enable_shared_from_this<PopoverController> {
public:
    static constexpr float arrowHeight = 13;
    static constexpr float arrowBase = 30;
    static constexpr float border = 8;
    static constexpr float screenMargin = 10;

    // The rule above for content of `size` pointing at `target`, within `area`.
    static PopoverPlacement place(graphics::Rect target, graphics::Size size, graphics::Rect area, uint32_t permitted);

    explicit PopoverController(std::shared_ptr<ViewController> content);
    ~PopoverController();

    PopoverControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(PopoverControllerDelegate* delegate) { delegate_ = delegate; }
    ViewController* contentViewController() const { return content_.get(); }
    void setContentViewController(std::shared_ptr<ViewController> content, bool animated = false);
    // By default the content controller's size for a popover.
    graphics::Size popoverContentSize() const;
    void setPopoverContentSize(graphics::Size size, bool animated = false);
    void setPassthroughViews(std::vector<std::weak_ptr<View>> views);

    // `rect` in `view`'s coordinates. The panel is placed again, pointing at where the rectangle
    // then is, after each lay-out of the interface (a resize or turn) and as the keyboard comes
    // and goes, and stays above the keyboard.
    void presentPopoverFromRect(graphics::Rect rect, View* view, uint32_t permittedArrowDirections, bool animated);
    void presentPopoverFromBarButtonItem(BarButtonItem& item, uint32_t permittedArrowDirections, bool animated);
    void dismissPopoverAnimated(bool animated);
    bool isPopoverVisible() const { return overlay_ != nullptr; }
    PopoverArrowDirection popoverArrowDirection() const;
    // The placement on show, in the overlay's (the interface's) coordinates.
    const PopoverPlacement& placement() const { return placement_; }
    // The panel on show, or nullptr.
    View* panel() const;

    class Panel;

private:
    void outsideTouch();
    void relayout();
    // The overlay less the status bar and the keyboard.
    graphics::Rect freeArea() const;

    std::shared_ptr<ViewController> content_;
    PopoverControllerDelegate* delegate_ = nullptr;
    std::optional<graphics::Size> size_;
    std::vector<std::weak_ptr<View>> passthrough_;
    std::shared_ptr<Overlay> overlay_;
    std::shared_ptr<Panel> panel_;
    PopoverPlacement placement_;
    graphics::Rect target_;  // in the overlay
    std::weak_ptr<View> source_;
    graphics::Rect sourceRect_;  // in the source view
    std::vector<foundation::NotificationToken> keyboardObservations_;
    uint32_t permitted_ = PopoverArrowDirectionAny;
};

// A panel with an arrow that shows one view; used by popovers and action sheets.
std::shared_ptr<View> makePopoverPanel(const std::shared_ptr<View>& content, const PopoverPlacement& placement);
// Moves a panel made by makePopoverPanel, and its content, to another placement.
void placePopoverPanel(View& panel, const PopoverPlacement& placement);
// The area panels stay inside, in the coordinates of an overlay of `size`.
graphics::Rect popoverArea(graphics::Size overlaySize);

}  // namespace ui
