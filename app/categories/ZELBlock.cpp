/*
 * Chooses between running a block at once and handing it to a foundation queue; an empty block is
 * dropped before any queue sees it.
 */
#include "app/categories/ZELBlock.h"

#include "platform/foundation/Dispatch.h"

namespace ZELBlock {

void performBlockOnMainThread(Block block) {
    if (!block) return;
    auto main = foundation::mainQueue();
    if (main->isCurrent()) {
        block();
    } else {
        main->async(std::move(block));
    }
}

void performBlockOnBackground(Block block) {
    if (block) foundation::globalQueue()->async(std::move(block));
}

void performBlockOnMainThread(Block block, bool waitUntilDone) {
    if (!block) return;
    if (!waitUntilDone) {
        foundation::mainQueue()->async(std::move(block));
    } else if (foundation::isMainThread()) {
        block();
    } else {
        // The caller stays blocked here, so it must not hold a lock the block needs.
        foundation::mainQueue()->sync(block);
    }
}

bool isInMainThread() { return foundation::isMainThread(); }

}  // namespace ZELBlock
