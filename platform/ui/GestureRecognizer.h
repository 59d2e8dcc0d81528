#pragma once
// The base of gesture recognisers, with the platform's state machine: a recogniser starts
// Possible; a discrete one moves to Recognized (or Failed), a continuous one to Began,
// Changed... and Ended or Cancelled. Moving to Began or Recognized first asks the delegate
// and the view, waits while a recogniser it requires to fail is still possible, and is
// refused while another recogniser that may not run alongside it is already under way; on
// success it makes every other possible recogniser that may not run alongside it fail, and
// takes its touches away from their view (cancelsTouchesInView). Recognisers compete only
// when they watch a touch in common. A recogniser in a final state is reset once none of
// its touches is left.
// Made with std::make_shared, owned by the view it is added to. Main thread only.

#include <functional>
#include <memory>
#include <vector>

#include "platform/graphics/Geometry.h"
#include "platform/ui/GestureRecognizerDelegate.h"
#include "platform/ui/TouchList.h"

namespace ui {

class Event;
class Touch;
class View;

enum class GestureRecognizerState { Possible, Began, Changed, Ended, Cancelled, Failed, Recognized = Ended };

class GestureRecognizer : public std::enable_shared_from_this<GestureRecognizer> {
public:
    using Action = std::function<void(GestureRecognizer&)>;

    explicit GestureRecognizer(Action action = {});
    virtual ~GestureRecognizer();
    GestureRecognizer(const GestureRecognizer&) = delete;
    GestureRecognizer& operator=(const GestureRecognizer&) = delete;

    void addTarget(Action action);
    void removeAllTargets() { actions_.clear(); }

    virtual GestureRecognizerState state() const { return state_; }
    View* view() const { return view_; }
    bool isEnabled() const { return enabled_; }
    // Disabling cancels a gesture under way or makes a possible one fail.
    void setEnabled(bool enabled);
    GestureRecognizerDelegate* delegate() const { return delegate_; }
    void setDelegate(GestureRecognizerDelegate* delegate) { delegate_ = delegate; }
    bool cancelsTouchesInView() const { return cancelsTouchesInView_; }
    void setCancelsTouchesInView(bool cancels) { cancelsTouchesInView_ = cancels; }
    // YES: the view gets none of the touches' phases while this recogniser may still recognise;
    // they follow once it fails, and never come when it recognises and cancels touches.
    bool delaysTouchesBegan() const { return delaysTouchesBegan_; }
    void setDelaysTouchesBegan(bool delays) { delaysTouchesBegan_ = delays; }
    // YES (the default): a touch that ends while this recogniser waits for more touches (the
    // second tap of a double tap) reaches its view only once the recogniser has decided.
    bool delaysTouchesEnded() const { return delaysTouchesEnded_; }
    void setDelaysTouchesEnded(bool delays) { delaysTouchesEnded_ = delays; }
    // Still possible with no touch down, waiting for the next one.
    virtual bool isWaitingForMoreTouches() const { return false; }
    // Decided, and waiting only for a recogniser it requires to fail.
    bool isAwaitingRequirements() const {
        return state_ == GestureRecognizerState::Possible && pending_ != GestureRecognizerState::Possible;
    }

    // This recogniser recognises only after `other` has failed, and fails when `other` succeeds.
    void requireGestureRecognizerToFail(const std::shared_ptr<GestureRecognizer>& other);

    // Whether this one, once recognised, makes `other` fail, and whether `other` can make this
    // one fail; both YES by default. Recognisers allowed to run together never stop each other.
    virtual bool canPreventGestureRecognizer(const GestureRecognizer& /*other*/) const { return true; }
    virtual bool canBePreventedByGestureRecognizer(const GestureRecognizer& /*other*/) const { return true; }
    // Stops delivering `touch` to this recogniser.
    virtual void ignoreTouch(const std::shared_ptr<Touch>& touch, const Event& event);

    // The centroid of the touches, or of the last ones when they have lifted.
    virtual graphics::Point locationInView(const View* view) const;
    size_t numberOfTouches() const;
    graphics::Point locationOfTouch(size_t index, const View* view) const;

    // Called by the window with the touches of one phase that this recogniser watches.
    void deliverTouchesBegan(const TouchList& touches, const Event& event);
    void deliverTouchesMoved(const TouchList& touches, const Event& event);
    void deliverTouchesEnded(const TouchList& touches, const Event& event);
    void deliverTouchesCancelled(const TouchList& touches, const Event& event);
    // Set by View::addGestureRecognizer.
    void setView(View* view) { view_ = view; }

protected:
    virtual void touchesBegan(const TouchList&, const Event&) {}
    virtual void touchesMoved(const TouchList&, const Event&) {}
    virtual void touchesEnded(const TouchList&, const Event&) {}
    virtual void touchesCancelled(const TouchList&, const Event&);
    // Forgets the gesture; called when the recogniser returns to Possible.
    virtual void reset() {}

    void setState(GestureRecognizerState state);
    // Touches down now (not yet lifted).
    const TouchList& activeTouches() const { return touches_; }
    // Centroid of the active touches in window coordinates.
    graphics::Point centroidInWindow() const;

    // A slider takes its drags itself: recognisers of the views above it do not begin on them.
    bool beganOnSliderBelowView() const;
    // Whether a tap on an enabled button below the view is left to the button (a single tap).
    virtual bool leavesButtonsTheirTaps() const { return false; }

private:
    void beginOrRecognize(GestureRecognizerState state);
    bool beganOnButtonBelowView() const;
    bool mayRunAlongside(GestureRecognizer& other);
    bool prevents(GestureRecognizer& other);
    void failOthers();
    void cancelTouchesInView();
    void sendActions();
    void requirementFailed();
    void requirementSucceeded();
    void resetIfDone();
    void releaseTouches();
    void dropEndedTouches(const TouchList& touches);
    bool isFinal() const;

    std::vector<Action> actions_;
    View* view_ = nullptr;
    GestureRecognizerDelegate* delegate_ = nullptr;
    std::vector<std::weak_ptr<GestureRecognizer>> requirements_;  // must fail first
    std::vector<std::weak_ptr<GestureRecognizer>> dependents_;    // wait for this one
    TouchList touches_;
    graphics::Point lastLocation_;  // window coordinates
    GestureRecognizerState state_ = GestureRecognizerState::Possible;
    GestureRecognizerState pending_ = GestureRecognizerState::Possible;  // waiting for requirements
    bool enabled_ = true;
    bool cancelsTouchesInView_ = true;
    bool delaysTouchesBegan_ = false;
    bool delaysTouchesEnded_ = true;
};

}  // namespace ui
