/*
 * Checks the form of 200 generated identifiers and that none repeats.
 */
#include <gtest/gtest.h>

#include <set>

#include "platform/foundation/UUID.h"

namespace {

TEST(UUIDTest, IsUpperCaseVersion4AndUnique) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string u = foundation::newUUIDString();
        ASSERT_EQ(u.size(), 36u);
        for (std::size_t k = 0; k < u.size(); ++k) {
            // These positions split the 32 hex digits into groups of 8, 4, 4, 4 and 12.
            if (k == 8 || k == 13 || k == 18 || k == 23) {
                ASSERT_EQ(u[k], '-') << u;
            } else {
                ASSERT_TRUE((u[k] >= '0' && u[k] <= '9') || (u[k] >= 'A' && u[k] <= 'F')) << u;
            }
        }
        EXPECT_EQ(u[14], '4') << u;
        // The variant's top bits are 10, which leaves 8, 9, A or B here.
        EXPECT_NE(std::string("89AB").find(u[19]), std::string::npos) << u;
        seen.insert(u);
    }
    EXPECT_EQ(seen.size(), 200u);
}

}  // namespace
