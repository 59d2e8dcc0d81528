/*
 * Checks the validators in two ways: against a table of fixed answers, and against ICU's regular
 * expressions on thousands of random short texts. The table also holds texts of 10000 characters
 * and more, which are kept away from ICU because its backtracking could take far too long on them.
 * A last test covers missing, empty and blank texts as well as dates.
 */
#include "ZUDLib/Common/ZUDValidateHelper.h"

#include <gtest/gtest.h>
#include <unicode/regex.h>

#include <random>

using V = ZUDValidateHelper;

namespace {

// ICU's own regular expressions (the engine the patterns were written for) on short texts,
// where backtracking stays cheap.
bool icuMatches(const char* pattern, const std::string& text) {
    // ICU calls return without working if the status passed in already holds an error, so it has
    // to start as U_ZERO_ERROR.
    UErrorCode status = U_ZERO_ERROR;
    icu::RegexMatcher matcher(icu::UnicodeString::fromUTF8(pattern), 0, status);
    EXPECT_TRUE(U_SUCCESS(status));
    matcher.reset(icu::UnicodeString::fromUTF8(text));
    // matches() succeeds only if the pattern covers the whole text, which is why the patterns
    // below carry no anchors.
    return matcher.matches(status);
}

const char* kUrlPattern =
    "(http|https)://((\\w)*|([0-9]*)|([-|_])*)+([-|\\.|;|/|?|=|%|#|+|&|:]((\\w)*|([0-9]*)|([-|_|#|%|+])*))+";
const char* kEmailPattern = "[A-Z0-9a-z._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,4}";

// The length counts alphabet entries, not bytes, and includes both 0 and maxLength; the alphabet
// must not be empty.
std::string randomText(std::mt19937& random, const std::vector<std::string>& alphabet, int maxLength) {
    std::string text;
    const int length = std::uniform_int_distribution<int>(0, maxLength)(random);
    for (int i = 0; i < length; ++i)
        text += alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(random)];
    return text;
}

}  // namespace

TEST(ZUDValidateHelper, Table) {
    // Neither hostile text can match: the URL has no separator after its host and ends in "!", and
    // the address below ends in a single letter where two are needed.
    const std::string hostileUrl = "http://" + std::string(10000, 'a') + "!";
    const std::string longUrl = "http://" + std::string(5000, 'a') + "/" + std::string(5000, '-');
    const std::string hostileMail = std::string(10000, 'a') + "@" + std::string(10000, '.') + "x";
    // Empty text passes the number, phone and alphanumeric checks, but not email or URL.
    // "me@..com" is an address because the first dot counts as the domain before ".com"; in
    // "me@.com" nothing is left to stand there.
    struct Case {
        std::string text;
        bool email, number, phone, url, alnumDot, alnum;
    } cases[] = {
        {"", false, true, true, false, true, true},
        {"me@example.com", true, false, false, false, false, false},
        {"first.last+tag@mail.example.info", true, false, false, false, false, false},
        {"me@example.c", false, false, false, false, false, false},
        {"me@example.museum", false, false, false, false, false, false},
        {"me@.com", false, false, false, false, false, false},
        {"me@..com", true, false, false, false, false, false},
        {"@example.com", false, false, false, false, false, false},
        {"a@b@c.com", false, false, false, false, false, false},
        {"0123456789", false, true, true, false, true, true},
        {"12 34\t56", false, false, true, false, false, false},
        {"\xD9\xA3", false, false, false, false, false, false},  // an Arabic-Indic three
        {"v1.2", false, false, false, false, true, false},
        {"http://www.example.com", false, false, false, true, false, false},
        {"HTTPS://Example.com/a/b?x=1&y=%20#top", false, false, false, true, false, false},
        {"http://example", false, false, false, false, false, false},
        {"ftp://example.com", false, false, false, false, false, false},
        {"http://a b.com", false, false, false, false, false, false},
        {"http://\xE4\xBE\x8B\xE3\x81\x88.jp", false, false, false, true, false, false},
        {hostileUrl, false, false, false, false, false, false},
        {longUrl, false, false, false, true, false, false},
        {hostileMail, false, false, false, false, false, false},
        {std::string(10000, '7') + "x", false, false, false, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        EXPECT_EQ(V::isEmailAddress(c.text), c.email);
        EXPECT_EQ(V::isNumber(c.text), c.number);
        EXPECT_EQ(V::isPhoneNumber(c.text), c.phone);
        EXPECT_EQ(V::isUrl(c.text), c.url);
        EXPECT_EQ(V::isAlphaNumericWithDot(c.text), c.alnumDot);
        EXPECT_EQ(V::isAlphaNumeric(c.text), c.alnum);
    }
}

TEST(ZUDValidateHelper, AgreesWithICURegularExpressionsOnShortTexts) {
    // The fixed seed gives the same texts in each run, so a mismatch can be reproduced.
    std::mt19937 random(12);
    const std::vector<std::string> urlAlphabet = {"a", "Z", "7", "-", "|", "_", ".", "/", "?", "#", "%",
                                                  "+", "&", ":", ";", "=", " ", "!", "\xC3\xA9", "\xCC\x81"};
    for (int i = 0; i < 3000; ++i) {
        std::string text = (i % 3 == 0 ? "https://" : i % 3 == 1 ? "HTTP://" : "http:/") + randomText(random, urlAlphabet, 7);
        std::string lower = text;
        for (char& ch : lower) ch = char(std::tolower(static_cast<unsigned char>(ch)));
        ASSERT_EQ(V::isUrl(text), icuMatches(kUrlPattern, lower)) << text;
    }
    // "@" is listed twice to be drawn twice as often, since a text without it can never be an
    // address.
    const std::vector<std::string> mailAlphabet = {"a", "Q", "4", ".", "_", "%", "+", "-", "@", "@", "!", "\xC3\xA9"};
    for (int i = 0; i < 3000; ++i) {
        const std::string text = randomText(random, mailAlphabet, 10);
        ASSERT_EQ(V::isEmailAddress(text), icuMatches(kEmailPattern, text)) << text;
    }
}

TEST(ZUDValidateHelper, NilEmptyBlankAndDates) {
    EXPECT_TRUE(V::isNilOrEmpty(std::nullopt));
    EXPECT_TRUE(V::isNilOrEmpty(""));
    // A single space is not empty, although isBlank accepts text made up of white space.
    EXPECT_FALSE(V::isNilOrEmpty(" "));
    EXPECT_TRUE(V::isBlank(std::nullopt));
    EXPECT_TRUE(V::isBlank(" \t\r\n\xC2\xA0\xE2\x80\xA8"));  // with a no-break space and a line separator
    EXPECT_FALSE(V::isBlank("  x "));
    EXPECT_TRUE(V::isDate("12/24/2026", "MM/dd/yyyy"));
    EXPECT_FALSE(V::isDate("24.12.2026", "MM/dd/yyyy"));
    EXPECT_FALSE(V::isDate("", "MM/dd/yyyy"));
}
