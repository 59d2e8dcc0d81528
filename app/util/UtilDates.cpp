#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "app/util/Util.h"
#include "platform/foundation/DateFormatter.h"

using foundation::Date;
using foundation::DateFormatter;
using foundation::DatePtr;

namespace {

constexpr char kPOSIX[] = "en_US_POSIX";
constexpr char kLabelPattern[] = "MM/dd/yyyy hh:mm a";

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Up to `count` digits from `at`, advancing it; -1 when there are none.
int readDigits(std::string_view text, std::size_t& at, int count) {
    int value = -1;
    for (int n = 0; n < count && at < text.size() && isDigit(text[at]); ++n, ++at)
        value = (value < 0 ? 0 : value * 10) + (text[at] - '0');
    return value;
}

// The zone after the digits in seconds east of GMT: "Z", "+05'30'", "-0800", "+05'".
// Hours and minutes are read apart; anything unreadable is GMT.
int zoneOffsetSeconds(std::string_view zone) {
    if (zone.empty() || (zone[0] != '+' && zone[0] != '-')) return 0;
    const int sign = zone[0] == '-' ? -1 : 1;
    std::size_t at = 1;
    const int hours = readDigits(zone, at, 2);
    if (hours < 0) return 0;
    while (at < zone.size() && zone[at] == '\'') ++at;
    const int minutes = readDigits(zone, at, 2);
    return sign * (hours * 3600 + (minutes < 0 ? 0 : minutes * 60));
}

struct PDFDateParts {
    std::string digits;  // all 14, missing fields filled with their first value
    std::string_view zone;
};

// Splits "D:YYYY[MM[DD[HH[mm[SS]]]]]zone"; nullopt unless the digits form whole fields.
std::optional<PDFDateParts> splitPDFDate(std::string_view text) {
    if (text.starts_with("D:")) text.remove_prefix(2);
    std::size_t count = 0;
    while (count < text.size() && count < 14 && isDigit(text[count])) ++count;
    if (count < 4 || count % 2 != 0) return std::nullopt;
    static constexpr std::string_view kFieldStarts = "0101000000";  // MM dd HH mm ss
    PDFDateParts parts{std::string(text.substr(0, count)), text.substr(count)};
    parts.digits += kFieldStarts.substr(count - 4);
    return parts;
}

DatePtr readDate(const std::string& digits, const std::string& timeZone) {
    DateFormatter format("yyyyMMddHHmmss", timeZone, kPOSIX);
    return format.dateFromString(digits);
}

// The 14 digits read as a Gregorian date and time in UTC, without a formatter: annotation lists
// read thousands of dates. Fields out of range give nothing, as the strict formatter does.
// Years before 1583 go to the formatter, whose calendar is Julian there.
DatePtr readUTCDate(const std::string& digits) {
    std::size_t at = 0;
    const int year = readDigits(digits, at, 4);
    const int month = readDigits(digits, at, 2), day = readDigits(digits, at, 2);
    const int hour = readDigits(digits, at, 2), minute = readDigits(digits, at, 2), second = readDigits(digits, at, 2);
    if (at != 14 || digits.size() != 14) return nullptr;
    if (year < 1583) return readDate(digits, "UTC");
    const std::chrono::year_month_day civil{std::chrono::year{year}, std::chrono::month{unsigned(month)},
                                            std::chrono::day{unsigned(day)}};
    if (!civil.ok() || hour > 23 || minute > 59 || second > 59) return nullptr;
    const auto seconds = std::chrono::sys_seconds(std::chrono::sys_days(civil)) + std::chrono::hours(hour) +
                         std::chrono::minutes(minute) + std::chrono::seconds(second);
    return Date::dateWithTimeIntervalSince1970(double(seconds.time_since_epoch().count()));
}

// The offset of the zone from GMT at the date, in seconds.
int offsetAt(const Date& date, const std::string& timeZone) {
    const std::string text = DateFormatter("xx", timeZone, kPOSIX).stringFromDate(date);  // "+0530"
    if (text.size() != 5) return 0;
    return zoneOffsetSeconds(text);
}

std::chrono::year_month_day localDay(const Date& date) {
    const std::string text = DateFormatter("u MM dd", {}, kPOSIX).stringFromDate(date);
    int year = 0;
    unsigned month = 0, day = 0;
    if (std::sscanf(text.c_str(), "%d %u %u", &year, &month, &day) != 3) return {};
    return std::chrono::year{year} / std::chrono::month{month} / std::chrono::day{day};
}

}  // namespace

std::string Util::PDFDateStringFromDate(const Date& date, const std::string& timeZone) {
    const std::string digits = DateFormatter("'D:'yyyyMMddHHmmss", timeZone, kPOSIX).stringFromDate(date);
    if (digits.empty()) return {};
    const int offset = offsetAt(date, timeZone);
    const int magnitude = std::abs(offset);
    char zone[16];
    std::snprintf(zone, sizeof zone, "%c%02d'%02d'", offset > 59 ? '+' : '-', magnitude / 3600,
                  magnitude % 3600 / 60);
    return digits + zone;
}

DatePtr Util::dateFromPDFString(std::string_view text) {
    auto parts = splitPDFDate(text);
    if (!parts) return nullptr;
    DatePtr utc = readUTCDate(parts->digits);
    if (!utc) return nullptr;
    return Date::dateWithTimeIntervalSinceReferenceDate(utc->timeIntervalSinceReferenceDate() -
                                                        zoneOffsetSeconds(parts->zone));
}

DatePtr Util::dateWithoutTimeZoneFromPDFString(std::string_view text, const std::string& timeZone) {
    auto parts = splitPDFDate(text);
    return parts ? readDate(parts->digits, timeZone) : nullptr;
}

std::string Util::getLastModifiedDataFromDate(const Date& date) {
    return DateFormatter(kLabelPattern).stringFromDate(date);
}

bool Util::checkDateIsToday(const Date& date) { return localDay(date) == localDay(*Date::now()); }

bool Util::checkDateIsYesterday(const Date& date) {
    const auto yesterday = std::chrono::sys_days(localDay(*Date::now())) - std::chrono::days(1);
    return localDay(date) == std::chrono::year_month_day(yesterday);
}

std::string Util::getLastOpenFileFromDate(const Date& date) {
    if (checkDateIsToday(date)) return "Opened: Today " + DateFormatter("hh:mm a").stringFromDate(date);
    if (checkDateIsYesterday(date)) return "Opened: Yesterday " + DateFormatter("hh:mm a").stringFromDate(date);
    return "Opened:" + getLastModifiedDataFromDate(date);
}
