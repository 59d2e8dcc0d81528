#include "platform/foundation/DispatchThreadPool.h"

#include "platform/foundation/DispatchQueue.h"

#include <pthread.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace foundation {
namespace {

thread_local bool tIsWorker = false;

// An upper bound on threads, stand-ins included, so that runaway blocking cannot
// exhaust the process.
constexpr int kMaximumThreads = 256;
// How long a stand-in worker no longer needed waits for work before it ends.
constexpr std::chrono::milliseconds kStandInLinger{500};

}  // namespace

struct DispatchThreadPool::State {
    std::mutex mutex;
    std::condition_variable workAvailable;
    std::deque<Job> queues[4];
    int threads = 0;
    int idle = 0;
    int blocked = 0;
    int base = 4;
    int running = 0;  // jobs between their start and the release of their captures
    bool stopped = false;
    std::condition_variable jobEnded;

    using Clock = std::chrono::steady_clock;
    std::condition_variable timerChanged;
    std::multimap<Clock::time_point, Job> delayed;
    bool timerThreadStarted = false;

    std::size_t queuedLocked() const {
        std::size_t n = 0;
        for (const auto& q : queues) n += q.size();
        return n;
    }

    // Counts a worker in when more jobs wait than idle workers can take and fewer than `base`
    // workers can run; the caller starts it with startWorker() after letting go of the lock,
    // since making a thread can take long.
    bool growLocked() {
        if (queuedLocked() <= static_cast<std::size_t>(idle)) return false;
        if (threads - blocked >= base || threads >= kMaximumThreads) return false;
        ++threads;
        return true;
    }

    void startWorker() {
        try {
            std::thread([this] { workerLoop(); }).detach();
        } catch (const std::system_error&) {
            std::lock_guard lock(mutex);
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
                ++running;
                lock.unlock();
                job();
                job = nullptr;  // its captures go before the lock is taken again
                lock.lock();
                --running;
                if (stopped) jobEnded.notify_all();
                continue;
            }
            if (stopped) break;
            ++idle;
            if (threads - blocked > base) {
                // A stand-in no longer needed stays a while, so that the next wait does not
                // make a thread again.
                const bool woken = workAvailable.wait_for(lock, kStandInLinger) == std::cv_status::no_timeout;
                --idle;
                if (!woken && !stopped && threads - blocked > base && queuedLocked() == 0) break;
                continue;
            }
            workAvailable.wait(lock);
            --idle;
        }
        --threads;
    }

    void timerLoop() {
        pthread_setname_np(pthread_self(), "lumora-timer");
        std::unique_lock lock(mutex);
        for (;;) {
            if (stopped) return;
            if (delayed.empty()) {
                timerChanged.wait(lock);
                continue;
            }
            auto first = delayed.begin();
            if (const auto when = first->first; when > Clock::now()) {
                timerChanged.wait_until(lock, when);  // a copy: stop() may clear the map meanwhile
                continue;
            }
            Job job = std::move(first->second);
            delayed.erase(first);
            ++running;
            lock.unlock();
            job();
            job = nullptr;
            lock.lock();
            --running;
            if (stopped) jobEnded.notify_all();
        }
    }
};

DispatchThreadPool& DispatchThreadPool::shared() {
    static DispatchThreadPool* pool = [] {
        auto* made = new DispatchThreadPool;
        // Registered after the libraries loaded before the first use, so it runs before
        // their destructors.
        std::atexit([] {
            DispatchQueue::mainThreadEnded();  // workers waiting on the main queue give up
            shared().stop();
        });
        return made;
    }();
    return *pool;
}

DispatchThreadPool::DispatchThreadPool() : state_(new State) {
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    state_->base = std::clamp(cores, 4, 16);
}

void DispatchThreadPool::submit(Priority priority, Job job) {
    if (!job) return;
    std::unique_lock lock(state_->mutex);
    if (state_->stopped) {
        lock.unlock();
        job = nullptr;  // dropped; its captures go outside the lock
        return;
    }
    state_->queues[std::clamp(static_cast<int>(priority), 0, 3)].push_back(std::move(job));
    if (state_->idle > 0) state_->workAvailable.notify_one();
    const bool grow = state_->growLocked();
    lock.unlock();
    if (grow) state_->startWorker();
}

void DispatchThreadPool::submitAfter(double delaySeconds, Job job) {
    if (!job) return;
    // Negative and NaN delays count as zero; huge ones are capped (about 30 years) so that
    // the conversion to clock ticks cannot overflow into the past.
    const double seconds = delaySeconds > 0 ? std::min(delaySeconds, 1e9) : 0.0;
    const auto when = State::Clock::now() + std::chrono::duration_cast<State::Clock::duration>(
                                                std::chrono::duration<double>(seconds));
    std::unique_lock lock(state_->mutex);
    if (state_->stopped) {
        lock.unlock();
        job = nullptr;
        return;
    }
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

bool DispatchThreadPool::stop(double timeoutSeconds) {
    State& s = *state_;
    std::vector<Job> dropped;
    std::unique_lock lock(s.mutex);
    s.stopped = true;
    for (auto& q : s.queues) {
        for (auto& job : q) dropped.push_back(std::move(job));
        q.clear();
    }
    for (auto& [when, job] : s.delayed) dropped.push_back(std::move(job));
    s.delayed.clear();
    s.workAvailable.notify_all();
    s.timerChanged.notify_all();
    lock.unlock();
    dropped.clear();  // may release objects whose destructors submit: those are dropped too
    lock.lock();
    const int own = tIsWorker ? 1 : 0;
    const double seconds = timeoutSeconds > 0 ? std::min(timeoutSeconds, 3600.0) : 0.0;
    return s.jobEnded.wait_for(lock, std::chrono::duration<double>(seconds),
                               [&] { return s.running <= own; });
}

bool DispatchThreadPool::isStopped() const {
    std::lock_guard lock(state_->mutex);
    return state_->stopped;
}

DispatchThreadPool::BlockingScope::BlockingScope() {
    if (!tIsWorker) return;
    active_ = true;
    State& s = *shared().state_;
    std::unique_lock lock(s.mutex);
    ++s.blocked;
    const bool grow = s.growLocked();
    lock.unlock();
    if (grow) s.startWorker();
}

DispatchThreadPool::BlockingScope::~BlockingScope() {
    if (!active_) return;
    State& s = *shared().state_;
    std::lock_guard lock(s.mutex);
    --s.blocked;
}

}  // namespace foundation
