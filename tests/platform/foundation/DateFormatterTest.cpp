/*
 * Checks date formatting and parsing against fixed texts, nearly all for one moment in several
 * time zones, and compares local time with the C library. The fixed locale keeps names such as
 * "Tue" and "PM" the same on every machine.
 */
#include <gtest/gtest.h>

#include <ctime>

#include "platform/foundation/DateFormatter.h"

using namespace foundation;

namespace {

// 2024-03-05 14:07:09 UTC
const double kMoment = 1709647629.0;

TEST(DateFormatterTest, FormatsPatternsInAGivenZone) {
    const auto date = Date::dateWithTimeIntervalSince1970(kMoment);
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"MM/dd/yyyy hh:mm a", "UTC", "03/05/2024 02:07 PM"},
        {"yyyy-MM-dd", "UTC", "2024-03-05"},
        {"yyyy-MM-dd HH:mm:ss", "America/New_York", "2024-03-05 09:07:09"},
        {"yyyy-MM-dd HH:mm Z", "Asia/Tokyo", "2024-03-05 23:07 +0900"},
        {"EEE, d MMM yyyy", "GMT+02:00", "Tue, 5 Mar 2024"},
        {"'D:'yyyyMMddHHmmss", "GMT+05:30", "D:20240305193709"},
    };
    for (auto [pattern, zone, expected] : cases) {
        DateFormatter formatter(pattern, zone, "en_US_POSIX");
        EXPECT_EQ(formatter.timeZone(), zone);
        EXPECT_EQ(formatter.stringFromDate(*date), expected) << pattern << " " << zone;
        // Texts are compared instead of dates, because a pattern may drop part of the moment:
        // "yyyy-MM-dd" can't give back 14:07:09.
        auto back = formatter.dateFromString(expected);
        ASSERT_TRUE(back) << expected;
        EXPECT_EQ(formatter.stringFromDate(*back), expected);
    }
}

TEST(DateFormatterTest, ParsesWholeTextsOnly) {
    DateFormatter formatter("MM/dd/yyyy hh:mm a", "UTC", "en_US_POSIX");
    auto date = formatter.dateFromString("03/05/2024 02:07 PM");
    ASSERT_TRUE(date);
    // The pattern has no seconds, so the 9 seconds of kMoment are lost.
    EXPECT_DOUBLE_EQ(date->timeIntervalSince1970(), kMoment - 9);
    for (const char* bad : {"", "03/05/2024", "03/05/2024 02:07 PM trailing", "13/45/2024 02:07 PM", "yesterday"})
        EXPECT_FALSE(formatter.dateFromString(bad)) << bad;

    // A refused zone must leave the earlier one in force.
    EXPECT_FALSE(formatter.setTimeZone("Mars/Olympus_Mons"));
    EXPECT_EQ(formatter.timeZone(), "UTC");
}

TEST(DateFormatterTest, LocalZoneAgreesWithTheCLibrary) {
    DateFormatter formatter("yyyy-MM-dd HH:mm:ss", "", "en_US_POSIX");
    const time_t t = static_cast<time_t>(kMoment);
    struct tm local;
    // The expected text comes from the machine's own zone, so the test doesn't depend on where it
    // runs.
    ASSERT_TRUE(localtime_r(&t, &local));
    char expected[32];
    strftime(expected, sizeof expected, "%Y-%m-%d %H:%M:%S", &local);
    EXPECT_EQ(formatter.stringFromDate(*Date::dateWithTimeIntervalSince1970(kMoment)), expected);
}

}  // namespace
