#pragma once
#include <cstdint>

#include "platform/foundation/Object.h"

namespace foundation {

// A number that keeps the kind it was made with (the platform's boxed number).
class Number final : public Object {
public:
    enum class Kind { Bool, Int, Float, Double, LongLong, UnsignedLongLong };

    static std::shared_ptr<Number> numberWithBool(bool v);
    static std::shared_ptr<Number> numberWithInt(int32_t v);
    static std::shared_ptr<Number> numberWithFloat(float v);
    static std::shared_ptr<Number> numberWithDouble(double v);
    static std::shared_ptr<Number> numberWithLongLong(int64_t v);
    static std::shared_ptr<Number> numberWithUnsignedLongLong(uint64_t v);

    Kind kind() const { return kind_; }
    bool isBool() const { return kind_ == Kind::Bool; }
    bool isInt() const { return kind_ == Kind::Int; }
    bool isFloat() const { return kind_ == Kind::Float; }
    bool isInteger() const;  // any integral kind (bool excluded)

    bool boolValue() const;
    int32_t intValue() const;
    int64_t longLongValue() const;
    uint64_t unsignedLongLongValue() const;
    float floatValue() const;
    double doubleValue() const;

    const char* className() const override { return "NSNumber"; }
    bool isEqual(const Object& other) const override;
    std::size_t hash() const override;
    std::string description() const override;
    ObjectPtr copy() const override;
    bool supportsArchiving() const override { return true; }

    // Numeric comparison: -1, 0 or 1.
    int compare(const Number& other) const;

    struct Token {};
    Number(Token, Kind kind, int64_t i, uint64_t u, double d) : kind_(kind), i_(i), u_(u), d_(d) {}

private:
    Kind kind_;
    int64_t i_ = 0;   // Bool, Int, LongLong
    uint64_t u_ = 0;  // UnsignedLongLong
    double d_ = 0;    // Float (exactly the float), Double
};

using NumberPtr = std::shared_ptr<Number>;

}  // namespace foundation
