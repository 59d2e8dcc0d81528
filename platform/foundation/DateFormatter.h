#pragma once
// Dates to and from text with the platform's pattern language ("MM/dd/yyyy hh:mm a",
// "yyyy-MM-dd", "EEE, d MMM yyyy HH:mm:ss Z"...), in the local or a given time zone.
// Not thread-safe: one formatter is used by one thread at a time.
#include <memory>
#include <string>
#include <string_view>

#include "platform/foundation/Date.h"

namespace foundation {

class DateFormatter {
public:
    // An empty time zone is the local one; an empty locale is the user's current locale
    // (use "en_US_POSIX" for texts that are stored or exchanged).
    explicit DateFormatter(std::string pattern = {}, std::string timeZone = {}, std::string locale = {});
    ~DateFormatter();
    DateFormatter(const DateFormatter&) = delete;
    DateFormatter& operator=(const DateFormatter&) = delete;

    const std::string& dateFormat() const { return pattern_; }
    void setDateFormat(std::string pattern);

    const std::string& timeZone() const { return timeZone_; }
    // An IANA id ("Europe/Berlin"), "UTC" or an offset ("GMT+02:00"); empty for the local zone.
    // False, leaving the zone as it was, for an id that names no zone.
    bool setTimeZone(std::string timeZone);

    const std::string& locale() const { return locale_; }
    void setLocale(std::string locale);

    // Empty text when the pattern cannot be used.
    std::string stringFromDate(const Date& date) const;
    // nullptr unless the whole text matches the pattern.
    DatePtr dateFromString(std::string_view text) const;

private:
    struct Impl;
    Impl& impl() const;

    std::string pattern_;
    std::string timeZone_;
    std::string locale_;
    mutable std::unique_ptr<Impl> impl_;  // built on first use after a change
};

}  // namespace foundation
