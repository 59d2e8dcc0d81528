#pragma once
// The main run loop: a FIFO of posted tasks plus timers, run by the main thread.
//
// Threading: the main thread is the process's initial thread. Only it may spin the loop
// (run, runOnce, runUntil, advanceClock); called from any other thread those return at
// once without running anything. post, addTimer, removeTimer, stop, now and the clock
// switch are safe from any thread. Tasks and timer callbacks always run on the main thread,
// never with an internal lock held, so they may post, add or remove timers and spin the
// loop again (nested spinning keeps FIFO order).
//
// Clock: real time by default. Tests switch to a manual clock, which moves only through
// advanceClock; timers then fire in order, each with the clock set to its fire time, so
// "0.3 s later" is stepped rather than slept. Background queues always use real time.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace foundation {

class RunLoop {
public:
    using Task = std::function<void()>;
    using TimerId = uint64_t;

    // The one main run loop; never destroyed.
    static RunLoop& main();
    // True on the process's initial thread.
    static bool isMainThread();

    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    // Spins until stop() is called.
    void run();
    // Asks run() to return after the current task. Any thread.
    void stop();
    // Runs the tasks posted so far and the due timers. When nothing was ready, waits up to
    // waitSeconds (real time) for work and runs it. Answers whether anything ran.
    bool runOnce(double waitSeconds = 0);
    // Spins until condition() holds or timeoutSeconds of real time have passed; answers
    // the condition's last value.
    bool runUntil(const std::function<bool()>& condition, double timeoutSeconds);

    // Queues a task behind every task posted before it. Any thread.
    void post(Task task);

    // Schedules callback after delaySeconds of loop time; a repeatSeconds above zero makes
    // it repeat at that interval until removed. Timers due at the same time fire in the
    // order they were added. Any thread.
    TimerId addTimer(double delaySeconds, double repeatSeconds, Task callback);
    // A removed timer never fires again, even if it was due. Any thread.
    void removeTimer(TimerId id);
    bool hasTimer(TimerId id) const;
    // The loop time at which the timer fires next; 0 when it is not scheduled.
    double fireTimeOfTimer(TimerId id) const;
    // Moves a scheduled timer's next fire time (loop time). Answers false when not scheduled.
    bool setFireTimeOfTimer(TimerId id, double fireTime);

    // When the earliest timer fires next (loop time); nothing when no timer is scheduled.
    std::optional<double> nextFireTime() const;
    // Posted tasks wait to run.
    bool hasPostedTasks() const;
    // Called, from the posting thread and with no lock held, after each post and each timer
    // added, so that a host sleeping in a wait of its own wakes up. Main thread sets it.
    void setWakeHandler(Task handler);

    // Called on the main thread after each turn that ran something (one pass over the posted
    // tasks and the due timers), with how long it took in seconds of real time. A turn that
    // spins the loop again includes the nested turns, which are reported too. Main thread sets it.
    void setTurnObserver(std::function<void(double seconds)> observer);

    // The loop's clock in seconds (an arbitrary origin).
    double now() const;
    // Switching keeps the time left until each pending timer fires.
    void setManualClock(bool manual);
    bool usesManualClock() const;
    // Manual clock only, main thread only: moves time forward, firing the timers that fall
    // due on the way and running posted tasks between them.
    void advanceClock(double seconds);

private:
    RunLoop();
    ~RunLoop();
    struct State;
    bool drain();
    bool runPosted();
    bool fireDueTimers();
    std::unique_ptr<State> state_;
};

}  // namespace foundation
