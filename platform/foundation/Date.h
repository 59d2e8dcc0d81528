/*
 * An immutable moment kept as one double, which can be read against the 2001 or the 1970 epoch.
 */
#pragma once
#include "platform/foundation/Object.h"

namespace foundation {

// A moment in time: seconds since 2001-01-01 00:00:00 UTC (the reference date).
class Date final : public Object {
public:
    // The distance from 1970-01-01 to 2001-01-01: 11323 days of 86400 seconds. Subtracted from a
    // 1970-based time on the way in, added on the way out.
    static constexpr double kUnixToReference = 978307200.0;

    static std::shared_ptr<Date> now();
    static std::shared_ptr<Date> dateWithTimeIntervalSinceReferenceDate(double seconds);
    static std::shared_ptr<Date> dateWithTimeIntervalSince1970(double seconds);

    explicit Date(double sinceReference) : seconds_(sinceReference) {}

    double timeIntervalSinceReferenceDate() const { return seconds_; }
    // A stored -978307200 reads as 0 here, the start of 1970.
    double timeIntervalSince1970() const { return seconds_ + kUnixToReference; }

    const char* className() const override { return "NSDate"; }
    bool isEqual(const Object& other) const override;
    std::size_t hash() const override;
    std::string description() const override;  // "yyyy-MM-dd HH:mm:ss +0000"
    ObjectPtr copy() const override;
    bool supportsArchiving() const override { return true; }

private:
    double seconds_;
};

using DatePtr = std::shared_ptr<Date>;

}  // namespace foundation
