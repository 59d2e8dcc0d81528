#include <gtest/gtest.h>

#include <fstream>

#include "platform/print/Printing.h"
#include "support/PrivateCups.h"
#include "support/TestSupport.h"

TEST(PrintingTest, JobsReachThePrivateSchedulerAsTheirFiles) {
    testsupport::PrivateCups cups;
    ASSERT_TRUE(cups.isRunning());
    EXPECT_TRUE(print::destinations().empty());

    ASSERT_TRUE(cups.addHeldPrinter("Office"));
    auto destinations = print::destinations();
    ASSERT_EQ(destinations.size(), 1u);
    EXPECT_EQ(destinations[0].displayName(), "Office");

    std::string folder = testsupport::makeTempDirectory("print");
    std::vector<std::string> files{folder + "/one.pdf", folder + "/two words.pdf"};
    std::ofstream(files[0], std::ios::binary) << "%PDF-1.4\nfirst\n%%EOF\n";
    std::ofstream(files[1], std::ios::binary) << "%PDF-1.4\nsecond document\n%%EOF\n";
    std::optional<std::vector<print::JobResult>> results;
    print::printFiles(destinations[0], files, {"One"}, [&](std::vector<print::JobResult> r) { results = r; });
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return results.has_value(); }, 20));
    ASSERT_EQ(results->size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        ASSERT_GT((*results)[i].jobID, 0) << (*results)[i].message;
        EXPECT_EQ(testsupport::readFile(cups.spooledFile((*results)[i].jobID)), testsupport::readFile(files[i]));
    }

    auto refused = print::printFile({"NoSuchPrinter", "", false}, files[0], "x");
    EXPECT_EQ(refused.jobID, 0);
    EXPECT_FALSE(refused.message.empty());
}
