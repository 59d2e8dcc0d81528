/*
 * Turns dates into text and back with an ICU format that impl() builds on demand from the pattern,
 * time zone and locale. A setter that changes one of these drops the built format, so the next
 * conversion makes a new one. A failed build is remembered as an Impl with a null format, and both
 * conversions then return their empty result.
 */
#include "platform/foundation/DateFormatter.h"

#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace foundation {

namespace {

constexpr double kMillis = 1000.0;

std::unique_ptr<icu::TimeZone> makeTimeZone(const std::string& id) {
    if (id.empty()) return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createDefault());
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(id)));
    icu::UnicodeString resolved;
    // ICU answers an unknown id with its "unknown" zone instead of null, so the resulting id has
    // to be compared as well.
    if (!zone || zone->getID(resolved) == icu::UnicodeString(UCAL_UNKNOWN_ZONE_ID)) return nullptr;
    return zone;
}

}  // namespace

struct DateFormatter::Impl {
    std::unique_ptr<icu::SimpleDateFormat> format;  // nullptr when the pattern is unusable
};

DateFormatter::DateFormatter(std::string pattern, std::string timeZone, std::string locale)
    : pattern_(std::move(pattern)), locale_(std::move(locale)) {
    // If the id is refused, timeZone_ stays empty, which means the local zone.
    setTimeZone(std::move(timeZone));
}

DateFormatter::~DateFormatter() = default;

void DateFormatter::setDateFormat(std::string pattern) {
    pattern_ = std::move(pattern);
    impl_.reset();
}

bool DateFormatter::setTimeZone(std::string timeZone) {
    // The zone made here only tests the id; impl() makes its own.
    if (!makeTimeZone(timeZone)) return false;
    timeZone_ = std::move(timeZone);
    impl_.reset();
    return true;
}

void DateFormatter::setLocale(std::string locale) {
    locale_ = std::move(locale);
    impl_.reset();
}

DateFormatter::Impl& DateFormatter::impl() const {
    if (impl_) return *impl_;
    impl_ = std::make_unique<Impl>();
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale = locale_.empty() ? icu::Locale::getDefault() : icu::Locale(locale_.c_str());
    auto format = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString::fromUTF8(pattern_), locale, status);
    if (U_FAILURE(status)) return *impl_;
    // The format takes ownership of the zone, hence release().
    if (auto zone = makeTimeZone(timeZone_)) format->adoptTimeZone(zone.release());
    // Strict parsing refuses February 30 instead of rolling it over into March.
    format->setLenient(false);
    impl_->format = std::move(format);
    return *impl_;
}

std::string DateFormatter::stringFromDate(const Date& date) const {
    auto& format = impl().format;
    if (!format) return {};
    icu::UnicodeString text;
    // ICU counts in milliseconds since 1970, so the seconds are scaled by 1000 here and divided
    // again after parsing.
    format->format(static_cast<UDate>(date.timeIntervalSince1970() * kMillis), text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

DatePtr DateFormatter::dateFromString(std::string_view text) const {
    auto& format = impl().format;
    if (!format) return nullptr;
    const icu::UnicodeString input = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), text.size()));
    icu::ParsePosition position(0);
    const UDate when = format->parse(input, position);
    // Parsing may stop early without an error. With "yyyy-MM-dd", the text "2024-01-05x" stops at
    // 10 of 11 characters and is refused.
    if (position.getErrorIndex() >= 0 || position.getIndex() != input.length()) return nullptr;
    return Date::dateWithTimeIntervalSince1970(when / kMillis);
}

}  // namespace foundation
