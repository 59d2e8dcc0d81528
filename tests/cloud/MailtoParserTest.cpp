#include <gtest/gtest.h>

#include "cloud/ZELMailtoParser.h"

using Fields = std::map<std::string, std::string>;

TEST(MailtoParserTest, Table) {
    struct Case {
        const char* link;
        Fields fields;
    } cases[] = {
        {"mailto:a@x.org", {{"recipient", "a@x.org"}}},
        {"mailto:?subject=Hi&body=There", {{"recipient", ""}, {"subject", "Hi"}, {"body", "There"}}},
        {"MAILTO:a@x.org", {}},
        {"Mailto:a@x.org", {}},
        {"see mailto:a@x.org", {}},
        {"mailto", {}},
        {"mailto:", {{"recipient", ""}}},
        // "mailto" followed by any seventh character: that character is dropped with the scheme.
        {"mailtoXa@x.org", {{"recipient", "a@x.org"}}},
        {"mailto:a@x?Subject=Hello%20World&BODY=Keep+Plus",
         {{"recipient", "a@x"}, {"subject", "Hello World"}, {"body", "Keep+Plus"}}},
        {"mailto:a@x?%53ubject=decoded%20key", {{"recipient", "a@x"}, {"subject", "decoded key"}}},
        {"mailto:a@x?a=b=c&cc=d@y", {{"recipient", "a@x"}, {"cc", "d@y"}}},
        {"mailto:a@x?subject=&nokey&=v", {{"recipient", "a@x"}, {"subject", ""}, {"", "v"}}},
        {"mailto:a@x?cc=one@y&cc=two@y", {{"recipient", "a@x"}, {"cc", "two@y"}}},
        {"mailto:a%40x?cc=b%40y", {{"recipient", "a%40x"}, {"cc", "b@y"}}},
        {"mailto:a@x,b@y?recipient=c@z", {{"recipient", "c@z"}}},
        {"mailto:a@x?subject=%E2%82%AC", {{"recipient", "a@x"}, {"subject", "\xE2\x82\xAC"}}},
        // Escapes that are not UTF-8, or cut short: that entry is left out.
        {"mailto:a@x?subject=%FF&body=ok&cc=%4", {{"recipient", "a@x"}, {"body", "ok"}}},
        {"mailto:a@x??subject=x", {{"recipient", "a@x"}, {"?subject", "x"}}},
    };
    for (const auto& c : cases) {
        std::string link = c.link;
        EXPECT_EQ(ZELMailtoParser::parameterDictionaryFromMailtoString(&link), c.fields) << link;
    }
    EXPECT_TRUE(ZELMailtoParser::parameterDictionaryFromMailtoString(nullptr).empty());
}
