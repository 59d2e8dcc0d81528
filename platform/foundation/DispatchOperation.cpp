/*
 * Runs a block unless it was cancelled first, and wakes those who wait for the end. cancel() sets
 * a flag that start() reads, then asks the queue to drop the operation; a run and a drop both end
 * in markFinished().
 */
#include "platform/foundation/DispatchOperation.h"

#include "platform/foundation/DispatchOperationQueue.h"
#include "platform/foundation/DispatchThreadPool.h"

namespace foundation {

std::shared_ptr<DispatchOperation> DispatchOperation::blockOperationWithBlock(Block block) {
    return std::make_shared<DispatchOperation>(Token{}, std::move(block));
}

void DispatchOperation::cancel() {
    if (cancelled_.exchange(true)) return;
    std::shared_ptr<void> queue;
    {
        std::lock_guard lock(mutex_);
        queue = queueState_.lock();
    }
    // Called after mutex_ is released, because dropping the operation leads to markFinished(),
    // which locks it again.
    if (queue) DispatchOperationQueue::operationCancelled(queue, *this);
}

void DispatchOperation::start() {
    if (!cancelled_) {
        executing_ = true;
        if (block_) block_();
        executing_ = false;
    }
    block_ = nullptr;  // its captures are released as soon as the work is done
    markFinished();
}

void DispatchOperation::markFinished() {
    std::lock_guard lock(mutex_);
    // Set under the mutex so that a waiter cannot test the flag, miss the notification and sleep
    // on.
    finished_ = true;
    finishedChanged_.notify_all();
}

void DispatchOperation::waitUntilFinished() {
    DispatchThreadPool::BlockingScope blocking;
    std::unique_lock lock(mutex_);
    finishedChanged_.wait(lock, [&] { return finished_.load(); });
}

}  // namespace foundation
