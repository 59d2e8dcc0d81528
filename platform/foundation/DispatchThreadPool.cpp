#include "platform/foundation/DispatchThreadPool.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace foundation {
namespace {

thread_local bool tIsWorker = false;

// An upper bound on threads, stand-ins included, so that runaway blocking cannot
// exhaust the process.
constexpr int kMaximumThreads = 256;

}  // namespace

struct DispatchThreadPool::State {
    std::mutex mutex;
    std::condition_variable workAvailable;
    std::deque<Job> queues[4];
    int threads = 0;
    int idle = 0;
    int blocked = 0;
    int base = 4;

    using Clock = std::chrono::steady_clock;
    std::condition_variable timerChanged;
    std::multimap<Clock::time_point, Job> delayed;
    bool timerThreadStarted = false;

    std::size_t queuedLocked() const {
        std::size_t n = 0;
        for (const auto& q : queues) n += q.size();
        return n;
    }

    // Starts a worker when more jobs wait than idle workers can take and fewer than
    // `base` workers can run.
    void growLocked() {
        if (queuedLocked() <= static_cast<std::size_t>(idle)) return;
        if (threads - blocked >= base || threads >= kMaximumThreads) return;
        ++threads;
        try {
            std::thread([this] { workerLoop(); }).detach();
        } catch (const std::system_error&) {
            --threads;  // out of threads: the work waits for a running worker
        }
    }

    void workerLoop() {
        tIsWorker = true;
        pthread_setname_np(pthread_self(), "lumora-worker");
        std::unique_lock lock(mutex);
        for (;;) {
            Job job;
            for (auto& q : queues) {
                if (!q.empty()) {
                    job = std::move(q.front());
                    q.pop_front();
                    break;
                }
            }
            if (job) {
                lock.unlock();
                job();
                job = nullptr;  // its captures go before the lock is taken again
                lock.lock();
                continue;
            }
            if (threads - blocked > base) break;  // a stand-in no longer needed
            ++idle;
            workAvailable.wait(lock);
            --idle;
        }
        --threads;
    }

    void timerLoop() {
        pthread_setname_np(pthread_self(), "lumora-timer");
        std::unique_lock lock(mutex);
        for (;;) {
            if (delayed.empty()) {
                timerChanged.wait(lock);
                continue;
            }
            auto first = delayed.begin();
            if (first->first > Clock::now()) {
                timerChanged.wait_until(lock, first->first);
                continue;
            }
            Job job = std::move(first->second);
            delayed.erase(first);
            lock.unlock();
            job();
            job = nullptr;
            lock.lock();
        }
    }
};

DispatchThreadPool& DispatchThreadPool::shared() {
    static DispatchThreadPool* pool = new DispatchThreadPool;
    return *pool;
}

DispatchThreadPool::DispatchThreadPool() : state_(new State) {
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    state_->base = std::clamp(cores, 4, 16);
}

void DispatchThreadPool::submit(Priority priority, Job job) {
    if (!job) return;
    std::lock_guard lock(state_->mutex);
    state_->queues[std::clamp(static_cast<int>(priority), 0, 3)].push_back(std::move(job));
    if (state_->idle > 0) state_->workAvailable.notify_one();
    state_->growLocked();
}

void DispatchThreadPool::submitAfter(double delaySeconds, Job job) {
    if (!job) return;
    // Negative and NaN delays count as zero; huge ones are capped (about 30 years) so that
    // the conversion to clock ticks cannot overflow into the past.
    const double seconds = delaySeconds > 0 ? std::min(delaySeconds, 1e9) : 0.0;
    const auto when = State::Clock::now() + std::chrono::duration_cast<State::Clock::duration>(
                                                std::chrono::duration<double>(seconds));
    std::lock_guard lock(state_->mutex);
    state_->delayed.emplace(when, std::move(job));
    if (!state_->timerThreadStarted) {
        try {
            std::thread([s = state_] { s->timerLoop(); }).detach();
            state_->timerThreadStarted = true;
        } catch (const std::system_error&) {
            // Tried again on the next delayed submission.
        }
    }
    state_->timerChanged.notify_one();
}

bool DispatchThreadPool::isWorkerThread() { return tIsWorker; }

DispatchThreadPool::BlockingScope::BlockingScope() {
    if (!tIsWorker) return;
    active_ = true;
    State& s = *shared().state_;
    std::lock_guard lock(s.mutex);
    ++s.blocked;
    s.growLocked();
}

DispatchThreadPool::BlockingScope::~BlockingScope() {
    if (!active_) return;
    State& s = *shared().state_;
    std::lock_guard lock(s.mutex);
    --s.blocked;
}

}  // namespace foundation
