#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <mutex>
#include <vector>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/DispatchThreadPool.h"
#include "support/TestSupport.h"

using namespace foundation;

namespace {

TEST(DispatchTest, SerialQueueRunsOneBlockAtATimeInOrder) {
    auto queue = DispatchQueue::makeSerial("test.serial");
    std::vector<int> order;  // touched only by the queue's blocks
    std::atomic<int> inFlight = 0;
    std::atomic<int> maxInFlight = 0;
    std::atomic<bool> wrongQueue = false;
    for (int i = 0; i < 200; ++i) {
        auto block = [&, i] {
            maxInFlight = std::max(maxInFlight.load(), ++inFlight);
            if (!queue->isCurrent() || DispatchQueue::current() != queue) wrongQueue = true;
            order.push_back(i);
            --inFlight;
        };
        // Every tenth block is synchronous, from a worker thread.
        if (i % 10 == 9)
            globalQueue()->sync([&] { queue->sync(block); });
        else
            queue->async(block);
    }
    queue->sync([] {});
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(order[i], i);
    EXPECT_EQ(maxInFlight, 1);
    EXPECT_FALSE(wrongQueue);
}

TEST(DispatchTest, WorkersWaitingInSyncDoNotStarveThePool) {
    // More workers block in sync() on a busy serial queue than the pool has threads; the
    // block that frees the queue is queued last and must still run.
    auto queue = DispatchQueue::makeSerial("test.busy");
    std::atomic<bool> release = false;
    std::atomic<int> finished = 0;
    queue->async([&] {
        while (!release) std::this_thread::yield();
    });
    constexpr int kWaiters = 40;
    for (int i = 0; i < kWaiters; ++i)
        globalQueue(DispatchQueue::Priority::High)->async([&] {
            queue->sync([] {});
            ++finished;
        });
    globalQueue(DispatchQueue::Priority::Background)->async([&] { release = true; });
    EXPECT_TRUE(testsupport::spinMainRunLoopUntil([&] { return finished == kWaiters; }));
    release = true;  // lets the test end cleanly if it failed
}

// The pool's workers alive now, counted by their thread name.
int poolWorkers() {
    int count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        count += name == "lumora-worker";
    }
    return count;
}

TEST(DispatchTest, StandInsEndOnceNobodyWaits) {
    // Workers waiting on a busy serial queue get stand-ins; once the waits are over the pool
    // goes back to its usual size, spare stand-ins kept a while included.
    const int usual = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 4, 16);
    auto queue = DispatchQueue::makeSerial("test.standins");
    std::atomic<bool> release = false;
    std::atomic<int> finished = 0;
    queue->async([&] {
        while (!release) std::this_thread::yield();
    });
    const int waiters = usual + 8;
    for (int i = 0; i < waiters; ++i)
        globalQueue()->async([&] {
            queue->sync([] {});
            ++finished;
        });
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return poolWorkers() > usual; }));
    release = true;
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return finished == waiters; }));
    EXPECT_TRUE(testsupport::spinMainRunLoopUntil([&] { return poolWorkers() <= usual; }, 20));
}

TEST(DispatchTest, BackgroundDelaysUseRealTimeAndRunOnTheirQueue) {
    testsupport::ManualClock clock;  // the main clock is stopped; background time is not
    auto queue = DispatchQueue::makeSerial("test.delay");
    std::atomic<bool> ranOnQueue = false;
    std::atomic<bool> done = false;
    queue->after(0.02, [&] {
        ranOnQueue = queue->isCurrent();
        done = true;
    });
    EXPECT_TRUE(testsupport::spinMainRunLoopUntil([&] { return done.load(); }));
    EXPECT_TRUE(ranOnQueue);
}

TEST(DispatchTest, BackgroundDelaysOutOfRangeAreClamped) {
    // Far-off delays wait (they must not wrap around into the past); others run soon.
    struct Case {
        double delay;
        bool runsSoon;
    } cases[] = {{1e300, false}, {INFINITY, false}, {NAN, true}, {-1, true}};
    std::vector<std::shared_ptr<std::atomic<bool>>> ran;
    for (const auto& c : cases) {
        ran.push_back(std::make_shared<std::atomic<bool>>(false));
        globalQueue()->after(c.delay, [flag = ran.back()] { *flag = true; });
    }
    EXPECT_TRUE(testsupport::spinMainRunLoopUntil([&] { return *ran[2] && *ran[3]; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(*ran[0]);
    EXPECT_FALSE(*ran[1]);
}

TEST(DispatchTest, GlobalQueuesRunBlocksConcurrently) {
    // The first block waits for the second: only concurrent execution finishes both.
    std::atomic<bool> second = false;
    std::atomic<bool> first = false;
    globalQueue()->async([&] {
        while (!second) std::this_thread::yield();
        first = true;
    });
    globalQueue(DispatchQueue::Priority::Low)->async([&] { second = true; });
    EXPECT_TRUE(testsupport::spinMainRunLoopUntil([&] { return first.load(); }));
    second = true;
}

// In a child process, since stopping lasts for the rest of the process. Exit codes name the
// step that failed.
[[noreturn]] void stopThePool() {
    auto& pool = DispatchThreadPool::shared();
    std::atomic<bool> started = false, finished = false;
    pool.submit(DispatchThreadPool::Default, [&] {
        started = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        finished = true;
    });
    while (!started) std::this_thread::yield();
    auto token = std::make_shared<int>(0);
    pool.submitAfter(30, [token] { ++*token; });
    if (!pool.stop()) std::_Exit(2);  // waits for the running job
    if (!finished) std::_Exit(3);
    if (token.use_count() != 1) std::_Exit(4);  // the delayed job is dropped
    pool.submit(DispatchThreadPool::High, [token] { ++*token; });
    if (token.use_count() != 1 || *token != 0) std::_Exit(5);  // later work is dropped at once
    std::exit(0);
}

TEST(DispatchTest, StoppingWaitsForRunningJobsAndDropsTheRest) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(stopThePool(), ::testing::ExitedWithCode(0), "");
}

// A worker waiting in a sync onto the main queue while the main thread exits: the wait ends
// and the exit does not sit out the pool's stop timeout (5 s); a watchdog fails it at 3 s.
[[noreturn]] void exitWhileAWorkerWaitsOnMain() {
    std::atomic<bool> waiting = false;
    auto ran = std::make_shared<std::atomic<bool>>(false);
    foundation::globalQueue()->async([&waiting, ran] {
        waiting = true;
        foundation::dispatchSync(foundation::mainQueue(), [ran] { *ran = true; });
    });
    while (!waiting) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::seconds(3));
        std::_Exit(7);
    }).detach();
    std::exit(*ran ? 8 : 0);
}

TEST(DispatchTest, ExitDoesNotWaitForWorkersBlockedOnTheMainQueue) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(exitWhileAWorkerWaitsOnMain(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
