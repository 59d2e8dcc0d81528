#pragma once
// Dispatch queues: the main queue, four global concurrent queues by priority, and named
// serial queues, all over the main run loop and a shared thread pool.
//
// Threading: every member is safe from any thread.
// - The main queue runs its blocks on the main thread through RunLoop::main(), in FIFO
//   order; its delays follow the run loop's clock (manual in tests).
// - Global queues run blocks concurrently on pool threads, higher priorities first.
// - A serial queue runs one block at a time, in FIFO order, on some pool thread.
// - sync() returns after the block has run. On a global queue, and on a serial queue that
//   is idle, it runs the block on the calling thread. sync() to the main queue from the
//   main thread runs the block at once; from another thread it waits for the main thread
//   to spin its run loop. sync() to the serial queue that is running the caller is a
//   deadlock and aborts with a message, as the platform traps.
// - Delays on background queues use real time.
// A queue stays alive while it has blocks to run.

#include <functional>
#include <memory>
#include <string>

namespace foundation {

class DispatchQueue : public std::enable_shared_from_this<DispatchQueue> {
public:
    enum class Priority { High, Default, Low, Background };
    enum class Kind { Main, Global, Serial };
    using Block = std::function<void()>;

    static std::shared_ptr<DispatchQueue> mainQueue();
    static std::shared_ptr<DispatchQueue> globalQueue(Priority priority = Priority::Default);
    // A new serial queue whose blocks run at the given pool priority.
    static std::shared_ptr<DispatchQueue> makeSerial(std::string label,
                                                     Priority priority = Priority::Default);
    // The queue running the calling block: the main queue on the main thread outside any
    // other queue, the default global queue on threads no queue owns.
    static std::shared_ptr<DispatchQueue> current();

    const std::string& label() const { return label_; }
    Kind kind() const { return kind_; }
    Priority priority() const { return priority_; }
    bool isMain() const { return kind_ == Kind::Main; }
    // True when the calling code runs as a block of this queue (the main queue: on the
    // main thread outside a block of another queue).
    bool isCurrent() const;

    void async(Block block);
    // Runs the block on the queue and waits for it. A worker waiting on the main queue when
    // the process begins to exit stops waiting, and the block never runs: the main thread
    // will not turn its run loop again.
    void sync(const Block& block);
    // Called as the process exits (on the thread running exit): main-queue syncs still
    // waiting are abandoned.
    static void mainThreadEnded();
    void after(double delaySeconds, Block block);

    struct Token {};
    DispatchQueue(Token, Kind kind, std::string label, Priority priority);
    ~DispatchQueue();

private:
    struct Serial;
    void drainSerial();
    void runSerialInline(const Block& block);

    const Kind kind_;
    const std::string label_;
    const Priority priority_;
    std::unique_ptr<Serial> serial_;  // serial queues only
};

using DispatchQueuePtr = std::shared_ptr<DispatchQueue>;

}  // namespace foundation
