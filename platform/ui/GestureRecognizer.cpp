/*
 * Takes touches from the deliver methods, lets the subclass judge them, and turns its setState
 * calls into permitted transitions, actions and effects on competing recognisers. Leaving Possible
 * for Began or Ended goes through beginOrRecognize, which may park the wish in pending_ until
 * requirementFailed tries again. All recognisers share one list of active ones: a touch puts a
 * recogniser on it, and its reset or destruction takes it off. State returns to Possible only in
 * resetIfDone, once the gesture is final and its last touch is gone.
 */
#include "platform/ui/GestureRecognizer.h"

#include <algorithm>

#include "platform/ui/Button.h"
#include "platform/ui/Event.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Touch.h"
#include "platform/ui/View.h"

namespace ui {

namespace {

// Recognisers that watch touches or wait for others; they compete with each other.
std::vector<GestureRecognizer*>& activeRecognizers() {
    // Holds plain pointers and owns nothing, which is why the destructor has to take its
    // recogniser off.
    static std::vector<GestureRecognizer*> list;
    return list;
}

void addActive(GestureRecognizer* r) {
    auto& list = activeRecognizers();
    // Every new touch comes through here, so a second finger must not add a second entry.
    if (std::find(list.begin(), list.end(), r) == list.end()) list.push_back(r);
}

void removeActive(GestureRecognizer* r) {
    auto& list = activeRecognizers();
    list.erase(std::remove(list.begin(), list.end(), r), list.end());
}

// Recognisers compete only when they watch a touch in common.
bool shareTouches(const TouchList& a, const TouchList& b) {
    for (const auto& t : a)
        if (std::find(b.begin(), b.end(), t) != b.end()) return true;
    return false;
}

bool isUnderWay(GestureRecognizerState s) {
    return s == GestureRecognizerState::Began || s == GestureRecognizerState::Changed;
}

}  // namespace

GestureRecognizer::GestureRecognizer(Action action) {
    if (action) actions_.push_back(std::move(action));
}

GestureRecognizer::~GestureRecognizer() { removeActive(this); }

void GestureRecognizer::addTarget(Action action) {
    if (action) actions_.push_back(std::move(action));
}

void GestureRecognizer::setEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    if (!enabled) {
        // Cancelling reports to the actions; failing does not, but it lets waiting recognisers go
        // ahead.
        if (isUnderWay(state_)) setState(GestureRecognizerState::Cancelled);
        else if (state_ == GestureRecognizerState::Possible) setState(GestureRecognizerState::Failed);
        // The touches are forgotten before the reset, which would otherwise wait for them to lift.
        touches_.clear();
        resetIfDone();
    }
}

void GestureRecognizer::requireGestureRecognizerToFail(const std::shared_ptr<GestureRecognizer>& other) {
    // A recogniser that required itself would find itself still possible and wait for ever.
    if (!other || other.get() == this) return;
    requirements_.push_back(other);
    // Both directions are weak, so a requirement keeps neither recogniser alive.
    other->dependents_.push_back(weak_from_this());
}

graphics::Point GestureRecognizer::locationInView(const View* view) const {
    graphics::Point p = touches_.empty() ? lastLocation_ : centroidInWindow();
    if (!view) return p;
    // The point is in window coordinates, which the null view stands for.
    return view->convertPointFromView(p, nullptr);
}

size_t GestureRecognizer::numberOfTouches() const { return touches_.size(); }

graphics::Point GestureRecognizer::locationOfTouch(size_t index, const View* view) const {
    if (index >= touches_.size()) return {};
    return touches_[index]->locationInView(view);
}

graphics::Point GestureRecognizer::centroidInWindow() const {
    if (touches_.empty()) return lastLocation_;
    float x = 0, y = 0;
    for (const auto& t : touches_) {
        x += t->locationInWindow().x;
        y += t->locationInWindow().y;
    }
    float n = static_cast<float>(touches_.size());
    // Touches at (10, 20) and (30, 40) give (20, 30). The empty case returned earlier, so n is at
    // least 1.
    return {x / n, y / n};
}

void GestureRecognizer::deliverTouchesBegan(const TouchList& touches, const Event& event) {
    auto self = weak_from_this().lock();
    addActive(this);
    // Touches are recorded even when disabled or final: a finished gesture then resets only after
    // these have lifted too.
    for (const auto& t : touches) touches_.push_back(t);
    lastLocation_ = centroidInWindow();
    if (enabled_ && !isFinal()) touchesBegan(touches, event);
}

void GestureRecognizer::deliverTouchesMoved(const TouchList& touches, const Event& event) {
    auto self = weak_from_this().lock();
    lastLocation_ = centroidInWindow();
    if (enabled_ && !isFinal()) touchesMoved(touches, event);
}

void GestureRecognizer::deliverTouchesEnded(const TouchList& touches, const Event& event) {
    auto self = weak_from_this().lock();
    // Taken while the lifted touches are still listed, so the last location includes them. The
    // subclass sees them as well, and they are dropped only afterwards.
    lastLocation_ = centroidInWindow();
    if (enabled_ && !isFinal()) touchesEnded(touches, event);
    dropEndedTouches(touches);
}

void GestureRecognizer::deliverTouchesCancelled(const TouchList& touches, const Event& event) {
    auto self = weak_from_this().lock();
    if (enabled_ && !isFinal()) touchesCancelled(touches, event);
    dropEndedTouches(touches);
}

void GestureRecognizer::touchesCancelled(const TouchList&, const Event&) {
    setState(isUnderWay(state_) ? GestureRecognizerState::Cancelled : GestureRecognizerState::Failed);
}

void GestureRecognizer::dropEndedTouches(const TouchList& touches) {
    for (const auto& t : touches) touches_.erase(std::remove(touches_.begin(), touches_.end(), t), touches_.end());
    resetIfDone();
}

bool GestureRecognizer::isFinal() const {
    return state_ == GestureRecognizerState::Ended || state_ == GestureRecognizerState::Cancelled ||
           state_ == GestureRecognizerState::Failed;
}

// Requests that don't fit the present state are ignored, such as Changed while still Possible, so
// a subclass may ask without checking first.
void GestureRecognizer::setState(GestureRecognizerState state) {
    auto self = weak_from_this().lock();  // alive while it reports; null when not held by a shared pointer
    using S = GestureRecognizerState;
    switch (state) {
        case S::Possible:
            return;
        case S::Began:
            if (state_ == S::Possible) beginOrRecognize(S::Began);
            return;
        case S::Ended:
            if (state_ == S::Possible) {
                // A discrete gesture goes straight from Possible to Ended and sends its actions
                // once; a continuous one arrives in the branch below, after Began.
                beginOrRecognize(S::Ended);
            } else if (isUnderWay(state_)) {
                state_ = S::Ended;
                sendActions();
                resetIfDone();
            }
            return;
        case S::Changed:
            if (isUnderWay(state_)) {
                state_ = S::Changed;
                sendActions();
            }
            return;
        case S::Cancelled:
            if (isUnderWay(state_)) {
                state_ = S::Cancelled;
                sendActions();
                resetIfDone();
                return;
            }
            // Cancelled while still Possible counts as a failure. A gesture under way can't fail,
            // so Failed does nothing to it.
            [[fallthrough]];
        case S::Failed:
            if (state_ != S::Possible) return;
            state_ = S::Failed;
            pending_ = S::Possible;
            if (delaysTouchesBegan_ || delaysTouchesEnded_) releaseTouches();
            // state_ is already Failed here, so a dependent that checks its requirements again no
            // longer waits for this one.
            for (auto& d : dependents_)
                if (auto r = d.lock()) r->requirementFailed();
            resetIfDone();
            return;
    }
}

// Passes the gates in order: requirements, the slider and button rules, the delegate, the view,
// then the competitors. Only an open requirement postpones the decision; a refusal by any other
// gate makes the recogniser fail.
void GestureRecognizer::beginOrRecognize(GestureRecognizerState target) {
    using S = GestureRecognizerState;
    for (auto& w : requirements_) {
        auto r = w.lock();
        if (!r) continue;
        // A requirement that watches none of these touches counts as failed.
        auto& list = activeRecognizers();
        bool inPlay = std::find(list.begin(), list.end(), r.get()) != list.end();
        if (r->state_ == S::Possible && inPlay) {
            // Take a single tap that requires a double tap to fail. It asks for Ended while the
            // double tap is still possible, so Ended is kept here; when the double tap fails,
            // requirementFailed calls again with it.
            pending_ = target;
            return;
        }
    }
    pending_ = S::Possible;
    bool allowed = !beganOnSliderBelowView() && !(leavesButtonsTheirTaps() && beganOnButtonBelowView()) &&
                   (!delegate_ || delegate_->gestureRecognizerShouldBegin(*this));
    if (allowed && view_) allowed = view_->gestureRecognizerShouldBegin(*this);
    if (allowed) {
        for (GestureRecognizer* other : activeRecognizers()) {
            if (other == this) continue;
            // A recogniser that has Ended but still has touches down blocks the others just like
            // one under way.
            bool underWay = isUnderWay(other->state_) || other->state_ == S::Ended;
            if (underWay && shareTouches(touches_, other->touches_) && other->prevents(*this)) {
                allowed = false;
                break;
            }
        }
    }
    if (!allowed) {
        setState(S::Failed);
        return;
    }
    // Set before the others are failed, because each failure may wake a dependent that tries to
    // begin at once. It must find this one already under way.
    state_ = target;
    addActive(this);
    failOthers();
    for (auto& d : dependents_)
        if (auto r = d.lock()) r->requirementSucceeded();
    // Marks the touches as cancelled for the view before the next step lets go of those held back.
    if (cancelsTouchesInView_) cancelTouchesInView();
    if (delaysTouchesBegan_ || delaysTouchesEnded_) releaseTouches();
    // Comes after the competition is settled, so an action finds the other recognisers in their
    // new states.
    sendActions();
    resetIfDone();
}

bool GestureRecognizer::beganOnSliderBelowView() const {
    // Walks from the touched view up to, but not including, the recogniser's own view, so a
    // recogniser attached to the slider itself is not held back.
    for (const auto& t : touches_)
        for (const View* v = t ? t->view() : nullptr; v && v != view_; v = v->superview())
            if (dynamic_cast<const Slider*>(v)) return true;
    return false;
}

bool GestureRecognizer::beganOnButtonBelowView() const {
    for (const auto& t : touches_)
        for (const View* v = t ? t->view() : nullptr; v && v != view_; v = v->superview())
            if (auto* button = dynamic_cast<const Button*>(v); button && button->isEnabled()) return true;
    return false;
}

bool GestureRecognizer::mayRunAlongside(GestureRecognizer& other) {
    // One delegate's consent is enough; neither side can veto the other's yes.
    if (delegate_ && delegate_->gestureRecognizerShouldRecognizeSimultaneously(*this, other)) return true;
    return other.delegate_ && other.delegate_->gestureRecognizerShouldRecognizeSimultaneously(other, *this);
}

// Recognising (or being under way) makes `other` fail unless either may not stop the other.
bool GestureRecognizer::prevents(GestureRecognizer& other) {
    return !mayRunAlongside(other) && canPreventGestureRecognizer(other) && other.canBePreventedByGestureRecognizer(*this);
}

void GestureRecognizer::ignoreTouch(const std::shared_ptr<Touch>& touch, const Event&) {
    if (!touch) return;
    auto self = weak_from_this().lock();
    touches_.erase(std::remove(touches_.begin(), touches_.end(), touch), touches_.end());
    // The link is cut on both sides, and losing the last touch may complete a reset.
    touch->removeGestureRecognizer(this);
    resetIfDone();
}

void GestureRecognizer::failOthers() {
    // Copy: failing a recogniser may reset it and take it off the list.
    auto others = activeRecognizers();
    for (GestureRecognizer* other : others) {
        if (other == this) continue;
        auto& list = activeRecognizers();
        // An earlier failure in this loop may have reset or destroyed this one, so the copied
        // pointer is used only if the live list still has it.
        if (std::find(list.begin(), list.end(), other) == list.end()) continue;
        if (other->state_ == GestureRecognizerState::Possible && shareTouches(touches_, other->touches_) &&
            prevents(*other))
            other->setState(GestureRecognizerState::Failed);
    }
}

void GestureRecognizer::cancelTouchesInView() {
    for (const auto& t : touches_) {
        // Several recognisers may share a touch, but its view is told of the cancellation once.
        if (t->isCancelledForView()) continue;
        t->setCancelledForView();
        View* v = t->view();
        // A view that never got the start of the touch gets no cancellation either.
        if (v && t->beganAtView()) {
            Event event(t->timestamp(), {t});
            v->touchesCancelled({t}, event);
        }
    }
}

void GestureRecognizer::sendActions() {
    // A copy, since an action may add or remove targets.
    auto actions = actions_;
    for (auto& a : actions) a(*this);
}

void GestureRecognizer::requirementFailed() {
    using S = GestureRecognizerState;
    // Only a recogniser with a parked wish tries again, and it is parked once more if another
    // requirement is still possible.
    if (state_ != S::Possible || pending_ == S::Possible) return;
    beginOrRecognize(pending_);
}

void GestureRecognizer::requirementSucceeded() {
    if (state_ == GestureRecognizerState::Possible) setState(GestureRecognizerState::Failed);
}

// Failed or recognised: this recogniser holds none of its touches back any more, also once it
// has reset and watches new ones.
void GestureRecognizer::releaseTouches() {
    for (const auto& t : touches_) t->noteReleasedBy(this);
    Touch::releaseFrom(this);
}

void GestureRecognizer::resetIfDone() {
    if (!touches_.empty()) return;
    if (!isFinal()) return;
    state_ = GestureRecognizerState::Possible;
    pending_ = GestureRecognizerState::Possible;
    removeActive(this);
    // Runs last, when the state is Possible again and the recogniser is off the list.
    reset();
}

}  // namespace ui
