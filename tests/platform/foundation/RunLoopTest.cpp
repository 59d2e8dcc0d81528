/*
 * Drives the main run loop by hand from the test's thread and records what ran, in which order and
 * for how long. Delays and timers are stepped with a manual clock, while turn lengths are measured
 * with real sleeps. The main loop outlives each test, so blocks that capture locals by reference
 * have to run, or be invalidated, before those locals go.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "support/TestSupport.h"

using namespace foundation;

namespace {

TEST(RunLoopTest, DelaysOnTheMainQueueAreSteppedByTheManualClock) {
    testsupport::ManualClock clock;
    const double start = clock.now();
    std::vector<std::string> log;
    mainQueue()->after(0.3, [&] { log.push_back("late"); });
    mainQueue()->after(0.1, [&] {
        log.push_back("first");
        // A delay chained from a delay lands inside the same step when it falls due.
        mainQueue()->after(0.1, [&] { log.push_back("chained@" + std::to_string(clock.now() - start).substr(0, 3)); });
    });
    mainQueue()->after(0.1, [&] { log.push_back("second"); });

    // Both 0.1 delays fire in the order they were added. The chained one is due at 0.1 + 0.1 = 0.2
    // and reads that time from the clock, not the end of the step at 0.29. The 0.3 delay stays
    // pending.
    clock.advance(0.29);
    EXPECT_EQ(log, (std::vector<std::string>{"first", "second", "chained@0.2"}));
    clock.advance(0.01);
    EXPECT_EQ(log.back(), "late");
    EXPECT_NEAR(clock.now() - start, 0.3, 1e-9);

    // Small steps add up exactly to the delay.
    bool fired = false;
    mainQueue()->after(0.3, [&] { fired = true; });
    clock.advance(0.1);
    clock.advance(0.1);
    EXPECT_FALSE(fired);
    clock.advance(0.1);
    EXPECT_TRUE(fired);
}

TEST(RunLoopTest, RepeatingTimerFiresEachIntervalUntilInvalidatedFromItsOwnBlock) {
    testsupport::ManualClock clock;
    int fired = 0;
    std::weak_ptr<Timer> weak;
    {
        auto timer = Timer::scheduledTimerWithTimeInterval(0.25, true, [&](Timer& t) {
            if (++fired == 3) t.invalidate();
        });
        weak = timer;
    }
    // The run loop keeps a valid timer alive without the caller's pointer.
    ASSERT_FALSE(weak.expired());
    // Fires at 0.25 and 0.5; the next is due at 0.75.
    clock.advance(0.6);
    EXPECT_EQ(fired, 2);
    // The firing at 0.75 is the third and invalidates the timer, so the rest of the ten seconds
    // adds nothing and the run loop lets go of it.
    clock.advance(10);
    EXPECT_EQ(fired, 3);
    EXPECT_TRUE(weak.expired());

    auto oneShot = Timer::scheduledTimerWithTimeInterval(1, false, [&](Timer&) { ++fired; });
    // Invalidated before it is due at one second, so the two-second step leaves the count at 3.
    oneShot->invalidate();
    clock.advance(2);
    EXPECT_EQ(fired, 3);
    EXPECT_FALSE(oneShot->isValid());
}

TEST(RunLoopTest, SwitchingClocksKeepsTheTimeLeftOnPendingTimers) {
    bool fired = false;
    mainQueue()->after(5, [&] { fired = true; });  // real clock
    // Creating the manual clock carries over the roughly five seconds still to run: 4.9 is too
    // little, and the further 0.1 completes it.
    testsupport::ManualClock clock;
    clock.advance(4.9);
    EXPECT_FALSE(fired);
    clock.advance(0.1);
    EXPECT_TRUE(fired);
}

TEST(RunLoopTest, NestedSpinningKeepsPostedTasksInOrder) {
    std::vector<std::string> log;
    mainQueue()->async([&] {
        log.push_back("a.begin");
        mainQueue()->async([&] { log.push_back("c"); });
        // The nested turn takes what is queued behind the running block: b, posted before this
        // block began, and then c. Both finish before a.end.
        RunLoop::main().runOnce();
        log.push_back("a.end");
    });
    mainQueue()->async([&] { log.push_back("b"); });
    // Waiting for four entries also ensures that no block still refers to the log when the test
    // returns.
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return log.size() == 4; }));
    EXPECT_EQ(log, (std::vector<std::string>{"a.begin", "b", "c", "a.end"}));
}

// Each turn that ran something is reported once, with its length; a nested turn is reported
// on its own and inside the turn that spun it; a pass that ran nothing is not a turn.
TEST(RunLoopTest, TurnObserverReportsEachTurnWithItsLength) {
    using std::chrono::milliseconds;
    std::vector<double> turns;
    RunLoop::main().setTurnObserver([&](double seconds) { turns.push_back(seconds); });
    EXPECT_FALSE(RunLoop::main().runOnce());
    EXPECT_TRUE(turns.empty());

    RunLoop::main().post([] { std::this_thread::sleep_for(milliseconds(20)); });
    RunLoop::main().addTimer(0, 0, [] { std::this_thread::sleep_for(milliseconds(20)); });
    // Lets the zero-delay timer fall due, so that it shares a turn with the posted block and the
    // two 20 ms sleeps add up to 0.04.
    std::this_thread::sleep_for(milliseconds(1));
    EXPECT_TRUE(RunLoop::main().runOnce());
    ASSERT_EQ(turns.size(), 1u);
    EXPECT_GE(turns[0], 0.04);

    turns.clear();
    RunLoop::main().post([] {
        RunLoop::main().post([] { std::this_thread::sleep_for(milliseconds(20)); });
        RunLoop::main().runOnce();
        std::this_thread::sleep_for(milliseconds(10));
    });
    RunLoop::main().runOnce();
    // The nested turn ends first and is reported first, with at least 20 ms. The outer one
    // contains it and adds its own 10 ms sleep.
    ASSERT_EQ(turns.size(), 2u);
    EXPECT_GE(turns[0], 0.02);
    EXPECT_GE(turns[1], turns[0] + 0.01);

    // The observer holds a reference to the local vector, so it has to be cleared before the test
    // ends.
    RunLoop::main().setTurnObserver(nullptr);
    RunLoop::main().post([] {});
    RunLoop::main().runOnce();
    EXPECT_EQ(turns.size(), 2u);
}

TEST(RunLoopTest, SyncToTheMainQueue) {
    // From the main thread the block runs at once.
    bool ran = false;
    mainQueue()->sync([&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_TRUE(isMainThread());

    // From a background thread it waits for the spinning main thread, without deadlock.
    std::atomic<bool> ranOnMain = false;
    std::atomic<bool> finished = false;
    globalQueue()->async([&] {
        EXPECT_FALSE(isMainThread());
        // Returns after the block has run, so once finished is true ranOnMain already holds its
        // result.
        mainQueue()->sync([&] { ranOnMain = isMainThread() && mainQueue()->isCurrent(); });
        finished = true;
    });
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return finished.load(); }));
    EXPECT_TRUE(ranOnMain);
}

TEST(RunLoopTest, RunReturnsAfterStopAndSpinningOffTheMainThreadDoesNothing) {
    // Queued before run() is entered, since that call blocks until something stops the loop.
    mainQueue()->async([] { RunLoop::main().stop(); });
    RunLoop::main().run();

    // Starts as true so that the false below has to come from runOnce on the other thread.
    std::atomic<bool> spun = true;
    bool taskRan = false;
    mainQueue()->async([&] { taskRan = true; });
    std::thread([&] { spun = RunLoop::main().runOnce(0.01); }).join();
    EXPECT_FALSE(spun);
    EXPECT_FALSE(taskRan);
    // The task was left in the queue, and the main thread now runs it before taskRan goes out of
    // scope.
    RunLoop::main().runOnce();
    EXPECT_TRUE(taskRan);
}

}  // namespace
