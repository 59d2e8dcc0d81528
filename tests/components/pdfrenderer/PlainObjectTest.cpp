#include "components/pdfrenderer/PlainObject.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using Keys = std::optional<std::vector<std::string>>;

TEST(PlainObjectTest, KeysOfAPlainDictionaryOrNothingWhenUnsure) {
    using V = std::vector<std::string>;
    const struct {
        const char* text;
        Keys keys;
    } cases[] = {
        {"5 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>\nendobj", V{"Type", "Parent", "MediaBox"}},
        // Text that only looks like the end of the object, or a key.
        {"5 0 obj << /Xendobj 1 /Kids [6 0 R] >> endobj", V{"Xendobj", "Kids"}},
        {"5 0 obj << /T (a \\) endobj (nested) /Kids) /Kids [] >> endobj", V{"T", "Kids"}},
        {"5 0 obj << % endobj /Kids\n/Kids [] >> endobj", V{"Kids"}},
        {"5 0 obj << /K#69ds [] /A <656e646f626a> >> endobj", V{"Kids", "A"}},
        {"5 0 obj << /A << /B [1 -2.5 .5 (x) <00> /N true null] >> >> endobj", V{"A"}},
        // Not the object named, or not ending where it should.
        {"3 0 obj << /Type /Page >> endobj", std::nullopt},
        {"5 1 obj << /Type /Page >> endobj", std::nullopt},
        {"5 0 obj << /Type /Page >> stream\nendstream endobj", std::nullopt},
        {"5 0 obj << /Type /Page /Kids [6 0 R]", std::nullopt},
        {"5 0 obj << /T (unclosed >> endobj", std::nullopt},
        // Tokens poppler could read another way.
        {"5 0 obj << /A endobj /Kids [] >> endobj", std::nullopt},
        {"5 0 obj << /K#6 [] >> endobj", std::nullopt},
        {"5 0 obj << /A 1x /Kids [] >> endobj", std::nullopt},
        {"5 0 obj << /A { } >> endobj", std::nullopt},
        {"5 0 obj << 1 /Kids >> endobj", std::nullopt},
        {"5 0 obj [/Kids] endobj", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(pdfrenderer::readPlainDictionary(c.text, 5, 0), c.keys) << c.text;
}

TEST(PlainObjectTest, DeepNestingIsRefused) {
    std::string text = "5 0 obj << /A ";
    for (int i = 0; i < 40; ++i) text += "[";
    for (int i = 0; i < 40; ++i) text += "]";
    EXPECT_EQ(pdfrenderer::readPlainDictionary(text + " >> endobj", 5, 0), std::nullopt);
}
