#include "PDFEngines/ZELDisplayEngine.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "components/pdfrenderer/DrawingBound.h"
#include "components/pdfrenderer/TestPDF.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Screen.h"
#include "support/TestSupport.h"

namespace {

std::string writePDF(const std::vector<testpdf::Page>& pages) {
    const std::string path = testsupport::makeTempDirectory("display") + "/doc.pdf";
    EXPECT_TRUE(testpdf::write(path, testpdf::build(pages)));
    return path;
}

bool isDark(const graphics::Image& image, int x, int y) {
    cairo_surface_t* s = image.cairoSurface();
    const auto* p = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s) + x * 4;
    return p[0] + p[1] + p[2] < 384;
}

// Dark pixels of the image inside a view-space rectangle.
int darkPixelsIn(const graphics::Image& image, graphics::Rect view) {
    const float scale = image.scale();
    int count = 0;
    for (int y = std::max(0, int(view.minY() * scale)); y < std::min(image.pixelHeight(), int(view.maxY() * scale)); ++y)
        for (int x = std::max(0, int(view.minX() * scale)); x < std::min(image.pixelWidth(), int(view.maxX() * scale)); ++x)
            count += isDark(image, x, y);
    return count;
}

std::u16string utf16(const std::string& s) {
    std::u16string out;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = s[i];
        char32_t u;
        int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        u = n == 1 ? c : c & (0x3F >> (n - 1));
        for (int k = 1; k < n; ++k) u = (u << 6) | (s[i + k] & 0x3F);
        i += n;
        if (u >= 0x10000) {
            out += char16_t(0xD800 + ((u - 0x10000) >> 10));
            out += char16_t(0xDC00 + ((u - 0x10000) & 0x3FF));
        } else {
            out += char16_t(u);
        }
    }
    return out;
}

}  // namespace

TEST(ZELDisplayEngine, GlyphRectanglesLieOnTheDrawnTextOnEveryRotation) {
    std::vector<testpdf::Page> pages;
    const std::string content = testpdf::textAt(120, 400, "Wide Ink") + " " + testpdf::textAt(120, 300, "gyp");
    for (int rotate : {0, 90, 180, 270}) pages.push_back({.cropBox = "100 250 400 450", .rotate = rotate, .content = content});
    ZELDisplayEngine engine(writePDF(pages));
    ASSERT_EQ(engine.pageCount(), 4);

    for (int page = 0; page < 4; ++page) {
        SCOPED_TRACE(page);
        EXPECT_EQ(engine.pageRotate(page), 90 * page);
        EXPECT_EQ(engine.pageMediaBox(page), graphics::Rect(100, 250, 300, 200));
        const auto image = engine.newTileImageWithPageNo(page, engine.pageMediaBox(page), 1, 0);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->size(), (page % 2 ? graphics::Size{200, 300} : graphics::Size{300, 200}));

        std::vector<graphics::Rect> rects;
        const std::string text = engine.extractTextFromPage(page, "\n", &rects);
        // Reading order across text turned against the page is the text extractor's call.
        EXPECT_TRUE(text == "Wide Ink\ngyp" || text == "gyp\nWide Ink") << text;
        ASSERT_EQ(rects.size(), text.size());
        int ink = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == ' ' || text[i] == '\n') continue;
            // Each glyph box in page space covers some of the drawn glyph, and lies at its place.
            const graphics::Rect view = engine.transfromRect(rects[i], page, 1, 0);
            const int dark = darkPixelsIn(*image, view);
            EXPECT_GT(dark, 0) << text[i];
            ink += dark;
        }
        EXPECT_GT(ink, 0.9 * darkPixelsIn(*image, {0, 0, 300, 300}));

        // The text block under the middle of "Wide" holds its first glyph.
        const graphics::Rect w = rects[text.find('W')];
        const graphics::Point inW{w.midX(), w.midY()};
        const graphics::Rect block = engine.textBlockAtPoint(inW, page);
        EXPECT_TRUE(block.contains(inW));
        EXPECT_TRUE(block.inset(-0.5f, -0.5f).contains(w));
        EXPECT_EQ(engine.textBlockAtPoint({390, 440}, page), graphics::Rect::zero());
    }
}

TEST(ZELDisplayEngine, OneRectangleSlotPerUTF16UnitOfTheText) {
    ZELDisplayEngine engine(writePDF(
        {{.content = testpdf::textAt(72, 700, "AfBxC", "F2") + " " + testpdf::textAt(72, 600, "Hi you")}}));
    for (const std::string separator : {" ", "\n", "\r\n"}) {
        SCOPED_TRACE(separator);
        std::vector<graphics::Rect> rects;
        const std::string text = engine.extractTextFromPage(0, separator, &rects);
        EXPECT_EQ(text, "AfiB\xF0\x9F\x98\x80" "C" + separator + "Hi you");
        const std::u16string units = utf16(text);
        ASSERT_EQ(rects.size(), units.size());
        // The surrogate pair shares its glyph's rectangle; the separator has none.
        EXPECT_EQ(rects[4], rects[5]);
        EXPECT_FALSE(rects[4].isEmpty());
        for (size_t i = 0; i < separator.size(); ++i) EXPECT_EQ(rects[7 + i], graphics::Rect::zero());
        // Slots after the wide character and the separator still belong to their glyphs.
        const graphics::Rect c = rects[6], h = rects[7 + separator.size()];
        EXPECT_GT(c.minX(), rects[5].maxX() - 0.01);
        EXPECT_NEAR(h.minX(), 72, 0.5);
        EXPECT_LT(h.minY(), 600);
        EXPECT_GT(h.maxY(), 610);
    }
    EXPECT_EQ(engine.extractTextFromPage(0, " ", nullptr), "AfiB\xF0\x9F\x98\x80" "C Hi you");
}

TEST(ZELDisplayEngine, PagesTheRendererDoesNotKnow) {
    ZELDisplayEngine engine(writePDF({{}}));
    for (int page : {-1, 1, 1000}) {
        EXPECT_EQ(engine.pageMediaBox(page), graphics::Rect(0, 0, 612, 792));
        EXPECT_EQ(engine.pageRotate(page), 0);
        std::vector<graphics::Rect> rects{{1, 1, 1, 1}};
        EXPECT_EQ(engine.extractTextFromPage(page, " ", &rects), "");
        EXPECT_TRUE(rects.empty());
        EXPECT_EQ(engine.textBlockAtPoint({10, 10}, page), graphics::Rect::zero());
        EXPECT_FALSE(engine.newTileImageWithPageNo(page, {0, 0, 100, 100}, 1, 0));
    }
    ZELDisplayEngine missing("/no/such/file.pdf");
    EXPECT_FALSE(missing.isValidPDFFile());
    EXPECT_EQ(missing.pageCount(), 0);
}

TEST(ZELDisplayEngine, TilesAtZoomCoverTheirRectangleAtTheScreenScale) {
    ZELDisplayEngine engine(writePDF({{.content = "0 0 1 rg 100 100 200 200 re f"}}));
    const auto whole = engine.newTileImageWithPageNo(0, {0, 0, 612, 792}, 1, 0);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->size(), (graphics::Size{612, 792}));
    EXPECT_EQ(whole->scale(), graphics::Screen::scale());

    // The page-space square (150, 150, 100, 100) inside the blue box, at zoom 4.
    const auto tile = engine.newTileImageWithPageNo(0, {150, 150, 100, 100}, 4, 0);
    ASSERT_TRUE(tile);
    EXPECT_EQ(tile->size(), (graphics::Size{400, 400}));
    EXPECT_EQ(tile->pixel(0, 0), (graphics::RGBA{0, 0, 1, 1}));
    EXPECT_EQ(tile->pixel(tile->pixelWidth() - 1, tile->pixelHeight() - 1), (graphics::RGBA{0, 0, 1, 1}));
    // Far beyond the largest surface cairo makes for a whole page: only the tile is drawn.
    // The tile straddles the box's top right corner (300, 300).
    const auto deep = engine.newTileImageWithPageNo(0, {295, 295, 10, 10}, 64, 0);
    ASSERT_TRUE(deep);
    EXPECT_EQ(deep->size(), (graphics::Size{640, 640}));
    EXPECT_EQ(deep->pixel(10, deep->pixelHeight() - 10), (graphics::RGBA{0, 0, 1, 1}));
    EXPECT_EQ(deep->pixel(deep->pixelWidth() - 10, deep->pixelHeight() - 10), (graphics::RGBA{1, 1, 1, 1}));
    EXPECT_EQ(deep->pixel(10, 10), (graphics::RGBA{1, 1, 1, 1}));
    // Half in the box, half out.
    const auto edge = engine.newTileImageWithPageNo(0, {250, 150, 100, 100}, 2, 0);
    ASSERT_TRUE(edge);
    EXPECT_EQ(edge->pixel(10, 10), (graphics::RGBA{0, 0, 1, 1}));
    EXPECT_EQ(edge->pixel(edge->pixelWidth() - 10, 10), (graphics::RGBA{1, 1, 1, 1}));
}

TEST(ZELDisplayEngine, EncryptedFileUnlocksWithItsPassword) {
    const std::string plain = writePDF({{.content = testpdf::textAt(72, 700, "Locked")}});
    const std::string locked = testsupport::makeTempDirectory("locked") + "/locked.pdf";
    ASSERT_EQ(std::system(("qpdf --encrypt secret owner 256 -- " + plain + " " + locked).c_str()), 0);
    ZELDisplayEngine engine(locked);
    EXPECT_TRUE(engine.isValidPDFFile());
    EXPECT_TRUE(engine.isLocked());
    EXPECT_EQ(engine.pageCount(), 0);
    EXPECT_FALSE(engine.tryToUnlockWithPassword(""));
    EXPECT_FALSE(engine.tryToUnlockWithPassword("Secret"));
    EXPECT_TRUE(engine.tryToUnlockWithPassword("secret"));
    EXPECT_FALSE(engine.isLocked());
    EXPECT_EQ(engine.pageCount(), 1);
    EXPECT_EQ(engine.extractTextFromPage(0, "\n", nullptr), "Locked");
}

TEST(ZELDisplayEngine, TilesRenderOnAnotherThreadWhileTextIsAsked) {
    std::vector<testpdf::Page> pages(3, {.content = testpdf::textAt(72, 700, "Busy page") + " 0 1 0 rg 50 50 300 300 re f"});
    ZELDisplayEngine engine(writePDF(pages));
    std::atomic<int> rendered = 0;
    std::thread renderer([&] {
        for (int i = 0; i < 12; ++i)
            if (engine.newTileImageWithPageNo(i % 3, {0, 0, 306, 396}, 1 + i % 3, 0)) ++rendered;
    });
    for (int i = 0; i < 30; ++i) {
        EXPECT_EQ(engine.extractTextFromPage(i % 3, " ", nullptr), "Busy page");
        EXPECT_EQ(engine.pageMediaBox(i % 3), graphics::Rect(0, 0, 612, 792));
        if (i % 10 == 0) engine.reloadDocument();
    }
    renderer.join();
    EXPECT_EQ(rendered, 12);
}

// The first page takes minutes to draw: its render, under a bound of minutes, holds the viewer's
// document until it is stopped, whatever the build's speed.
TEST(ZELDisplayEngine, SelectionTextDoesNotWaitForATileRender) {
    const std::string path = testsupport::makeTempDirectory("display") + "/slow.pdf";
    ASSERT_TRUE(testpdf::write(path, testpdf::endlessDrawing(24, "", 1)));
    ZELDisplayEngine engine(path);
    auto stop = std::make_shared<pdfrenderer::DrawingStop>();
    std::atomic<bool> started = false, rendered = false;
    std::thread renderer([&] {
        const pdfrenderer::DrawingBound minutes(600, stop);
        started = true;
        (void)engine.newTileImageWithPageNo(0, {0, 0, 612, 792}, 4, 0);
        rendered = true;
    });
    while (!started) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::string text;
    bool block = false;
    std::atomic<bool> answered = false;
    std::thread reader([&] {
        std::vector<graphics::Rect> rects;
        text = engine.extractTextFromPage(1, "\n", &rects);
        block = !engine.textBlockAtPoint({80, 705}, 1).isEmpty();
        answered = true;
    });
    // Both answered while the render still held the renderer.
    EXPECT_TRUE(testsupport::spinMainRunLoopUntil([&] { return answered.load(); }, 30));
    EXPECT_FALSE(rendered);
    stop->stop();
    reader.join();
    renderer.join();
    EXPECT_EQ(text, "Page 2");
    EXPECT_TRUE(block);
}
