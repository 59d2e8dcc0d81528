/*
 * Builds the edit menu as a bar of buttons inside an overlay on the key window, and sends the
 * tapped item's action to the responders. The overlay pointer doubles as the visible flag. Showing
 * tears down the present overlay and builds a new one from the items that apply at that moment,
 * keeping a copy of them so that a button needs only its index. A tap on a button and a touch
 * outside the bar both end in the same hiding path.
 */
#include "platform/ui/MenuController.h"

#include <algorithm>

#include "platform/foundation/Localization.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Context.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Overlay.h"
#include "platform/ui/Responder.h"
#include "platform/ui/Window.h"

namespace ui {

namespace {

constexpr float barHeight = 38;

// A touch outside the bar hides the menu and goes on to the view below.
class MenuOverlay : public Overlay {
public:
    OverlayKeys keys() const override { return OverlayKeys::Pass; }
    View* hitTest(graphics::Point point, const Event* event) override {
        View* hit = View::hitTest(point, event);
        if (hit && hit != this) return hit;
        // Posted rather than called, so the overlay is not dismissed in the middle of its own hit
        // test.
        foundation::RunLoop::main().post([] { MenuController::sharedMenuController().setMenuVisible(false); });
        return nullptr;
    }
};

}  // namespace

MenuController& MenuController::sharedMenuController() {
    static MenuController menu;
    return menu;
}

void MenuController::setTargetRect(graphics::Rect rect, View* view) {
    target_ = rect;
    // Held weakly: the menu does not keep its target alive, and show() gives up once the view is
    // gone.
    targetView_ = view ? view->weak_from_this() : std::weak_ptr<View>();
}

std::vector<MenuItem> MenuController::itemsToShow() const {
    std::vector<MenuItem> all = {
        {foundation::localizedString("Cut"), "cut:"},          {foundation::localizedString("Copy"), "copy:"},
        {foundation::localizedString("Paste"), "paste:"},      {foundation::localizedString("Select"), "select:"},
        {foundation::localizedString("Select All"), "selectAll:"}, {foundation::localizedString("Delete"), "delete:"},
    };
    all.insert(all.end(), items_.begin(), items_.end());
    std::vector<MenuItem> out;
    Responder* first = Responder::firstResponder();
    // Without a first responder no item applies, so show() puts up no bar.
    if (!first) return out;
    for (auto& item : all)
        if (first->targetForAction(item.action, nullptr)) out.push_back(item);
    return out;
}

void MenuController::setMenuVisible(bool visible, bool) {
    if (visible) {
        show();
        return;
    }
    if (!overlay_) return;
    // The member is emptied before the dismissal and the notification, so an observer that asks
    // already sees the menu as hidden.
    auto overlay = std::move(overlay_);
    overlay_.reset();
    shown_.clear();
    overlay->dismiss();
    foundation::NotificationCenter::defaultCenter().postNotificationName(MenuControllerDidHideMenuNotification);
}

void MenuController::update() {
    if (isMenuVisible()) show();
}

void MenuController::show() {
    auto items = itemsToShow();
    auto view = targetView_.lock();
    if (overlay_) {
        overlay_->dismiss();
        overlay_.reset();
    }
    if (items.empty() || !view || !view->window()) return;
    foundation::NotificationCenter::defaultCenter().postNotificationName(MenuControllerWillShowMenuNotification);
    auto window = Application::sharedApplication().keyWindow();
    if (!window) return;
    overlay_ = std::make_shared<MenuOverlay>();
    overlay_->setOpaque(false);
    window->addSubview(overlay_);
    window->addInterfaceView(overlay_, false);
    shown_ = items;
    // The overlay has to be in the window by now, as the target is converted into its coordinates.
    graphics::Rect target = view->convertRectToView(target_, overlay_.get());
    graphics::Font font = graphics::Font::boldSystemFont(14);
    float width = 0;
    std::vector<float> widths;
    for (auto& item : items) {
        widths.push_back(font.sizeOfString(item.title).width + 24);
        width += widths.back();
    }
    graphics::Size area = overlay_->bounds().size;
    // Above the target when there is room under the status bar, else below it.
    float y = target.minY() - barHeight - 10 >= 20 ? target.minY() - barHeight - 10 : target.maxY() + 10;
    // Centres the bar on the target with 5 points kept at each side. In an area 320 wide, a bar of
    // 200 over a midpoint of 40 would start at -60 and is moved to 5. The inner max keeps the
    // upper limit from falling below the lower one, which std::clamp requires; a bar too wide for
    // the area starts at 5.
    float x = std::clamp(target.midX() - width / 2, 5.f, std::max(5.f, area.width - 5 - width));
    auto bar = std::make_shared<View>(graphics::Rect{x, y, width, barHeight});
    bar->setBackgroundColor(graphics::Color::gray(0.1f, 0.92f));
    float ix = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        auto b = std::make_shared<Button>(graphics::Rect{ix, 0, widths[i], barHeight});
        b->setTitle(items[i].title, ControlStateNormal);
        b->titleLabel().setFont(font);
        // The index is the item's place in shown_, which was filled from this same list.
        b->addHandler([this, i](Control&) { performItem(i); }, ControlEventTouchUpInside);
        bar->addSubview(b);
        ix += widths[i];
    }
    overlay_->addSubview(bar);
}

std::vector<graphics::Rect> MenuController::itemFrames() const {
    std::vector<graphics::Rect> out;
    if (!overlay_ || overlay_->subviews().empty()) return out;
    // The bar is the overlay's only subview added here, and its buttons are in item order.
    for (auto& b : overlay_->subviews().front()->subviews()) out.push_back(b->convertRectToView(b->bounds(), nullptr));
    return out;
}

void MenuController::performItem(size_t index) {
    if (index >= shown_.size()) return;
    // Copied first, because hiding the menu clears shown_.
    std::string action = shown_[index].action;
    setMenuVisible(false);
    Responder::sendAction(action, nullptr, nullptr);
}

}  // namespace ui
