/*
 * Turns JSON text into value objects and back, and checks what survives the trip and what is
 * refused. The parser answers bad text with a null pointer and the writer answers an unfit value
 * with no value, and both take a bare top-level value only when their second argument is true. A
 * second pair of functions handles plain lists of strings and is held to the same output as the
 * general writer.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/foundation/JSON.h"
#include "platform/foundation/Values.h"

using namespace foundation;

namespace {

TEST(JSONTest, RoundTripKeepsNumberKindsAndKeyOrder) {
    const std::string text =
        R"({"z":1,"a":[true,false,null,-2147483648,2147483648,-2147483649,1.5,1.0,"\u00e9\"x"],)"
        R"("m":{"big":18446744073709551615,"neg":-9223372036854775808}})";
    auto root = cast<Dictionary>(jsonObjectFromString(text));
    ASSERT_TRUE(root);
    // The keys are not in alphabetical order, so a dictionary that sorted them would fail here.
    EXPECT_EQ(root->allKeys(), (std::vector<std::string>{"z", "a", "m"}));

    auto a = root->objectForKeyAs<Array>("a");
    ASSERT_TRUE(a);
    ASSERT_EQ(a->count(), 9u);
    // The numbers sit at the edges of 32 bits: -2147483648 still fits an Int, while 2147483648 and
    // -2147483649 are each one too far and become LongLong. 1.0 stays a Double although it is
    // whole, or it would be written back as 1. Index 2 (null) and index 8 (text) are checked
    // separately.
    const std::pair<std::size_t, Number::Kind> kinds[] = {
        {0, Number::Kind::Bool},     {1, Number::Kind::Bool},     {3, Number::Kind::Int},
        {4, Number::Kind::LongLong}, {5, Number::Kind::LongLong}, {6, Number::Kind::Double},
        {7, Number::Kind::Double}};
    for (auto [i, kind] : kinds) {
        auto n = a->objectAtIndexAs<Number>(i);
        ASSERT_TRUE(n) << i;
        EXPECT_EQ(n->kind(), kind) << i;
    }
    EXPECT_TRUE(isNull(a->objectAtIndex(2)));
    EXPECT_EQ(a->objectAtIndexAs<Number>(3)->intValue(), INT32_MIN);
    EXPECT_EQ(a->objectAtIndexAs<Number>(4)->longLongValue(), 2147483648LL);
    // The escape for U+00E9 becomes its two UTF-8 bytes, C3 A9.
    EXPECT_EQ(*textOf(a->objectAtIndex(8)), "\xC3\xA9\"x");
    auto m = root->objectForKeyAs<Dictionary>("m");
    // This is 2^64 - 1, too large for a signed 64-bit number, so it needs the unsigned kind.
    EXPECT_EQ(m->objectForKeyAs<Number>("big")->kind(), Number::Kind::UnsignedLongLong);
    EXPECT_EQ(m->objectForKeyAs<Number>("neg")->longLongValue(), INT64_MIN);

    // Written back compactly, byte for byte the same apart from the escape we chose to write raw.
    auto again = jsonStringFromObject(root);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, R"({"z":1,"a":[true,false,null,-2147483648,2147483648,-2147483649,1.5,1.0,"é\"x"],)"
                      R"("m":{"big":18446744073709551615,"neg":-9223372036854775808}})");
    EXPECT_TRUE(isEqual(jsonObjectFromString(*again), root));
}

TEST(JSONTest, WritesValuesOfTheTypeCompactly) {
    auto value = Dictionary::make({{"ids", Array::make({str("OBJ-3"), str("A/B")})},
                                   {"f", real(0.1f)},
                                   {"l", Number::numberWithLongLong(7)},
                                   {"b", boolean(true)}});
    // 0.1f widened to a double is about 0.10000000149, so the writer has to use float precision to
    // give 0.1.
    EXPECT_EQ(jsonStringFromObject(value), R"({"ids":["OBJ-3","A/B"],"f":0.1,"l":7,"b":true})");
}

TEST(JSONTest, RefusesWhatJSONCannotHold) {
    // The last two could stand in JSON, but are refused as bare top-level values; the same kind of
    // text is accepted below once the second argument is true.
    const ObjectPtr cases[] = {
        nullptr,
        Array::make({Data::make({1, 2})}),
        Array::make({Date::now()}),
        Array::make({Number::numberWithDouble(std::numeric_limits<double>::quiet_NaN())}),
        Array::make({Number::numberWithFloat(std::numeric_limits<float>::infinity())}),
        Array::make({str("\xFF\xFE")}),
        str("fragment"),
        integer(1),
    };
    for (const auto& value : cases) EXPECT_FALSE(jsonStringFromObject(value)) << (value ? value->description() : "nil");
    EXPECT_EQ(jsonStringFromObject(str("x"), true), "\"x\"");

    // An array that holds itself has no end, so the writer must give up instead of recursing until
    // the stack runs out.
    auto cyclic = Array::make();
    cyclic->addObject(cyclic);
    EXPECT_FALSE(jsonStringFromObject(cyclic));
    // Breaks the loop; objects held by reference count would otherwise keep each other alive.
    cyclic->removeAllObjects();

    // Forty levels of one array held twice stand for 2^40 values.
    ObjectPtr shared = Array::make();
    // Each pass doubles the count while adding one array: 2 after the first, 4 after the second.
    // Only 41 arrays exist, so the writer has to limit the values it visits, not just the distinct
    // objects.
    for (int i = 0; i < 40; ++i) shared = Array::make({shared, shared});
    EXPECT_FALSE(jsonStringFromObject(shared));
}

TEST(JSONTest, BadTextGivesNothing) {
    // The last text nests one level deeper than kJSONMaxDepth; exactly that depth is accepted at
    // the end of this test.
    for (const std::string& text : std::vector<std::string>{"", "[1,", "{\"a\":}", "[1] x", "{'a':1}", "[01]", "\"x\"", "12", "null",
                             "[\"\xFF\"]", std::string(kJSONMaxDepth + 1, '[') + std::string(kJSONMaxDepth + 1, ']')}) {
        EXPECT_EQ(jsonObjectFromString(text), nullptr) << text.substr(0, 20);
    }
    // A parsed null is an object of its own, unlike the null pointer that reports bad text.
    EXPECT_TRUE(isNull(jsonObjectFromString("null", true)));
    EXPECT_EQ(cast<Number>(jsonObjectFromString(" 12 ", true))->intValue(), 12);
    std::string deep = std::string(kJSONMaxDepth, '[') + std::string(kJSONMaxDepth, ']');
    EXPECT_TRUE(jsonObjectFromString(deep));
}

}  // namespace

TEST(JSONTest, ListsOfStringsReadAndWriteAsTheValueTypeDoes) {
    const std::vector<std::vector<std::string>> lists = {
        {}, {"OBJ-3", "OBJ-12"}, {"a \"quoted\" \\ back", "tab\there", "Grüße 日本語", ""}};
    for (const auto& strings : lists) {
        auto array = Array::make();
        for (const auto& text : strings) array->addObject(str(text));
        const auto written = jsonStringFromStrings(strings);
        ASSERT_TRUE(written);
        // Both writers must agree byte for byte, escapes included, so that either one's text can
        // stand in for the other's.
        EXPECT_EQ(*written, jsonStringFromObject(array));
        EXPECT_EQ(jsonStringsFromString(*written), strings);
    }
    EXPECT_EQ(jsonStringsFromString(" [ \"a\" ,\n\"b\" ] "), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(jsonStringsFromString("[\"\\u0041\\n\"]"), (std::vector<std::string>{"A\n"}));
    // One fault or one element that is not a string spoils the whole list; no partial result is
    // returned.
    for (const char* text : {"", "[", "[\"a\",]", "[\"a\" \"b\"]", "[\"a\"] x", "{\"a\":1}", "[1]", "[\"a\",null]",
                             "[\"unterminated]", "\"a\""})
        EXPECT_FALSE(jsonStringsFromString(text)) << text;
    EXPECT_FALSE(jsonStringFromStrings({std::string("\xff")}));
}
