/*
 * Runs a stack of view controllers and keeps four things in step with it: the child controllers,
 * the bar's items, the toolbar's items and the one content view in the container. The methods that
 * change the stack first update stack_ and the bar, then call transition, which swaps the views,
 * makes the appearance calls and tells the delegate. Before the view is loaded only the lists and
 * the toolbar change, and loadView later inserts whatever controller is on top. Frames come from
 * layoutContent, which the container calls whenever it is laid out.
 */
#include "platform/ui/NavigationController.h"

#include <algorithm>

#include "platform/graphics/Color.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/View.h"

namespace ui {

// The controller's root view, which hands its layout back to the controller so that the bars and
// the content follow each resize.
class NavigationController::ContainerView : public View {
public:
    ContainerView(graphics::Rect frame, NavigationController* owner) : View(frame), owner_(owner) {}
    void layoutSubviews() override {
        if (owner_) owner_->layoutContent();
    }
    // Not owned. The view is shared and may outlive the controller, whose destructor sets this to
    // null; layoutSubviews then does nothing.
    NavigationController* owner_;
};

// The back button goes through popViewControllerAnimated, so stack_ changes along with the bar.
// The root needs no transition, as no view is loaded yet.
NavigationController::NavigationController(std::shared_ptr<ViewController> root) {
    bar_ = std::make_shared<NavigationBar>();
    bar_->setBackHandler([this] { popViewControllerAnimated(true); });
    toolbar_ = std::make_shared<Toolbar>();
    if (root) {
        addChildViewController(root);
        stack_.push_back(root);
        bar_->pushNavigationItem(&root->navigationItem());
    }
}

NavigationController::~NavigationController() {
    if (auto* c = dynamic_cast<ContainerView*>(view_.get())) c->owner_ = nullptr;
}

// The base class makes a view first, and its frame is passed on to the container that replaces it.
void NavigationController::loadView() {
    ViewController::loadView();
    auto container = std::make_shared<ContainerView>(view_->frame(), this);
    container->setBackgroundColor(graphics::Color::white());
    container->setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight);
    setView(container);
    container->addSubview(bar_);
    if (!toolbarHidden_) container->addSubview(toolbar_);
    if (auto* top = topViewController()) {
        AppearanceForwardingPause pause;
        // Index 0 puts the content beneath the bar and the toolbar.
        container->insertSubview(top->viewPtr(), 0);
    }
    layoutContent();
}

NavigationBar& NavigationController::navigationBar() { return *bar_; }
Toolbar& NavigationController::toolbar() { return *toolbar_; }

// Follows the whole chain of presentations: if the top controller presents B and B presents C, the
// result is C.
ViewController* NavigationController::visibleViewController() const {
    ViewController* top = topViewController();
    if (!top) return nullptr;
    while (top->presentedViewController()) top = top->presentedViewController();
    return top;
}

// In a view of 320 by 480 with the bar shown and the toolbar hidden, this is 320 by 436 starting
// at y 44. The height stops at zero when the bars need more than there is.
graphics::Rect NavigationController::contentFrame() {
    graphics::Rect b = view()->bounds();
    float top = navigationBarHidden_ ? 0 : NavigationBar::height;
    float bottom = toolbarHidden_ ? 0 : Toolbar::height;
    return {b.origin.x, b.origin.y + top, b.size.width, std::max(0.f, b.size.height - top - bottom)};
}

void NavigationController::layoutContent() {
    if (!isViewLoaded()) return;
    graphics::Rect b = view_->bounds();
    bar_->setHidden(navigationBarHidden_);
    bar_->setFrame({b.origin.x, b.origin.y, b.size.width, NavigationBar::height});
    toolbar_->setFrame({b.origin.x, b.maxY() - Toolbar::height, b.size.width, Toolbar::height});
    // The top's view is framed only once it sits in the container. stack_ changes before
    // transition inserts the new view, so a layout in between must neither load that view nor move
    // it.
    if (auto* top = topViewController(); top && top->isViewLoaded() && top->view()->superview() == view_.get())
        top->view()->setFrame(contentFrame());
}

void NavigationController::setNavigationBarHidden(bool hidden, bool) {
    navigationBarHidden_ = hidden;
    layoutContent();
}

// The toolbar leaves the view tree when hidden, unlike the navigation bar, which stays in it with
// its hidden flag set. Before loading only the flag is stored, and loadView reads it.
void NavigationController::setToolbarHidden(bool hidden, bool) {
    toolbarHidden_ = hidden;
    if (isViewLoaded()) {
        if (hidden) toolbar_->removeFromSuperview();
        else view_->addSubview(toolbar_);
    }
    layoutContent();
}

void NavigationController::toolbarItemsChanged(bool animated) {
    auto* top = topViewController();
    toolbar_->setItems(top ? top->toolbarItems() : std::vector<std::shared_ptr<BarButtonItem>>{}, animated);
}

// Expects stack_ to hold the new state already, since the toolbar's items and the layout are read
// from its top. Once the view is loaded, the controller must be owned by a shared_ptr, because
// shared_from_this is used below.
void NavigationController::transition(const std::shared_ptr<ViewController>& from,
                                      const std::shared_ptr<ViewController>& to, bool animated, bool forward) {
    toolbarItemsChanged(animated);
    if (!isViewLoaded()) return;
    // Read once and captured by finish, so that each begin call gets its matching end call even if
    // the controller goes on or off screen during the slide.
    bool onScreen = isAppearing();
    if (to) to->viewPtr();  // the new controller loads first
    if (to && delegate_) delegate_->navigationControllerWillShowViewController(*this, *to, animated);
    {
        AppearanceForwardingPause pause;
        if (onScreen && from && from != to) from->beginAppearanceTransition(false, animated);
        if (onScreen && to && from != to) to->beginAppearanceTransition(true, animated);
        if (to) {
            // Set without animation, so that an animation block around the call does not make the
            // new view grow or drift into place.
            View::performWithoutAnimation([&] { to->view()->setFrame(contentFrame()); });
            // A push lays the new view over the old one, and a pop lays it underneath, to be
            // uncovered as the old one slides away. With no old view in the container, the new one
            // goes just under the bar.
            if (from && from->isViewLoaded() && from->view()->superview() == view_.get()) {
                if (forward) view_->insertSubviewAbove(to->viewPtr(), from->view());
                else view_->insertSubviewBelow(to->viewPtr(), from->view());
            } else {
                view_->insertSubviewBelow(to->viewPtr(), bar_.get());
            }
        }
    }
    // The completion may run after this controller is gone, so it holds it weakly. It holds both
    // child controllers strongly, and they get their end calls either way; removing the view and
    // telling the delegate need the controller.
    auto weakSelf = std::weak_ptr<ViewController>(shared_from_this());
    auto finish = [weakSelf, from, to, animated, onScreen](bool) {
        auto self = std::static_pointer_cast<NavigationController>(weakSelf.lock());
        if (from && from != to && from->isViewLoaded() && self && from->view()->superview() == self->view_.get() &&
            (!to || to->view() != from->view())) {
            AppearanceForwardingPause pause;
            from->view()->removeFromSuperview();
        }
        if (onScreen && from && from != to) from->endAppearanceTransition();
        if (onScreen && to && from != to) to->endAppearanceTransition();
        if (self && to && self->delegate_) self->delegate_->navigationControllerDidShowViewController(*self, *to, animated);
    };
    // A slide needs two different controllers. In the other cases finish runs at once, so the end
    // calls and the delegate's notice come before transition returns.
    if (!animated || !from || !to || from == to) {
        finish(true);
        return;
    }
    // Slide: the new view in from the right on a push, the old one out to the right on a pop.
    graphics::Rect frame = contentFrame();
    View* moving = forward ? to->view() : from->view();
    // A pushed view starts one full width to the right: with a frame 320 wide it goes from x 320
    // to 0. A popped view goes from 0 to 320 and is then removed by finish.
    if (forward) View::performWithoutAnimation([&] { moving->setFrame(frame.offset(frame.size.width, 0)); });
    View::animate(transitionDuration, [&] { moving->setFrame(forward ? frame : frame.offset(frame.size.width, 0)); },
                  finish);
}

// Null and a controller already in the stack are ignored. The first controller pushed onto an
// empty stack has no predecessor, so transition shows it without a slide.
void NavigationController::pushViewController(const std::shared_ptr<ViewController>& controller, bool animated) {
    if (!controller || std::find(stack_.begin(), stack_.end(), controller) != stack_.end()) return;
    auto from = stack_.empty() ? nullptr : stack_.back();
    addChildViewController(controller);
    stack_.push_back(controller);
    bar_->pushNavigationItem(&controller->navigationItem(), animated);
    transition(from, controller, animated, true);
}

// The root is never popped; with fewer than two controllers the result is null.
std::shared_ptr<ViewController> NavigationController::popViewControllerAnimated(bool animated) {
    if (stack_.size() < 2) return nullptr;
    auto from = stack_.back();
    stack_.pop_back();
    // The bar gets the whole list made from stack_ instead of a single pop, so it matches the
    // stack whatever it held before.
    bar_->setItems([&] {
        std::vector<NavigationItem*> items;
        for (auto& c : stack_) items.push_back(&c->navigationItem());
        return items;
    }(), animated);
    transition(from, stack_.back(), animated, false);
    // An animated pop reaches this line while the old view is still sliding. The controller stays
    // alive through the references held by finish and the caller.
    from->removeFromParentViewController();
    return from;
}

// With A, B, C, D in the stack and B asked for, C and D are returned, and the only transition runs
// from D to B. A controller that is not in the stack, or is already on top, changes nothing and
// gives an empty list.
std::vector<std::shared_ptr<ViewController>> NavigationController::popToViewController(ViewController* controller,
                                                                                      bool animated) {
    auto it = std::find_if(stack_.begin(), stack_.end(), [&](auto& c) { return c.get() == controller; });
    if (it == stack_.end() || it + 1 == stack_.end()) return {};
    // Copied before the erase, which would otherwise drop what may be the last references.
    std::vector<std::shared_ptr<ViewController>> popped(it + 1, stack_.end());
    auto from = stack_.back();
    stack_.erase(it + 1, stack_.end());
    std::vector<NavigationItem*> items;
    for (auto& c : stack_) items.push_back(&c->navigationItem());
    bar_->setItems(items, animated);
    transition(from, stack_.back(), animated, false);
    for (auto& c : popped) c->removeFromParentViewController();
    return popped;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToRootViewControllerAnimated(bool animated) {
    if (stack_.empty()) return {};
    return popToViewController(stack_.front().get(), animated);
}

// Controllers missing from the new list leave their parent, while nulls and repeats in it are
// skipped. The local from keeps the old top alive when stack_ is cleared.
void NavigationController::setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool animated) {
    auto from = stack_.empty() ? nullptr : stack_.back();
    for (auto& c : stack_)
        if (std::find(controllers.begin(), controllers.end(), c) == controllers.end()) c->removeFromParentViewController();
    stack_.clear();
    std::vector<NavigationItem*> items;
    for (auto& c : controllers) {
        if (!c || std::find(stack_.begin(), stack_.end(), c) != stack_.end()) continue;
        addChildViewController(c);
        stack_.push_back(c);
        items.push_back(&c->navigationItem());
    }
    bar_->setItems(items, animated);
    auto to = stack_.empty() ? nullptr : stack_.back();
    // If the top stays the same, only the bar changes, for instance the back button's title. A new
    // top slides in as on a push, even if it was lower in the old stack.
    if (from != to) transition(from, to, animated, true);
}

bool NavigationController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) {
    auto* top = topViewController();
    return top ? top->shouldAutorotateToInterfaceOrientation(orientation)
               : ViewController::shouldAutorotateToInterfaceOrientation(orientation);
}

uint32_t NavigationController::supportedInterfaceOrientations() {
    auto* top = topViewController();
    return top ? top->supportedInterfaceOrientations() : ViewController::supportedInterfaceOrientations();
}

// The top controller's size plus the shown bar: 320 by 400 becomes 320 by 444.
graphics::Size NavigationController::contentSizeForViewInPopover() const {
    auto* top = topViewController();
    if (!top) return ViewController::contentSizeForViewInPopover();
    graphics::Size s = top->contentSizeForViewInPopover();
    return {s.width, s.height + (navigationBarHidden_ ? 0 : NavigationBar::height)};
}

}  // namespace ui
