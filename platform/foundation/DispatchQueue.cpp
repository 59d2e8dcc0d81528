/*
 * Runs blocks on the main run loop, directly on the thread pool, or one after another for a serial
 * queue. async() hands the block over and returns; sync() runs it on the calling thread, except
 * that a main queue block from another thread is posted and waited for. A serial queue's draining
 * flag marks it as taken, and whoever sets it must clear it or pass it on to a drain job, which
 * keeps blocks from overlapping. A thread-local pointer tells which queue's block a thread is in.
 */
#include "platform/foundation/DispatchQueue.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <utility>

#include "platform/foundation/DispatchThreadPool.h"
#include "platform/foundation/RunLoop.h"

namespace foundation {
namespace {

// The queue whose block the thread is running; nullptr outside any queue's block.
thread_local const DispatchQueue* tCurrent = nullptr;

// Restores the previous queue on exit, so a block that syncs onto another queue sees its own queue
// as current again afterwards.
class CurrentQueueScope {
public:
    explicit CurrentQueueScope(const DispatchQueue* queue) : previous_(tCurrent) { tCurrent = queue; }
    ~CurrentQueueScope() { tCurrent = previous_; }

private:
    const DispatchQueue* previous_;
};

DispatchThreadPool::Priority poolPriority(DispatchQueue::Priority p) {
    switch (p) {
        case DispatchQueue::Priority::High: return DispatchThreadPool::High;
        case DispatchQueue::Priority::Default: return DispatchThreadPool::Default;
        case DispatchQueue::Priority::Low: return DispatchThreadPool::Low;
        case DispatchQueue::Priority::Background: return DispatchThreadPool::Background;
    }
    return DispatchThreadPool::Default;
}

// A one-shot signal for sync().
struct Completion {
    std::mutex mutex;
    std::condition_variable cv;
    // Remembers a signal() that comes before wait(), which then returns without sleeping.
    bool done = false;

    void signal() {
        std::lock_guard lock(mutex);
        done = true;
        cv.notify_all();
    }
    void wait() {
        DispatchThreadPool::BlockingScope blocking;
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return done; });
    }
};

std::atomic<bool> gMainThreadEnded{false};

// A sync onto the main queue: the waiter gives up once the main thread has ended, and then
// the posted block must not run.
struct MainSync {
    // Waiting turns into either Running or Abandoned under the mutex, so the main thread and the
    // waiter cannot both win. Running leads on to Done.
    enum class State { Waiting, Running, Done, Abandoned };
    std::mutex mutex;
    std::condition_variable cv;
    State state = State::Waiting;
};

// The number of blocks a serial queue runs before it gives its pool thread back.
constexpr int kSerialBatch = 16;

}  // namespace

// The mutex guards both fields. draining can be true with no blocks listed, while the last one is
// still running.
struct DispatchQueue::Serial {
    std::mutex mutex;
    std::deque<Block> blocks;
    bool draining = false;  // a drain job is queued or running, or a block runs inline
};

DispatchQueue::DispatchQueue(Token, Kind kind, std::string label, Priority priority)
    : kind_(kind), label_(std::move(label)), priority_(priority) {
    // Other kinds leave serial_ null, so drainSerial() and runSerialInline() are for serial queues
    // only.
    if (kind_ == Kind::Serial) serial_ = std::make_unique<Serial>();
}

DispatchQueue::~DispatchQueue() = default;

DispatchQueuePtr DispatchQueue::mainQueue() {
    // Never deleted, so the queue remains usable while other static objects are destroyed at exit.
    static auto* queue =
        new DispatchQueuePtr(std::make_shared<DispatchQueue>(Token{}, Kind::Main, "main", Priority::High));
    return *queue;
}

DispatchQueuePtr DispatchQueue::globalQueue(Priority priority) {
    static auto* queues = new DispatchQueuePtr[4]{
        std::make_shared<DispatchQueue>(Token{}, Kind::Global, "global.high", Priority::High),
        std::make_shared<DispatchQueue>(Token{}, Kind::Global, "global.default", Priority::Default),
        std::make_shared<DispatchQueue>(Token{}, Kind::Global, "global.low", Priority::Low),
        std::make_shared<DispatchQueue>(Token{}, Kind::Global, "global.background", Priority::Background),
    };
    // The pool priority is the index, so the array above must stay in the order of the pool's
    // priority values.
    return queues[static_cast<int>(poolPriority(priority))];
}

DispatchQueuePtr DispatchQueue::makeSerial(std::string label, Priority priority) {
    return std::make_shared<DispatchQueue>(Token{}, Kind::Serial, std::move(label), priority);
}

DispatchQueuePtr DispatchQueue::current() {
    if (tCurrent) return std::const_pointer_cast<DispatchQueue>(tCurrent->shared_from_this());
    if (RunLoop::isMainThread()) return mainQueue();
    return globalQueue(Priority::Default);
}

bool DispatchQueue::isCurrent() const {
    // Blocks that async() posts to the run loop set no scope, so on the main thread a null
    // tCurrent also means the main queue. Inside another queue's sync() there, the answer is
    // false.
    if (kind_ == Kind::Main) return RunLoop::isMainThread() && (!tCurrent || tCurrent == this);
    return tCurrent == this;
}

void DispatchQueue::async(Block block) {
    if (!block) return;
    switch (kind_) {
        case Kind::Main:
            RunLoop::main().post(std::move(block));
            return;
        case Kind::Global:
            // The job holds the queue, which therefore lives at least until the block has run.
            DispatchThreadPool::shared().submit(
                poolPriority(priority_), [self = shared_from_this(), block = std::move(block)] {
                    CurrentQueueScope scope(self.get());
                    block();
                });
            return;
        case Kind::Serial: {
            std::lock_guard lock(serial_->mutex);
            serial_->blocks.push_back(std::move(block));
            // Whoever holds the queue will get to this block; a second drain job could run two
            // blocks at once.
            if (serial_->draining) return;
            serial_->draining = true;
        }
            DispatchThreadPool::shared().submit(poolPriority(priority_),
                                                [self = shared_from_this()] { self->drainSerial(); });
            return;
    }
}

void DispatchQueue::drainSerial() {
    CurrentQueueScope scope(this);
    for (int ran = 0;; ++ran) {
        // Local to each round, so the block's captures are released, without the lock held, before
        // the next block starts.
        Block block;
        {
            std::lock_guard lock(serial_->mutex);
            // Testing for an empty list and clearing the flag under one lock leaves no gap: an
            // async() either gets its block in before the test or finds the flag cleared and
            // submits a new drain.
            if (serial_->blocks.empty()) {
                serial_->draining = false;
                return;
            }
            // Tested after the empty check. With exactly 16 blocks the queue goes idle; with 17
            // the loop ends here, draining stays true and a new job takes over the last block.
            if (ran == kSerialBatch) break;
            block = std::move(serial_->blocks.front());
            serial_->blocks.pop_front();
        }
        block();
    }
    // More blocks wait: let other queues of this priority have the thread first.
    DispatchThreadPool::shared().submit(poolPriority(priority_),
                                        [self = shared_from_this()] { self->drainSerial(); });
}

void DispatchQueue::mainThreadEnded() { gMainThreadEnded.store(true); }

void DispatchQueue::sync(const Block& block) {
    if (!block) return;
    switch (kind_) {
        case Kind::Main: {
            // Posting and then waiting would block the very thread that has to run the block, so
            // it runs here, ahead of blocks already posted.
            if (RunLoop::isMainThread()) {
                CurrentQueueScope scope(this);
                block();
                return;
            }
            auto sync = std::make_shared<MainSync>();
            // The block is captured by reference, which holds because the caller returns only
            // after Done or Abandoned, and an abandoned post returns without touching it. The
            // state is shared because the post may outlast the caller.
            RunLoop::main().post([&block, sync] {
                {
                    std::lock_guard lock(sync->mutex);
                    if (sync->state == MainSync::State::Abandoned) return;
                    sync->state = MainSync::State::Running;
                }
                block();
                std::lock_guard lock(sync->mutex);
                sync->state = MainSync::State::Done;
                sync->cv.notify_all();
            });
            DispatchThreadPool::BlockingScope blocking;
            std::unique_lock lock(sync->mutex);
            while (sync->state != MainSync::State::Done) {
                // Giving up is possible only while Waiting. Once the block is running it may still
                // use the caller's data, so the wait goes on to Done.
                if (sync->state == MainSync::State::Waiting && gMainThreadEnded.load()) {
                    sync->state = MainSync::State::Abandoned;
                    return;
                }
                // mainThreadEnded() sets its flag without notifying anyone, so the wait wakes
                // every 20 ms to look at it.
                sync->cv.wait_for(lock, std::chrono::milliseconds(20));
            }
            return;
        }
        case Kind::Global: {
            CurrentQueueScope scope(this);
            block();
            return;
        }
        case Kind::Serial:
            // The block now running holds the queue, so waiting for a turn from inside it would
            // never end.
            if (isCurrent()) {
                std::fprintf(stderr, "DispatchQueue::sync onto its own serial queue \"%s\": deadlock\n",
                             label_.c_str());
                std::abort();
            }
            runSerialInline(block);
            return;
    }
}

void DispatchQueue::runSerialInline(const Block& block) {
    // Waits until every earlier block has run and the queue is handed over, then runs the
    // block on this thread while the queue holds its later blocks back.
    auto turn = std::make_shared<Completion>();
    // Shared with the queued block, since this function can return while the pool thread is still
    // leaving finished->wait().
    auto finished = std::make_shared<Completion>();
    bool idle = false;
    {
        std::lock_guard lock(serial_->mutex);
        if (!serial_->draining) {
            // Takes the idle queue, so blocks added meanwhile are listed but start no drain job.
            serial_->draining = true;
            idle = true;
        } else {
            // Holds this call's place in line. When the drain reaches it, it signals the caller's
            // turn and keeps the pool thread waiting until the caller's block is done.
            serial_->blocks.push_back([turn, finished] {
                turn->signal();
                finished->wait();
            });
        }
    }
    if (idle) {
        {
            CurrentQueueScope scope(this);
            block();
        }
        bool more;
        {
            std::lock_guard lock(serial_->mutex);
            // Blocks added during the inline run started no job of their own. If there are some,
            // draining stays true and passes to the job submitted below; if not, the queue becomes
            // idle.
            more = !serial_->blocks.empty();
            serial_->draining = more;
        }
        if (more)
            DispatchThreadPool::shared().submit(poolPriority(priority_),
                                                [self = shared_from_this()] { self->drainSerial(); });
        return;
    }
    turn->wait();
    {
        CurrentQueueScope scope(this);
        block();
    }
    // Lets the waiting drain job go on to the later blocks.
    finished->signal();
}

void DispatchQueue::after(double delaySeconds, Block block) {
    if (!block) return;
    if (kind_ == Kind::Main) {
        RunLoop::main().addTimer(delaySeconds, 0, std::move(block));
        return;
    }
    // After the delay the block goes through async(), so on a serial queue it joins the end of the
    // list and still overlaps nothing.
    DispatchThreadPool::shared().submitAfter(
        delaySeconds, [self = shared_from_this(), block = std::move(block)]() mutable { self->async(std::move(block)); });
}

}  // namespace foundation
