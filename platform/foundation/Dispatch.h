#pragma once
// Short forms of the dispatch calls, as code written against the platform's C interface
// uses them. Same threading contract as DispatchQueue.

#include <functional>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"

namespace foundation {

inline DispatchQueuePtr mainQueue() { return DispatchQueue::mainQueue(); }
inline DispatchQueuePtr globalQueue(DispatchQueue::Priority priority = DispatchQueue::Priority::Default) {
    return DispatchQueue::globalQueue(priority);
}
inline bool isMainThread() { return RunLoop::isMainThread(); }

inline void dispatchAsync(const DispatchQueuePtr& queue, std::function<void()> block) {
    if (queue) queue->async(std::move(block));
}
inline void dispatchSync(const DispatchQueuePtr& queue, const std::function<void()>& block) {
    if (queue) queue->sync(block);
}
inline void dispatchAfter(double delaySeconds, const DispatchQueuePtr& queue, std::function<void()> block) {
    if (queue) queue->after(delaySeconds, std::move(block));
}

}  // namespace foundation
