/*
 * Formats numbers as percentages and decimals, naming the locale for each formatter so that the
 * expected text can be fixed.
 */
#include "platform/foundation/NumberFormatter.h"

#include <gtest/gtest.h>

using foundation::NumberFormatter;

TEST(NumberFormatterTest, PercentStyleFollowsTheLocale) {
    EXPECT_EQ(NumberFormatter(NumberFormatter::Style::Percent, "en_US").stringFromNumber(0.5), "50%");
    EXPECT_EQ(NumberFormatter(NumberFormatter::Style::Percent, "en_US").stringFromNumber(1), "100%");
    // French puts a no-break space before the sign.
    EXPECT_EQ(NumberFormatter(NumberFormatter::Style::Percent, "fr_FR").stringFromNumber(0.5), "50\xC2\xA0%");
    // The comma for thousands and the point before the fraction are those of en_US.
    EXPECT_EQ(NumberFormatter(NumberFormatter::Style::Decimal, "en_US").stringFromNumber(1234.5), "1,234.5");
}
