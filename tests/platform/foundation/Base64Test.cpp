/*
 * Pins down the exact text that the Base64 encoders produce, including where line breaks fall, and
 * what the decoder accepts. Expected positions are worked out by hand from the rule that three
 * bytes become four characters, and the broken-up texts are decoded again to show that breaks do
 * no harm.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/Base64.h"

using foundation::base64Decode;
using foundation::base64Encode;
using foundation::base64EncodeCRLFLines;

namespace {

std::vector<uint8_t> bytesOf(std::string_view s) { return {s.begin(), s.end()}; }

// Gives 3, 10, 17 and so on. Values repeat only after 256 bytes, so lost or swapped groups show up
// in a comparison.
std::vector<uint8_t> counting(std::size_t n) {
    std::vector<uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + 3);
    return v;
}

TEST(Base64Test, EncodesRFC4648Vectors) {
    // The last pair yields both "+" and "/", the two characters in which Base64 alphabets differ.
    const std::pair<const char*, const char*> cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"}, {"\xFB\xFF", "+/8="}};
    for (auto [plain, coded] : cases) {
        EXPECT_EQ(base64Encode(bytesOf(plain)), coded);
        EXPECT_EQ(base64Decode(coded), bytesOf(plain)) << coded;
    }
}

TEST(Base64Test, LineBreaksFallOnTheFirstGroupReachingTheLength) {
    const auto data = counting(114);  // 152 characters
    // 76 is a multiple of 4, so the second line ends exactly with the data and still gets its
    // break: 152 + 2 = 154.
    const std::string at76 = base64Encode(data, 76);
    ASSERT_EQ(at76.size(), 154u);
    EXPECT_EQ(at76[76], '\n');
    EXPECT_EQ(at76[153], '\n');
    EXPECT_EQ(at76.find('\n'), 76u);
    EXPECT_EQ(at76.find('\n', 77), 153u);

    // 70 falls inside a group, so a line runs on to 72 characters. The second break is at 73 + 72
    // = 145.
    const std::string at70 = base64Encode(data, 70);
    EXPECT_EQ(at70.find('\n'), 72u);
    EXPECT_EQ(at70.find('\n', 73), 145u);
    EXPECT_EQ(at70.size(), 154u);  // 8 characters after the second break: no third one

    EXPECT_EQ(base64Encode(data, 0).find('\n'), std::string::npos);
    EXPECT_EQ(base64Decode(at70), data);
}

TEST(Base64Test, CRLFLinesOf64WithoutTrailingBreak) {
    const auto data = counting(100);  // 136 characters: 64 + 64 + 8
    const std::string text = base64EncodeCRLFLines(data);
    EXPECT_EQ(text.size(), 136u + 4);
    EXPECT_EQ(text.substr(64, 2), "\r\n");
    EXPECT_EQ(text.substr(130, 2), "\r\n");
    EXPECT_NE(text.substr(text.size() - 2), "\r\n");
    // 48 bytes fill one line exactly, and a break goes only between lines.
    EXPECT_EQ(base64EncodeCRLFLines(counting(48)).find('\r'), std::string::npos);  // exactly 64
    EXPECT_EQ(base64Decode(text), data);
}

TEST(Base64Test, DecodingIsTolerant) {
    // Two characters of a group carry one whole byte and three carry two, but they count only if
    // "=" follows. A single character holds just six bits and gives nothing.
    const std::pair<const char*, const char*> cases[] = {
        {"Zm9v YmFy", "foobar"},      // space skipped
        {"Zm9v\r\nYmFy\n", "foobar"}, // line breaks skipped
        {"Zm9", ""},                  // incomplete group without padding dropped
        {"Zm9vYmE", "foo"},
        {"Zm9=", "fo"},               // one "=" after three characters
        {"Zg==", "f"},
        {"Zg=Zm9v", "f"},             // the first "=" ends the text
        {"Z===", ""},
        {"*Zm9v!", "foo"},
    };
    for (auto [coded, plain] : cases) EXPECT_EQ(base64Decode(coded), bytesOf(plain)) << coded;
}

}  // namespace
