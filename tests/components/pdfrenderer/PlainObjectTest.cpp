#include "components/pdfrenderer/PlainObject.h"

#include <gtest/gtest.h>

#include <array>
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

TEST(PlainObjectTest, PageNodeValuesOnlyInTheirPlainForms) {
    using Box = std::array<double, 4>;
    const struct {
        const char* text;
        std::optional<std::string> type;
        std::optional<Box> mediaBox, cropBox;
        std::optional<long long> rotate;
        bool oddContents;
    } cases[] = {
        {"5 0 obj << /Type /Page /MediaBox [0 -1.5 +612 .5] /CropBox [1 2 3 4.] /Rotate -90 /Contents 6 0 R >> endobj",
         "Page", Box{0, -1.5, 612, 0.5}, Box{1, 2, 3, 4}, -90, false},
        // References, reals where an integer is read, arrays of another length or with a reference.
        {"5 0 obj << /MediaBox 7 0 R /Rotate 8 0 R /Annots [] >> endobj", std::nullopt, std::nullopt, std::nullopt,
         std::nullopt, false},
        {"5 0 obj << /Rotate 90.0 /MediaBox [0 0 612] /CropBox [0 0 7 0 R] >> endobj", std::nullopt, std::nullopt,
         std::nullopt, std::nullopt, false},
        {"5 0 obj << /Rotate 3000000000 /Type 5 /Contents null >> endobj", std::nullopt, std::nullopt, std::nullopt,
         std::nullopt, false},
        // Contents poppler refuses.
        {"5 0 obj << /Contents 12 >> endobj", std::nullopt, std::nullopt, std::nullopt, std::nullopt, true},
        {"5 0 obj << /Annots (x) >> endobj", std::nullopt, std::nullopt, std::nullopt, std::nullopt, true},
    };
    for (const auto& c : cases) {
        const auto node = pdfrenderer::readPlainPageNode(c.text, 5, 0);
        ASSERT_TRUE(node) << c.text;
        EXPECT_EQ(node->type, c.type) << c.text;
        EXPECT_EQ(node->mediaBox, c.mediaBox) << c.text;
        EXPECT_EQ(node->cropBox, c.cropBox) << c.text;
        EXPECT_EQ(node->rotate, c.rotate) << c.text;
        EXPECT_EQ(node->oddContents, c.oddContents) << c.text;
    }
    EXPECT_FALSE(pdfrenderer::readPlainPageNode("5 0 obj << /MediaBox [0 0 1x 1] >> endobj", 5, 0));
}

// An object asked again where the table now places it elsewhere, or under another generation, is
// read from its new place; asked at the same place it gives what was read there.
TEST(PlainObjectTest, PageNodesReadAgainWhereTheTableMovedThem) {
    const std::string first = "5 0 obj << /Type /Page /MediaBox [0 0 10 20] >> endobj";
    const std::string moved = "5 0 obj << /Type /Pages /Kids [] >> endobj";
    const std::string newer = "5 1 obj << /Rotate 90 >> endobj";
    pdfrenderer::PlainPageNodes nodes;
    const struct {
        std::string window;
        long long at;
        int gen;
        std::optional<std::string> type;
        std::optional<long long> rotate;
    } steps[] = {
        {first, 100, 0, "Page", std::nullopt},
        {moved, 100, 0, "Page", std::nullopt},  // the same place: what was read there
        {moved, 200, 0, "Pages", std::nullopt},
        {newer, 200, 1, std::nullopt, 90},
        {first, 100, 1, std::nullopt, std::nullopt},  // a header naming another generation
    };
    for (const auto& step : steps) {
        const auto& node = nodes.read(step.window, step.at, 5, step.gen);
        if (!step.type && !step.rotate) {
            EXPECT_FALSE(node) << step.window;
            continue;
        }
        ASSERT_TRUE(node) << step.window;
        EXPECT_EQ(node->type, step.type) << step.window;
        EXPECT_EQ(node->rotate, step.rotate) << step.window;
    }
}

// Only a '#' in a name that starts no two-digit escape is written as #23; strings, comments and
// hex strings stay as they are, and the text ends before "endobj".
TEST(PlainObjectTest, StrayHashesOfNamesEscaped) {
    using Text = std::optional<std::string>;
    const struct {
        const char* text;
        Text escaped;
    } cases[] = {
        {"5 0 obj << /A << /Im#1 7 0 R >> /B#7 /v#a >> endobj x", "5 0 obj << /A << /Im#231 7 0 R >> /B#237 /v#23a >> "},
        {"<< /K#69ds [/x#] /End# >>", "<< /K#69ds [/x#23] /End#23 >>"},
        {"[/#G#41 /#1#41]", "[/#23G#41 /#231#41]"},
        // Escaped names, and '#' outside names.
        {"5 0 obj << /A#20B#2f (x /C#1) <41#> % /D#1\n/E >> endobj", std::nullopt},
        {"<< /S (a \\) /T#1) /T /U >>", std::nullopt},
        // A stream's dictionary is left to its stream.
        {"5 0 obj << /Im#1 1 >> stream\n#1\nendstream endobj", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(pdfrenderer::withStrayNameHashesEscaped(c.text), c.escaped) << c.text;
}
