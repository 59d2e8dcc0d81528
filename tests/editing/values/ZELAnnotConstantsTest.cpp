/*
 * Checks the numbers of three dash patterns and that a caller emptying the array it was given does
 * not alter what the next call returns.
 */
#include <gtest/gtest.h>

#include "editing/values/ZELAnnotConstants.h"
#include "platform/foundation/Number.h"

using namespace foundation;

namespace {

std::vector<float> floatsOf(const ArrayPtr& array) {
    std::vector<float> out;
    for (const auto& item : *array) {
        auto number = cast<Number>(item);
        // A non-number fails here and still adds -999, so the comparison shows its position
        // instead of dereferencing null.
        EXPECT_TRUE(number && number->isFloat());
        out.push_back(number ? number->floatValue() : -999);
    }
    return out;
}

}  // namespace

TEST(ZELAnnotConstantsTest, DashPatternsAreFreshFloatArrays) {
    EXPECT_EQ(floatsOf(ZELAnnotConstants::dashPattern1()), (std::vector<float>{4, 0}));
    EXPECT_EQ(floatsOf(ZELAnnotConstants::dashPattern2()), (std::vector<float>{6, 2, 0}));
    EXPECT_EQ(floatsOf(ZELAnnotConstants::dashPattern3()), (std::vector<float>{6, 10, 14}));
    ZELAnnotConstants::dashPattern1()->removeAllObjects();
    EXPECT_EQ(ZELAnnotConstants::dashPattern1()->count(), 2u);
}
