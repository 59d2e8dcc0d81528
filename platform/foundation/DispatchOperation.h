#pragma once
// A block operation: one block run once by a DispatchOperationQueue, cancellable until it
// starts.
//
// Threading: every member is safe from any thread. The block runs on a pool thread.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace foundation {

class DispatchOperationQueue;

class DispatchOperation : public std::enable_shared_from_this<DispatchOperation> {
public:
    using Block = std::function<void()>;
    // The platform's queue priority scale; any integer is accepted and kept as given.
    enum QueuePriority : int { VeryLow = -8, Low = -4, Normal = 0, High = 4, VeryHigh = 8 };

    static std::shared_ptr<DispatchOperation> blockOperationWithBlock(Block block);

    // Before the operation starts: it will never run its block, and its queue drops it as
    // finished. Once started it runs to the end; the block may poll isCancelled().
    void cancel();
    bool isCancelled() const { return cancelled_; }
    bool isExecuting() const { return executing_; }
    bool isFinished() const { return finished_; }

    int queuePriority() const { return priority_; }
    // Takes effect for an operation still waiting in its queue.
    void setQueuePriority(int priority) { priority_ = priority; }

    // Blocks until the operation has finished or was dropped. Not from its own block.
    void waitUntilFinished();

    struct Token {};
    DispatchOperation(Token, Block block) : block_(std::move(block)) {}

private:
    friend class DispatchOperationQueue;
    void start();         // runs the block unless cancelled, then finishes
    void markFinished();

    Block block_;
    std::atomic<bool> cancelled_ = false;
    std::atomic<bool> executing_ = false;
    std::atomic<bool> finished_ = false;
    std::atomic<int> priority_ = Normal;
    std::atomic<bool> enqueued_ = false;
    std::weak_ptr<void> queueState_;  // guarded by mutex_; set once when added
    std::mutex mutex_;
    std::condition_variable finishedChanged_;
};

using DispatchOperationPtr = std::shared_ptr<DispatchOperation>;

}  // namespace foundation
