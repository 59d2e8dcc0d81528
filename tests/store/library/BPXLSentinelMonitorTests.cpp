/*
 * Takes one monitor from the reset state to the intact state by writing its sentinel file, then
 * checks that a second monitor on the same container arrives at the same sentinel path.
 */
#include <atomic>

#include "LibraryTestSupport.h"
#include "store/library/BPXLSentinelMonitor.h"

namespace {

using librarytest::Library;

TEST_F(Library, SentinelTellsAResetContainerFromAnIntactOne) {
    useContainer();
    std::atomic<int> intact{0}, reset{0};
    BPXLSentinelMonitor monitor(container, [&] { ++intact; }, [&] { ++reset; });
    // Checked before start(), so the directory and the stored UUID must exist by the time
    // construction ends.
    EXPECT_TRUE(foundation::isDirectoryAtPath(container + "/UUIDS"));
    auto uuid = foundation::UserDefaults::standardUserDefaults().stringForKey(settings::kBPXLiCloudContainerLocalUUID);
    ASSERT_TRUE(uuid);
    EXPECT_EQ(monitor.sentinelFileURL(), container + "/UUIDS/" + uuid->value());

    monitor.start();
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return reset == 1; }));
    EXPECT_EQ(monitor.monitorState(), BPXLSentinelMonitor::ContainerReset);

    bool written = false;
    // The run loop is not spun before the check, so the completion has to run before this call
    // returns.
    monitor.writeSentinelFile([&](bool ok) { written = ok; });
    EXPECT_TRUE(written);
    // Repeated intact callbacks are tolerated here.
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return intact >= 1; }));
    EXPECT_EQ(monitor.monitorState(), BPXLSentinelMonitor::ContainerIntact);
    EXPECT_TRUE(monitor.documentsURLs().count(monitor.sentinelFileURL()));

    // The same installation keeps its UUID.
    BPXLSentinelMonitor again(container, nullptr, nullptr);
    EXPECT_EQ(again.sentinelFileURL(), monitor.sentinelFileURL());
}

}  // namespace
