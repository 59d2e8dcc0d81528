#include "platform/foundation/RelativeDateFormatter.h"

#include <cmath>

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace foundation {

namespace {

icu::Locale localeFor(const std::string& name) {
    return name.empty() ? icu::Locale::getDefault() : icu::Locale(name.c_str());
}

std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace

struct RelativeDateFormatter::Impl {
    std::unique_ptr<icu::RelativeDateTimeFormatter> format;  // nullptr when ICU refused the locale
};

RelativeDateFormatter::RelativeDateFormatter(std::string locale) : locale_(std::move(locale)) {}

RelativeDateFormatter::~RelativeDateFormatter() = default;

std::string RelativeDateFormatter::stringFromDate(const Date& date, const Date& now) const {
    if (!impl_) {
        impl_ = std::make_unique<Impl>();
        UErrorCode status = U_ZERO_ERROR;
        auto format = std::make_unique<icu::RelativeDateTimeFormatter>(localeFor(locale_), status);
        if (U_SUCCESS(status)) impl_->format = std::move(format);
    }
    if (!impl_->format) return {};
    const double seconds = date.timeIntervalSinceReferenceDate() - now.timeIntervalSinceReferenceDate();
    const double distance = std::fabs(seconds);
    const UDateDirection direction = seconds < 0 ? UDAT_DIRECTION_LAST : UDAT_DIRECTION_NEXT;
    struct Step {
        double seconds;
        UDateRelativeUnit unit;
    };
    static constexpr Step kSteps[] = {
        {365.0 * 86400, UDAT_RELATIVE_YEARS}, {30.0 * 86400, UDAT_RELATIVE_MONTHS}, {7.0 * 86400, UDAT_RELATIVE_WEEKS},
        {86400, UDAT_RELATIVE_DAYS},          {3600, UDAT_RELATIVE_HOURS},          {60, UDAT_RELATIVE_MINUTES},
    };
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString text;
    for (const Step& step : kSteps) {
        if (distance < step.seconds) continue;
        impl_->format->format(std::floor(distance / step.seconds), direction, step.unit, text, status);
        return U_SUCCESS(status) ? utf8(text) : std::string();
    }
    impl_->format->format(UDAT_DIRECTION_PLAIN, UDAT_ABSOLUTE_NOW, text, status);
    return U_SUCCESS(status) ? utf8(text) : std::string();
}

std::string displayDateTimeString(const Date& date, const std::string& timeZone, const std::string& locale) {
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kShort, localeFor(locale)));
    if (!format) return {};
    if (!timeZone.empty()) {
        std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZone)));
        icu::UnicodeString id;
        if (zone && zone->getID(id) != icu::UnicodeString(UCAL_UNKNOWN_ZONE_ID)) format->adoptTimeZone(zone.release());
    }
    icu::UnicodeString text;
    format->format(static_cast<UDate>(date.timeIntervalSince1970() * 1000.0), text);
    return utf8(text);
}

}  // namespace foundation
