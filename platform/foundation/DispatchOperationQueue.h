#pragma once
// A queue of operations run on the dispatch thread pool (the platform's operation queue).
// Among waiting operations the highest queue priority starts first; equal priorities start
// in the order they were added. At most maxConcurrentOperationCount run at once.
//
// Threading: every member is safe from any thread. Operations keep running, and the queue's
// state lives on, after the queue object is destroyed.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/DispatchOperation.h"

namespace foundation {

class DispatchOperationQueue {
public:
    static constexpr int kDefaultMaxConcurrentOperationCount = -1;  // as many as the pool runs

    explicit DispatchOperationQueue(std::string name = {});
    virtual ~DispatchOperationQueue();
    DispatchOperationQueue(const DispatchOperationQueue&) = delete;
    DispatchOperationQueue& operator=(const DispatchOperationQueue&) = delete;

    const std::string& name() const { return name_; }

    // An operation is added to one queue once; later adds, and nullptr, are ignored (false).
    bool addOperation(const DispatchOperationPtr& operation);
    // nullptr when the block is empty.
    DispatchOperationPtr addOperationWithBlock(DispatchOperation::Block block);

    // Cancels every waiting and running operation (see DispatchOperation::cancel).
    void cancelAllOperations();

    int maxConcurrentOperationCount() const;
    void setMaxConcurrentOperationCount(int count);
    // Waiting and running operations.
    std::size_t operationCount() const;
    // Blocks until no operation waits or runs. Not from one of this queue's operations.
    void waitUntilAllOperationsAreFinished();

private:
    friend class DispatchOperation;
    struct State;
    static void operationCancelled(const std::shared_ptr<void>& state, const DispatchOperation& operation);
    std::string name_;
    std::shared_ptr<State> state_;
};

}  // namespace foundation
