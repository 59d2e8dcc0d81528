/*
 * Makes dates from the clock or from seconds in either epoch, stores them relative to 2001, and
 * compares, hashes and prints them.
 */
#include "platform/foundation/Date.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>

namespace foundation {

DatePtr Date::now() {
    using namespace std::chrono;
    double unix = duration<double>(system_clock::now().time_since_epoch()).count();
    return std::make_shared<Date>(unix - kUnixToReference);
}

DatePtr Date::dateWithTimeIntervalSinceReferenceDate(double seconds) { return std::make_shared<Date>(seconds); }

// 978307200 seconds since 1970 is stored as 0.
DatePtr Date::dateWithTimeIntervalSince1970(double seconds) {
    return std::make_shared<Date>(seconds - kUnixToReference);
}

// Exact comparison without a tolerance; a date holding NaN does not even equal itself.
bool Date::isEqual(const Object& other) const {
    auto* d = dynamic_cast<const Date*>(&other);
    return d && d->seconds_ == seconds_;
}

std::size_t Date::hash() const { return std::hash<double>()(seconds_); }

std::string Date::description() const {
    // Dates read from files may be NaN or far outside any calendar year: print the seconds.
    double seconds = std::floor(timeIntervalSince1970());
    std::tm tm{};
    std::time_t t = 0;
    // The range is tested before the cast, because converting NaN or too large a double to an
    // integer is undefined. When the test fails t stays 0, differs from seconds, and the fallback
    // text is used.
    if (std::isfinite(seconds) && std::fabs(seconds) < 1e16) t = static_cast<std::time_t>(seconds);
    if (t != seconds || !gmtime_r(&t, &tm)) {
        char text[64];
        std::snprintf(text, sizeof text, "%g seconds since 2001-01-01 +0000", seconds_);
        return text;
    }
    char buf[64];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S +0000", &tm);
    return buf;
}

// Nothing changes a date after construction, so the same object can serve as its copy.
ObjectPtr Date::copy() const { return std::const_pointer_cast<Object>(shared_from_this()); }

}  // namespace foundation
