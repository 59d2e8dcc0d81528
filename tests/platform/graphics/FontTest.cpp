#include "platform/graphics/Font.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/graphics/Context.h"
#include "platform/graphics/FontConfiguration.h"
#include "platform/graphics/ParagraphText.h"
#include "platform/graphics/TextPositions.h"

using namespace graphics;

namespace {

// Pixels of `line` drawn in black at scale 2 whose coverage differs from `text` laid out and
// drawn whole at once.
int pixelsApartFromWholeLine(const ParagraphText& line, const std::string& text, const Font& font) {
    const Size size{std::ceil(line.size().width) + 20, std::ceil(line.size().height) + 4};
    auto ours = Context::makeBitmap(size, 2);
    auto whole = Context::makeBitmap(size, 2);
    ours->setFillColor(Color::black());
    whole->setFillColor(Color::black());
    line.draw(*ours, {10, 2}, {0, 0, size.width, size.height});
    whole->drawString(text, Point{10, 2}, font);
    int differing = 0;
    for (int py = 0; py < ours->pixelHeight(); ++py)
        for (int px = 0; px < ours->pixelWidth(); ++px)
            if (std::abs(ours->pixel(px, py).alpha - whole->pixel(px, py).alpha) > 0.02f) ++differing;
    return differing;
}

}  // namespace

TEST(FontTest, PostScriptNamesResolveToFamilyAndStyle) {
    struct Case {
        const char* name;
        const char* family;
        bool bold;
        bool italic;
    } cases[] = {
        {"Helvetica", "Helvetica", false, false},
        {"Helvetica-BoldOblique", "Helvetica", true, true},
        {"Courier-Oblique", "Courier", false, true},
        {"Times-Roman", "Times", false, false},
        {"TimesNewRomanPS-BoldItalicMT", "Times New Roman", true, true},
        {"TimesNewRomanPSMT", "Times New Roman", false, false},
        {"TimesNewRoman,Bold", "Times New Roman", true, false},
        {"ArialMT", "Arial", false, false},
        {"ZapfDingbatsITC", "ZapfDingbats", false, false},
        {"HelveticaNeueLTStd-Bd", "Helvetica Neue", true, false},
        {"Chalkboard SE", "Chalkboard SE", false, false},
    };
    for (const auto& c : cases) {
        Font font(c.name, 12);
        EXPECT_EQ(font.familyName(), c.family) << c.name;
        EXPECT_EQ(font.isBold(), c.bold) << c.name;
        EXPECT_EQ(font.isItalic(), c.italic) << c.name;
    }
}

TEST(FontTest, MetricsAndMeasuringAreSane) {
    Font font("Helvetica", 20);
    EXPECT_GT(font.ascender(), 12);
    EXPECT_LT(font.descender(), 0);
    EXPECT_GE(font.lineHeight(), font.ascender() - font.descender() - 0.01f);
    EXPECT_GT(font.lineHeight(), 20);
    EXPECT_LT(font.lineHeight(), 30);

    Size one = font.sizeOfString("Hello");
    Size two = font.sizeOfString("Hello Hello");
    EXPECT_GT(one.width, 30);
    EXPECT_GT(two.width, one.width * 1.8f);
    EXPECT_EQ(one.height, std::ceil(one.height));
    EXPECT_EQ(Font("Courier", 10).sizeOfString("iiii").width, Font("Courier", 10).sizeOfString("WWWW").width);

    Size wrapped = font.sizeOfString("Hello Hello Hello", 70);
    EXPECT_LE(wrapped.width, 70);
    EXPECT_GE(wrapped.height, 3 * one.height - 3);
    EXPECT_EQ(font.sizeOfString(""), Size{});
    EXPECT_GT(font.sizeOfString("bad \xff\xfe bytes").width, 0);
}

// What is kept per font on a thread (its description, its metrics) belongs to that font alone:
// fonts that differ only in style or size, measured in either order on a fresh thread, measure
// as they do alone.
TEST(FontTest, FontsDifferingInStyleOrSizeMeasureApartInAnyOrder) {
    const std::vector<Font> fonts = {Font("Helvetica", 12), Font("Helvetica-Bold", 12), Font("Helvetica", 12.5f),
                                     Font("Helvetica-Oblique", 12), Font("Courier", 12)};
    const std::string sample = "Wide words, kept apart";
    using Measure = std::pair<float, float>;  // the sample's width, the line height
    auto measure = [&](const Font& font) { return Measure{font.sizeOfString(sample).width, font.lineHeight()}; };
    auto measuredOnAThread = [&](bool reversed) {
        std::vector<Measure> out(fonts.size());
        std::thread([&] {
            for (std::size_t k = 0; k < fonts.size(); ++k) {
                const std::size_t i = reversed ? fonts.size() - 1 - k : k;
                out[i] = measure(fonts[i]);
            }
        }).join();
        return out;
    };
    const std::vector<Measure> forward = measuredOnAThread(false);
    EXPECT_EQ(forward, measuredOnAThread(true));
    for (std::size_t i = 0; i < fonts.size(); ++i) {
        Measure alone;
        std::thread([&] { alone = measure(fonts[i]); }).join();
        EXPECT_EQ(forward[i], alone) << fonts[i].fontName() << " " << fonts[i].pointSize();
    }
    EXPECT_GT(Font("Helvetica-Bold", 12).sizeOfString(sample).width, Font("Helvetica", 12).sizeOfString(sample).width);
    EXPECT_GT(Font("Helvetica", 12.5f).sizeOfString(sample).width, Font("Helvetica", 12).sizeOfString(sample).width);
}

TEST(FontTest, DrawnTextStaysInItsRectangleAndAlignment) {
    auto ctx = Context::makeBitmap({200, 100}, 1, true);
    Font font("Helvetica", 20);
    ctx->setFillColor(Color::black());
    // One line fits in the rectangle's height; the second line is left out.
    Size drawn = ctx->drawString("MMM\nMMM", Rect{0, 0, 200, 30}, font, TextAlignment::Right);
    EXPECT_NEAR(drawn.height, font.sizeOfString("MMM").height, 1.5);
    ImagePtr image = ctx->makeImage();
    int inkLeft = 0, inkRight = 0, inkBelow = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x) {
            if (image->pixel(x, y).alpha < 0.5f) continue;
            if (y >= 30) ++inkBelow;
            else if (x < 100) ++inkLeft;
            else ++inkRight;
        }
    EXPECT_GT(inkRight, 50);
    EXPECT_EQ(inkLeft, 0);
    EXPECT_EQ(inkBelow, 0);
}

// Text laid out paragraph by paragraph and edited in place measures, places carets and finds
// offsets as one layout of the whole text does.
TEST(ParagraphTextTest, EditedInPlaceItAgreesWithOneLayoutOfTheWholeText) {
    const graphics::Font font("Helvetica", 15);
    // Wrapped, and one unwrapped line per paragraph as a text field lays it out (left-aligned:
    // unwrapped paragraphs are each centred on their own, one layout centres on the widest).
    for (const float width : {140.f, 0.f}) {
        graphics::ParagraphText laidOut;
        const std::vector<std::string> texts = {
            "",
            "one line",
            "one line that is long enough to wrap twice over at this width",
            "one line that is long\nenough to wrap twice over at this width",
            "one line that is long\n\nenough to wrap tw\xC3\xA9" "ce over at this width\n",
            "\nfirst\nmiddle grown by a word or two or three\nlast",
            "first\nlast",
        };
        for (const auto alignment : {graphics::TextAlignment::Left, graphics::TextAlignment::Center}) {
            if (width == 0 && alignment != graphics::TextAlignment::Left) continue;
            for (const std::string& text : texts) {
                laidOut.update(text, font, width, alignment);
                if (!text.empty()) {
                    const graphics::Size whole = font.sizeOfString(text, width);
                    EXPECT_EQ(std::ceil(laidOut.size().height), whole.height) << text;
                }
                for (std::size_t offset = 0; offset <= text.size(); ++offset) {
                    if (offset < text.size() && (static_cast<unsigned char>(text[offset]) & 0xC0) == 0x80) continue;
                    const graphics::Rect ours = laidOut.caretRect(offset);
                    const graphics::Rect theirs = graphics::caretRectForOffset(text, font, width, offset, alignment);
                    EXPECT_NEAR(ours.minX(), theirs.minX(), 0.01) << text << " @" << offset;
                    EXPECT_NEAR(ours.minY(), theirs.minY(), 0.01) << text << " @" << offset;
                    const graphics::Point inside{ours.minX() + 0.5f, ours.midY()};
                    EXPECT_EQ(laidOut.offsetForPoint(inside), graphics::offsetForPoint(text, font, width, inside, alignment))
                        << text << " @" << offset;
                }
            }
        }
    }
}

// A long line drawn through a narrow clip shows, inside the clip, what the whole line drawn at
// once shows there: the glyphs kept are the ones the clip meets, at their places.
TEST(ParagraphTextTest, ALineDrawnThroughANarrowClipMatchesTheWholeLine) {
    const graphics::Font font("Helvetica", 15);
    const std::string texts[] = {
        "plain words typed into one line that is far wider than the clip",
        "mixed \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D right to left \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D and back again to the end",
        "accents e\xCC\x81 and \xC3\xA9 and \xEF\xAC\x81ligatures fi ff across the whole line",
    };
    const float clips[][2] = {{0, 30}, {95, 12}, {200, 40}, {331, 3}};
    for (const std::string& text : texts) {
        graphics::ParagraphText line;
        line.update(text, font, 0, graphics::TextAlignment::Left);
        const graphics::Size size{std::ceil(line.size().width) + 20, std::ceil(line.size().height) + 4};
        auto draw = [&](const graphics::Rect* clip) {
            auto bitmap = graphics::Context::makeBitmap(size, 2);
            if (clip) bitmap->clipToRect(*clip);
            bitmap->setFillColor(graphics::Color::black());
            line.draw(*bitmap, {10, 2}, {0, 0, size.width, size.height});
            return bitmap;
        };
        const auto whole = draw(nullptr);
        for (const auto& [x, width] : clips) {
            const graphics::Rect clip{x, 0, width, size.height};
            const auto part = draw(&clip);
            int differing = 0;
            for (int py = 0; py < part->pixelHeight(); ++py)
                for (int px = int(x * 2); px < int((x + width) * 2); ++px) {
                    const graphics::RGBA a = whole->pixel(px, py), b = part->pixel(px, py);
                    if (std::abs(a.alpha - b.alpha) > 0.02f) ++differing;
                }
            EXPECT_EQ(differing, 0) << text << " clipped at " << x;
        }
    }
}

// A line of plain text is laid out in segments of a few words, kept across edits; drawn, it
// matches the whole line laid out and drawn at once, in fonts that kern a space with the letter
// after it (Arial's " A", " T") and join letters into ligatures, with letters the font lacks
// and in a font without letters (Symbol's come from others), and it places carets as the whole
// line does.
TEST(ParagraphTextTest, ALineKeptInSegmentsAcrossEditsMatchesTheWholeLine) {
    const std::string sentence = "Type A Tale of LAT AVATAR fine fluffy office words, \xC3\xA9t\xC3\xA9 "
                                 "\xC5\x93uvre and T. A. Yoyo to fill far past the segment size";
    // Each step's text, from the last: typed a character at a time, then edited within.
    std::vector<std::string> texts;
    for (std::size_t i = 1; i <= sentence.size(); ++i)
        if (i == sentence.size() || (static_cast<unsigned char>(sentence[i]) & 0xC0) != 0x80) texts.push_back(sentence.substr(0, i));
    const std::size_t typed = texts.size();
    for (const char* edited : {
             "Type A Tale of LAT AVATAR fine X fluffy office words, \xC3\xA9t\xC3\xA9 \xC5\x93uvre and T. A. Yoyo to fill far",
             "Type A Tale of LAT AVATAR fine X fluffy office words,\t\xC3\xA9t\xC3\xA9 \xC5\x93uvre",
             "Type A Tale of LAT \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D AVATAR fine X fluffy office words and more",
             "Type A Tale of LAT AVATAR fine X fluffy office words and more",
             "ype A Tale of LAT AVATAR fine X fluffy office words and more",
             "  12 (3) A Tale of LAT AVATAR fine X fluffy office words and more",
             "12 34 56 78 90 12 34 56 78 90",
             // Letters some fonts lack, which pango takes from another font.
             "12 34 56 \xC8\xB8\xC8\xB9 \xC6\x80 of \xC9\x81 fine words and \xC7\x85 more of \xC8\xB8",
         })
        texts.push_back(edited);
    for (const char* name : {"Arial", "Helvetica", "Times New Roman", "Symbol"}) {
        const graphics::Font font(name, 17);
        graphics::ParagraphText line;
        for (std::size_t step = 0; step < texts.size(); ++step) {
            const std::string& text = texts[step];
            line.update(text, font, 0, graphics::TextAlignment::Left);
            // Every edit is kept; some of the typed lines and all the others are compared.
            if (step < typed && step % 3 != 0 && step + 1 != typed) continue;
            EXPECT_EQ(pixelsApartFromWholeLine(line, text, font), 0) << name << ": " << text;
            EXPECT_EQ(std::ceil(line.size().width), font.sizeOfString(text).width) << name << ": " << text;
            for (std::size_t offset = 0; offset <= text.size(); ++offset) {
                if (offset < text.size() && (static_cast<unsigned char>(text[offset]) & 0xC0) == 0x80) continue;
                const graphics::Rect caret = line.caretRect(offset);
                const graphics::Rect theirs = graphics::caretRectForOffset(text, font, 0, offset);
                ASSERT_NEAR(caret.minX(), theirs.minX(), 0.01) << name << ": " << text << " @" << offset;
                ASSERT_NEAR(caret.size.height, theirs.size.height, 0.001) << name << ": " << text << " @" << offset;
                const graphics::Point inside{caret.minX() + 0.5f, caret.midY()};
                ASSERT_EQ(line.offsetForPoint(inside), graphics::offsetForPoint(text, font, 0, inside))
                    << name << ": " << text << " @" << offset;
            }
        }
    }
}

// The first character typed into an empty line, again and again with different letters and in
// two fonts, lays out, measures, places the caret after it and draws as that character laid out
// alone, and typing goes on from it; the line emptied again measures as an empty layout.
TEST(ParagraphTextTest, FirstCharactersTypedAgainMatchTheirOwnLayout) {
    const char* firsts[] = {"T", "a", "T", "W", "a", "f", "1", "W", "f", "T"};
    for (const char* name : {"Arial", "Times New Roman"}) {
        const graphics::Font font(name, 17);
        graphics::ParagraphText line;
        // A plain line first, so the font's shaping is known before the first characters.
        line.update("Plain words to begin with", font, 0, graphics::TextAlignment::Left);
        for (const char* first : firsts)
            for (const std::string& text : {std::string(), std::string(first), std::string(first) + "o", std::string(first)}) {
                line.update(text, font, 0, graphics::TextAlignment::Left);
                const graphics::Rect caret = line.caretRect(text.size());
                const graphics::Rect theirs = graphics::caretRectForOffset(text, font, 0, text.size());
                EXPECT_NEAR(caret.minX(), theirs.minX(), 0.01) << name << ": " << text;
                EXPECT_NEAR(caret.size.height, theirs.size.height, 0.001) << name << ": " << text;
                EXPECT_NEAR(line.size().height, caret.size.height, 0.001) << name << ": " << text;
                if (text.empty()) continue;
                EXPECT_EQ(std::ceil(line.size().width), font.sizeOfString(text).width) << name << ": " << text;
                EXPECT_EQ(pixelsApartFromWholeLine(line, text, font), 0) << name << ": " << text;
            }
    }
}

// A line kept in segments is drawn in the context's fill colour, translucent too, at fractional
// places and scales, pixel for pixel as the whole line laid out and drawn at once.
TEST(ParagraphTextTest, ASegmentedLineDrawsInTheFillColourAsTheWholeLine) {
    const std::string text = "Colour words typed on one line, far past a segment: AVATAR fine office";
    const graphics::Color colours[] = {graphics::Color::rgb(0.8f, 0.1f, 0.3f), graphics::Color::rgb(0.1f, 0.5f, 0.9f, 0.5f)};
    const struct {
        float scale;
        graphics::Point origin;
    } placings[] = {{2, {10, 2}}, {2, {10.3f, 2.6f}}, {3, {7.75f, 3.1f}}};
    const graphics::Font font("Arial", 13);
    graphics::ParagraphText line;
    line.update(text, font, 0, graphics::TextAlignment::Left);
    const graphics::Size size{std::ceil(line.size().width) + 20, std::ceil(line.size().height) + 6};
    for (const graphics::Color& colour : colours)
        for (const auto& [scale, origin] : placings) {
            auto ours = graphics::Context::makeBitmap(size, scale);
            auto whole = graphics::Context::makeBitmap(size, scale);
            ours->setFillColor(colour);
            whole->setFillColor(colour);
            line.draw(*ours, origin, {0, 0, size.width, size.height});
            whole->drawString(text, origin, font);
            int differing = 0, inked = 0;
            for (int py = 0; py < ours->pixelHeight(); ++py)
                for (int px = 0; px < ours->pixelWidth(); ++px) {
                    const graphics::RGBA a = ours->pixel(px, py), b = whole->pixel(px, py);
                    inked += a.alpha > 0.2f;
                    if (std::abs(a.red - b.red) > 0.02f || std::abs(a.green - b.green) > 0.02f ||
                        std::abs(a.blue - b.blue) > 0.02f || std::abs(a.alpha - b.alpha) > 0.02f)
                        ++differing;
                }
            EXPECT_GT(inked, 0) << scale;
            EXPECT_EQ(differing, 0) << "scale " << scale << " at " << origin.x << ", alpha " << colour.toRGB().alpha;
        }
}

// Text measured on any thread while the configuration is read in the background waits until the
// reading and its extension are done.
TEST(FontTest, TextMeasuredWhileTheConfigurationIsReadWaitsForItsExtension) {
    static std::atomic<bool> extended{false};
    loadFontConfigurationInBackground([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        extended = true;
    });
    bool seen = false;
    std::thread([&seen] {
        EXPECT_GT(Font("Helvetica", 13.5f).lineHeight(), 0);
        seen = extended;
    }).join();
    EXPECT_TRUE(seen);
    waitForFontConfiguration();
    EXPECT_TRUE(extended);
}
