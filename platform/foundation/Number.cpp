#include "platform/foundation/Number.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <limits>

namespace foundation {

NumberPtr Number::numberWithBool(bool v) { return std::make_shared<Number>(Token{}, Kind::Bool, v ? 1 : 0, 0, 0); }
NumberPtr Number::numberWithInt(int32_t v) { return std::make_shared<Number>(Token{}, Kind::Int, v, 0, 0); }
NumberPtr Number::numberWithFloat(float v) { return std::make_shared<Number>(Token{}, Kind::Float, 0, 0, v); }
NumberPtr Number::numberWithDouble(double v) { return std::make_shared<Number>(Token{}, Kind::Double, 0, 0, v); }
NumberPtr Number::numberWithLongLong(int64_t v) { return std::make_shared<Number>(Token{}, Kind::LongLong, v, 0, 0); }
NumberPtr Number::numberWithUnsignedLongLong(uint64_t v) {
    return std::make_shared<Number>(Token{}, Kind::UnsignedLongLong, 0, v, 0);
}

bool Number::isInteger() const {
    return kind_ == Kind::Int || kind_ == Kind::LongLong || kind_ == Kind::UnsignedLongLong;
}

namespace {
bool isFloating(Number::Kind k) { return k == Number::Kind::Float || k == Number::Kind::Double; }

template <class T>
T clampToInteger(double d) {
    if (std::isnan(d)) return 0;
    if (d <= static_cast<double>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
    if (d >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
    return static_cast<T>(d);
}
}  // namespace

bool Number::boolValue() const {
    if (isFloating(kind_)) return d_ != 0;
    if (kind_ == Kind::UnsignedLongLong) return u_ != 0;
    return i_ != 0;
}

int64_t Number::longLongValue() const {
    if (isFloating(kind_)) return clampToInteger<int64_t>(d_);
    if (kind_ == Kind::UnsignedLongLong) return static_cast<int64_t>(u_);
    return i_;
}

int32_t Number::intValue() const {
    if (isFloating(kind_)) return clampToInteger<int32_t>(d_);
    return static_cast<int32_t>(longLongValue());
}

uint64_t Number::unsignedLongLongValue() const {
    if (isFloating(kind_)) return d_ <= 0 ? 0 : clampToInteger<uint64_t>(d_);
    if (kind_ == Kind::UnsignedLongLong) return u_;
    return static_cast<uint64_t>(i_);
}

double Number::doubleValue() const {
    if (isFloating(kind_)) return d_;
    if (kind_ == Kind::UnsignedLongLong) return static_cast<double>(u_);
    return static_cast<double>(i_);
}

float Number::floatValue() const { return static_cast<float>(doubleValue()); }

int Number::compare(const Number& other) const {
    if (!isFloating(kind_) && !isFloating(other.kind_)) {
        // Exact integer comparison, unsigned values above INT64_MAX included.
        bool au = kind_ == Kind::UnsignedLongLong && u_ > static_cast<uint64_t>(INT64_MAX);
        bool bu = other.kind_ == Kind::UnsignedLongLong && other.u_ > static_cast<uint64_t>(INT64_MAX);
        if (au || bu) {
            if (au && bu) return u_ < other.u_ ? -1 : (u_ > other.u_ ? 1 : 0);
            return au ? 1 : -1;
        }
        int64_t a = longLongValue(), b = other.longLongValue();
        return a < b ? -1 : (a > b ? 1 : 0);
    }
    double a = doubleValue(), b = other.doubleValue();
    return a < b ? -1 : (a > b ? 1 : 0);
}

bool Number::isEqual(const Object& other) const {
    auto* n = dynamic_cast<const Number*>(&other);
    if (!n) return false;
    // NaN equals only NaN, whichever side it is on (compare() answers 0 for it).
    bool nan = isFloating(kind_) && std::isnan(d_);
    bool otherNan = isFloating(n->kind_) && std::isnan(n->d_);
    if (nan || otherNan) return nan && otherNan;
    return compare(*n) == 0;
}

std::size_t Number::hash() const {
    double d = doubleValue();
    if (std::isnan(d)) return 0x7FF8;  // every NaN is equal, whatever its bits
    if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.2e18) return std::hash<int64_t>()(static_cast<int64_t>(d));
    return std::hash<double>()(d);
}

std::string Number::description() const {
    char buf[64];
    std::to_chars_result r{};
    switch (kind_) {
        case Kind::Bool:
        case Kind::Int:
        case Kind::LongLong: r = std::to_chars(buf, buf + sizeof buf, i_); break;
        case Kind::UnsignedLongLong: r = std::to_chars(buf, buf + sizeof buf, u_); break;
        case Kind::Float: r = std::to_chars(buf, buf + sizeof buf, static_cast<float>(d_)); break;
        case Kind::Double: r = std::to_chars(buf, buf + sizeof buf, d_); break;
    }
    return std::string(buf, r.ptr);
}

ObjectPtr Number::copy() const { return std::const_pointer_cast<Object>(shared_from_this()); }

}  // namespace foundation
