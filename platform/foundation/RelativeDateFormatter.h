#pragma once
// Dates as people read them, from ICU in the given or the user's locale: the phrase of a
// date's distance from another ("2 hours ago", "in 3 days", "now"), and a date shown with its
// time. Not thread-safe: one formatter is used by one thread at a time.
#include <memory>
#include <string>

#include "platform/foundation/Date.h"

namespace foundation {

class RelativeDateFormatter {
public:
    // An empty locale is the user's current locale.
    explicit RelativeDateFormatter(std::string locale = {});
    ~RelativeDateFormatter();
    RelativeDateFormatter(const RelativeDateFormatter&) = delete;
    RelativeDateFormatter& operator=(const RelativeDateFormatter&) = delete;

    // The distance in its largest whole unit (seconds below a minute read as "now"; weeks up
    // to a month, months up to a year, then years). Dates the same whole unit away give the
    // same phrase.
    std::string stringFromDate(const Date& date, const Date& now) const;

private:
    struct Impl;
    std::string locale_;
    mutable std::unique_ptr<Impl> impl_;
};

// The date in the locale's medium date style followed by its short time style, in the time
// zone given (empty: the local one) and the locale given (empty: the user's).
std::string displayDateTimeString(const Date& date, const std::string& timeZone = {}, const std::string& locale = {});

}  // namespace foundation
