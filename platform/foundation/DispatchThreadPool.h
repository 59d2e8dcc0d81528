#pragma once
// The worker threads behind the global and serial dispatch queues.
//
// Threading: every member is safe from any thread. Jobs of a higher priority start before
// jobs of a lower one; within a priority they start in submission order. The pool keeps a
// small number of runnable workers; a worker that must wait for other pool work (a
// synchronous dispatch) declares it with BlockingScope, and the pool starts a stand-in
// worker so that the work it waits for can still run. Workers are detached and the pool
// is never destroyed. The process stops the pool before exit runs the destructors of the
// libraries (an exit handler registered when the pool is first used, after the libraries'
// own): from then on no job starts, queued and delayed jobs are dropped, and running ones
// are waited for, so that no worker releases a library's objects while exit tears it down.

#include <functional>

namespace foundation {

class DispatchThreadPool {
public:
    enum Priority { High = 0, Default = 1, Low = 2, Background = 3 };
    using Job = std::function<void()>;

    static DispatchThreadPool& shared();

    void submit(Priority priority, Job job);
    // Calls job on the pool's timer thread after delaySeconds of real time (negative and NaN
    // count as zero, more than 1e9 as 1e9); the job should only hand work on (submit it
    // somewhere), not do it.
    void submitAfter(double delaySeconds, Job job);

    // True on a thread owned by the pool.
    static bool isWorkerThread();

    // Stops the pool for the rest of the process: queued and delayed jobs are dropped (their
    // captures released on the calling thread), later submissions are dropped, and the call
    // waits up to timeoutSeconds for running jobs (not counting the caller's own) to end.
    // True when none runs any more. Called at exit; callable earlier, and more than once.
    bool stop(double timeoutSeconds = 5.0);
    bool isStopped() const;

    class BlockingScope {
    public:
        BlockingScope();
        ~BlockingScope();
        BlockingScope(const BlockingScope&) = delete;
        BlockingScope& operator=(const BlockingScope&) = delete;

    private:
        bool active_ = false;
    };

private:
    DispatchThreadPool();
    struct State;
    State* state_;  // never freed, like the pool
};

}  // namespace foundation
