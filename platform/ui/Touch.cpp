/*
 * Tracks a finger's position and phase, and queues phases that its view must not see yet.
 * holdPhase puts a touch on a shared list; releaseFrom or deliverReleasedTouches then sends the
 * queued phases once no watching recogniser holds them, and takes emptied touches off the list.
 * The view and the recognisers are held weakly, so a touch keeps neither alive.
 */
#include "platform/ui/Touch.h"

#include <algorithm>

#include "platform/ui/Event.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace ui {

namespace {
// Touches with phases held back from their view, kept until those are delivered or dropped.
std::vector<std::shared_ptr<Touch>>& heldTouches() {
    static std::vector<std::shared_ptr<Touch>> touches;
    return touches;
}
}  // namespace

Touch::Touch(Window* window, graphics::Point locationInWindow, double timestamp, int tapCount)
    : window_(window), location_(locationInWindow), previous_(locationInWindow), hitLocation_(locationInWindow),
      timestamp_(timestamp), tapCount_(tapCount) {}

View* Touch::view() const {
    auto v = view_.lock();
    return v ? v.get() : nullptr;
}

graphics::Point Touch::locationInView(const View* view) const {
    return view ? view->convertPointFromView(location_, nullptr) : location_;
}

graphics::Point Touch::previousLocationInView(const View* view) const {
    return view ? view->convertPointFromView(previous_, nullptr) : previous_;
}

std::vector<std::shared_ptr<GestureRecognizer>> Touch::gestureRecognizers() const {
    std::vector<std::shared_ptr<GestureRecognizer>> out;
    for (const auto& w : recognizers_)
        if (auto r = w.lock()) out.push_back(r);
    return out;
}

void Touch::setGestureRecognizers(const std::vector<std::shared_ptr<GestureRecognizer>>& recognizers) {
    recognizers_.assign(recognizers.begin(), recognizers.end());
}

void Touch::removeGestureRecognizer(const GestureRecognizer* recognizer) {
    std::erase_if(recognizers_, [&](const auto& w) {
        auto r = w.lock();
        return !r || r.get() == recognizer;
    });
}

void Touch::update(TouchPhase phase, graphics::Point locationInWindow, double timestamp) {
    previous_ = location_;
    location_ = locationInWindow;
    timestamp_ = timestamp;
    phase_ = phase;
}

bool Touch::isHeldBack() const {
    // released_ stays set after the first delivery, so a recogniser still in Possible cannot hold
    // back the beginning again.
    if (released_ || cancelledForView_) return false;
    for (const auto& r : gestureRecognizers()) {
        // releasedBy_ is compared by address and not dereferenced, so a recogniser that has since
        // gone does no harm there.
        bool done = std::find(releasedBy_.begin(), releasedBy_.end(), r.get()) != releasedBy_.end();
        if (!done && r->delaysTouchesBegan() && r->isEnabled() && r->state() == GestureRecognizerState::Possible)
            return true;
    }
    return false;
}

bool Touch::isEndHeldBack() const {
    if (cancelledForView_) return false;
    for (const auto& r : gestureRecognizers()) {
        bool done = std::find(releasedBy_.begin(), releasedBy_.end(), r.get()) != releasedBy_.end();
        if (!done && r->delaysTouchesEnded() && r->isEnabled() && r->state() == GestureRecognizerState::Possible &&
            r->isWaitingForMoreTouches())
            return true;
    }
    return false;
}

void Touch::releaseFrom(const GestureRecognizer* recognizer) {
    for (auto& t : heldTouches()) t->releasedBy_.push_back(recognizer);
    deliverReleasedTouches();
}

void Touch::holdPhase(TouchPhase phase) {
    // The first queued phase puts the touch on the shared list, whose strong reference keeps it
    // alive until delivery.
    if (held_.empty())
        if (auto self = weak_from_this().lock()) heldTouches().push_back(self);
    held_.push_back(phase);
}

void Touch::deliverHeldPhases() {
    if (held_.empty() || isHeldBack()) return;
    // A held end keeps the whole queue waiting: with Began, Moved and Ended queued, the view gets
    // none of them until the end may go too.
    if (std::find(held_.begin(), held_.end(), TouchPhase::Ended) != held_.end() && isEndHeldBack()) return;
    released_ = true;
    // The queue is emptied before the view is called, so a phase held during a callback starts a
    // new queue. If the view is gone or the touch was cancelled for it, the phases are dropped
    // here.
    auto phases = std::move(held_);
    held_.clear();
    auto self = weak_from_this().lock();
    auto view = view_.lock();
    if (!self || !view || cancelledForView_) return;
    for (TouchPhase phase : phases) {
        // Replayed phases carry the touch's latest timestamp and location, not those from when
        // they were queued.
        Event event(timestamp_, {self});
        switch (phase) {
            case TouchPhase::Began:
                beganAtView_ = true;
                view->touchesBegan({self}, event);
                break;
            case TouchPhase::Moved: view->touchesMoved({self}, event); break;
            case TouchPhase::Ended: view->touchesEnded({self}, event); break;
            case TouchPhase::Cancelled: view->touchesCancelled({self}, event); break;
            case TouchPhase::Stationary: break;
        }
    }
}

void Touch::deliverReleasedTouches() {
    // Works on a copy because a view's handler may hold another touch and grow the shared list
    // during the loop.
    auto touches = heldTouches();
    for (auto& t : touches) t->deliverHeldPhases();
    std::erase_if(heldTouches(), [](const auto& t) { return t->held_.empty(); });
}

}  // namespace ui
