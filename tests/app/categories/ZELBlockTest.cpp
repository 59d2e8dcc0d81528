/*
 * Checks when and on which thread blocks run, called first from the main thread and then from a
 * background one. Blocks meant for the main thread run there only while its run loop turns, so
 * both tests spin that loop until the work is done.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/categories/ZELBlock.h"
#include "support/TestSupport.h"

namespace {

TEST(ZELBlockTest, OnTheMainThreadBlocksRunAtOnce) {
    ASSERT_TRUE(ZELBlock::isInMainThread());
    int runs = 0;
    ZELBlock::performBlockOnMainThread([&] { ++runs; });
    EXPECT_EQ(runs, 1);
    ZELBlock::performBlockOnMainThread([&] { ++runs; }, true);
    EXPECT_EQ(runs, 2);

    ZELBlock::performBlockOnMainThread([&] { ++runs; }, false);  // queued, not run yet
    EXPECT_EQ(runs, 2);
    EXPECT_TRUE(testsupport::spinMainRunLoopUntil([&] { return runs == 3; }));
}

TEST(ZELBlockTest, FromABackgroundThreadBlocksReachTheMainThread) {
    std::atomic<int> onMain{0};
    std::atomic<bool> waitedForBlock{false}, backgroundWasOffMain{false}, done{false};
    ZELBlock::performBlockOnBackground([&] {
        backgroundWasOffMain = !ZELBlock::isInMainThread();
        ZELBlock::performBlockOnMainThread([&] { onMain += ZELBlock::isInMainThread(); });
        ZELBlock::performBlockOnMainThread([&] { onMain += ZELBlock::isInMainThread(); }, true);
        // Each block adds 1 only if it runs on the main thread, so 2 means both did.
        waitedForBlock = onMain == 2;  // both ran in order before the waiting call returned
        done = true;
    });
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return done.load(); }));
    EXPECT_TRUE(backgroundWasOffMain);
    EXPECT_TRUE(waitedForBlock);
    EXPECT_EQ(onMain, 2);
}

}  // namespace
