/*
 * Exercises the value objects that stand for numbers, text, data, dates, null, arrays and
 * dictionaries. Most tests build values, change them and compare the result by description, key
 * order or isEqual. Two rules run through them: equality goes by value across number kinds and
 * must agree with hash, and containers hold shared pointers, so they can share elements or even
 * contain themselves. The null pointer and the Null object are different things throughout.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/foundation/Values.h"

namespace {

using namespace foundation;

// NaN differs from itself under ==, so the tests look at it through isEqual, hash and description.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(ValuesTest, NumbersKeepTheirKindAndConvertWithClamping) {
    struct Case {
        NumberPtr number;
        Number::Kind kind;
        int32_t i32;
        int64_t i64;
        uint64_t u64;
        const char* text;
    };
    const uint64_t uMax = std::numeric_limits<uint64_t>::max();
    // Floating values are cut towards zero and clamped: 1e20 gives the largest value of each type,
    // -2.9 gives 0 when unsigned, and NaN gives 0. Integers keep their low bits instead, so -7
    // wraps when read as unsigned, INT64_MIN reads as 0 in 32 bits, and the largest unsigned value
    // reads as -1.
    const std::vector<Case> cases = {
        {Number::numberWithBool(true), Number::Kind::Bool, 1, 1, 1, "1"},
        {Number::numberWithInt(-7), Number::Kind::Int, -7, -7, uint64_t(-7), "-7"},
        {Number::numberWithFloat(0.1f), Number::Kind::Float, 0, 0, 0, "0.1"},
        {Number::numberWithDouble(-2.9), Number::Kind::Double, -2, -2, 0, "-2.9"},
        {Number::numberWithDouble(1e20), Number::Kind::Double, INT32_MAX, INT64_MAX, uMax, "1e+20"},
        {Number::numberWithDouble(-1e20), Number::Kind::Double, INT32_MIN, INT64_MIN, 0, "-1e+20"},
        {Number::numberWithDouble(kNaN), Number::Kind::Double, 0, 0, 0, "nan"},
        {Number::numberWithLongLong(INT64_MIN), Number::Kind::LongLong, 0, INT64_MIN, uint64_t(INT64_MIN), "-9223372036854775808"},
        {Number::numberWithUnsignedLongLong(uMax), Number::Kind::UnsignedLongLong, -1, -1, uMax, "18446744073709551615"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.number->kind(), c.kind);
        EXPECT_EQ(c.number->intValue(), c.i32);
        EXPECT_EQ(c.number->longLongValue(), c.i64);
        EXPECT_EQ(c.number->unsignedLongLongValue(), c.u64);
        EXPECT_EQ(c.number->description(), c.text);
    }
    EXPECT_EQ(Number::numberWithFloat(0.1f)->floatValue(), 0.1f);
    EXPECT_TRUE(Number::numberWithUnsignedLongLong(uMax)->isInteger());
    // A Bool converts to 1 but does not count as an integer kind.
    EXPECT_FALSE(Number::numberWithBool(true)->isInteger());
}

TEST(ValuesTest, NumberEqualityIsNumericAndAgreesWithHash) {
    // This is 2^63, one more than a signed 64-bit integer can hold, yet exact both as unsigned and
    // as a double.
    const uint64_t above = uint64_t(INT64_MAX) + 1;
    const std::vector<std::pair<NumberPtr, NumberPtr>> equal = {
        {Number::numberWithBool(true), Number::numberWithInt(1)},
        {Number::numberWithInt(1), Number::numberWithDouble(1.0)},
        {Number::numberWithFloat(0.5f), Number::numberWithDouble(0.5)},
        {Number::numberWithDouble(-0.0), Number::numberWithInt(0)},
        {Number::numberWithLongLong(INT64_MAX), Number::numberWithUnsignedLongLong(uint64_t(INT64_MAX))},
        {Number::numberWithUnsignedLongLong(above), Number::numberWithDouble(9223372036854775808.0)},
        {Number::numberWithDouble(kNaN), Number::numberWithFloat(-std::numeric_limits<float>::quiet_NaN())},
    };
    for (const auto& [a, b] : equal) {
        SCOPED_TRACE(a->description() + " vs " + b->description());
        // Asked from both sides, because the two numbers are of different kinds. Equal values must
        // also hash alike, or hashed lookups would miss them.
        EXPECT_TRUE(a->isEqual(*b));
        EXPECT_TRUE(b->isEqual(*a));
        EXPECT_EQ(a->hash(), b->hash());
    }
    // 0.1f widened to double is not the double 0.1. The largest unsigned value and -1 have the
    // same 64 bits but differ as numbers. INT64_MAX and its predecessor both round to 2^63 as
    // doubles, so comparing through double would wrongly make them equal.
    const std::vector<std::pair<NumberPtr, NumberPtr>> unequal = {
        {Number::numberWithFloat(0.1f), Number::numberWithDouble(0.1)},
        {Number::numberWithUnsignedLongLong(std::numeric_limits<uint64_t>::max()), Number::numberWithLongLong(-1)},
        {Number::numberWithInt(1), Number::numberWithDouble(kNaN)},
        {Number::numberWithDouble(0), Number::numberWithDouble(kNaN)},
        {Number::numberWithLongLong(INT64_MAX), Number::numberWithLongLong(INT64_MAX - 1)},
    };
    for (const auto& [a, b] : unequal) {
        SCOPED_TRACE(a->description() + " vs " + b->description());
        EXPECT_FALSE(a->isEqual(*b));
        EXPECT_FALSE(b->isEqual(*a));
    }
    // 2^63 against 2^63 - 1: neither a signed cast nor rounding to double would give the right
    // order.
    EXPECT_EQ(Number::numberWithUnsignedLongLong(above)->compare(*Number::numberWithLongLong(INT64_MAX)), 1);
    EXPECT_EQ(Number::numberWithLongLong(-1)->compare(*Number::numberWithUnsignedLongLong(above)), -1);
    EXPECT_FALSE(Number::numberWithInt(1)->isEqual(*str("1")));
}

TEST(ValuesTest, DictionaryKeepsOrderAndReplacesInPlace) {
    auto d = Dictionary::make({{"b", integer(1)}, {"a", integer(2)}, {"c", integer(3)}});
    // Setting an existing key keeps its place in the order.
    d->setObject(str("two"), "a");
    EXPECT_EQ(d->allKeys(), (std::vector<std::string>{"b", "a", "c"}));
    EXPECT_EQ(*d->textForKey("a"), "two");
    // Removing and setting again is different: b loses its first place and goes to the end.
    d->removeObjectForKey("b");
    d->setObject(integer(9), "b");
    EXPECT_EQ(d->allKeys(), (std::vector<std::string>{"a", "c", "b"}));
    // A null value removes the entry, leaving a and b.
    d->setObject(nullptr, "c");
    EXPECT_EQ(d->objectForKey("c"), nullptr);
    EXPECT_EQ(d->count(), 2u);
    EXPECT_EQ(d->textForKey("b"), nullptr);  // a number has no text

    // The same entries in another order are equal, so the hash may not depend on the order either.
    auto reordered = Dictionary::make({{"b", integer(9)}, {"a", str("two")}});
    EXPECT_TRUE(d->isEqual(*reordered));
    EXPECT_EQ(d->hash(), reordered->hash());
    reordered->setObject(integer(10), "b");
    EXPECT_FALSE(d->isEqual(*reordered));

    auto inner = Array::make();
    d->setObject(inner, "list");
    auto copy = std::dynamic_pointer_cast<Dictionary>(d->copy());
    ASSERT_TRUE(copy);
    copy->setObject(integer(0), "new");
    EXPECT_EQ(d->objectForKey("new"), nullptr);      // a new container...
    EXPECT_EQ(copy->objectForKey("list"), inner);    // ...holding the same values

    // The existing a is overwritten where it stands, and the new z is appended.
    d->addEntriesFromDictionary(*Dictionary::make({{"a", integer(1)}, {"z", integer(26)}}));
    EXPECT_EQ(d->allKeys(), (std::vector<std::string>{"a", "b", "list", "z"}));
    // Source and target are the same object here, so adding must cope with reading the entries it
    // is writing.
    d->addEntriesFromDictionary(*d);
    EXPECT_EQ(d->count(), 4u);
}

TEST(ValuesTest, ArrayOperationsIgnoreNullAndOutOfRange) {
    // The null is dropped, leaving three elements of the four given.
    auto a = Array::make({str("x"), nullptr, integer(1), str("x")});
    ASSERT_EQ(a->count(), 3u);
    a->insertObject(str("first"), 0);
    // An index equal to the count is still valid and appends; one past it is ignored, like the
    // null and the two calls on index 99.
    a->insertObject(str("last"), a->count());
    a->insertObject(str("never"), a->count() + 1);
    a->insertObject(nullptr, 0);
    a->replaceObjectAtIndex(99, str("never"));
    a->removeObjectAtIndex(99);
    EXPECT_EQ(a->description(), "(first, x, 1, x, last)");

    // A new object equal to the integer 1 at index 2: the search by value finds it, the search by
    // pointer does not.
    auto equalButDistinct = Number::numberWithDouble(1.0);
    EXPECT_EQ(a->indexOfObject(equalButDistinct), 2u);
    EXPECT_EQ(a->indexOfObjectIdenticalTo(equalButDistinct), Array::npos);
    a->removeObject(str("x"));  // every equal element
    EXPECT_EQ(a->description(), "(first, 1, last)");
    a->replaceObjectAtIndex(1, str("one"));
    a->removeLastObject();
    EXPECT_EQ(a->description(), "(first, one)");
    EXPECT_EQ(a->objectAtIndex(2), nullptr);

    auto copy = std::dynamic_pointer_cast<Array>(a->copy());
    // Null is a real object and is stored, unlike a null pointer.
    copy->addObject(Null::null());
    EXPECT_EQ(a->count(), 2u);
    EXPECT_FALSE(a->isEqual(*copy));
    copy->removeLastObject();
    EXPECT_TRUE(a->isEqual(*copy));
}

TEST(ValuesTest, ContainersHoldingThemselvesDescribeAndCompareFinitely) {
    auto a = Array::make({integer(1)});
    a->addObject(a);
    a->addObject(a);
    auto b = Array::make({integer(1)});
    b->addObject(b);
    // Here a is (1, a, a) and b is (1, b, a). Their links differ, but following them gives the
    // same contents at every depth.
    b->addObject(a);
    auto d = Dictionary::make({{"k", str("v")}});
    d->setObject(d, "self");
    d->setObject(a, "list");

    // A container met again inside itself is written as (...), which keeps the text finite.
    EXPECT_EQ(a->description(), "(1, (...), (...))");
    EXPECT_EQ(d->description(), "{k = v; self = {...}; list = (1, (...), (...)); }");
    EXPECT_TRUE(a->isEqual(*b));  // the same infinite unfolding
    // The fourth element makes the counts differ, which settles the comparison despite the cycles.
    b->addObject(integer(2));
    EXPECT_FALSE(a->isEqual(*b));
    EXPECT_TRUE(d->isEqual(*d->copy()));

    // Sharing one value at every level: 2^200 paths, compared and described once per value.
    std::vector<ArrayPtr> chains(2);
    for (auto& chain : chains) {
        chain = Array::make({str("leaf")});
        for (int level = 0; level < 200; ++level) chain = Array::make({chain, chain});
    }
    EXPECT_TRUE(chains[0]->isEqual(*chains[1]));
    EXPECT_LT(chains[0]->description().size(), 10'000u);

    // Nesting far deeper than any archive stays within the stack.
    auto deep = Array::make();
    auto deepOther = Array::make();
    for (int level = 0; level < 2000; ++level) {
        deep = Array::make({deep});
        deepOther = Array::make({deepOther});
    }
    // The two have the same shape, yet at 2000 levels isEqual answers false rather than going on,
    // and description cuts the text short with (...).
    EXPECT_FALSE(deep->isEqual(*deepOther));
    EXPECT_NE(deep->description().find("(...)"), std::string::npos);

    a->removeAllObjects();  // break the cycles so the values are released
    b->removeAllObjects();
    d->removeAllObjects();
}

TEST(ValuesTest, StringsDataDatesAndNull) {
    EXPECT_EQ(String("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80").length(), 5u);  // a é € and one surrogate pair
    EXPECT_TRUE(str("Text")->isEqual(*str("Text")));
    EXPECT_FALSE(str("Text")->isEqual(*str("text")));
    // The bytes are the same but the kinds are not, so text and data are unequal.
    EXPECT_FALSE(str("AB")->isEqual(*Data::fromString("AB")));

    EXPECT_TRUE(Data::fromString("ab")->isEqual(*Data::make(std::vector<uint8_t>{'a', 'b'})));
    // Bytes are written in hex with a space after every four, which leaves the fifth on its own.
    EXPECT_EQ(Data::make(std::vector<uint8_t>{0, 0xFF, 1, 2, 3})->description(), "<00ff0102 03>");

    auto epoch = Date::dateWithTimeIntervalSince1970(0);
    // 1970 lies before the 2001 reference date, hence the negative interval.
    EXPECT_EQ(epoch->timeIntervalSinceReferenceDate(), -Date::kUnixToReference);
    EXPECT_EQ(epoch->description(), "1970-01-01 00:00:00 +0000");
    // Half a second before the reference date rounds down to the previous second; cutting towards
    // zero would show 2001 instead.
    EXPECT_EQ(Date::dateWithTimeIntervalSinceReferenceDate(-0.5)->description(), "2000-12-31 23:59:59 +0000");
    // Too far away for a calendar date, so the plain number of seconds is shown; NaN is treated
    // likewise.
    EXPECT_EQ(Date::dateWithTimeIntervalSinceReferenceDate(1e300)->description(), "1e+300 seconds since 2001-01-01 +0000");
    EXPECT_EQ(Date::dateWithTimeIntervalSinceReferenceDate(kNaN)->description(), "nan seconds since 2001-01-01 +0000");

    EXPECT_TRUE(isNull(Null::null()));
    EXPECT_FALSE(isNull(nullptr));
    // Copying Null gives the same object back.
    EXPECT_EQ(Null::null()->copy(), Null::null());
    EXPECT_TRUE(isEqual(nullptr, nullptr));
    EXPECT_FALSE(isEqual(Null::null(), nullptr));
}

}  // namespace

// Removing an entry from the middle shifts all later ones, so lookups afterwards must use their
// new positions. The size of 100 takes the test well beyond the handful of keys used above.
TEST(ValuesTest, LargeDictionaryLooksUpReplacesAndRemovesThroughItsIndex) {
    auto d = Dictionary::make();
    for (int i = 0; i < 100; ++i) d->setObject(Number::numberWithInt(i), "k" + std::to_string(i));
    d->setObject(str("replaced"), "k50");
    d->removeObjectForKey("k10");
    d->setObject(Number::numberWithInt(-1), "late");
    // 100 entries, less k10, plus late.
    ASSERT_EQ(d->count(), 100u);
    EXPECT_EQ(d->entries()[49].first, "k50");  // replaced in place, after the removal shifted it
    EXPECT_EQ(*d->textForKey("k50"), "replaced");
    EXPECT_EQ(d->objectForKey("k10"), nullptr);
    // This entry moved from position 99 to 98 when k10 went and must still be found under its key.
    EXPECT_EQ(d->objectForKeyAs<Number>("k99")->intValue(), 99);
    EXPECT_EQ(d->objectForKeyAs<Number>("late")->intValue(), -1);
    auto copy = std::static_pointer_cast<Dictionary>(d->copy());
    // Removing the first entry shifts everything in the copy. The copy must find k1 at its new
    // place while the original keeps k0.
    copy->removeObjectForKey("k0");
    EXPECT_EQ(copy->objectForKeyAs<Number>("k1")->intValue(), 1);
    EXPECT_NE(d->objectForKey("k0"), nullptr);
}
