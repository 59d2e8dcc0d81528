#pragma once
// A one-shot or repeating timer on the main run loop (the platform's scheduled timer).
//
// Threading: make, invalidate and the getters are safe from any thread; the block always
// runs on the main thread. The run loop holds the timer while it is valid, so a caller may
// drop its pointer to a repeating timer; invalidate() is the only way to stop one.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace foundation {

class Timer : public std::enable_shared_from_this<Timer> {
public:
    using Block = std::function<void(Timer&)>;

    // Fires after `interval` seconds of run-loop time, then every `interval` when repeating.
    static std::shared_ptr<Timer> scheduledTimerWithTimeInterval(double interval, bool repeats, Block block);

    // Stops the timer for good; it is harmless to call more than once or from its own block.
    void invalidate();
    bool isValid() const;
    // Runs the block now, on the calling thread; a one-shot timer is then invalidated. The
    // schedule of a repeating timer is not changed.
    void fire();

    double timeInterval() const { return interval_; }
    bool repeats() const { return repeats_; }
    // Run-loop time of the next firing; 0 when invalid.
    double fireDate() const;
    void setFireDate(double runLoopTime);

    struct Token {};
    Timer(Token, double interval, bool repeats, Block block);

private:
    const double interval_;
    const bool repeats_;
    const std::shared_ptr<Block> block_;
    std::atomic<uint64_t> id_ = 0;
};

using TimerPtr = std::shared_ptr<Timer>;

}  // namespace foundation
