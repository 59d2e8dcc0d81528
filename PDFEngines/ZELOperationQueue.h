#pragma once
// The one background queue for slow work that touches a document (page images, tiles,
// annotation redraws, thumbnails, search, saving, export): it runs one job at a time, the
// highest priority first and equal priorities in the order queued, so no two jobs read
// the same PDF or document database at once. Jobs send their results to the main queue
// themselves.
//
// Threading: every member is safe from any thread; jobs run on a pool thread. A job
// cancelled before it starts never runs; a running job is never stopped.

#include <functional>

#include "platform/foundation/DispatchOperationQueue.h"

class ZELOperationQueue : public foundation::DispatchOperationQueue {
public:
    using Block = std::function<void()>;

    static constexpr int kHighPriority = foundation::DispatchOperation::High;      // 4
    static constexpr int kNormalPriority = foundation::DispatchOperation::Normal;  // 0
    static constexpr int kLowPriority = foundation::DispatchOperation::Low;        // -4

    // The shared queue, made on first use and never destroyed.
    static ZELOperationQueue& shareQueue();

    // Queue on the shared queue. Each answers the job's operation, whose cancel() keeps it
    // from running if it has not started; nullptr (nothing queued) for an empty block.
    static foundation::DispatchOperationPtr queueHighPriorityBlock(Block block);
    static foundation::DispatchOperationPtr queueNormalPriorityBlock(Block block);
    static foundation::DispatchOperationPtr queueLowPriorityBlock(Block block);
    // Any priority is accepted and kept as given (8 and -8 included).
    static foundation::DispatchOperationPtr queueBlock(Block block, int priority);

    // The same on this instance.
    foundation::DispatchOperationPtr addHighPriorityBlock(Block block);
    foundation::DispatchOperationPtr addNormalPriorityBlock(Block block);
    foundation::DispatchOperationPtr addLowPriorityBlock(Block block);
    foundation::DispatchOperationPtr addBlock(Block block, int priority);

    // Serial: at most one operation runs at a time.
    ZELOperationQueue();
};
