/*
 * Moves operations from a waiting list to a running list as the concurrency limit allows, and runs
 * them on the shared thread pool. Adding an operation, finishing one and changing the limit follow
 * one path: startNextLocked() chooses under the state's mutex, then submit() hands the choice to
 * the pool without it. Each pool job ends in finished(), which frees its place and starts the next
 * ones. The jobs share ownership of the state, so it outlives the queue object.
 */
#include "platform/foundation/DispatchOperationQueue.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/foundation/DispatchThreadPool.h"

namespace foundation {
namespace {

// Only the sign matters to the pool: 4 and 8 both become High. The finer scale orders the waiting
// operations in startNextLocked().
DispatchThreadPool::Priority poolPriority(int queuePriority) {
    if (queuePriority > 0) return DispatchThreadPool::High;
    if (queuePriority < 0) return DispatchThreadPool::Low;
    return DispatchThreadPool::Default;
}

}  // namespace

// The mutex guards all the other fields. An operation is in waiting until it is chosen or dropped,
// then in running until finished() removes it.
struct DispatchOperationQueue::State : std::enable_shared_from_this<State> {
    struct Waiting {
        DispatchOperationPtr operation;
        uint64_t seq;
    };

    std::mutex mutex;
    std::condition_variable idle;
    std::vector<Waiting> waiting;
    std::vector<DispatchOperationPtr> running;
    uint64_t nextSeq = 0;
    int maxConcurrent = kDefaultMaxConcurrentOperationCount;

    // Takes waiting operations while there is room: highest priority first, then oldest. They
    // count as running at once; the caller hands them to the pool with submit() after letting
    // go of the lock, so that the queue is not held while the pool is busy.
    std::vector<DispatchOperationPtr> startNextLocked() {
        std::vector<DispatchOperationPtr> started;
        // A negative limit means no limit, and 0 starts nothing. With a limit of 3 and 2 running,
        // one more is taken.
        while (!waiting.empty() && (maxConcurrent < 0 || static_cast<int>(running.size()) < maxConcurrent)) {
            // Priorities are read at this moment, so a change made while waiting counts.
            // Priorities 0, 4, 4 with seq 0, 1, 2 start in the order 1, 2, 0.
            auto best = std::min_element(waiting.begin(), waiting.end(), [](const Waiting& a, const Waiting& b) {
                const int pa = a.operation->queuePriority(), pb = b.operation->queuePriority();
                return pa != pb ? pa > pb : a.seq < b.seq;
            });
            DispatchOperationPtr operation = std::move(best->operation);
            waiting.erase(best);
            running.push_back(operation);
            started.push_back(std::move(operation));
        }
        // finished() relies on this check to wake waitUntilAllOperationsAreFinished() after the
        // last operation.
        if (waiting.empty() && running.empty()) idle.notify_all();
        return started;
    }

    void submit(std::vector<DispatchOperationPtr> started) {
        for (auto& operation : started) {
            // Read before the lambda's capture moves the pointer away.
            const auto priority = poolPriority(operation->queuePriority());
            DispatchThreadPool::shared().submit(priority, [self = shared_from_this(), operation = std::move(operation)] {
                operation->start();
                self->finished(*operation);
            });
        }
    }

    void finished(const DispatchOperation& operation) {
        std::unique_lock lock(mutex);
        // The calling job still holds the operation, so erasing this pointer does not destroy it.
        std::erase_if(running, [&](const DispatchOperationPtr& op) { return op.get() == &operation; });
        auto started = startNextLocked();
        lock.unlock();
        submit(std::move(started));
    }
};

DispatchOperationQueue::DispatchOperationQueue(std::string name)
    : name_(std::move(name)), state_(std::make_shared<State>()) {}

DispatchOperationQueue::~DispatchOperationQueue() = default;

bool DispatchOperationQueue::addOperation(const DispatchOperationPtr& operation) {
    // The exchange lets a single caller through, even when two threads or two queues add the same
    // operation at once.
    if (!operation || operation->enqueued_.exchange(true)) return false;
    {
        // Released before the state's mutex is taken. markFinished() below locks the two in the
        // opposite order, so nesting them here could deadlock.
        std::lock_guard lock(operation->mutex_);
        // The link is stored before the cancelled flag is tested, while cancel() sets the flag
        // before it reads the link. A cancel during the add is therefore noticed by at least one
        // side.
        operation->queueState_ = state_;
    }
    std::unique_lock lock(state_->mutex);
    if (operation->isCancelled()) {
        operation->markFinished();  // cancelled before it was queued: never runs
        return true;
    }
    state_->waiting.push_back({operation, state_->nextSeq++});
    auto started = state_->startNextLocked();
    lock.unlock();
    state_->submit(std::move(started));
    return true;
}

DispatchOperationPtr DispatchOperationQueue::addOperationWithBlock(DispatchOperation::Block block) {
    if (!block) return nullptr;
    auto operation = DispatchOperation::blockOperationWithBlock(std::move(block));
    addOperation(operation);
    return operation;
}

void DispatchOperationQueue::operationCancelled(const std::shared_ptr<void>& state,
                                                const DispatchOperation& operation) {
    auto& s = *static_cast<State*>(state.get());
    // Keeps the operation alive after its list entry is erased, until it is marked finished.
    DispatchOperationPtr dropped;
    {
        std::lock_guard lock(s.mutex);
        auto it = std::find_if(s.waiting.begin(), s.waiting.end(),
                               [&](const State::Waiting& w) { return w.operation.get() == &operation; });
        if (it == s.waiting.end()) return;  // already started (or finished)
        dropped = std::move(it->operation);
        s.waiting.erase(it);
        if (s.waiting.empty() && s.running.empty()) s.idle.notify_all();
    }
    dropped->markFinished();
}

void DispatchOperationQueue::cancelAllOperations() {
    std::vector<DispatchOperationPtr> all;
    {
        std::lock_guard lock(state_->mutex);
        for (const auto& w : state_->waiting) all.push_back(w.operation);
        all.insert(all.end(), state_->running.begin(), state_->running.end());
    }
    // Works on a snapshot without the lock, because cancel() comes back through
    // operationCancelled(), which locks the same mutex.
    for (const auto& op : all) op->cancel();
}

int DispatchOperationQueue::maxConcurrentOperationCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->maxConcurrent;
}

// Raising the limit starts waiting operations at once. Lowering it stops nothing: going from 4 to
// 2 with 4 running, the next one starts when only 1 is left.
void DispatchOperationQueue::setMaxConcurrentOperationCount(int count) {
    std::unique_lock lock(state_->mutex);
    state_->maxConcurrent = count < 0 ? kDefaultMaxConcurrentOperationCount : count;
    auto started = state_->startNextLocked();
    lock.unlock();
    state_->submit(std::move(started));
}

std::size_t DispatchOperationQueue::operationCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->waiting.size() + state_->running.size();
}

void DispatchOperationQueue::waitUntilAllOperationsAreFinished() {
    DispatchThreadPool::BlockingScope blocking;
    std::unique_lock lock(state_->mutex);
    state_->idle.wait(lock, [&] { return state_->waiting.empty() && state_->running.empty(); });
}

}  // namespace foundation
