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

// Loop time is kept in whole nanoseconds, so that stepped delays add up exactly.
using Nanos = int64_t;

Nanos realNanos() {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

// Negative and NaN intervals count as zero; huge ones are capped (about 30 years).
Nanos toNanos(double seconds) {
    if (!(seconds > 0)) return 0;
    return static_cast<Nanos>(std::llround(std::min(seconds, 1e9) * 1e9));
}

// A loop time in seconds as nanoseconds; NaN reads as zero, huge values are capped.
Nanos fromSeconds(double seconds) {
    if (std::isnan(seconds)) return 0;
    return static_cast<Nanos>(std::llround(std::clamp(seconds, -4e9, 4e9) * 1e9));
}

double toSeconds(Nanos nanos) { return static_cast<double>(nanos) / 1e9; }

// The shortest repeat interval; a zero interval would spin forever.
constexpr Nanos kMinimumRepeat = 100'000;

}  // namespace

struct RunLoop::State {
    struct Timer {
        Nanos fireTime = 0;
        uint64_t seq = 0;
        Nanos repeat = 0;
        std::shared_ptr<Task> callback;
    };
    using Key = std::pair<Nanos, uint64_t>;

    mutable std::mutex mutex;
    std::condition_variable wake;
    std::deque<Task> posted;
    std::map<Key, TimerId> order;
    std::unordered_map<TimerId, Timer> timers;
    TimerId nextId = 1;
    uint64_t nextSeq = 1;
    bool manual = false;
    Nanos manualNow = 0;
    bool stopRequested = false;
    int runDepth = 0;  // nested run() calls
    std::shared_ptr<Task> wakeHandler;
    std::shared_ptr<std::function<void(double)>> turnObserver;  // main thread only

    Nanos nowLocked() const { return manual ? manualNow : realNanos(); }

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
        using std::chrono::nanoseconds;
        using std::chrono::steady_clock;
        const steady_clock::time_point deadline = steady_clock::now() + nanoseconds(toNanos(waitSeconds));
        auto ready = [&] {
            if (!state_->posted.empty() || (state_->stopRequested && state_->runDepth > 0)) return true;
            return !state_->manual && !state_->order.empty() && state_->order.begin()->first.first <= realNanos();
        };
        while (!ready()) {
            auto until = deadline;
            if (!state_->manual && !state_->order.empty()) {
                // Real loop time is the steady clock's, so a fire time is a time point of it.
                until = std::min(until, steady_clock::time_point(nanoseconds(state_->order.begin()->first.first)));
            }
            if (state_->wake.wait_until(lock, until) == std::cv_status::timeout && steady_clock::now() >= deadline)
                break;
        }
    }
    return drain();
}

bool RunLoop::runUntil(const std::function<bool()>& condition, double timeoutSeconds) {
    if (!isMainThread()) return condition();
    const Nanos deadline = realNanos() + toNanos(timeoutSeconds);
    while (!condition()) {
        const Nanos left = deadline - realNanos();
        if (left <= 0) return condition();
        // A short wait: the condition may change on another thread without posting here.
        runOnce(std::min(toSeconds(left), 0.005));
    }
    return true;
}

void RunLoop::post(Task task) {
    if (!task) return;
    std::shared_ptr<Task> wake;
    {
        std::lock_guard lock(state_->mutex);
        state_->posted.push_back(std::move(task));
        state_->wake.notify_all();
        wake = state_->wakeHandler;
    }
    if (wake) (*wake)();
}

void RunLoop::setWakeHandler(Task handler) {
    std::lock_guard lock(state_->mutex);
    state_->wakeHandler = handler ? std::make_shared<Task>(std::move(handler)) : nullptr;
}

std::optional<double> RunLoop::nextFireTime() const {
    std::lock_guard lock(state_->mutex);
    if (state_->order.empty()) return std::nullopt;
    return toSeconds(state_->order.begin()->first.first);
}

bool RunLoop::hasPostedTasks() const {
    std::lock_guard lock(state_->mutex);
    return !state_->posted.empty();
}

RunLoop::TimerId RunLoop::addTimer(double delaySeconds, double repeatSeconds, Task callback) {
    if (!callback) return 0;
    State::Timer timer;
    timer.repeat = repeatSeconds > 0 ? std::max(toNanos(repeatSeconds), kMinimumRepeat) : 0;
    timer.callback = std::make_shared<Task>(std::move(callback));
    std::shared_ptr<Task> wake;
    TimerId id;
    {
        std::lock_guard lock(state_->mutex);
        timer.fireTime = state_->nowLocked() + toNanos(delaySeconds);
        timer.seq = state_->nextSeq++;
        id = state_->nextId++;
        state_->insertLocked(id, std::move(timer));
        state_->wake.notify_all();
        wake = state_->wakeHandler;
    }
    if (wake) (*wake)();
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
    return it == state_->timers.end() ? 0 : toSeconds(it->second.fireTime);
}

bool RunLoop::setFireTimeOfTimer(TimerId id, double fireTime) {
    std::lock_guard lock(state_->mutex);
    auto it = state_->timers.find(id);
    if (it == state_->timers.end()) return false;
    State::Timer timer = std::move(it->second);
    state_->eraseLocked(id);
    timer.fireTime = fromSeconds(fireTime);
    timer.seq = state_->nextSeq++;
    state_->insertLocked(id, std::move(timer));
    state_->wake.notify_all();
    return true;
}

double RunLoop::now() const {
    std::lock_guard lock(state_->mutex);
    return toSeconds(state_->nowLocked());
}

void RunLoop::setManualClock(bool manual) {
    std::lock_guard lock(state_->mutex);
    if (state_->manual == manual) return;
    const Nanos before = state_->nowLocked();
    state_->manual = manual;
    // The manual clock starts on a whole second, so that loop times read as round numbers.
    if (manual) state_->manualNow = before - before % 1'000'000'000;
    const Nanos shift = state_->nowLocked() - before;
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
    Nanos target;
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->manual) return;
        target = state_->manualNow + toNanos(seconds);
    }
    for (;;) {
        runPosted();
        {
            std::lock_guard lock(state_->mutex);
            if (state_->order.empty()) break;
            const Nanos next = state_->order.begin()->first.first;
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

void RunLoop::setTurnObserver(std::function<void(double)> observer) {
    state_->turnObserver = observer ? std::make_shared<std::function<void(double)>>(std::move(observer)) : nullptr;
}

bool RunLoop::drain() {
    const auto observer = state_->turnObserver;
    const Nanos start = observer ? realNanos() : 0;
    const bool ranTasks = runPosted();
    const bool firedTimers = fireDueTimers();
    if (observer && (ranTasks || firedTimers)) (*observer)(toSeconds(realNanos() - start));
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
    Nanos now;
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
                Nanos next = timer.fireTime + timer.repeat;
                if (next <= now) next += ((now - next) / timer.repeat + 1) * timer.repeat;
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
