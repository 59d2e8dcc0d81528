// What the engine without a display engine does differently: boxes, tiles and text.
#include "PDFEngines/ZELXPDFEngine.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "EngineTestFiles.h"
#include "PDFEngines/ZELPDFHybridEngine.h"
#include "components/pdfrenderer/TestPDF.h"
#include "platform/foundation/UTF8.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Screen.h"

namespace {

using namespace enginefiles;

std::string written(const std::vector<testpdf::Page>& pages) { return bridgepdf::write(testpdf::build(pages)); }

TEST(ZELXPDFEngine, BoxesAndRotationsComeFromThePageRenderer) {
    ZELXPDFEngine engine(handWrittenFile());
    ASSERT_EQ(engine.pageCount(), 2);
    EXPECT_EQ(engine.pageMediaBox(0), graphics::Rect(50, 50, 500, 700));  // crop box within the media box
    EXPECT_EQ(engine.pageRotate(0), 0);
    EXPECT_EQ(engine.pageMediaBox(1), graphics::Rect(0, 0, 300, 400));
    EXPECT_EQ(engine.pageRotate(1), 90);
    EXPECT_EQ(engine.pageMediaBox(2), graphics::Rect::zero());
    EXPECT_EQ(engine.pageRotate(2), 0);
    EXPECT_EQ(engine.pageMediaBox(-1), graphics::Rect::zero());

    ZELXPDFEngine emptyCrop(written({{.cropBox = "0 0 0 0"}}));
    EXPECT_EQ(emptyCrop.pageMediaBox(0), graphics::Rect(0, 0, 612, 792));
}

TEST(ZELXPDFEngine, EncryptedFileIsValidAndLockedUntilItsPassword) {
    ZELXPDFEngine engine(encryptedFile());
    EXPECT_TRUE(engine.isValidPDFFile());
    EXPECT_TRUE(engine.isLocked());
    EXPECT_EQ(engine.pageCount(), 0);
    EXPECT_EQ(engine.pageMediaBox(0), graphics::Rect::zero());
    EXPECT_FALSE(engine.tryToUnlockWithPassword("wrong"));
    EXPECT_TRUE(engine.isLocked());
    // Locked, nothing is written.
    const std::string out = testsupport::makeTempDirectory("out") + "/out.pdf";
    EXPECT_FALSE(engine.writePDFFile(out));
    EXPECT_FALSE(std::filesystem::exists(out));
    ASSERT_TRUE(engine.tryToUnlockWithPassword("user"));
    EXPECT_EQ(engine.pageCount(), 3);
    EXPECT_EQ(engine.pageMediaBox(2), graphics::Rect(0, 0, 600, 800));
    // Reloading opens again with the password that worked.
    engine.reloadDocument();
    EXPECT_FALSE(engine.isLocked());
    EXPECT_EQ(engine.annotationsFromPage(0).size(), 15u);
}

TEST(ZELXPDFEngine, TilesShowPageContentWithoutAnnotations) {
    // Red page content under a stamp whose appearance is a blue box.
    const std::string path = written({{.content = "1 0 0 rg 100 100 200 200 re f",
                                       .annots = {"<< /Type /Annot /Subtype /Stamp /Rect [100 100 300 300] "
                                                  "/AP << /N 6 0 R >> >>"}}});
    ZELXPDFEngine engine(path);
    auto tile = engine.newTileImageWithPageNo(0, graphics::Rect(100, 100, 200, 200), 0.5f, 0);
    ASSERT_TRUE(tile);
    const float scale = graphics::Screen::scale();
    EXPECT_EQ(tile->pixelWidth(), int(100 * scale));
    EXPECT_EQ(tile->pixelHeight(), int(100 * scale));
    const graphics::RGBA red{1, 0, 0, 1};
    for (auto [x, y] : {std::pair{0.1f, 0.1f}, {0.5f, 0.5f}, {0.9f, 0.9f}})
        EXPECT_EQ(tile->pixel(int(x * tile->pixelWidth()), int(y * tile->pixelHeight())), red) << x << "," << y;

    // The same region as the hybrid engine draws it.
    ZELPDFHybridEngine hybrid(path);
    auto other = hybrid.newTileImageWithPageNo(0, graphics::Rect(50, 400, 300, 200), 1, 0);
    auto mine = engine.newTileImageWithPageNo(0, graphics::Rect(50, 400, 300, 200), 1, 0);
    ASSERT_TRUE(other && mine);
    EXPECT_EQ(mine->pixelWidth(), other->pixelWidth());
    EXPECT_EQ(mine->pixelHeight(), other->pixelHeight());
    EXPECT_EQ(engine.newTileImageWithPageNo(1, graphics::Rect(0, 0, 10, 10), 1, 0), nullptr);
}

// The text of each engine with its rectangles, one per UTF-16 unit.
struct Extracted {
    std::string text;
    std::vector<graphics::Rect> rects;
};
template <class Engine>
Extracted extract(Engine& engine, int page, const std::string& separator) {
    Extracted out;
    out.text = engine.extractTextFromPage(page, separator, &out.rects);
    return out;
}

TEST(ZELXPDFEngine, TextHasOneRectanglePerUTF16UnitWhereTheDisplayEngineHasItsGlyphs) {
    // "fx" in /F2 reads as "fi" and U+1F600 (two UTF-16 units); \351 is Ø in the standard
    // encoding, two UTF-8 bytes.
    for (int rotate : {0, 90}) {
        SCOPED_TRACE(rotate);
        const std::string path = written({{.rotate = rotate,
                                           .content = testpdf::textAt(72, 700, "Hello world") + " " +
                                                      testpdf::textAt(72, 600, "caf\\351") + " " +
                                                      testpdf::textAt(72, 500, "fx", "F2")}});
        ZELXPDFEngine engine(path);
        ZELPDFHybridEngine hybrid(path);
        const Extracted mine = extract(engine, 0, "<>");
        const Extracted theirs = extract(hybrid, 0, "<>");
        EXPECT_EQ(mine.text, "Hello world<>caf\xC3\x98<>fi\xF0\x9F\x98\x80<>");
        EXPECT_EQ(mine.rects.size(), foundation::utf16FromUTF8(mine.text).size());
        // The display engine puts separators only between lines: the same text less the last one.
        ASSERT_EQ(theirs.text + "<>", mine.text);
        ASSERT_EQ(theirs.rects.size() + 2, mine.rects.size());
        const std::u16string units = foundation::utf16FromUTF8(mine.text);
        for (std::size_t i = 0; i < theirs.rects.size(); ++i) {
            if (units[i] == u' ' || units[i] == u'<' || units[i] == u'>') continue;
            const graphics::Rect a = mine.rects[i], b = theirs.rects[i];
            EXPECT_NEAR(a.minX(), b.minX(), 0.01) << i;
            EXPECT_NEAR(a.minY(), b.minY(), 0.01) << i;
            EXPECT_NEAR(a.width(), b.width(), 0.01) << i;
            EXPECT_NEAR(a.height(), b.height(), 0.01) << i;
        }
        // The space after "Hello" has no width, at the right edge of the "o".
        EXPECT_EQ(mine.rects[5], graphics::Rect(mine.rects[4].maxX(), mine.rects[4].minY(), 0, 0));
        EXPECT_EQ(mine.rects[11], graphics::Rect::zero());  // the separator
        EXPECT_EQ(mine.rects[12], graphics::Rect::zero());
    }
    ZELXPDFEngine engine(handWrittenFile());
    std::vector<graphics::Rect> rects{graphics::Rect(1, 1, 1, 1)};
    EXPECT_EQ(engine.extractTextFromPage(5, "\n", &rects), "");
    EXPECT_TRUE(rects.empty());
}

TEST(ZELXPDFEngine, AFormWrittenInTheCatalogIsNotRead) {
    // The test files put the form directly in the catalog; the hybrid engine reads it.
    const std::string path =
        written({{.annots = {"<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /Rect [0 0 10 10] >>"}}});
    EXPECT_TRUE(ZELPDFHybridEngine(path).getAcroFormDict());
    EXPECT_EQ(ZELXPDFEngine(path).getAcroFormDict(), nullptr);
}

}  // namespace
