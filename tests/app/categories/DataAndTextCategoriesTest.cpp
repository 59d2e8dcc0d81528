/*
 * Checks small text and data helpers against fixed inputs: hex and Base64 text, JSON text for
 * containers, a lookup on a JSON null, and percent-decoding. The Base64 and JSON tests also feed a
 * helper's own output back through its inverse, so both directions are held to each other as well
 * as to literals.
 */
#include <gtest/gtest.h>

#include "app/categories/DataBase64Additions.h"
#include "app/categories/JSONSerializationExtension.h"
#include "app/categories/NullExtension.h"
#include "app/categories/URLDecoding.h"
#include "platform/foundation/Values.h"

using namespace foundation;

namespace {

TEST(DataBase64AdditionsTest, HexAndBase64Text) {
    EXPECT_EQ(NSDataBase64Additions::hexString(*Data::make({10, 255})), "0A FF ");
    EXPECT_EQ(NSDataBase64Additions::hexString(*Data::make()), "");

    // 114 bytes are 38 groups of three, so 38 * 4 = 152 characters without padding: exactly two
    // full lines of 76.
    std::vector<uint8_t> bytes(114, 0xA5);
    const auto data = Data::make(bytes);
    const std::string lines = NSDataBase64Additions::base64EncodingWithLineLength(*data, 76);
    ASSERT_EQ(lines.size(), 2u * 77);  // two lines of 76 characters, each followed by a break
    EXPECT_EQ(lines.find('\n'), 76u);
    EXPECT_EQ(lines.find('\n', 77), 153u);
    // 70 is no multiple of four, and the break comes at 72: a line is filled up to whole groups.
    EXPECT_EQ(NSDataBase64Additions::base64EncodingWithLineLength(*data, 70).find('\n'), 72u);
    EXPECT_EQ(NSDataBase64Additions::base64Encoding(*data).find('\n'), std::string::npos);

    EXPECT_TRUE(NSDataBase64Additions::dataWithBase64EncodedString(lines)->isEqual(*data));
    // Three characters make no whole group; the result is empty data, not null.
    EXPECT_EQ(NSDataBase64Additions::dataWithBase64EncodedString("Zm9")->length(), 0u);
    // White space between groups is skipped: "Zm9v" gives "foo" and "Zg==" gives "f".
    EXPECT_EQ(NSDataBase64Additions::dataWithBase64EncodedString("Zm9v\n Zg==")->view(), "foof");
}

TEST(JSONSerializationExtensionTest, ContainersOnly) {
    auto pages = Array::make({str("OBJ-4"), str("9D3C63C4-2B47-4F6B-8E4E-3B2B6B0E9F11")});
    auto text = Extension::stringWithJSONObject(pages);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, R"(["OBJ-4","9D3C63C4-2B47-4F6B-8E4E-3B2B6B0E9F11"])");
    EXPECT_TRUE(isEqual(Extension::JSONObjectWithString(*text), pages));

    EXPECT_FALSE(Extension::stringWithJSONObject(nullptr));
    EXPECT_FALSE(Extension::stringWithJSONObject(str("x")));
    EXPECT_EQ(Extension::JSONObjectWithString("\"x\""), nullptr);
    EXPECT_EQ(Extension::JSONObjectWithString("[1,"), nullptr);
}

TEST(NullExtensionTest, AnswersNothing) {
    auto value = Extension::JSONObjectWithString(R"({"a":null})");
    auto null = cast<Null>(cast<Dictionary>(value)->objectForKey("a"));
    ASSERT_TRUE(null);
    EXPECT_EQ(ZELExtension::objectForKey(*null, "a"), nullptr);
}

TEST(URLDecodingTest, InvalidEscapeGivesNothing) {
    EXPECT_EQ(URLDecoding::URLDecodedString("to%3Dme%40example.com"), "to=me@example.com");
    // One bad escape voids the whole result; no partly decoded text comes back.
    EXPECT_EQ(URLDecoding::URLDecodedString("50%"), std::nullopt);
    EXPECT_EQ(URLDecoding::URLDecodedString("%zz"), std::nullopt);
}

}  // namespace
