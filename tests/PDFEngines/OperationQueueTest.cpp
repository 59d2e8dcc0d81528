#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "PDFEngines/ZELOperationQueue.h"
#include "support/TestSupport.h"

namespace {

// Records the jobs' order and how many ran at once.
struct Recorder {
    std::mutex mutex;
    std::vector<std::string> order;
    std::atomic<int> inFlight = 0;
    std::atomic<int> maxInFlight = 0;

    ZELOperationQueue::Block job(std::string name) {
        return [this, name] {
            maxInFlight = std::max(maxInFlight.load(), ++inFlight);
            {
                std::lock_guard lock(mutex);
                order.push_back(name);
            }
            --inFlight;
        };
    }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return order.size();
    }
};

TEST(OperationQueueTest, WaitingJobsStartByPriorityThenArrival) {
    ZELOperationQueue queue;
    Recorder recorder;
    std::atomic<bool> release = false;
    std::atomic<bool> longJobStarted = false;
    queue.addLowPriorityBlock([&] {
        longJobStarted = true;
        while (!release) std::this_thread::yield();
    });
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return longJobStarted.load(); }));

    queue.addLowPriorityBlock(recorder.job("low1"));
    queue.addHighPriorityBlock(recorder.job("high1"));
    queue.addNormalPriorityBlock(recorder.job("normal"));
    queue.addBlock(recorder.job("minus8"), -8);
    queue.addHighPriorityBlock(recorder.job("high2"));
    queue.addBlock(recorder.job("plus8"), 8);
    queue.addLowPriorityBlock(recorder.job("low2"));
    EXPECT_EQ(queue.operationCount(), 8u);
    release = true;

    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return recorder.count() == 7; }));
    EXPECT_EQ(recorder.order,
              (std::vector<std::string>{"plus8", "high1", "high2", "normal", "low1", "low2", "minus8"}));
    EXPECT_EQ(recorder.maxInFlight, 1);
}

TEST(OperationQueueTest, CancelledJobsNeverRunAndTheRunningJobCompletes) {
    ZELOperationQueue& queue = ZELOperationQueue::shareQueue();
    EXPECT_EQ(&queue, &ZELOperationQueue::shareQueue());
    Recorder recorder;
    std::atomic<bool> release = false;
    std::atomic<bool> started = false;
    auto running = ZELOperationQueue::queueNormalPriorityBlock([&] {
        started = true;
        while (!release) std::this_thread::yield();
        recorder.job("running")();
    });
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return started.load(); }));

    auto single = ZELOperationQueue::queueHighPriorityBlock(recorder.job("cancelled alone"));
    single->cancel();
    EXPECT_TRUE(single->isFinished());  // dropped from the queue as finished
    auto kept = ZELOperationQueue::queueLowPriorityBlock(recorder.job("kept"));
    ASSERT_EQ(queue.operationCount(), 2u);

    for (const char* name : {"waiting1", "waiting2", "waiting3"})
        ZELOperationQueue::queueBlock(recorder.job(name), ZELOperationQueue::kNormalPriority);
    kept->cancel();
    queue.cancelAllOperations();
    EXPECT_EQ(queue.operationCount(), 1u);  // only the running job is left
    EXPECT_TRUE(running->isCancelled());
    release = true;

    // The queue still takes work after cancelling everything.
    ZELOperationQueue::queueLowPriorityBlock(recorder.job("after"));
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return queue.operationCount() == 0; }));
    EXPECT_EQ(recorder.order, (std::vector<std::string>{"running", "after"}));
    EXPECT_EQ(ZELOperationQueue::queueBlock(nullptr, 0), nullptr);
}

}  // namespace
