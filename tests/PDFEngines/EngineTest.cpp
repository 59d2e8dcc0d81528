/*
 * Checks the page geometry, the snapping of sizes to the screen, the recognition of PDF files, the
 * answers of an engine without a document, and the manager's factory calls. The geometry tests use
 * a stub with a fixed box and rotation, so the expected matrices can be written out by hand and
 * compared within a tolerance. The tests on real files build them in temporary folders, one with
 * the help of qpdf. The screen size is static state: the test that changes it has to put it back.
 */
#include "PDFEngines/ZELPDFEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "PDFEngines/ZELDisplayEngine.h"
#include "PDFEngines/ZELPDFEngineManager.h"
#include "PDFEngines/ZELPDFHybridEngine.h"
#include "components/pdfrenderer/TestPDF.h"
#include "platform/graphics/Screen.h"
#include "support/TestSupport.h"

namespace {

// An engine whose pages all have one box and one rotation.
class FixedPageEngine : public ZELPDFEngine {
public:
    // The path need not exist: the tests ask this class for geometry, sizes, IDs and empty
    // answers, and one reads the path back.
    FixedPageEngine(graphics::Rect box, int rotation) : ZELPDFEngine("/nowhere.pdf"), box_(box), rotation_(rotation) {}
    graphics::Rect pageMediaBox(int) override { return box_; }
    int pageRotate(int) override { return rotation_; }

private:
    graphics::Rect box_;
    int rotation_;
};

void expectNear(const graphics::AffineTransform& actual, const graphics::AffineTransform& expected, float zoom) {
    // The tolerance grows with the zoom, as the matrix terms do: at zoom 4 the translations may
    // differ by 0.004 and the other terms by 0.000004.
    const float tolerance = 1e-3f * zoom;
    EXPECT_NEAR(actual.a, expected.a, 1e-6 * zoom);
    EXPECT_NEAR(actual.b, expected.b, 1e-6 * zoom);
    EXPECT_NEAR(actual.c, expected.c, 1e-6 * zoom);
    EXPECT_NEAR(actual.d, expected.d, 1e-6 * zoom);
    EXPECT_NEAR(actual.tx, expected.tx, tolerance);
    EXPECT_NEAR(actual.ty, expected.ty, tolerance);
}

void expectNear(graphics::Point actual, graphics::Point expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-3);
    EXPECT_NEAR(actual.y, expected.y, 1e-3);
}

}  // namespace

TEST(ZELPDFEngine, PageTransformFollowsTheTableForEveryRotationAndZoom) {
    const graphics::Rect box(10, 20, 100, 200);  // maxX 110, maxY 220
    const float minX = 10, minY = 20, maxX = 110, maxY = 220;
    struct Case {
        // r is pageRotation + extra brought into 0 to 270: 0 - 90 gives 270, and 180 - 540 = -360
        // gives 0.
        int pageRotation, extra, r;
    };
    const Case cases[] = {{0, 0, 0},   {0, 90, 90},    {0, 180, 180}, {0, 270, 270}, {0, -90, 270},
                          {0, 450, 90}, {0, 360, 0},   {90, 0, 90},   {90, 180, 270}, {270, 90, 0},
                          {180, -540, 0}, {270, -720, 270}};
    for (const auto& c : cases) {
        for (float z : {0.5f, 1.0f, 2.0f, 4.0f}) {
            SCOPED_TRACE(testing::Message() << c.pageRotation << " + " << c.extra << " at zoom " << z);
            FixedPageEngine engine(box, c.pageRotation);
            graphics::AffineTransform expected;
            // Each matrix also moves the turned box to the origin. For 90 at zoom 2, x' = 2y - 40
            // and y' = 2x - 20, so (10, 20) goes to (0, 0) and (110, 220) to (400, 200).
            switch (c.r) {
                case 0: expected = {z, 0, 0, -z, -z * minX, z * maxY}; break;
                case 90: expected = {0, z, z, 0, -z * minY, -z * minX}; break;
                case 180: expected = {-z, 0, 0, z, z * maxX, -z * minY}; break;
                case 270: expected = {0, -z, -z, 0, z * maxY, z * maxX}; break;
            }
            expectNear(engine.pageCTM(0, z, c.extra), expected, z);

            // Every corner of the box goes into the displayed page and back.
            const graphics::Rect view = engine.transfromRect(box, 0, z, c.extra);
            // A quarter turn swaps the sides: the 100 by 200 box shows as 200 by 100.
            const bool quarter = c.r == 90 || c.r == 270;
            EXPECT_NEAR(view.minX(), 0, 1e-3);
            EXPECT_NEAR(view.minY(), 0, 1e-3);
            EXPECT_NEAR(view.width(), z * (quarter ? 200 : 100), 1e-3);
            EXPECT_NEAR(view.height(), z * (quarter ? 100 : 200), 1e-3);
            for (graphics::Point p : {graphics::Point{10, 20}, graphics::Point{110, 220}, graphics::Point{37, 150}})
                expectNear(engine.transfromPoint(engine.transfromPoint(p, 0, z, c.extra), 0, z, c.extra, true), p);
        }
    }
}

TEST(ZELPDFEngine, WorkedPointsAndOddAngles) {
    FixedPageEngine engine({10, 20, 100, 200}, 0);
    expectNear(engine.transfromPoint({10, 220}, 0, 2, 0), {0, 0});
    // The lower right corner: 2 * 110 - 20 = 200 and -2 * 20 + 440 = 400.
    expectNear(engine.transfromPoint({110, 20}, 0, 2, 0), {200, 400});
    expectNear(engine.transfromPoint({0, 0}, 0, 2, 0, true), {10, 220});
    const graphics::Rect inverse = engine.transfromRect({0, 0, 200, 400}, 0, 2, 0, true);
    EXPECT_NEAR(inverse.minX(), 10, 1e-3);
    EXPECT_NEAR(inverse.maxY(), 220, 1e-3);

    // 45 degrees takes the translation of 0 and is then turned by its own angle.
    const float s = std::sqrt(0.5f);
    // The turn gives about (-70.7, 212.1): at such an angle the result is not moved back to the
    // origin.
    const graphics::Point p = engine.transfromPoint({110, 20}, 0, 1, 45);  // (100, 200) before turning
    expectNear(p, {100 * s - 200 * s, 100 * s + 200 * s});
}

TEST(ZELPDFEngine, SizesWithinOnePointOfTheScreenSnapToIt) {
    graphics::Screen::setSize({768, 1024});
    FixedPageEngine engine({}, 0);
    struct Case {
        graphics::Size in, out;
    };
    // A side up to one point over either screen side is cut to it: 768.5 and 769 become 768, 1025
    // becomes 1024. 769.5 is too far over, and 767.9 is below, so both stay.
    const Case cases[] = {
        {{768.5f, 1000}, {768, 1000}},      {{769.5f, 1000}, {769.5f, 1000}}, {{1024.9f, 500}, {1024, 500}},
        {{767.9f, 1024}, {767.9f, 1024}},   {{500, 769}, {500, 768}},         {{1025, 1024.5f}, {1024, 1024}},
    };
    for (const auto& c : cases) EXPECT_EQ(engine.correctSizeToAvoidOutSizeScreen(c.in), c.out) << c.in.width;
    graphics::Screen::setSize({320, 480});
    EXPECT_EQ(engine.correctSizeToAvoidOutSizeScreen({320.5f, 480.5f}), (graphics::Size{320, 480}));
    // Later tests in the same process would otherwise see the 320 by 480 screen.
    graphics::Screen::reset();
}

TEST(ZELPDFEngine, ValidityOfFiles) {
    const std::string dir = testsupport::makeTempDirectory("valid");
    const std::string plain = dir + "/plain.pdf", locked = dir + "/locked.pdf", junk = dir + "/junk.pdf";
    testpdf::write(plain, testpdf::build({{.content = testpdf::textAt(72, 700, "Valid")}}));
    // The header alone must not make a file valid.
    testpdf::write(junk, "%PDF-1.4 but nothing else");
    ASSERT_EQ(std::system(("qpdf --encrypt pw pw 256 -- " + plain + " " + locked).c_str()), 0);

    EXPECT_TRUE(ZELPDFEngine::isValidPDFFile(plain));
    // A locked file counts as valid without its password being given.
    EXPECT_TRUE(ZELPDFEngine::isValidPDFFile(locked));
    EXPECT_FALSE(ZELPDFEngine::isValidPDFFile(junk));
    EXPECT_FALSE(ZELPDFEngine::isValidPDFFile(dir + "/missing.pdf"));
    EXPECT_FALSE(ZELPDFEngine::isValidPDFFile(dir));
    EXPECT_FALSE(ZELPDFEngine::isValidPDFFile(""));
}

TEST(ZELPDFEngine, SharedStateAndEmptyAnswers) {
    FixedPageEngine a({}, 0), b({}, 0);
    EXPECT_EQ(a.filePath(), "/nowhere.pdf");
    EXPECT_EQ(a.engineID().size(), 8u);
    EXPECT_EQ(a.engineID().find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_NE(a.engineID(), b.engineID());
    ASSERT_TRUE(a.relationMapping());
    EXPECT_EQ(a.relationMapping()->count(), 0u);

    // The list starts filled, so the check proves that the call empties it.
    std::vector<graphics::Rect> rects{{1, 2, 3, 4}};
    EXPECT_EQ(a.extractTextFromPage(0, "\n", &rects), "");
    EXPECT_TRUE(rects.empty());
    EXPECT_FALSE(a.fetchObjectWithNum(1, 0));
    EXPECT_FALSE(a.newTileImageWithPageNo(0, {0, 0, 10, 10}, 1, 0));
    EXPECT_EQ(a.textBlockAtPoint({1, 1}, 0), graphics::Rect::zero());
}

TEST(ZELPDFEngineManager, MakesEnginesForAPath) {
    const std::string path = testsupport::makeTempDirectory("manager") + "/doc.pdf";
    testpdf::write(path, testpdf::build({{}, {.rotate = 90}}));
    auto engine = ZELPDFEngineManager::newEngineWithPath(path);
    // The factory returns a base pointer; the cast shows which engine is behind it.
    ASSERT_TRUE(dynamic_cast<ZELPDFHybridEngine*>(engine.get()));
    EXPECT_EQ(engine->filePath(), path);
    EXPECT_EQ(engine->pageCount(), 2);
    EXPECT_EQ(engine->pageRotate(1), 90);
    EXPECT_EQ(ZELPDFEngineManager::engineWithPath(path)->pageCount(), 2);
    EXPECT_EQ(ZELPDFEngineManager::newDisplayEngineWithPath(path)->pageCount(), 2);
}
