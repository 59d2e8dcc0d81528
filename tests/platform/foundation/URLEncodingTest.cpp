/*
 * Checks percent-decoding and encoding of UTF-8 text. Decoding gives no value at all when an
 * escape is malformed or the decoded bytes are not valid UTF-8; a plus sign stays a plus sign.
 */
#include <gtest/gtest.h>

#include "platform/foundation/URLEncoding.h"

using foundation::urlDecodedString;
using foundation::urlEncodedString;

namespace {

TEST(URLEncodingTest, DecodesEscapesOrGivesNothing) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"a%20b+c", "a b+c"},
        {"%E2%82%AC%2f", "\xE2\x82\xAC/"},
        {"plain", "plain"},
        {"", ""},
        {"100%", std::nullopt},
        {"%4", std::nullopt},
        {"%zz", std::nullopt},
        {"%G0x", std::nullopt},
        {"%FF", std::nullopt},       // not UTF-8
        {"%E2%82", std::nullopt},    // cut-short sequence
        {"%C0%AF", std::nullopt},    // overlong "/"
        {"%ED%A0%80", std::nullopt}, // surrogate
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(urlDecodedString(text), expected) << text;
}

TEST(URLEncodingTest, EncodesAllButUnreservedAndRoundTrips) {
    const std::string text = "a b&c=d/\xC3\xA9~_.-";
    // The two bytes of é are escaped separately, and a space becomes %20.
    EXPECT_EQ(urlEncodedString(text), "a%20b%26c%3Dd%2F%C3%A9~_.-");
    EXPECT_EQ(urlDecodedString(urlEncodedString(text)), text);
}

}  // namespace
