/*
 * Sends synthetic touches to gesture recognisers and checks two things: what a recogniser reports,
 * and what the view under the finger still hears of the touch. The fixture puts one recording view
 * in the window; recognisers attached through its add helper write "name state" lines to one log,
 * while the view writes to another. A test touches through host, moves the clock on with
 * HeadlessHost::advance and compares the logs, so the order of touches and time steps is part of
 * what is tested. The target view starts at (100, 100), so a touch at (130, 150) is (30, 50)
 * inside it.
 */
#include <cmath>

#include "platform/ui/Button.h"
#include "platform/ui/Event.h"
#include "platform/ui/LongPressGestureRecognizer.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/PinchGestureRecognizer.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/SwipeGestureRecognizer.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/Touch.h"
#include "tests/platform/ui/UITestSupport.h"

using graphics::Point;
using graphics::Rect;
using ui::GestureRecognizerState;

namespace {

// A view that records the touches it receives.
class TouchView : public ui::View {
public:
    using View::View;
    // Not owned, and used below without a null check, so it must be set before the first touch
    // reaches the view.
    uitest::Log* log = nullptr;
    void touchesBegan(const ui::TouchList&, const ui::Event&) override { log->add("began"); }
    // Moves are left out of the log, so the expected sequences don't depend on how many steps a
    // drag is split into.
    void touchesMoved(const ui::TouchList&, const ui::Event&) override {}
    void touchesEnded(const ui::TouchList&, const ui::Event&) override { log->add("ended"); }
    void touchesCancelled(const ui::TouchList&, const ui::Event&) override { log->add("cancelled"); }
};

std::string stateName(GestureRecognizerState s) {
    switch (s) {
        case GestureRecognizerState::Possible: return "possible";
        case GestureRecognizerState::Began: return "began";
        case GestureRecognizerState::Changed: return "changed";
        case GestureRecognizerState::Ended: return "ended";
        case GestureRecognizerState::Cancelled: return "cancelled";
        case GestureRecognizerState::Failed: return "failed";
    }
    // Reached just for a value that matches no case above.
    return "?";
}

// Googletest builds a new fixture for each test, so the logs start empty and the target has no
// recognisers from an earlier test.
class GestureTest : public uitest::UITest {
protected:
    void SetUp() override {
        UITest::SetUp();
        target = std::make_shared<TouchView>(Rect(100, 100, 300, 300));
        target->log = &viewLog;
        window->addSubview(target);
    }
    template <class R>
    std::shared_ptr<R> add(const std::string& name) {
        // The handler reads the state at the moment it is called, so a continuous gesture leaves
        // several lines, such as "press began", "press changed" and "press ended", while a tap
        // leaves one.
        auto r = std::make_shared<R>([this, name](ui::GestureRecognizer& g) {
            log.add(name + " " + stateName(g.state()));
        });
        target->addGestureRecognizer(r);
        return r;
    }

    std::shared_ptr<TouchView> target;
    uitest::Log log, viewLog;
};

TEST_F(GestureTest, TapIsRecognisedOnlyInsideItsViewAndReportsItsLocation) {
    Point seen;
    auto tap = add<ui::TapGestureRecognizer>("tap");
    // A second target beside the logging handler. The location has to be read during the call,
    // while the recogniser still refers to this tap.
    tap->addTarget([&](ui::GestureRecognizer& g) { seen = g.locationInView(target.get()); });
    host->tap({50, 50});  // outside the view
    EXPECT_TRUE(log.entries.empty());
    host->tap({130, 150});
    EXPECT_EQ(log.entries, (std::vector<std::string>{"tap ended"}));
    // The view's origin is taken off the touch point: 130 - 100 = 30 and 150 - 100 = 50.
    EXPECT_EQ(seen, (Point{30, 50}));
    EXPECT_EQ(tap->state(), GestureRecognizerState::Possible);  // reset for the next tap
    // The view got the touch too, and it was taken away when the tap was recognised.
    EXPECT_EQ(viewLog.entries, (std::vector<std::string>{"began", "cancelled"}));

    // One not held by a shared pointer can be disabled without throwing.
    ui::TapGestureRecognizer alone;
    alone.setEnabled(false);
    EXPECT_EQ(alone.state(), GestureRecognizerState::Possible);
}

// A button within a view that has a one-finger tap recogniser keeps its taps (a cell's delete
// button); the rest of the view and a disabled button leave them to the recogniser.
TEST_F(GestureTest, ASingleTapOnAButtonBelowTheViewIsTheButtons) {
    add<ui::TapGestureRecognizer>("tap");
    // In the window the button covers 110 to 150 both ways, so a tap at (130, 130) hits its centre
    // and one at (200, 200) hits the bare target view.
    auto button = std::make_shared<ui::Button>(Rect(10, 10, 40, 40));
    int pressed = 0;
    button->addHandler([&](ui::Control&) { ++pressed; }, ui::ControlEventTouchUpInside);
    target->addSubview(button);

    host->tap({130, 130});
    EXPECT_EQ(pressed, 1);
    EXPECT_TRUE(log.entries.empty());
    host->tap({200, 200});
    EXPECT_EQ(log.entries, (std::vector<std::string>{"tap ended"}));
    button->setEnabled(false);
    host->tap({130, 130});
    // The log was not cleared, so the second entry is the tap on the disabled button, and the
    // press count stays at 1.
    EXPECT_EQ(log.entries, (std::vector<std::string>{"tap ended", "tap ended"}));
    EXPECT_EQ(pressed, 1);
}

// A tap on content of a scroll view whose action drops the scroll view (as a popover closing on a
// choice does): the scroll view's own drag recogniser still gets the touch's end, and neither
// it nor the scroll view is used after being freed.
TEST_F(GestureTest, ATapThatDropsItsScrollViewEndsTheTouchSafely) {
    auto scroll = std::make_shared<ui::ScrollView>(Rect(0, 0, 200, 200));
    // Content 600 high in a view 200 high gives the scroll view something to scroll.
    scroll->setContentSize({200, 600});
    auto cell = std::make_shared<ui::View>(Rect(20, 20, 100, 100));
    scroll->addSubview(cell);
    window->addSubview(scroll);
    int taps = 0;
    cell->addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>([&](ui::GestureRecognizer& g) {
        // Other states are passed over so that the views are dropped once, at the end of the tap.
        if (g.state() != GestureRecognizerState::Ended) return;
        ++taps;
        scroll->removeFromSuperview();
        // The lambda holds scroll by reference, so this clears the test's own pointer. With the
        // view already out of its superview, neither of those two owners keeps it alive while the
        // touch is still being delivered.
        scroll.reset();
    }));
    // Once the local pointer is reset, the cell lives on through the view tree. The weak pointer
    // expiring later shows that nothing still holds the cell after the touch.
    std::weak_ptr<ui::View> gone = cell;
    cell.reset();
    host->tap({60, 60});
    ui::HeadlessHost::advance(0.5);
    EXPECT_EQ(taps, 1);
    EXPECT_TRUE(gone.expired());
}

TEST_F(GestureTest, SingleTapWaitsForDoubleTapToFail) {
    auto single = add<ui::TapGestureRecognizer>("single");
    auto dbl = add<ui::TapGestureRecognizer>("double");
    dbl->setNumberOfTapsRequired(2);
    // This is what makes the single tap wait: it may not report until the double tap has failed.
    single->requireGestureRecognizerToFail(dbl);

    host->tap({200, 200}, 2);
    EXPECT_EQ(log.entries, (std::vector<std::string>{"double ended"}));
    // Time passes after the double tap to show that no late "single ended" follows.
    ui::HeadlessHost::advance(1);
    EXPECT_EQ(log.entries, (std::vector<std::string>{"double ended"}));

    log.entries.clear();
    host->tap({200, 200});
    EXPECT_TRUE(log.entries.empty()) << "the single tap must wait for the double tap";
    // The single tap is still held after 0.2 s and is out by 0.4 s, so the double tap gives up
    // waiting somewhere between the two.
    ui::HeadlessHost::advance(0.2);
    EXPECT_TRUE(log.entries.empty());
    ui::HeadlessHost::advance(0.2);  // past the double tap's interval
    EXPECT_EQ(log.entries, (std::vector<std::string>{"single ended"}));

    // Two taps too far apart in time are two single taps.
    log.entries.clear();
    host->tap({200, 200});
    // Half a second is longer than the double tap waits, so the first tap is reported as a single
    // one before the second finger lands.
    ui::HeadlessHost::advance(0.5);
    host->tap({200, 200});
    ui::HeadlessHost::advance(0.5);
    EXPECT_EQ(log.entries, (std::vector<std::string>{"single ended", "single ended"}));
}

// A second tap far from the first, within the double tap's interval, fails the double tap: both
// are single taps, whichever recogniser was added first.
TEST_F(GestureTest, TwoQuickTapsFarApartAreTwoSingleTaps) {
    for (bool doubleFirst : {false, true}) {
        SCOPED_TRACE(doubleFirst ? "double added first" : "single added first");
        // A copy is taken because the loop removes recognisers from the view's own list while
        // going through it.
        const auto old = target->gestureRecognizers();
        for (const auto& r : old) target->removeGestureRecognizer(r.get());
        log.entries.clear();
        // Both are declared before either is added, so the order of adding can vary while the
        // failure requirement is set up after both exist.
        std::shared_ptr<ui::TapGestureRecognizer> single, dbl;
        if (doubleFirst) dbl = add<ui::TapGestureRecognizer>("double");
        single = add<ui::TapGestureRecognizer>("single");
        if (!doubleFirst) dbl = add<ui::TapGestureRecognizer>("double");
        dbl->setNumberOfTapsRequired(2);
        single->requireGestureRecognizerToFail(dbl);
        std::vector<Point> where;
        single->addTarget([&](ui::GestureRecognizer& g) { where.push_back(g.locationInView(target.get())); });

        host->tap({120, 120});
        // Well inside the double tap's interval, so it is the distance, 230 points each way, that
        // makes the double tap fail and not the time.
        ui::HeadlessHost::advance(0.1);
        host->tap({350, 350});
        ui::HeadlessHost::advance(0.5);
        EXPECT_EQ(log.entries, (std::vector<std::string>{"single ended", "single ended"}));
        // The first single tap is still waiting when the second finger comes down, yet it must
        // report its own place: (120, 120) is (20, 20) in the view and (350, 350) is (250, 250).
        EXPECT_EQ(where, (std::vector<Point>{{20, 20}, {250, 250}}));

        // Close together they are still a double tap.
        log.entries.clear();
        host->tap({200, 200}, 2);
        ui::HeadlessHost::advance(0.5);
        EXPECT_EQ(log.entries, (std::vector<std::string>{"double ended"}));
    }
}

TEST_F(GestureTest, LongPressBeginsAfterItsDurationAndBeatsTheTap) {
    add<ui::TapGestureRecognizer>("tap");
    auto press = add<ui::LongPressGestureRecognizer>("press");
    int f = host->touchDown({200, 200});
    // Nothing is reported at 0.4 s and the press has begun by 0.6 s, so the default duration lies
    // between them.
    ui::HeadlessHost::advance(0.4);
    EXPECT_TRUE(log.entries.empty());
    ui::HeadlessHost::advance(0.2);
    EXPECT_EQ(log.entries, (std::vector<std::string>{"press began"}));
    // Once the press has begun, a move of 30 points is a change and does not make it fail.
    host->touchMove(f, {230, 200});
    host->touchUp(f);
    // No "tap ended" appears at lift-off, because the press that began has shut the tap out.
    EXPECT_EQ(log.entries, (std::vector<std::string>{"press began", "press changed", "press ended"}));
    EXPECT_EQ(viewLog.entries, (std::vector<std::string>{"began", "cancelled"}));

    // Released early, or moved too far first: no long press; the quick one is a tap.
    log.entries.clear();
    host->tap({200, 200});
    f = host->touchDown({200, 200});
    // The same 30 points before the duration is up make the long press fail, and the finger has
    // gone too far for a tap as well. The one entry expected below comes from the quick tap before
    // it.
    host->touchMove(f, {200, 230});
    ui::HeadlessHost::advance(1);
    host->touchUp(f);
    EXPECT_EQ(log.entries, (std::vector<std::string>{"tap ended"}));
}

TEST_F(GestureTest, PanReportsTranslationAndVelocity) {
    auto pan = add<ui::PanGestureRecognizer>("pan");
    Point translation, velocity;
    pan->addTarget([&](ui::GestureRecognizer&) {
        translation = pan->translationInView(target.get());
        velocity = pan->velocityInView(target.get());
    });
    // The drag takes 0.5 s in 10 steps, and the last argument leaves the finger down, so the pan
    // can be looked at in mid-gesture before touchUp ends it.
    int f = host->drag({150, 150}, {250, 200}, 0.5, 10, false);
    EXPECT_EQ(pan->state(), GestureRecognizerState::Changed);
    // The whole 100 by 50 points count, so the distance covered before the pan began is not lost
    // from the translation.
    EXPECT_NEAR(translation.x, 100, 0.01);
    EXPECT_NEAR(translation.y, 50, 0.01);
    // 100 points in 0.5 s is 200 points a second, and 50 points down in the same time is 100.
    EXPECT_NEAR(velocity.x, 200, 1);
    EXPECT_NEAR(velocity.y, 100, 1);
    host->touchUp(f);
    // The first and last entries are compared, not the whole list, as the number of "pan changed"
    // lines between them depends on the steps of the drag.
    EXPECT_EQ(log.entries.front(), "pan began");
    EXPECT_EQ(log.entries.back(), "pan ended");
    EXPECT_EQ(viewLog.entries, (std::vector<std::string>{"began", "cancelled"}));

    // A move within the hysteresis is no pan.
    log.entries.clear();
    host->drag({150, 150}, {155, 153});
    EXPECT_TRUE(log.entries.empty());
}

TEST_F(GestureTest, PinchReportsScale) {
    auto pinch = add<ui::PinchGestureRecognizer>("pinch");
    // Starts at a value the check below rejects, so a handler that never ran would fail the test.
    float scale = 0;
    pinch->addTarget([&](ui::GestureRecognizer&) { scale = pinch->scale(); });
    // The fingers go from 100 to 200 points apart, and 200 / 100 gives the expected scale of 2.
    host->pinch({250, 250}, 100, 200);
    EXPECT_NEAR(scale, 2, 1e-4);
    EXPECT_EQ(log.entries.front(), "pinch began");
    EXPECT_EQ(log.entries.back(), "pinch ended");
}

TEST_F(GestureTest, SwipeIsRecognisedOnlyInItsDirection) {
    auto swipe = add<ui::SwipeGestureRecognizer>("swipe");
    swipe->setDirection(ui::SwipeGestureRecognizerDirectionRight);
    // Forty points to the left, against the direction set above.
    host->drag({150, 200}, {110, 200}, 0.2, 5);
    EXPECT_TRUE(log.entries.empty());
    // A drift of 5 points down over 150 to the right still counts as a swipe to the right.
    host->drag({150, 200}, {300, 205}, 0.2, 5);
    EXPECT_EQ(log.entries, (std::vector<std::string>{"swipe ended"}));
    host->drag({150, 200}, {300, 200}, 2.0, 10);  // too slow
    // The log was not cleared, so a count of 1 means that the slow drag added nothing. It covers
    // 150 points in 2 s, or 75 a second, where the accepted one made 750.
    EXPECT_EQ(log.entries.size(), 1u);
}

TEST_F(GestureTest, DelayedTouchesReachTheViewOnlyWhenNoRecogniserTakesThem) {
    using Entries = std::vector<std::string>;
    auto swipe = add<ui::SwipeGestureRecognizer>("swipe");
    // Holds back the touch's start from the view until this recogniser has either failed or
    // recognised.
    swipe->setDelaysTouchesBegan(true);
    // A swipe: the view never hears of the touch.
    host->drag({150, 200}, {300, 205}, 0.2, 5);
    EXPECT_EQ(log.entries, Entries{"swipe ended"});
    EXPECT_TRUE(viewLog.entries.empty());
    // A tap: the swipe fails at lift-off and the view gets the held touch then.
    int f = host->touchDown({200, 200});
    EXPECT_TRUE(viewLog.entries.empty());
    host->touchUp(f);
    // The parentheses keep the macro from splitting the list at its comma; a list with one entry
    // needs none.
    EXPECT_EQ(viewLog.entries, (Entries{"began", "ended"}));
    // A slow drag: the swipe fails on the way and the view has the touch from then on.
    viewLog.entries.clear();
    f = host->touchDown({150, 200});
    // The wait uses up the time allowed for a swipe, so the next move makes the recogniser fail
    // while the finger is still down.
    ui::HeadlessHost::advance(0.6);
    host->touchMove(f, {250, 200});
    EXPECT_EQ(viewLog.entries, Entries{"began"});
    host->touchUp(f);
    EXPECT_EQ(viewLog.entries, (Entries{"began", "ended"}));

    // Held by a double tap too: released only when it gives up waiting for the second tap.
    auto twice = add<ui::TapGestureRecognizer>("double");
    twice->setNumberOfTapsRequired(2);
    twice->setDelaysTouchesBegan(true);
    viewLog.entries.clear();
    // The swipe fails at lift-off as before, but the double tap is still waiting, and one
    // recogniser holding the touch is enough to keep it from the view.
    host->tap({200, 200});
    EXPECT_TRUE(viewLog.entries.empty());
    // With no second tap by now the double tap fails too, and the held start and end are delivered
    // together, in order.
    ui::HeadlessHost::advance(0.4);
    EXPECT_EQ(viewLog.entries, (Entries{"began", "ended"}));
}

TEST_F(GestureTest, DelegateQuestionsDecide) {
    // The answers are plain fields, so one delegate can be switched between runs without making
    // new recognisers.
    struct Delegate : ui::GestureRecognizerDelegate {
        bool begin = true, receive = true, together = false;
        bool gestureRecognizerShouldBegin(ui::GestureRecognizer&) override { return begin; }
        bool gestureRecognizerShouldReceiveTouch(ui::GestureRecognizer&, const ui::Touch&) override { return receive; }
        bool gestureRecognizerShouldRecognizeSimultaneously(ui::GestureRecognizer&, ui::GestureRecognizer&) override {
            return together;
        }
    } delegate;
    auto pan = add<ui::PanGestureRecognizer>("pan");
    auto press = add<ui::LongPressGestureRecognizer>("press");
    press->setMinimumPressDuration(0.1);
    // Lets the finger travel as far as these drags go without the long press failing, so that what
    // is decided is the rivalry between the two recognisers.
    press->setAllowableMovement(1000);
    // The pan alone gets the delegate; the long press keeps its default answers.
    pan->setDelegate(&delegate);

    // Long press first; the pan may not begin alongside it.
    auto pressThenDrag = [&] {
        log.entries.clear();
        int f = host->touchDown({200, 200});
        // Longer than the 0.1 s set above, so the press has begun before the 60-point move gives
        // the pan its chance.
        ui::HeadlessHost::advance(0.2);
        host->touchMove(f, {260, 200});
        host->touchUp(f);
    };
    pressThenDrag();
    EXPECT_FALSE(log.contains("pan began"));
    EXPECT_TRUE(log.contains("press ended"));

    // The pan's delegate saying yes is enough to let both run, though the long press has no
    // delegate set.
    delegate.together = true;
    pressThenDrag();
    EXPECT_TRUE(log.contains("pan began"));
    EXPECT_TRUE(log.contains("press ended"));

    delegate.together = false;
    delegate.begin = false;
    log.entries.clear();
    host->drag({200, 200}, {300, 200});
    EXPECT_FALSE(log.contains("pan began"));
    // A pan that was refused its start does not shut out others, so the press begins during the
    // drag.
    EXPECT_TRUE(log.contains("press began"));

    delegate.begin = true;
    // Here the pan is not given the touch at all, whereas with begin set to false it followed the
    // touch and was stopped at its start.
    delegate.receive = false;
    log.entries.clear();
    host->drag({200, 200}, {300, 200});
    EXPECT_FALSE(log.contains("pan began"));
}

TEST_F(GestureTest, SubclassesDecideWhoPreventsWhomAndIgnoreTouches) {
    // Answers from the side of the one being shut out: no other recogniser can prevent it.
    struct Unstoppable : ui::PanGestureRecognizer {
        using PanGestureRecognizer::PanGestureRecognizer;
        bool canBePreventedByGestureRecognizer(const ui::GestureRecognizer&) const override { return false; }
    };
    // Answers from the other side: it begins without preventing others, but can itself still be
    // prevented.
    struct Gentle : ui::PanGestureRecognizer {
        using PanGestureRecognizer::PanGestureRecognizer;
        bool canPreventGestureRecognizer(const ui::GestureRecognizer&) const override { return false; }
    };
    auto press = add<ui::LongPressGestureRecognizer>("press");
    press->setMinimumPressDuration(0.1);
    press->setAllowableMovement(1000);

    // The press begins first; a pan that cannot be prevented begins all the same.
    auto unstoppable = add<Unstoppable>("pan");
    int f = host->touchDown({200, 200});
    ui::HeadlessHost::advance(0.2);
    host->touchMove(f, {260, 200});
    host->touchUp(f);
    EXPECT_TRUE(log.contains("press began"));
    EXPECT_TRUE(log.contains("pan began"));
    // Both pans log under the name "pan", so the first must go before the second is added or the
    // entries could not be told apart.
    target->removeGestureRecognizer(unstoppable.get());

    // The pan begins first; one that may not prevent others lets the press begin later.
    log.entries.clear();
    add<Gentle>("pan");
    f = host->touchDown({200, 200});
    // The move comes before the wait this time, so the pan begins while the long press is still
    // counting its 0.1 s.
    host->touchMove(f, {260, 200});
    ui::HeadlessHost::advance(0.2);
    host->touchUp(f);
    EXPECT_EQ(log.entries.front(), "pan began");
    EXPECT_TRUE(log.contains("press began"));

    // A recogniser that ignores its touches never sees them move.
    struct Ignoring : ui::PanGestureRecognizer {
        using PanGestureRecognizer::PanGestureRecognizer;
        void touchesBegan(const ui::TouchList& touches, const ui::Event& event) override {
            // The base class takes the touch first, and the loop then gives it up again through
            // ignoreTouch. As the pan never begins, the view sees its touch end and not be
            // cancelled.
            PanGestureRecognizer::touchesBegan(touches, event);
            for (const auto& t : touches) ignoreTouch(t, event);
        }
    };
    // Lies to the right of the target, which ends at x = 400, so its touches reach no other view's
    // recognisers.
    auto other = std::make_shared<TouchView>(Rect(500, 100, 200, 200));
    other->log = &viewLog;
    window->addSubview(other);
    bool panned = false;
    other->addGestureRecognizer(std::make_shared<Ignoring>([&](ui::GestureRecognizer&) { panned = true; }));
    viewLog.entries.clear();
    host->drag({550, 150}, {650, 150});
    EXPECT_FALSE(panned);
    EXPECT_EQ(viewLog.entries, (std::vector<std::string>{"began", "ended"}));
}

TEST_F(GestureTest, FingersOnDifferentViewsDoNotCompete) {
    auto other = std::make_shared<TouchView>(Rect(500, 100, 200, 200));
    other->log = &viewLog;
    window->addSubview(other);
    add<ui::PanGestureRecognizer>("pan");
    other->addGestureRecognizer(std::make_shared<ui::PanGestureRecognizer>([&](ui::GestureRecognizer& g) {
        if (g.state() == GestureRecognizerState::Began) log.add("other began");
    }));
    // One finger lands on each view. Neither pan has a delegate that allows recognising together,
    // so both beginning shows that rivalry is limited to recognisers sharing a touch.
    auto fingers = host->touchesDown({{200, 200}, {600, 200}});
    host->touchesMove(fingers, {{250, 200}, {650, 200}});
    host->touchesUp(fingers);
    EXPECT_TRUE(log.contains("pan began"));
    EXPECT_TRUE(log.contains("other began"));
}

TEST_F(GestureTest, ViewCanRefuseItsRecognisers) {
    class Refusing : public TouchView {
    public:
        using TouchView::TouchView;
        // The view itself is asked as well as the delegate, so a subclass can refuse without one
        // being set.
        bool gestureRecognizerShouldBegin(ui::GestureRecognizer&) override { return false; }
    };
    auto view = std::make_shared<Refusing>(Rect(0, 0, 50, 50));
    view->log = &viewLog;
    window->addSubview(view);
    bool tapped = false;
    view->addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>([&](ui::GestureRecognizer&) { tapped = true; }));
    host->tap({10, 10});
    EXPECT_FALSE(tapped);
    // The refused tap takes nothing away from the view: the touch ends and is not cancelled.
    EXPECT_EQ(viewLog.entries, (std::vector<std::string>{"began", "ended"}));
}

}  // namespace

namespace {

TEST_F(GestureTest, DoubleTapHoldsTheFirstTapsEndUntilItDecides) {
    struct Counting : ui::View {
        using View::View;
        std::vector<std::string> log;
        void touchesBegan(const ui::TouchList&, const ui::Event&) override { log.push_back("began"); }
        void touchesEnded(const ui::TouchList&, const ui::Event&) override { log.push_back("ended"); }
    };
    auto v = std::make_shared<Counting>(graphics::Rect{0, 0, 200, 200});
    window->addSubview(v);
    // The handler holds v by reference. A copy of the pointer would make the view and its
    // recogniser keep each other alive.
    auto doubleTap = std::make_shared<ui::TapGestureRecognizer>([&](ui::GestureRecognizer&) { v->log.push_back("double"); });
    doubleTap->setNumberOfTapsRequired(2);
    // Otherwise recognising would cancel the touch in the view, and the second "ended" expected
    // below would not come.
    doubleTap->setCancelsTouchesInView(false);
    v->addGestureRecognizer(doubleTap);
    host->tap({50, 50});
    EXPECT_EQ(v->log, (std::vector<std::string>{"began"}));  // the end waits for the second tap
    ui::HeadlessHost::advance(1);
    EXPECT_EQ(v->log, (std::vector<std::string>{"began", "ended"}));  // none came
    v->log.clear();
    host->tap({50, 50}, 2);
    // The first tap's held end is let go before the second "began", so the pairs stay in order.
    // The second end follows the double tap's action.
    EXPECT_EQ(v->log, (std::vector<std::string>{"began", "ended", "began", "double", "ended"}));
    // Not delaying: the end comes at once.
    v->log.clear();
    // Lets the tap interval run out, so the next tap starts a new count.
    ui::HeadlessHost::advance(1);
    doubleTap->setDelaysTouchesEnded(false);
    host->tap({50, 50});
    EXPECT_EQ(v->log, (std::vector<std::string>{"began", "ended"}));
}

}  // namespace
