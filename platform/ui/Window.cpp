#include "platform/ui/Window.h"

#include <algorithm>
#include <map>

#include "platform/ui/Application.h"
#include "platform/ui/Event.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Overlay.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Touch.h"
#include "platform/ui/ViewController.h"

namespace ui {

namespace {

bool isWatching(const GestureRecognizer& r) {
    auto s = r.state();
    return s != GestureRecognizerState::Failed && s != GestureRecognizerState::Cancelled &&
           s != GestureRecognizerState::Ended;
}

// Scroll views on show that scroll to the top; hidden ones do not count.
void collectScrollViews(View& view, std::vector<ScrollView*>& out) {
    if (view.isHidden()) return;
    if (auto* s = dynamic_cast<ScrollView*>(&view); s && s->scrollsToTop()) out.push_back(s);
    for (auto& sub : view.subviews()) collectScrollViews(*sub, out);
}

}  // namespace

Window::Window() : Window(Screen::mainScreen().bounds()) {}

Window::Window(graphics::Rect frame) : View(frame) { layer().setShownByHost(); }

Window::~Window() {
    // The controllers go while the window is whole: an alert or popover one of them dismisses
    // on the way leaves a window that still has its lists.
    root_.reset();
    Application::sharedApplication().removeWindow(this);
}

void Window::setRootViewController(std::shared_ptr<ViewController> controller) {
    if (controller == root_) return;
    if (root_ && root_->isViewLoaded()) {
        removeInterfaceView(root_->view());
        root_->view()->removeFromSuperview();
    }
    root_ = std::move(controller);
    if (!root_) return;
    View* view = root_->view();
    insertSubview(root_->viewPtr(), 0);
    addInterfaceView(root_->viewPtr(), true);
    (void)view;
}

void Window::didAddSubview(View* subview) {
    auto* added = dynamic_cast<Overlay*>(subview);
    if (added && added->staysOnTop()) return;
    std::vector<View*> onTop;
    for (auto& v : subviews())
        if (auto* overlay = dynamic_cast<Overlay*>(v.get()); overlay && overlay->staysOnTop()) onTop.push_back(overlay);
    for (View* v : onTop) bringSubviewToFront(v);
}

ViewController* Window::topFullScreenController() const {
    ViewController* top = root_.get();
    for (ViewController* c = top ? top->presentedViewController() : nullptr; c; c = c->presentedViewController())
        if (c->coversFullScreen()) top = c;
    return top;
}

void Window::addInterfaceView(const std::shared_ptr<View>& view, bool underStatusBar) {
    removeInterfaceView(view.get());
    interfaceViews_.push_back({view, underStatusBar});
    View::performWithoutAnimation([&] { layoutInterfaceView(*view, underStatusBar); });
}

void Window::removeInterfaceView(const View* view) {
    std::erase_if(interfaceViews_, [&](auto& iv) {
        auto v = iv.view.lock();
        return !v || v.get() == view;
    });
}

std::vector<std::shared_ptr<View>> Window::interfaceViews() const {
    std::vector<std::shared_ptr<View>> out;
    for (auto& iv : interfaceViews_)
        if (auto v = iv.view.lock()) out.push_back(v);
    return out;
}

void Window::layoutInterfaceViews() {
    auto views = interfaceViews_;
    for (auto& iv : views)
        if (auto v = iv.view.lock()) layoutInterfaceView(*v, iv.underStatusBar);
}

void Window::layoutInterfaceView(View& view, bool underStatusBar) {
    auto& app = Application::sharedApplication();
    graphics::Rect area = underStatusBar ? app.applicationFrame() : screen().bounds();
    graphics::Size size = app.interfaceSize(!underStatusBar);
    view.setTransform(app.interfaceTransform());
    view.setBounds({{0, 0}, size});
    view.setCenter({area.midX(), area.midY()});
}

Responder* Window::nextResponder() const { return &Application::sharedApplication(); }

void Window::makeKeyAndVisible() {
    setHidden(false);
    if (auto self = weak_from_this().lock()) Application::sharedApplication().setKeyWindow(std::static_pointer_cast<Window>(self));
}

Screen& Window::screen() const { return Screen::mainScreen(); }

bool Window::isKeyWindow() const { return Application::sharedApplication().keyWindow().get() == this; }

void Window::sendEvent(const Event& event) {
    auto self = weak_from_this().lock();
    // New touches: hit testing and the recognisers of the hit view and its superviews.
    for (const auto& touch : event.allTouches()) {
        if (touch->phase() != TouchPhase::Began) continue;
        View* hit = hitTest(convertPointFromView(touch->hitLocationInWindow(), nullptr), &event);
        if (!hit) continue;
        touch->setView(hit->weak_from_this().lock());
        std::vector<std::shared_ptr<GestureRecognizer>> recognizers;
        for (View* v = hit; v; v = v->superview()) {
            for (const auto& r : v->gestureRecognizers()) {
                if (!r->isEnabled() || !isWatching(*r)) continue;
                if (r->delegate() && !r->delegate()->gestureRecognizerShouldReceiveTouch(*r, *touch)) continue;
                recognizers.push_back(r);
            }
        }
        touch->setGestureRecognizers(recognizers);
    }

    // A recogniser's action may take views out of the tree (a popover closing on a tap); the
    // recognisers' views stay alive until every recogniser has had the event.
    std::vector<std::shared_ptr<View>> recognizerViews;
    for (const auto& touch : event.allTouches())
        for (const auto& r : touch->gestureRecognizers())
            if (View* v = r->view()) recognizerViews.push_back(v->weak_from_this().lock());

    // Recognisers first, each with its touches of one phase at a time.
    const TouchPhase phases[] = {TouchPhase::Began, TouchPhase::Moved, TouchPhase::Ended, TouchPhase::Cancelled};
    for (TouchPhase phase : phases) {
        std::vector<std::pair<std::shared_ptr<GestureRecognizer>, TouchList>> groups;
        for (const auto& touch : event.allTouches()) {
            if (touch->phase() != phase) continue;
            for (const auto& r : touch->gestureRecognizers()) {
                auto it = std::find_if(groups.begin(), groups.end(), [&](auto& g) { return g.first == r; });
                if (it == groups.end()) groups.push_back({r, {touch}});
                else it->second.push_back(touch);
            }
        }
        // A recogniser that has decided and waits for others to fail (a single tap waiting on a
        // double tap) gets a new touch after them: when the touch makes them fail, it reports
        // its own gesture first and then watches the new touch afresh.
        if (phase == TouchPhase::Began)
            std::stable_partition(groups.begin(), groups.end(),
                                  [](const auto& g) { return !g.first->isAwaitingRequirements(); });
        for (auto& [r, touches] : groups) {
            switch (phase) {
                case TouchPhase::Began: r->deliverTouchesBegan(touches, event); break;
                case TouchPhase::Moved: r->deliverTouchesMoved(touches, event); break;
                case TouchPhase::Ended: r->deliverTouchesEnded(touches, event); break;
                default: r->deliverTouchesCancelled(touches, event); break;
            }
        }
    }

    // Then the views, unless a recogniser has taken the touch or still holds it back.
    Touch::deliverReleasedTouches();
    for (TouchPhase phase : phases) {
        std::vector<std::pair<std::shared_ptr<View>, TouchList>> groups;
        for (const auto& touch : event.allTouches()) {
            if (touch->phase() != phase || touch->isCancelledForView()) continue;
            View* v = touch->view();
            if (!v) continue;
            if (touch->isHeldBack() || (phase == TouchPhase::Ended && touch->isEndHeldBack())) {
                touch->holdPhase(phase);
                continue;
            }
            if (phase == TouchPhase::Began) touch->setBeganAtView();
            auto view = v->weak_from_this().lock();
            if (!view) continue;
            auto it = std::find_if(groups.begin(), groups.end(), [&](auto& g) { return g.first == view; });
            if (it == groups.end()) groups.push_back({view, {touch}});
            else it->second.push_back(touch);
        }
        for (auto& [view, touches] : groups) {
            switch (phase) {
                case TouchPhase::Began: view->touchesBegan(touches, event); break;
                case TouchPhase::Moved: view->touchesMoved(touches, event); break;
                case TouchPhase::Ended: view->touchesEnded(touches, event); break;
                default: view->touchesCancelled(touches, event); break;
            }
        }
    }
}

void Window::statusBarTapped() {
    std::vector<ScrollView*> candidates;
    collectScrollViews(*this, candidates);
    if (candidates.size() == 1) candidates.front()->scrollToTop();
}

}  // namespace ui
