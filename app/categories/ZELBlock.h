#pragma once
// Running blocks on the main thread or in the background. Callable from any thread.
#include <functional>

namespace ZELBlock {

using Block = std::function<void()>;

// On the main queue the block runs at once, before this returns; elsewhere it is queued
// asynchronously on the main queue.
void performBlockOnMainThread(Block block);

// Queued asynchronously on the global queue of default priority.
void performBlockOnBackground(Block block);

// With waitUntilDone the caller waits until the block has run on the main queue; called on
// the main thread that runs the block at once rather than waiting for itself. Without it the
// block is queued asynchronously on the main queue.
void performBlockOnMainThread(Block block, bool waitUntilDone);

// True on the main thread.
bool isInMainThread();

}  // namespace ZELBlock
