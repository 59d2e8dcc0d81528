// Pages that take minutes to draw: an image or the text of one is given up after the bound, the
// caller's bound or its stop; a page given up is drawn again when asked again; a drawing for an
// export goes on past the bound until all drawing stops, as the process's exit does.
#include "components/pdfrenderer/DrawingBound.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "components/pdfrenderer/Document.h"
#include "components/pdfrenderer/TestClocks.h"
#include "components/pdfrenderer/TestPDF.h"
#include "platform/graphics/Context.h"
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
    // Abandoned (not minutes), in whole and in tiles.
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

// A page's text is read and laid out under one bound, inside a string of many letters too, and
// a layout past it is not waited for: the page is told cut short and keeps what a second read of
// at most a third of the bound reads, in the order it was written (all of it when only the layout
// was long). With time enough it is laid out whole, not cut short.
TEST(DrawingBound, APagesTextReadOrLaidOutPastTheBoundIsCutShort) {
    struct Case {
        const char* name;
        double (*clock)(clockid_t);
        int letters;  // on the page
        bool cutShort, keepsAll;  // told cut short; keeps every letter
    };
    const Case cases[] = {
        {"the bound runs out in the reading", &testclocks::halfBoundARead, 3000, true, false},
        {"the bound runs out in the layout", &testclocks::othersThousandfold, 3000, true, true},
        {"time enough", nullptr, 600, false, true},
    };
    const testclocks::Reset reset;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = testsupport::makeTempDirectory("spaced") + "/spaced.pdf";
        ASSERT_TRUE(testpdf::write(path, testpdf::build({testpdf::spacedLetters(c.letters)})));
        pdfrenderer::setProcessorClockForTesting(c.clock);
        auto document = Document::open(path);
        bool cutShort = !c.cutShort;
        auto text = document->textParser(0, &cutShort);
        ASSERT_TRUE(text);
        EXPECT_EQ(cutShort, c.cutShort);
        std::string letters;
        for (const auto& glyph : text->glyphs())
            if (glyph.content != " " && glyph.content != "\n") letters += glyph.content;
        std::string written;
        for (int i = 0; i < c.letters; ++i) written += char('a' + i % 26);
        EXPECT_GT(letters.size(), 0u);
        EXPECT_EQ(letters.size() == written.size(), c.keepsAll) << letters.size();
        EXPECT_EQ(letters, written.substr(0, letters.size()));
    }
}

// Layouts held running past their bound: the first `holds` handed to the pool wait until
// released (the first `released` of them are), and their workers' time reads as past any bound
// meanwhile; every other thread keeps its own time.
struct HeldLayouts {
    static inline std::mutex mutex;
    static inline std::condition_variable releasing;
    static inline std::set<clockid_t> held;
    static inline int holds = 0, begun = 0, released = 0;

    static void hold(int count) {
        std::lock_guard lock(mutex);
        holds = count;
        begun = released = 0;
        held.clear();
    }
    static void begins() {
        std::unique_lock lock(mutex);
        const int index = ++begun;
        if (index > holds) return;
        clockid_t own{};
        pthread_getcpuclockid(pthread_self(), &own);
        held.insert(own);
        releasing.wait(lock, [&] { return released >= index; });
    }
    static double clock(clockid_t thread) {
        {
            std::lock_guard lock(mutex);
            if (held.count(thread)) return 1e9;
        }
        timespec now{};
        clock_gettime(thread, &now);
        return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
    }
    static void release(int first) {
        std::lock_guard lock(mutex);
        released = std::max(released, first);
        releasing.notify_all();
    }
};

// Pages whose layouts run on past their bound (as pages of tens of thousands of spaced letters
// do): the first two are let go and take every slot for a runaway layout; the next two wait for a
// slot, one of them read by work that can be stopped. Meanwhile a dense page of another document
// (ten thousand characters in one column) is laid out whole, not cut short. Stopped, the waiting
// work ends at once; once a slot is free, the other is let go and cut short, and no more than two
// layouts run on for want of a reader.
TEST(DrawingBound, RunawayLayoutsLeaveOrdinaryPagesLaidOutWhole) {
    // Layouts let go by tests before end first.
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([] { return pdfrenderer::layoutsLetGoForTesting() == 0; }, 60));
    const std::string spaced = testsupport::makeTempDirectory("runaway") + "/runaway.pdf";
    const auto runawayPage = testpdf::spacedLetters(3000);
    ASSERT_TRUE(testpdf::write(spaced, testpdf::build({runawayPage, runawayPage, runawayPage, runawayPage})));
    // A document reads one page at a time: each waiting reading has one of its own, as lent ones do.
    std::unique_ptr<Document> runaway = Document::open(spaced), lent[2] = {Document::open(spaced), Document::open(spaced)};
    HeldLayouts::hold(4);
    const testclocks::Reset reset;
    pdfrenderer::setProcessorClockForTesting(&HeldLayouts::clock);
    pdfrenderer::setLayoutBeginsForTesting(&HeldLayouts::begins);
    std::thread waiting[2];  // read pages 2 and 3, the second under a stop
    struct Released {
        std::thread (&waiting)[2];
        ~Released() {
            HeldLayouts::release(4);
            for (auto& reader : waiting)
                if (reader.joinable()) reader.join();
            pdfrenderer::setLayoutBeginsForTesting(nullptr);
        }
    } released{waiting};
    for (int page : {0, 1}) {
        bool cutShort = false;
        ASSERT_TRUE(runaway->textParser(page, &cutShort));
        EXPECT_TRUE(cutShort);
    }
    EXPECT_EQ(pdfrenderer::layoutsLetGoForTesting(), 2);
    // -1 while reading; then 1 cut short, 0 whole, -2 none (stopped).
    std::atomic<int> outcome[2] = {-1, -1};
    auto stop = std::make_shared<pdfrenderer::DrawingStop>();
    for (int k : {0, 1})
        waiting[k] = std::thread([&, k] {
            const pdfrenderer::DrawingBound stoppable(std::nullopt, k == 1 ? stop : nullptr);
            bool cutShort = false;
            const bool read = lent[k]->textParser(2 + k, &cutShort) != nullptr;
            outcome[k] = read ? cutShort : -2;
        });
    const auto ended = [&](int k) { return outcome[k].load() != -1; };
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil(
        [&] { return pdfrenderer::layoutsWaitingForSlotForTesting() == 2 || ended(0) || ended(1); }, 60));
    EXPECT_EQ(pdfrenderer::layoutsWaitingForSlotForTesting(), 2) << "the third and fourth wait for a slot";

    const std::string dense = testsupport::makeTempDirectory("dense") + "/dense.pdf";
    ASSERT_TRUE(testpdf::write(dense, testpdf::build({testpdf::denseColumn(125)})));
    auto paper = Document::open(dense);
    bool cutShort = true;
    auto text = paper->textParser(0, &cutShort);
    ASSERT_TRUE(text);
    EXPECT_FALSE(cutShort) << "an ordinary page cut short while runaway layouts run";
    EXPECT_GE(text->glyphs().size(), 10000u);
    std::string begins;
    for (std::size_t i = 0; i < text->glyphs().size() && begins.size() < 7; ++i) begins += text->glyphs()[i].content;
    EXPECT_EQ(begins, "Line 1 ") << "laid out from the top, not in the order written";
    EXPECT_FALSE(ended(0) || ended(1)) << "a runaway layout is let go only once a slot is free";
    EXPECT_EQ(pdfrenderer::layoutsLetGoForTesting(), 2);

    stop->stop();
    waiting[1].join();
    EXPECT_EQ(outcome[1].load(), -2) << "stopped, the reading ends without its text";
    EXPECT_FALSE(ended(0));
    HeldLayouts::release(2);
    waiting[0].join();
    EXPECT_EQ(outcome[0].load(), 1) << "let go once a slot is free, its page cut short";
    EXPECT_EQ(pdfrenderer::layoutsWaitingForSlotForTesting(), 0);
}

// One run's own cancel flag, set from another thread: the page drawn under it (its own bound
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
        const pdfrenderer::DrawingBound stoppable(std::nullopt, std::make_shared<const pdfrenderer::DrawingStop>(&stop));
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

// The processor time a thread has used, in seconds.
double cpuSeconds(std::thread& thread) {
    clockid_t clock;
    timespec used{};
    if (::pthread_getcpuclockid(thread.native_handle(), &clock) != 0 || ::clock_gettime(clock, &used) != 0) return 0;
    return double(used.tv_sec) + double(used.tv_nsec) * 1e-9;
}

// A drawing under a bound without a time goes on until its stop is stopped, and only that
// drawing ends: a bound made inside it watches the same stop, and other drawings go on.
TEST(DrawingBound, AStopEndsTheDrawingsWatchingItAndNoOther) {
    const std::string endless = writeEndless();
    auto document = Document::open(endless);
    auto other = Document::open(endless);
    auto stop = std::make_shared<pdfrenderer::DrawingStop>();
    std::atomic<int> outcome{-1}, otherOutcome{-1};
    std::thread drawing([&] {
        const pdfrenderer::DrawingBound bound(std::nullopt, stop);
        const pdfrenderer::DrawingBound inner(std::nullopt);
        const bool drawn = document->renderPage(0, {612, 792}, {0, 0, 612, 792}, 0.25) != nullptr;
        outcome = drawn ? 1 : inner.abandoned() && !inner.timedOut() ? 0 : 2;
    });
    auto otherStop = std::make_shared<pdfrenderer::DrawingStop>();
    std::thread unstopped([&] {
        const pdfrenderer::DrawingBound bound(std::nullopt, otherStop);
        otherOutcome = other->renderPage(0, {612, 792}, {0, 0, 612, 792}, 0.25) ? 1 : 0;
    });
    // Past the default bound, both still draw; then one is stopped.
    testsupport::spinMainRunLoopUntil(
        [&] { return outcome != -1 || cpuSeconds(drawing) > pdfrenderer::kDrawingBoundSeconds + 0.5; }, 120);
    EXPECT_EQ(outcome, -1);
    stop->stop();
    drawing.join();
    EXPECT_EQ(outcome, 0);
    EXPECT_EQ(otherOutcome, -1);
    otherStop->stop();
    unstopped.join();
    EXPECT_EQ(otherOutcome, 0);
}

// A page given up once is drawn whole when asked again with time: given up by its caller's bound
// with no time left, or by its stop stopped before it began, so that it is given up whatever the
// build's speed.
TEST(DrawingBound, APageGivenUpIsDrawnAgainWhenAskedAgain) {
    const std::string path = testsupport::makeTempDirectory("slow") + "/slow.pdf";
    ASSERT_TRUE(testpdf::write(path, testpdf::endlessDrawing(12, "1 0 0 rg 256 346 100 100 re f")));
    auto document = Document::open(path);
    for (const bool byTime : {true, false}) {
        SCOPED_TRACE(byTime ? "bound ran out" : "stopped");
        {
            auto stop = std::make_shared<pdfrenderer::DrawingStop>();
            if (!byTime) stop->stop();
            const pdfrenderer::DrawingBound bound(byTime ? std::optional<double>(0) : std::nullopt, stop);
            EXPECT_FALSE(document->renderPage(0, {612, 792}, {0, 0, 612, 792}, 0.5));
            EXPECT_TRUE(bound.abandoned());
            EXPECT_EQ(bound.timedOut(), byTime);
        }
        const pdfrenderer::DrawingBound untilDrawn(std::nullopt);
        auto image = document->renderPage(0, {612, 792}, {0, 0, 612, 792}, 0.5);
        ASSERT_TRUE(image);
        EXPECT_FALSE(untilDrawn.abandoned());
        // The mark drawn last, at the page's middle: red (BGRA in memory).
        const auto* pixel =
            cairo_image_surface_get_data(image.get()) + 198 * cairo_image_surface_get_stride(image.get()) + 153 * 4;
        EXPECT_EQ(pixel[2], 0xFF);
        EXPECT_EQ(pixel[0], 0x00);
    }
}

// An ink's own appearance that takes minutes to draw (a form nested 24 deep), drawn alone into a
// page's picture: with the drawing around it stopped it draws nothing and is tried again; past its
// bound it is given up, and from then on draws nothing at once, its clock not read again. Nothing
// of it reaches the picture, so the ink's drawer draws its points there.
TEST(DrawingBound, AFileAppearanceTakingMinutesIsStoppedOrGivenUpOnce) {
    const std::string path = testsupport::makeTempDirectory("slowink") + "/slowink.pdf";
    ASSERT_TRUE(testpdf::write(path, testpdf::endlessAppearance()));
    auto document = Document::open(path);
    auto ink = document->fileAnnotation(0, 0);
    ASSERT_TRUE(ink);
    const testclocks::Reset reset;
    auto picture = graphics::Context::makeBitmap({612, 792}, 1);
    picture->setFillColor(graphics::Color::rgb(1, 1, 1));
    picture->fillRect({0, 0, 612, 792});
    {
        pdfrenderer::setProcessorClockForTesting(&testclocks::still);
        auto stop = std::make_shared<pdfrenderer::DrawingStop>();
        stop->stop();
        const pdfrenderer::DrawingBound stopped(std::nullopt, stop);
        EXPECT_FALSE(ink->draw(*picture));
    }
    pdfrenderer::setProcessorClockForTesting(&testclocks::halfBoundARead);
    const int before = testclocks::reads();
    EXPECT_FALSE(ink->draw(*picture));
    EXPECT_GT(testclocks::reads(), before) << "tried again after the stop";
    const int givenUp = testclocks::reads();
    EXPECT_FALSE(ink->draw(*picture));
    EXPECT_EQ(testclocks::reads(), givenUp);
    for (int x = 90; x < 510; x += 5)
        for (int y = 372; y < 420; y += 4)
            ASSERT_EQ(picture->pixel(x, y), (graphics::RGBA{1, 1, 1, 1})) << x << " " << y;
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
