/*
 * Wraps each block in an operation that checks for cancellation just before running it. The static
 * forms go through the shared instance, the named ones supply a priority, and all of them end in
 * addBlock. The limit of one concurrent operation, set in the constructor, makes the jobs run in
 * turn.
 */
#include "PDFEngines/ZELOperationQueue.h"

#include <memory>

using foundation::DispatchOperation;
using foundation::DispatchOperationPtr;

ZELOperationQueue::ZELOperationQueue() : DispatchOperationQueue("ZELOperationQueue") {
    setMaxConcurrentOperationCount(1);
}

ZELOperationQueue& ZELOperationQueue::shareQueue() {
    // A function-local static is initialised once even when several threads make the first call
    // together.
    static ZELOperationQueue* queue = new ZELOperationQueue;  // jobs may still run at exit
    return *queue;
}

DispatchOperationPtr ZELOperationQueue::queueHighPriorityBlock(Block block) {
    return shareQueue().addHighPriorityBlock(std::move(block));
}

DispatchOperationPtr ZELOperationQueue::queueNormalPriorityBlock(Block block) {
    return shareQueue().addNormalPriorityBlock(std::move(block));
}

DispatchOperationPtr ZELOperationQueue::queueLowPriorityBlock(Block block) {
    return shareQueue().addLowPriorityBlock(std::move(block));
}

DispatchOperationPtr ZELOperationQueue::queueBlock(Block block, int priority) {
    return shareQueue().addBlock(std::move(block), priority);
}

DispatchOperationPtr ZELOperationQueue::addHighPriorityBlock(Block block) {
    return addBlock(std::move(block), kHighPriority);
}

DispatchOperationPtr ZELOperationQueue::addNormalPriorityBlock(Block block) {
    return addBlock(std::move(block), kNormalPriority);
}

DispatchOperationPtr ZELOperationQueue::addLowPriorityBlock(Block block) {
    return addBlock(std::move(block), kLowPriority);
}

DispatchOperationPtr ZELOperationQueue::addBlock(Block block, int priority) {
    // An empty block would abort the worker thread that calls it.
    if (!block) return nullptr;
    // The body asks its own operation, which it must not own, whether it was cancelled.
    auto self = std::make_shared<std::weak_ptr<DispatchOperation>>();
    auto operation = DispatchOperation::blockOperationWithBlock([self, block = std::move(block)] {
        // An owning pointer would close a cycle from operation to block and back, and neither
        // would be freed.
        auto op = self->lock();
        if (!op || op->isCancelled()) return;
        block();
    });
    *self = operation;
    operation->setQueuePriority(priority);
    // Added last, since a pool thread may start it at once: with self still unset, the body would
    // return without running the job.
    addOperation(operation);
    return operation;
}
