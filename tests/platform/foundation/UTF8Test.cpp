/*
 * Checks UTF-8 validation, the encoding of single code points and conversion to and from UTF-16.
 * Validation reports bad input as false, whereas appending and converting put U+FFFD in its place
 * and carry on.
 */
#include "platform/foundation/UTF8.h"

#include <gtest/gtest.h>

using foundation::appendUTF8;
using foundation::isValidUTF8;

TEST(UTF8Test, ValidityTable) {
    struct Case {
        std::string bytes;
        bool valid;
    } cases[] = {
        {"", true},
        {"plain", true},
        {"\xC3\xA9", true},                 // é
        {"\xF0\x9F\x98\x80", true},         // outside the BMP
        {"\xC0\xAF", false},                // overlong
        {"\xE0\x80\xAF", false},            // overlong, three bytes
        {"\xED\xA0\x80", false},            // surrogate
        {"\xF4\x90\x80\x80", false},        // past U+10FFFF
        {"\xE2\x82", false},                // truncated
        {"\xE9", false},                    // a Latin-1 byte
        {"a\x80", false},                   // stray continuation byte
    };
    for (const auto& c : cases) EXPECT_EQ(isValidUTF8(c.bytes), c.valid) << c.bytes;
}

TEST(UTF8Test, AppendEncodesAndReplacesWhatIsNotACharacter) {
    std::string out;
    // These four take one, two, three and four bytes, which covers each encoded length.
    for (char32_t c : {U'A', U'\u00E9', U'\u20AC', U'\U0001F600'}) appendUTF8(out, c);
    EXPECT_EQ(out, "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    EXPECT_TRUE(isValidUTF8(out));
    std::string bad;
    // A surrogate and a value past U+10FFFF each append the three bytes EF BF BD.
    appendUTF8(bad, 0xD800);
    appendUTF8(bad, 0x110000);
    EXPECT_EQ(bad, "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(UTF8Test, UTF16RoundTripAndReplacements) {
    const std::string text = "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // A é € 😀
    const std::u16string units = foundation::utf16FromUTF8(text);
    // U+1F600 less 0x10000 is 0xF600. Its upper ten bits, 0x3D, give 0xD83D and its lower ten,
    // 0x200, give 0xDE00.
    EXPECT_EQ(units, (std::u16string{u'A', u'\u00E9', u'\u20AC', char16_t(0xD83D), char16_t(0xDE00)}));
    EXPECT_EQ(foundation::utf8FromUTF16(units), text);
    // One U+FFFD per malformed lead byte; a lone surrogate becomes U+FFFD too.
    EXPECT_EQ(foundation::utf16FromUTF8("a\xE2\x82" "b\xFF"), u"a\uFFFD\uFFFDb\uFFFD");
    // The high surrogate has no low one after it and is replaced; the x that follows is kept.
    EXPECT_EQ(foundation::utf8FromUTF16(std::u16string{char16_t(0xD83D), u'x'}), "\xEF\xBF\xBDx");
}
