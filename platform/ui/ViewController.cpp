/*
 * Manages the life of a screen: its view is built on first use, told when it appears and
 * disappears, and covered or uncovered by screens presented over it. A presentation changes the
 * view tree while appearance forwarding is paused, sends the begin calls itself and leaves the end
 * calls to a finish closure, run at once or when the animation completes. The record kept by the
 * presented controller tells that closure and a later dismissal which view was covered and where
 * it belongs. Presenters and parents own the controllers below them; the pointers back up are raw
 * and have to be cleared by hand.
 */
#include "platform/ui/ViewController.h"

#include <algorithm>

#include "platform/graphics/Color.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace ui {

namespace {

// A count rather than a flag, so that nested pauses end with the outermost one. Shared by all
// controllers and not atomic.
int forwardingPauses = 0;

using ControllerList = std::vector<std::weak_ptr<ViewController>>;

// Walks depth first, so the controller of an outer view comes before those of the views inside it,
// and begin and end calls follow that order.
void collect(View& view, ControllerList& out) {
    if (ViewController* c = view.viewController()) {
        auto weak = c->weak_from_this();
        bool seen = std::any_of(out.begin(), out.end(), [&](auto& w) { return w.lock().get() == c; });
        // weak_from_this is empty for a controller that no shared_ptr owns or that is being
        // destroyed; such a controller could not be locked later, so it is left out.
        if (!seen && !weak.expired()) out.push_back(weak);
    }
    for (auto& sub : view.subviews()) collect(*sub, out);
}

// The list is a snapshot: it stays usable after the views have left the tree, and a null view
// gives an empty one.
ControllerList controllersIn(View* view) {
    ControllerList out;
    if (view) collect(*view, out);
    return out;
}

void beginAll(const ControllerList& list, bool appearing, bool animated) {
    // Locking inside the loop skips controllers that an earlier callback released and keeps each
    // one alive during its own callback.
    for (auto& w : list)
        if (auto c = w.lock()) c->beginAppearanceTransition(appearing, animated);
}

void endAll(const ControllerList& list) {
    for (auto& w : list)
        if (auto c = w.lock()) c->endAppearanceTransition();
}

}  // namespace

// Held around changes to the view tree whose begin and end calls the caller sends itself; without
// it the move to or from a window would send them too, unanimated and too early.
AppearanceForwardingPause::AppearanceForwardingPause() { ++forwardingPauses; }
AppearanceForwardingPause::~AppearanceForwardingPause() { --forwardingPauses; }

// What a presentation put on screen and what it covered, kept by the presented controller.
struct ViewController::Presentation {
    std::weak_ptr<Window> window;
    std::shared_ptr<View> container;  // the presented view, or the dimming view holding a sheet
    bool isInterfaceView = false;
    // Set for the full screen style alone; the presentation then has the interface orientation
    // worked out again.
    bool coversFullScreen = false;
    // The view taken off screen once the presented view covered it.
    std::shared_ptr<View> covered;
    std::weak_ptr<View> coveredSuperview;  // gone with its window
    // Place among the superview's subviews, read just before the covered view is removed, so that
    // a dismissal restores the same depth.
    size_t coveredIndex = 0;
    bool coveredWasInterfaceView = false;
    // Copied from the controller when it is presented, so the dismissal uses the same transition
    // even if the controller's style changes meanwhile.
    ModalTransitionStyle transition = ModalTransitionStyle::CoverVertical;
    // The first responder when the screen was presented; it takes the keyboard again once the
    // screen is gone.
    std::weak_ptr<View> firstResponder;
};

ViewController::ViewController() = default;

// The view, the children and the presented controller may outlive this object through other
// owners, so their raw pointers to it are cleared here.
ViewController::~ViewController() {
    if (view_ && view_->viewController_ == this) view_->viewController_ = nullptr;
    for (auto& child : children_) child->parent_ = nullptr;
    if (presented_) presented_->presenting_ = nullptr;
}

View* ViewController::view() { return viewPtr().get(); }

std::shared_ptr<View> ViewController::viewPtr() {
    // The flag stops recursion: a request for the view from inside loadView gets what is set so
    // far, possibly null, instead of loading again.
    if (!view_ && !loadingView_) {
        loadingView_ = true;
        loadView();
        if (!view_) setView(std::make_shared<View>(Application::sharedApplication().applicationFrame()));
        loadingView_ = false;
        // Runs after the flag is cleared and the view is set, so viewDidLoad can use view()
        // freely. It runs again if the view is dropped and later reloaded.
        viewDidLoad();
    }
    return view_;
}

void ViewController::setView(std::shared_ptr<View> view) {
    if (view_ && view_->viewController_ == this) view_->viewController_ = nullptr;
    view_ = std::move(view);
    if (view_) {
        // A view has one controller at a time. The former controller loses the view and would load
        // a new one on its next use; view_ already holds a reference here, so the view survives
        // that reset.
        if (view_->viewController_ && view_->viewController_ != this) view_->viewController_->view_.reset();
        view_->viewController_ = this;
    }
}

// The frame starts at the origin and takes just the size of the application frame; whoever places
// the view sets its position.
void ViewController::loadView() {
    graphics::Rect frame = Application::sharedApplication().applicationFrame();
    auto v = std::make_shared<View>(graphics::Rect{{0, 0}, frame.size});
    v->setBackgroundColor(graphics::Color::white());
    setView(v);
}

// A repeated call in the same direction is ignored, so each will call is sent once per transition.
// The state changes before the callback, which also stops a callback that re-enters. A change of
// direction midway is accepted: begin(true), begin(false), end gives viewWillAppear,
// viewWillDisappear, viewDidDisappear, with no viewDidAppear.
void ViewController::beginAppearanceTransition(bool isAppearing, bool animated) {
    if (isAppearing) {
        if (appearance_ == Appearance::Appearing || appearance_ == Appearance::Appeared) return;
        appearance_ = Appearance::Appearing;
        appearanceAnimated_ = animated;
        viewWillAppear(animated);
    } else {
        if (appearance_ == Appearance::Disappearing || appearance_ == Appearance::Disappeared) return;
        appearance_ = Appearance::Disappearing;
        appearanceAnimated_ = animated;
        viewWillDisappear(animated);
    }
}

// The direction comes from the state and the animated flag from the matching begin. With no
// transition under way nothing happens, so a surplus end call has no effect.
void ViewController::endAppearanceTransition() {
    if (appearance_ == Appearance::Appearing) {
        appearance_ = Appearance::Appeared;
        viewDidAppear(appearanceAnimated_);
    } else if (appearance_ == Appearance::Disappearing) {
        appearance_ = Appearance::Disappeared;
        viewDidDisappear(appearanceAnimated_);
    }
}

// Covers views that enter or leave a window outside a presentation. The whole subtree under root
// is told, as an unanimated change.
void ViewController::viewWillMoveToWindow(View& root, bool appearing) {
    if (forwardingPauses > 0) return;
    beginAll(controllersIn(&root), appearing, false);
}

void ViewController::viewDidMoveToWindow(View& root, bool) {
    if (forwardingPauses > 0) return;
    // The direction is not needed here, because each controller remembers which transition it
    // began.
    endAll(controllersIn(&root));
}

void ViewController::didReceiveMemoryWarning() {
    if (!view_ || view_->window()) return;
    // Keeps the old view alive until viewDidUnload returns, so pointers into its subviews can
    // still be cleared there. The next viewPtr call loads a new view.
    auto keep = view_;
    setView(nullptr);
    viewDidUnload();
}

bool ViewController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) {
    return orientation == InterfaceOrientation::Portrait;
}

// Asks about each orientation in turn and joins the accepted bits, so the two answers agree. With
// the default above, the mask is maskOf(Portrait) alone.
uint32_t ViewController::supportedInterfaceOrientations() {
    uint32_t mask = 0;
    for (auto o : {InterfaceOrientation::Portrait, InterfaceOrientation::PortraitUpsideDown,
                   InterfaceOrientation::LandscapeLeft, InterfaceOrientation::LandscapeRight})
        if (shouldAutorotateToInterfaceOrientation(o)) mask |= maskOf(o);
    return mask;
}

InterfaceOrientation ViewController::interfaceOrientation() const {
    return Application::sharedApplication().statusBarOrientation();
}

void ViewController::setTitle(std::string title) {
    title_ = std::move(title);
    // Creates the navigation item if there is none yet; title_ is set first, so a new item starts
    // with the new title.
    navigationItem().setTitle(title_);
}

NavigationItem& ViewController::navigationItem() {
    if (!navigationItem_) {
        navigationItem_ = std::make_unique<NavigationItem>(title_);
        navigationItem_->setController(this);
    }
    return *navigationItem_;
}

NavigationController* ViewController::navigationController() const {
    // Starts at the parent, so a navigation controller does not find itself, and follows
    // containment alone: a presented controller does not find its presenter's.
    for (ViewController* p = parent_; p; p = p->parent_)
        if (auto* n = dynamic_cast<NavigationController*>(p)) return n;
    return nullptr;
}

void ViewController::setToolbarItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool animated) {
    toolbarItems_ = std::move(items);
    // The items are stored in any case, but the toolbar is told just when this controller is the
    // one on top.
    if (auto* nav = navigationController(); nav && nav->topViewController() == this)
        nav->toolbarItemsChanged(animated);
}

void ViewController::addChildViewController(const std::shared_ptr<ViewController>& child) {
    // Adding a child that is already here changes nothing, so it keeps its place in the list. A
    // child of another parent is moved.
    if (!child || child.get() == this || child->parent_ == this) return;
    child->removeFromParentViewController();
    children_.push_back(child);
    child->parent_ = this;
}

void ViewController::removeFromParentViewController() {
    ViewController* p = parent_;
    if (!p) return;
    // The parent's list may hold the last reference; without this one the erase would destroy the
    // object while its method is still running.
    auto keep = shared_from_this();
    parent_ = nullptr;
    std::erase_if(p->children_, [&](auto& c) { return c.get() == this; });
}

// Together with View::nextResponder this leads from a view to its controller and on to the view's
// superview. The parent and then the presenter take over when the view is not in a tree.
Responder* ViewController::nextResponder() const {
    if (view_ && view_->superview()) return view_->superview();
    if (parent_) return parent_;
    return presenting_;
}

// Presentation

bool ViewController::coversFullScreen() const {
    // A controller that nobody presented counts as filling the screen.
    if (!presenting_) return true;
    switch (presentationStyle_) {
        case ModalPresentationStyle::FullScreen: return true;
        case ModalPresentationStyle::PageSheet:
        case ModalPresentationStyle::FormSheet:
            // Sheets exist on the Pad; elsewhere presentViewController shows them full screen, and
            // this answer has to match that choice.
            return Device::currentDevice().userInterfaceIdiom() != UserInterfaceIdiom::Pad;
        case ModalPresentationStyle::CurrentContext: return false;
    }
    return true;
}

void ViewController::presentViewController(const std::shared_ptr<ViewController>& controller, bool animated,
                                           std::function<void()> completion) {
    // The outermost parent presents, so a call on a child deep in a navigation controller covers
    // the whole container.
    ViewController* presenter = this;
    while (presenter->parent_) presenter = presenter->parent_;
    // A refused request returns silently, without running the completion: no controller, one that
    // is already presented or has a parent, or a presenter that already presents another.
    if (!controller || controller.get() == presenter || presenter->presented_ || controller->presenting_ ||
        controller->parent_)
        return;
    std::shared_ptr<Window> window;
    if (presenter->view_ && presenter->view_->window())
        window = std::static_pointer_cast<Window>(presenter->view_->window()->shared_from_this());
    if (!window) window = Application::sharedApplication().keyWindow();
    if (!window) return;

    // Loading the view and the appearance callbacks run foreign code that could release the
    // presenter.
    auto keepPresenter = presenter->shared_from_this();
    // Asked before the controllers are linked below, so it answers for the screens as they were.
    ViewController* top = window->topFullScreenController();
    auto p = std::make_unique<Presentation>();
    // Recorded before the view loads, since loading or appearing may move the keyboard to another
    // input.
    if (auto* first = dynamic_cast<View*>(Responder::firstResponder())) p->firstResponder = first->weak_from_this();
    // Linked before the view is loaded, so viewDidLoad can already see its presenter.
    presenter->presented_ = controller;
    controller->presenting_ = presenter;
    auto shown = controller->viewPtr();  // loads the view

    p->window = window;
    p->transition = controller->transitionStyle_;
    bool pad = Device::currentDevice().userInterfaceIdiom() == UserInterfaceIdiom::Pad;
    ModalPresentationStyle style = controller->presentationStyle_;
    View* contextView = presenter->view_.get();
    // This style puts the new view beside the presenter's view, which needs a superview to insert
    // into.
    if (style == ModalPresentationStyle::CurrentContext && (!contextView || !contextView->superview()))
        style = ModalPresentationStyle::FullScreen;
    if ((style == ModalPresentationStyle::FormSheet || style == ModalPresentationStyle::PageSheet) && !pad)
        style = ModalPresentationStyle::FullScreen;

    ControllerList appearing = controllersIn(shown.get());
    ControllerList disappearing;
    {
        // Spans both the insertion and the begin calls, so controllers hear of the change once,
        // with the right animated flag, and get their end call when the transition finishes.
        AppearanceForwardingPause pause;
        if (style == ModalPresentationStyle::FullScreen) {
            // The covered view stays in place during the animation and is taken out by finish. It
            // is recorded just when it is in the window used here.
            if (top && top != controller.get() && top->view_ && top->view_->window() == window.get())
                p->covered = top->view_;
            shown->setAutoresizingMask(ViewAutoresizingNone);
            window->addSubview(shown);
            window->addInterfaceView(shown, true);
            p->container = shown;
            p->isInterfaceView = true;
            p->coversFullScreen = true;
        } else if (style == ModalPresentationStyle::CurrentContext) {
            p->covered = presenter->view_;
            View* super = contextView->superview();
            // Animation is off so that the new view takes its frame at once, even when the caller
            // is inside an animation block.
            View::performWithoutAnimation([&] { shown->setFrame(contextView->frame()); });
            super->insertSubviewAbove(shown, contextView);
            p->container = shown;
        } else {
            auto dim = std::make_shared<View>();
            dim->setBackgroundColor(graphics::Color::gray(0, 0.4f));
            window->addSubview(dim);
            window->addInterfaceView(dim, false);
            // The dimming view was created with an empty frame, so its size is read after the
            // window has taken it in.
            graphics::Size interface = dim->bounds().size;
            // A page sheet is at most 768 wide and as tall as the interface. In an interface of
            // 1024 by 748 it is 768 by 748, placed at x = (1024 - 768) / 2 = 128 and y = 0.
            graphics::Size size = style == ModalPresentationStyle::FormSheet
                                      ? formSheetSize
                                      : graphics::Size{std::min(768.f, interface.width), interface.height};
            View::performWithoutAnimation([&] {
                shown->setFrame({(interface.width - size.width) / 2, (interface.height - size.height) / 2, size.width,
                                 size.height});
            });
            // The sheet keeps its size and the four margins absorb a change of the dimming view,
            // which keeps it centred.
            shown->setAutoresizingMask(ViewAutoresizingFlexibleLeftMargin | ViewAutoresizingFlexibleRightMargin |
                                       ViewAutoresizingFlexibleTopMargin | ViewAutoresizingFlexibleBottomMargin);
            dim->addSubview(shown);
            p->container = dim;
            p->isInterfaceView = true;
        }
        // A sheet leaves covered empty: the screen beneath remains visible and gets no
        // disappearing calls.
        if (p->covered) {
            disappearing = controllersIn(p->covered.get());
            beginAll(disappearing, false, animated);
        }
        beginAll(appearing, true, animated);
    }
    // From here on the controller can be dismissed; finishDismissal returns without doing anything
    // while presentation_ is empty.
    controller->presentation_ = std::move(p);
    Presentation& pr = *controller->presentation_;
    if (pr.coversFullScreen) Application::sharedApplication().updateInterfaceOrientation(false);

    // Holds the controller weakly. If it was dismissed before the animation ended, presentation_
    // has been moved out and the covered view is left where it is.
    auto finish = [weakShown = std::weak_ptr<ViewController>(controller), appearing, disappearing,
                   completion = std::move(completion)](bool) {
        if (auto c = weakShown.lock(); c && c->presentation_) {
            Presentation& pr = *c->presentation_;
            if (pr.covered && pr.covered->superview()) {
                AppearanceForwardingPause pause;
                View* superview = pr.covered->superview();
                // Superview, index and interface role are all read before the removal below, which
                // would erase them. The weak reference lets the superview go away with its window.
                pr.coveredSuperview = superview->weak_from_this();
                auto& subs = superview->subviews();
                pr.coveredIndex = static_cast<size_t>(std::find(subs.begin(), subs.end(), pr.covered) - subs.begin());
                if (auto w = pr.window.lock()) {
                    auto views = w->interfaceViews();
                    pr.coveredWasInterfaceView = std::find(views.begin(), views.end(), pr.covered) != views.end();
                    w->removeInterfaceView(pr.covered.get());
                }
                pr.covered->removeFromSuperview();
            }
        }
        endAll(disappearing);
        endAll(appearing);
        if (completion) completion();
    };
    if (!animated) {
        // Without animation the end calls and the completion run before presentViewController
        // returns.
        finish(true);
        return;
    }
    // For a sheet this is the dimming view, so shade and sheet move or fade as one.
    View& moving = *pr.container;
    if (pr.transition == ModalTransitionStyle::CrossDissolve) {
        float alpha = moving.alpha();
        View::performWithoutAnimation([&] { moving.setAlpha(0); });
        // The animations closure runs inside this call, so it may refer to locals; finish is
        // copied because it runs later.
        View::animate(transitionDuration, [&] { moving.setAlpha(alpha); }, finish);
    } else {
        // Up from below the interface's bottom edge.
        graphics::Point end = moving.center();
        graphics::AffineTransform t = moving.transform();
        // The centre is in the superview's coordinates while the view may be turned, so the
        // downward shift goes through the view's transform. Subtracting the transformed origin
        // removes any translation. With a height of 768 and a turn that maps (x, y) to (-y, x),
        // the shift is (-768, 0).
        graphics::Point down = t.apply(graphics::Point{0, Application::sharedApplication().interfaceSize(true).height});
        graphics::Point origin = t.apply(graphics::Point{0, 0});
        View::performWithoutAnimation(
            [&] { moving.setCenter({end.x + down.x - origin.x, end.y + down.y - origin.y}); });
        View::animate(transitionDuration, [&] { moving.setCenter(end); }, finish);
    }
}

// Finds the presentation to end: the one this controller made, else the one that shows it or a
// container around it. If A presents B and C is a child of B, a call on C goes to B, then to A,
// which dismisses B. If nothing is presented along that path, the completion does not run.
void ViewController::dismissViewControllerAnimated(bool animated, std::function<void()> completion) {
    if (!presented_) {
        if (presenting_) presenting_->dismissViewControllerAnimated(animated, std::move(completion));
        else if (parent_) parent_->dismissViewControllerAnimated(animated, std::move(completion));
        return;
    }
    // Everything above the controller this one presents goes at once.
    if (presented_->presented_) presented_->dismissViewControllerAnimated(false);
    // The recursion has already removed later screens, topmost first and without animation, so
    // just this one animates. With A, B, C and D presented in turn, a call on A removes D, then C,
    // then B.
    presented_->finishDismissal(animated, std::move(completion));
}

void ViewController::finishDismissal(bool animated, std::function<void()> completion) {
    // The presenter may hold the last reference and drops it below.
    auto self = shared_from_this();
    ViewController* presenter = presenting_;
    // A second dismissal during the animation ends here, because the record has been moved out;
    // its completion is not called.
    if (!presenter || !presentation_) return;
    // Shared because finish is stored in a std::function, which needs a copyable closure.
    auto presentation = std::shared_ptr<Presentation>(std::move(presentation_));
    ControllerList disappearing = controllersIn(view_.get());
    ControllerList appearing;
    {
        AppearanceForwardingPause pause;
        auto window = presentation->window.lock();
        // The covered view goes back where it was, unless that went meanwhile (with its window).
        auto superview = presentation->coveredSuperview.lock();
        if (presentation->covered && superview && !presentation->covered->superview()) {
            // Put back before the animation, so it shows beneath the leaving screen. If it was at
            // index 0 with the presented view at 1, its removal moved that view to 0; inserting at
            // 0 pushes it up to 1 again.
            superview->insertSubview(presentation->covered, presentation->coveredIndex);
            if (window && presentation->coveredWasInterfaceView) window->addInterfaceView(presentation->covered, true);
        }
        // Also true when the dismissal comes before the presentation finished and the covered view
        // never left. If its superview is gone, the list stays empty and no appearing calls are
        // sent.
        if (presentation->covered && presentation->covered->superview())
            appearing = controllersIn(presentation->covered.get());
        beginAll(disappearing, false, animated);
        beginAll(appearing, true, animated);
    }
    // Unlinked before the animation starts, so the presenter can present another screen while this
    // one is still moving away.
    presenter->presented_.reset();
    presenting_ = nullptr;
    Application::sharedApplication().updateInterfaceOrientation(false);

    // Holds the controller and the record strongly, which keeps the moving view alive until the
    // animation is over.
    auto finish = [self, presentation, appearing, disappearing, completion = std::move(completion)](bool) {
        {
            AppearanceForwardingPause pause;
            if (auto w = presentation->window.lock()) w->removeInterfaceView(presentation->container.get());
            // Takes a sheet's view out of its dimming view. In the other styles the container is
            // the view itself, and the next removal handles it.
            if (self->view_ && self->view_->superview() == presentation->container.get())
                self->view_->removeFromSuperview();
            presentation->container->removeFromSuperview();
        }
        endAll(disappearing);
        endAll(appearing);
        // The input the screen took the keyboard from has it again, unless another took it or
        // the input left the window meanwhile.
        if (auto input = presentation->firstResponder.lock(); input && !Responder::firstResponder() && input->window())
            input->becomeFirstResponder();
        if (completion) completion();
    };
    if (!animated) {
        finish(true);
        return;
    }
    View& moving = *presentation->container;
    if (presentation->transition == ModalTransitionStyle::CrossDissolve) {
        View::animate(transitionDuration, [&] { moving.setAlpha(0); }, finish);
    } else {
        graphics::AffineTransform t = moving.transform();
        // The same shift as in the presentation, now added to the present centre, so the view
        // leaves the way it came.
        graphics::Point down = t.apply(graphics::Point{0, Application::sharedApplication().interfaceSize(true).height});
        graphics::Point origin = t.apply(graphics::Point{0, 0});
        graphics::Point c = moving.center();
        View::animate(transitionDuration, [&] { moving.setCenter({c.x + down.x - origin.x, c.y + down.y - origin.y}); },
                      finish);
    }
}

}  // namespace ui
