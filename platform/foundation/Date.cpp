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

DatePtr Date::dateWithTimeIntervalSince1970(double seconds) {
    return std::make_shared<Date>(seconds - kUnixToReference);
}

bool Date::isEqual(const Object& other) const {
    auto* d = dynamic_cast<const Date*>(&other);
    return d && d->seconds_ == seconds_;
}

std::size_t Date::hash() const { return std::hash<double>()(seconds_); }

std::string Date::description() const {
    std::time_t t = static_cast<std::time_t>(std::floor(timeIntervalSince1970()));
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S +0000", &tm);
    return buf;
}

ObjectPtr Date::copy() const { return std::const_pointer_cast<Object>(shared_from_this()); }

}  // namespace foundation
