#include "platform/foundation/RunLoop.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace foundation {
namespace {

double realSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::chrono::steady_clock::duration toDuration(double seconds) {
    seconds = std::clamp(seconds, 0.0, 1e7);  // far beyond any wait, still representable
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
}

// The shortest repeat interval; a zero interval would spin forever.
constexpr double kMinimumRepeat = 0.0001;

}  // namespace

struct RunLoop::State {
    struct Timer {
        double fireTime = 0;
        uint64_t seq = 0;
        double repeat = 0;
        std::shared_ptr<Task> callback;
    };
    using Key = std::pair<double, uint64_t>;

    mutable std::mutex mutex;
    std::condition_variable wake;
    std::deque<Task> posted;
    std::map<Key, TimerId> order;
    std::unordered_map<TimerId, Timer> timers;
    TimerId nextId = 1;
    uint64_t nextSeq = 1;
    bool manual = false;
    double manualNow = 0;
    bool stopRequested = false;
    int runDepth = 0;  // nested run() calls

    double nowLocked() const { return manual ? manualNow : realSeconds(); }

    void insertLocked(TimerId id, Timer timer) {
        order.emplace(Key{timer.fireTime, timer.seq}, id);
        timers.emplace(id, std::move(timer));
    }
    void eraseLocked(TimerId id) {
        auto it = timers.find(id);
        if (it == timers.end()) return;
        order.erase(Key{it->second.fireTime, it->second.seq});
        timers.erase(it);
    }
};

RunLoop& RunLoop::main() {
    static RunLoop* loop = new RunLoop;  // never destroyed: background threads may post at exit
    return *loop;
}

bool RunLoop::isMainThread() {
    thread_local const bool isMain = syscall(SYS_gettid) == getpid();
    return isMain;
}

RunLoop::RunLoop() : state_(std::make_unique<State>()) {}
RunLoop::~RunLoop() = default;

void RunLoop::run() {
    if (!isMainThread()) return;
    {
        std::lock_guard lock(state_->mutex);
        state_->stopRequested = false;
        ++state_->runDepth;
    }
    for (;;) {
        {
            std::lock_guard lock(state_->mutex);
            if (state_->stopRequested) {
                state_->stopRequested = false;
                --state_->runDepth;
                return;
            }
        }
        runOnce(1.0);
    }
}

void RunLoop::stop() {
    std::lock_guard lock(state_->mutex);
    state_->stopRequested = true;
    state_->wake.notify_all();
}

bool RunLoop::runOnce(double waitSeconds) {
    if (!isMainThread()) return false;
    if (drain()) return true;
    if (waitSeconds <= 0) return false;
    {
        std::unique_lock lock(state_->mutex);
        const auto deadline = std::chrono::steady_clock::now() + toDuration(waitSeconds);
        auto ready = [&] {
            if (!state_->posted.empty() || (state_->stopRequested && state_->runDepth > 0)) return true;
            return !state_->manual && !state_->order.empty() &&
                   state_->order.begin()->first.first <= realSeconds();
        };
        while (!ready()) {
            auto until = deadline;
            if (!state_->manual && !state_->order.empty()) {
                const double dueIn = state_->order.begin()->first.first - realSeconds();
                until = std::min(until, std::chrono::steady_clock::now() + toDuration(std::max(dueIn, 0.0)));
            }
            if (state_->wake.wait_until(lock, until) == std::cv_status::timeout &&
                std::chrono::steady_clock::now() >= deadline)
                break;
        }
    }
    return drain();
}

bool RunLoop::runUntil(const std::function<bool()>& condition, double timeoutSeconds) {
    if (!isMainThread()) return condition();
    const double deadline = realSeconds() + timeoutSeconds;
    while (!condition()) {
        const double left = deadline - realSeconds();
        if (left <= 0) return condition();
        // A short wait: the condition may change on another thread without posting here.
        runOnce(std::min(left, 0.005));
    }
    return true;
}

void RunLoop::post(Task task) {
    if (!task) return;
    std::lock_guard lock(state_->mutex);
    state_->posted.push_back(std::move(task));
    state_->wake.notify_all();
}

RunLoop::TimerId RunLoop::addTimer(double delaySeconds, double repeatSeconds, Task callback) {
    if (!callback) return 0;
    std::lock_guard lock(state_->mutex);
    State::Timer timer;
    timer.fireTime = state_->nowLocked() + std::max(delaySeconds, 0.0);
    timer.seq = state_->nextSeq++;
    timer.repeat = repeatSeconds > 0 ? std::max(repeatSeconds, kMinimumRepeat) : 0;
    timer.callback = std::make_shared<Task>(std::move(callback));
    const TimerId id = state_->nextId++;
    state_->insertLocked(id, std::move(timer));
    state_->wake.notify_all();
    return id;
}

void RunLoop::removeTimer(TimerId id) {
    std::lock_guard lock(state_->mutex);
    state_->eraseLocked(id);
}

bool RunLoop::hasTimer(TimerId id) const {
    std::lock_guard lock(state_->mutex);
    return state_->timers.count(id) != 0;
}

double RunLoop::fireTimeOfTimer(TimerId id) const {
    std::lock_guard lock(state_->mutex);
    auto it = state_->timers.find(id);
    return it == state_->timers.end() ? 0 : it->second.fireTime;
}

bool RunLoop::setFireTimeOfTimer(TimerId id, double fireTime) {
    std::lock_guard lock(state_->mutex);
    auto it = state_->timers.find(id);
    if (it == state_->timers.end()) return false;
    State::Timer timer = std::move(it->second);
    state_->eraseLocked(id);
    timer.fireTime = fireTime;
    timer.seq = state_->nextSeq++;
    state_->insertLocked(id, std::move(timer));
    state_->wake.notify_all();
    return true;
}

double RunLoop::now() const {
    std::lock_guard lock(state_->mutex);
    return state_->nowLocked();
}

void RunLoop::setManualClock(bool manual) {
    std::lock_guard lock(state_->mutex);
    if (state_->manual == manual) return;
    const double before = state_->nowLocked();
    state_->manual = manual;
    if (manual) state_->manualNow = before;
    const double shift = state_->nowLocked() - before;
    if (shift == 0) return;
    std::map<State::Key, TimerId> shifted;
    for (auto& [id, timer] : state_->timers) {
        timer.fireTime += shift;
        shifted.emplace(State::Key{timer.fireTime, timer.seq}, id);
    }
    state_->order = std::move(shifted);
    state_->wake.notify_all();
}

bool RunLoop::usesManualClock() const {
    std::lock_guard lock(state_->mutex);
    return state_->manual;
}

void RunLoop::advanceClock(double seconds) {
    if (!isMainThread()) return;
    double target;
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->manual) return;
        target = state_->manualNow + std::max(seconds, 0.0);
    }
    for (;;) {
        runPosted();
        {
            std::lock_guard lock(state_->mutex);
            if (state_->order.empty()) break;
            const double next = state_->order.begin()->first.first;
            if (next > target) break;
            state_->manualNow = std::max(state_->manualNow, next);
        }
        fireDueTimers();
    }
    {
        std::lock_guard lock(state_->mutex);
        state_->manualNow = std::max(state_->manualNow, target);
    }
    drain();
}

bool RunLoop::drain() {
    const bool ranTasks = runPosted();
    const bool firedTimers = fireDueTimers();
    return ranTasks || firedTimers;
}

bool RunLoop::runPosted() {
    // One task at a time, so that a task that spins the loop again keeps FIFO order; only
    // the tasks present at the start run, so a task that re-posts itself cannot starve timers.
    std::size_t budget;
    {
        std::lock_guard lock(state_->mutex);
        budget = state_->posted.size();
    }
    bool ran = false;
    for (; budget > 0; --budget) {
        Task task;
        {
            std::lock_guard lock(state_->mutex);
            if (state_->posted.empty()) break;
            task = std::move(state_->posted.front());
            state_->posted.pop_front();
        }
        task();
        ran = true;
    }
    return ran;
}

bool RunLoop::fireDueTimers() {
    uint64_t seqLimit;
    double now;
    {
        std::lock_guard lock(state_->mutex);
        seqLimit = state_->nextSeq;
        now = state_->nowLocked();
    }
    bool fired = false;
    for (;;) {
        std::shared_ptr<Task> callback;
        {
            std::lock_guard lock(state_->mutex);
            // Timers added while firing wait for the next pass.
            auto it = std::find_if(state_->order.begin(), state_->order.end(), [&](const auto& entry) {
                return entry.first.first > now || entry.first.second < seqLimit;
            });
            if (it == state_->order.end() || it->first.first > now) break;
            const TimerId id = it->second;
            State::Timer timer = std::move(state_->timers.at(id));
            state_->eraseLocked(id);
            callback = timer.callback;
            if (timer.repeat > 0) {
                // Missed repeats are skipped, not fired in a burst.
                double next = timer.fireTime + timer.repeat;
                if (next <= now) next += std::ceil((now - next) / timer.repeat + 1e-9) * timer.repeat;
                if (next <= now) next = now + timer.repeat;
                timer.fireTime = next;
                timer.seq = state_->nextSeq++;
                state_->insertLocked(id, std::move(timer));
            }
        }
        (*callback)();
        fired = true;
    }
    return fired;
}

}  // namespace foundation
