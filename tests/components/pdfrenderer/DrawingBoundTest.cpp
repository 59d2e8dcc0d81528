// Pages that take minutes to draw: an image or the text of one is given up after the bound, and
// an image is not tried again; a drawing for an export goes on past the bound until all drawing
// stops, as the process's exit does.
#include "components/pdfrenderer/DrawingBound.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "components/pdfrenderer/Document.h"
#include "components/pdfrenderer/TestPDF.h"
#include "support/TestSupport.h"

using pdfrenderer::Document;

namespace {

std::string writeEndless() {
    const std::string path = testsupport::makeTempDirectory("endless") + "/endless.pdf";
    EXPECT_TRUE(testpdf::write(path, testpdf::endlessDrawing()));
    return path;
}

TEST(DrawingBound, APageTakingMinutesGivesNoImageAndItsTextIsReadInTheBound) {
    const std::string endless = writeEndless();
    auto document = Document::open(endless);
    ASSERT_TRUE(document->isValid());
    ASSERT_EQ(document->pageCount(), 1);
    // Abandoned (not minutes), and then given up at once, in whole and in tiles.
    EXPECT_FALSE(document->renderPage(0, {612, 792}, {0, 0, 612, 792}, 0.25));
    EXPECT_FALSE(document->renderPage(0, {1224, 1584}, {0, 0, 256, 256}, 1));
    auto text = document->textParser(0);
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->glyphs().empty());
    EXPECT_TRUE(document->pageInfo(0));

    // Another document of a plain page draws as ever, the cover's size and a tile.
    const std::string plain = testsupport::makeTempDirectory("plain") + "/plain.pdf";
    ASSERT_TRUE(testpdf::write(plain, testpdf::build({{.content = "0 0 1 rg 72 72 200 300 re f"}})));
    auto other = Document::open(plain);
    auto cover = other->renderPage(0, {77, 100}, {0, 0, 77, 100}, 2);
    ASSERT_TRUE(cover);
    EXPECT_EQ(cairo_image_surface_get_width(cover.get()), 154);
    auto tile = other->renderPage(0, {612, 792}, {72, 492, 100, 100}, 1);
    ASSERT_TRUE(tile);
    const auto* pixel = cairo_image_surface_get_data(tile.get()) + 50 * cairo_image_surface_get_stride(tile.get()) + 50 * 4;
    EXPECT_EQ(pixel[0], 0xFF);  // blue
    EXPECT_EQ(pixel[2], 0x00);
}

// One piece of work's own stop, set from another thread: the page drawn under it (its own bound
// nested inside) ends at once, as failed; a drawing outside it is not touched.
TEST(DrawingBound, AStopOfOnePieceOfWorkEndsItsDrawingOnly) {
    auto endless = Document::open(writeEndless());
    const std::string plain = testsupport::makeTempDirectory("plain") + "/plain.pdf";
    ASSERT_TRUE(testpdf::write(plain, testpdf::build({{.content = "0 0 1 rg 72 72 200 300 re f"}})));
    auto other = Document::open(plain);
    auto draw = [](Document& document) {
        cairo_surface_t* target = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr);
        cairo_t* cr = cairo_create(target);
        const bool drawn = document.drawPage(0, cr);
        cairo_destroy(cr);
        cairo_surface_destroy(target);
        return drawn;
    };
    std::atomic<bool> stop{false};
    std::atomic<int> outcome{-1};
    std::thread drawing([&] {
        const pdfrenderer::DrawingBound stoppable(std::nullopt, &stop);
        outcome = draw(*endless) ? 1 : 0;
    });
    stop = true;
    const bool ended = testsupport::spinMainRunLoopUntil([&] { return outcome != -1; }, 30);
    if (!ended) pdfrenderer::stopAllDrawing();  // the page takes minutes: let the thread end
    drawing.join();
    ASSERT_TRUE(ended) << "the stop did not reach the page's drawing";
    EXPECT_EQ(outcome, 0);
    EXPECT_TRUE(draw(*other)) << "a drawing outside the stop";
}

// In a child: the page drawn for an export runs on past the bound; stopping all drawing ends it
// at once, as failed, and any later drawing too.
[[noreturn]] void drawForExportThenStop(const std::string& path) {
    auto document = Document::open(path);
    std::atomic<int> outcome{-1};
    std::thread drawing([&] {
        cairo_surface_t* target = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr);
        cairo_t* cr = cairo_create(target);
        outcome = document->drawPage(0, cr) ? 1 : 0;
        cairo_destroy(cr);
        cairo_surface_destroy(target);
    });
    // The page takes minutes: still drawing once it has drawn a second longer than the bound.
    clockid_t drawingClock;
    if (::pthread_getcpuclockid(drawing.native_handle(), &drawingClock) != 0) std::_Exit(40);
    for (timespec used{}; outcome == -1; std::this_thread::sleep_for(std::chrono::milliseconds(50)))
        if (::clock_gettime(drawingClock, &used) == 0 && used.tv_sec > pdfrenderer::kDrawingBoundSeconds + 1) break;
    if (outcome != -1) std::_Exit(10 + outcome);
    pdfrenderer::stopAllDrawing();
    drawing.join();
    if (outcome != 0) std::_Exit(20 + outcome);
    if (document->renderPage(0, {612, 792}, {0, 0, 612, 792}, 0.1)) std::_Exit(30);
    std::_Exit(0);
}

TEST(DrawingBound, AnExportsDrawingGoesOnUntilAllDrawingStops) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string endless = writeEndless();
    EXPECT_EXIT(drawForExportThenStop(endless), ::testing::ExitedWithCode(0), "");
}

}  // namespace
