// The appearances of a file's annotations drawn alone: a page's slow appearances cost one bound
// for the whole file, whatever their number and however many documents draw them, and nothing
// of an appearance given up while it paints reaches the picture.
#include <gtest/gtest.h>
#include <pthread.h>
#include <time.h>

#include <atomic>

#include "components/pdfrenderer/Document.h"
#include "components/pdfrenderer/TestClocks.h"
#include "components/pdfrenderer/TestPDF.h"
#include "platform/graphics/Context.h"
#include "support/TestSupport.h"

using pdfrenderer::Document;

namespace {

std::unique_ptr<graphics::Context> whitePage() {
    auto picture = graphics::Context::makeBitmap({612, 792}, 1);
    picture->setFillColor(graphics::Color::rgb(1, 1, 1));
    picture->fillRect({0, 0, 612, 792});
    return picture;
}

// The pixels of `picture` that are not white.
int inked(const graphics::Context& picture) {
    int count = 0;
    for (int y = 0; y < picture.pixelHeight(); y += 2)
        for (int x = 0; x < picture.pixelWidth(); x += 2)
            if (picture.pixel(x, y) != (graphics::RGBA{1, 1, 1, 1})) ++count;
    return count;
}

// Ten inks on one page whose appearances each take minutes, drawn by two documents of the file
// (as the viewer's engine and a thumbnail's would): the first drawn spends the page's bound and
// is given up, and every other one is given up without reading the clock, in either document.
// Nothing of them reaches the picture.
TEST(FileAppearances, APagesSlowAppearancesCostOneBoundForTheWholeFile) {
    const testclocks::Reset reset;
    for (const bool shared : {true, false}) {
        SCOPED_TRACE(shared ? "one appearance shared" : "an appearance each");
        const std::string path = testsupport::makeTempDirectory("slowinks") + "/slowinks.pdf";
        ASSERT_TRUE(testpdf::write(path, testpdf::slowAppearances(10, shared)));
        auto viewer = Document::open(path);
        auto thumbnail = Document::open(path);
        auto picture = whitePage();
        pdfrenderer::setProcessorClockForTesting(&testclocks::halfBoundARead);
        const int before = testclocks::reads();
        auto inks = viewer->fileAnnotations(0);
        ASSERT_EQ(inks.size(), 10u);
        EXPECT_FALSE(inks[0].draw(*picture));
        const int first = testclocks::reads();
        EXPECT_GT(first, before);
        for (auto* document : {viewer.get(), thumbnail.get()})
            for (const auto& ink : document->fileAnnotations(0)) EXPECT_FALSE(ink.draw(*picture));
        EXPECT_EQ(testclocks::reads(), first) << "appearances tried after the page's bound was spent";
        pdfrenderer::setProcessorClockForTesting(nullptr);
        EXPECT_EQ(inked(*picture), 0);
    }
}

std::atomic<int> gReads{0};
std::atomic<int> gRunsOutFrom{-1};  // the read from which each read moves a bound; -1: never

double runsOutFrom(clockid_t) {
    const int read = gReads++;
    const int from = gRunsOutFrom.load();
    return from < 0 || read < from ? 0 : (read - from + 1) * pdfrenderer::kDrawingBoundSeconds;
}

// A vector drawing (as into an export) kept in a recording.
struct VectorDrawing {
    cairo_surface_t* recording = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr);
    cairo_t* cr = cairo_create(recording);
    std::unique_ptr<graphics::Context> context = graphics::Context::wrap(cr);
    ~VectorDrawing() {
        context.reset();
        cairo_destroy(cr);
        cairo_surface_destroy(recording);
    }
    bool empty() {
        cairo_surface_flush(recording);
        double x = 0, y = 0, w = 0, h = 0;
        cairo_recording_surface_ink_extents(recording, &x, &y, &w, &h);
        return w * h == 0;
    }
};

// An ink whose appearance records in time but runs past its bound a quarter of the way through
// painting it, into a bitmap and into a vector drawing (an export): it is given up, and nothing
// of it is left in the picture, so that its drawer draws its points onto the page as it was.
TEST(FileAppearances, AnAppearanceGivenUpWhilePaintingLeavesNothingInThePicture) {
    const testclocks::Reset reset;
    pdfrenderer::setProcessorClockForTesting(&runsOutFrom);
    for (const bool bitmap : {true, false}) {
        SCOPED_TRACE(bitmap ? "into a bitmap" : "into a vector drawing");
        const std::string path = testsupport::makeTempDirectory("fills") + "/fills.pdf";
        ASSERT_TRUE(testpdf::write(path, testpdf::seeThroughFills(3000)));
        auto document = Document::open(path);
        auto ink = document->fileAnnotation(0, 0);
        ASSERT_TRUE(ink);
        const auto drawn = [&](auto check) {
            auto picture = whitePage();
            VectorDrawing vector;
            const bool done = ink->draw(bitmap ? *picture : *vector.context);
            check(bitmap ? inked(*picture) == 0 : vector.empty());
            return done;
        };
        gRunsOutFrom = -1;
        // Learnt and painted in time; then the reads of one painting counted.
        ASSERT_TRUE(drawn([](bool empty) { EXPECT_FALSE(empty); }));
        const int before = gReads;
        ASSERT_TRUE(drawn([](bool) {}));
        const int painting = gReads - before;
        ASSERT_GT(painting, 20);
        gRunsOutFrom = gReads + painting / 4;
        EXPECT_FALSE(drawn([](bool empty) { EXPECT_TRUE(empty) << "something of the appearance given up"; }));
        const int givenUp = gReads;
        EXPECT_FALSE(drawn([](bool empty) { EXPECT_TRUE(empty); }));
        EXPECT_EQ(gReads, givenUp) << "tried again once given up";
    }
}

}  // namespace
