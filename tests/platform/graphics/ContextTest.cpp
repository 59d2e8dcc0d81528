/*
 * Draws small shapes, text and images into bitmap and PDF contexts and checks what comes out.
 * Bitmap tests read single pixels back through pixel(), whose rows count from the top whichever
 * way the context's y axis runs, and compare them through near(). The PDF test has to close the
 * document first, then hands the file to command-line tools through run(), so pdfinfo and
 * pdftotext must be installed. State such as colour, clip, alpha and transform carries from one
 * step to the next within a test, so the order of calls matters.
 */
#include "platform/graphics/Context.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>

#include "support/TestSupport.h"

using namespace graphics;

namespace {

// The tolerance applies to each channel separately and absorbs the rounding of 8-bit pixels: half
// alpha stored as 128/255 reads 0.502, which still matches 0.5.
bool near(const RGBA& got, const RGBA& want, float tolerance = 0.02f) {
    return std::fabs(got.red - want.red) <= tolerance && std::fabs(got.green - want.green) <= tolerance &&
           std::fabs(got.blue - want.blue) <= tolerance && std::fabs(got.alpha - want.alpha) <= tolerance;
}

const RGBA kRed{1, 0, 0, 1};
const RGBA kBlue{0, 0, 1, 1};
const RGBA kNone{};

// Returns the command's standard output; callers add 2>&1 so that error text shows up in failure
// messages. The exit status is dropped, and a pipe that can't be opened gives an empty string, so
// a failed tool shows up as missing text.
std::string run(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buf[256];
        while (fgets(buf, sizeof buf, pipe)) out += buf;
        pclose(pipe);
    }
    return out;
}

}  // namespace

TEST(ContextTest, FlippedAndUprightOrigins) {
    auto flipped = Context::makeBitmap({100, 50}, 2, true);
    ASSERT_TRUE(flipped);
    EXPECT_EQ(flipped->pixelWidth(), 200);
    EXPECT_EQ(flipped->pixelHeight(), 100);
    flipped->setFillColor(Color::rgb(1, 0, 0));
    // At scale 2 the 10-point square covers pixels 0 to 19 each way, so 19 is the last red pixel
    // and 20 the first untouched one.
    flipped->fillRect({0, 0, 10, 10});
    EXPECT_TRUE(near(flipped->pixel(0, 0), kRed));
    EXPECT_TRUE(near(flipped->pixel(19, 19), kRed));
    EXPECT_TRUE(near(flipped->pixel(20, 20), kNone));
    EXPECT_TRUE(near(flipped->pixel(0, 99), kNone));

    auto upright = Context::makeBitmap({100, 50}, 1, false);
    upright->setFillColor(Color::rgb(1, 0, 0));
    // With the origin at the bottom left, y from 0 to 10 is the lowest ten of 50 rows, so red is
    // found in row 49 and not in row 0.
    upright->fillRect({0, 0, 10, 10});
    EXPECT_TRUE(near(upright->pixel(0, 49), kRed));
    EXPECT_TRUE(near(upright->pixel(0, 0), kNone));

    EXPECT_EQ(Context::makeBitmap({0, 10}), nullptr);
    EXPECT_EQ(Context::makeBitmap({40000, 10}), nullptr);
    // A fractional size rounds up, 10.2 to 11, so the partly covered last column keeps its pixel.
    EXPECT_EQ(Context::makeBitmap({10.2f, 10}, 1)->pixelWidth(), 11);
}

TEST(ContextTest, FillRulesStrokeAlphaAndBlend) {
    auto ctx = Context::makeBitmap({40, 40}, 1, true);
    ctx->setFillColor(Color::rgb(0, 0, 1));
    // Two nested rectangles: even-odd leaves a hole, non-zero does not.
    ctx->addRect({0, 0, 20, 20});
    ctx->addRect({5, 5, 10, 10});
    // Pixel (10, 10) lies inside both rectangles, an even count, and stays empty; (2, 2) lies
    // inside one. Filling also uses up the path, which the stroke below relies on to start from
    // nothing.
    ctx->eoFillPath();
    EXPECT_TRUE(near(ctx->pixel(10, 10), kNone));
    EXPECT_TRUE(near(ctx->pixel(2, 2), kBlue));
    EXPECT_TRUE(ctx->isPathEmpty());

    ctx->setStrokeColor(Color::gray(0));
    // A width of 4 centred on y = 30 covers rows 28 to 31, so row 28 is black and row 33 is clear.
    ctx->setLineWidth(4);
    ctx->moveToPoint(20, 30);
    ctx->addLineToPoint(40, 30);
    ctx->strokePath();
    EXPECT_TRUE(near(ctx->pixel(30, 28), {0, 0, 0, 1}));
    EXPECT_TRUE(near(ctx->pixel(30, 33), kNone));

    ctx->setFillColor(Color::rgb(1, 0, 0));
    ctx->setAlpha(0.5f);
    ctx->fillRect({30, 0, 10, 10});
    EXPECT_NEAR(ctx->pixel(35, 5).alpha, 0.5f, 0.01f);

    // Multiply needs an opaque backdrop to show its effect: red (1, 0, 0) times green (0, 1, 0) is
    // 0 in each channel, which gives black.
    ctx->setAlpha(1);
    ctx->fillRect({20, 0, 10, 10});
    ctx->setBlendMode(BlendMode::Multiply);
    ctx->setFillColor(Color::rgb(0, 1, 0));
    ctx->fillRect({20, 0, 10, 10});
    EXPECT_TRUE(near(ctx->pixel(25, 5), {0, 0, 0, 1}));
}

TEST(ContextTest, StateClipAndSingularTransform) {
    auto ctx = Context::makeBitmap({20, 20}, 1, true);
    ctx->setFillColor(Color::rgb(1, 0, 0));
    ctx->saveGState();
    ctx->clipToRect({0, 0, 10, 20});
    ctx->setFillColor(Color::rgb(0, 0, 1));
    ctx->scaleCTM(0, 1);  // maps everything to a line: nothing is drawn
    ctx->fillRect({0, 0, 20, 20});
    EXPECT_TRUE(near(ctx->pixel(5, 5), kNone));
    ctx->restoreGState();
    ctx->restoreGState();  // unbalanced: ignored
    EXPECT_TRUE(ctx->isValid());
    // Blue was set after the save, so the restore brings red back, and the extra restore must not
    // disturb it.
    EXPECT_EQ(ctx->fillColor(), Color::rgb(1, 0, 0));

    ctx->saveGState();
    ctx->clipToRect({0, 0, 10, 20});
    ctx->fillRect({0, 0, 20, 20});
    ctx->restoreGState();
    EXPECT_TRUE(near(ctx->pixel(5, 5), kRed));
    EXPECT_TRUE(near(ctx->pixel(15, 5), kNone));

    ctx->setLineDash(0, {0, 0});  // would break cairo for good
    // cairo rejects a negative dash length as it does an all-zero pattern, and its error state is
    // permanent, so such patterns must be stopped before they reach it.
    ctx->setLineDash(0, {-1, 2});
    EXPECT_TRUE(ctx->isValid());
}

TEST(ContextTest, PathBoundingBoxAndCurrentPoint) {
    auto ctx = Context::makeBitmap({100, 100}, 2, true);
    EXPECT_TRUE(ctx->pathBoundingBox().isNull());
    ctx->translateCTM(10, 0);
    ctx->addEllipseInRect({0, 0, 20, 10});
    ctx->moveToPoint(30, 40);
    ctx->addQuadCurveToPoint(40, 50, 50, 40);
    // The box is in the current user space, so the 10-point translation made before the path was
    // built doesn't shift it. The curve itself peaks at y = 45 while its control point is at 50;
    // the loose check on maxY accepts a box around either.
    Rect box = ctx->pathBoundingBox();
    EXPECT_NEAR(box.minX(), 0, 0.01);
    EXPECT_NEAR(box.minY(), 0, 0.01);
    EXPECT_NEAR(box.maxX(), 50, 0.01);
    EXPECT_GE(box.maxY(), 40);
    ASSERT_TRUE(ctx->currentPoint());
    EXPECT_EQ(*ctx->currentPoint(), (Point{50, 40}));
    ctx->fillRect({0, 0, 1, 1});  // leaves the current path alone
    EXPECT_EQ(*ctx->currentPoint(), (Point{50, 40}));
    // The matrix includes the bitmap's scale: 10 points of translation become 20 pixels.
    EXPECT_EQ(ctx->ctm(), (AffineTransform{2, 0, 0, 2, 20, 0}));
}

TEST(ContextTest, ImagesKeepOrientation) {
    // Top half red, bottom half blue, as seen in the pixels.
    auto source = Context::makeBitmap({4, 4}, 1, true);
    source->setFillColor(Color::rgb(1, 0, 0));
    source->fillRect({0, 0, 4, 2});
    source->setFillColor(Color::rgb(0, 0, 1));
    source->fillRect({0, 2, 4, 2});
    ImagePtr image = source->makeImage();
    ASSERT_TRUE(image);

    auto upright = Context::makeBitmap({8, 8}, 1, false);
    // With y running up, the image's top row lands at the top of the bitmap.
    upright->drawImage({0, 0, 8, 8}, *image);
    EXPECT_TRUE(near(upright->pixel(4, 0), kRed));
    EXPECT_TRUE(near(upright->pixel(4, 7), kBlue));

    auto flipped = Context::makeBitmap({8, 8}, 1, true);
    // With y running down, drawImage() turns the image over, so its blue bottom half comes first.
    // drawImageTopDown() then covers just rows 0 to 3 the right way up, leaving the lower rows
    // from this draw to compare with.
    flipped->drawImage({0, 0, 8, 8}, *image);
    EXPECT_TRUE(near(flipped->pixel(4, 0), kBlue));
    flipped->drawImageTopDown({0, 0, 8, 4}, *image);
    EXPECT_TRUE(near(flipped->pixel(4, 0), kRed));
    EXPECT_TRUE(near(flipped->pixel(4, 3), kBlue));
    EXPECT_TRUE(near(flipped->pixel(4, 7), kRed));  // from the first, upside-down draw
}

TEST(ContextTest, PDFPagesAreReadableByOtherTools) {
    std::string path = testsupport::makeTempDirectory() + "/out.pdf";
    auto pdf = Context::makePDF(path, {0, 0, 612, 792});
    ASSERT_TRUE(pdf);
    pdf->beginPage();
    pdf->setFillColor(Color::cmyk(0, 1, 1, 0));
    pdf->fillRect({72, 72, 100, 100});
    pdf->drawString("Hello", Rect{72, 300, 200, 40}, Font("Helvetica", 14));
    pdf->endPage();
    // A rectangle given here replaces the document's 612 by 792 page size for this page, which
    // pdfinfo confirms below.
    pdf->beginPage(Rect{0, 0, 300, 200});
    pdf->strokeEllipseInRect({10, 10, 100, 50});
    pdf->endPage();
    // The document has to be finished before the tools can read it.
    ASSERT_TRUE(pdf->close());

    std::string info = run("pdfinfo '" + path + "' 2>&1");
    EXPECT_NE(info.find("Pages:           2"), std::string::npos) << info;
    EXPECT_NE(info.find("612 x 792"), std::string::npos) << info;
    EXPECT_NE(run("pdftotext -f 1 -l 1 '" + path + "' - 2>&1").find("Hello"), std::string::npos);
    std::string second = run("pdfinfo -f 2 -l 2 '" + path + "' 2>&1");
    EXPECT_NE(second.find("300 x 200"), std::string::npos) << second;

    auto memory = Context::makePDF("", {0, 0, 100, 100});
    memory->beginPage();
    memory->fillRect({0, 0, 10, 10});
    ASSERT_TRUE(memory->close());
    const auto& bytes = memory->pdfData();
    ASSERT_GT(bytes.size(), 100u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 5), "%PDF-");

    // A file that can't be created is reported at once by a null context, not later by close().
    EXPECT_EQ(Context::makePDF("/nonexistent-dir/x.pdf", {0, 0, 10, 10}), nullptr);
}

TEST(ContextTest, TransparencyLayerCompositesOnceAtItsAlpha) {
    auto ctx = Context::makeBitmap({40, 20}, 1, true);
    ctx->setAlpha(0.5f);
    // The alpha of 0.5 is applied once, when the layer ends. Were it applied to each fill instead,
    // the overlap at x = 15 would reach alpha 0.75, with red showing through the blue.
    ctx->beginTransparencyLayer();
    ctx->setFillColor(Color::rgb(1, 0, 0));
    ctx->fillRect({0, 0, 20, 20});
    ctx->setFillColor(Color::rgb(0, 0, 1));
    ctx->fillRect({10, 0, 20, 20});
    ctx->saveGState();  // left open: closed by the end of the layer
    ctx->translateCTM(100, 100);
    ctx->restoreGState();
    // This restore must not pop past the start of the layer, or the state saved there would be
    // lost before the layer ends.
    ctx->restoreGState();  // unbalanced inside the layer: ignored
    ctx->saveGState();
    ctx->endTransparencyLayer();
    // The overlap shows the top colour at half alpha, not the two mixed.
    EXPECT_TRUE(near(ctx->pixel(15, 10), {0, 0, 1, 0.5f}));
    EXPECT_TRUE(near(ctx->pixel(5, 10), {1, 0, 0, 0.5f}));
    EXPECT_TRUE(near(ctx->pixel(35, 10), kNone));
    // The state is the one before the layer.
    ctx->setFillColor(Color::rgb(0, 1, 0));
    ctx->fillRect({30, 0, 10, 20});
    EXPECT_TRUE(near(ctx->pixel(35, 10), {0, 1, 0, 0.5f}));
    ctx->endTransparencyLayer();  // none open: ignored
}

TEST(ImageTest, PixelSizeFromHeaders) {
    auto ctx = Context::makeBitmap({7, 3});
    auto image = ctx->makeImage();
    EXPECT_EQ(Image::pixelSizeOfData(image->pngData()), (std::pair<int, int>(7, 3)));
    EXPECT_EQ(Image::pixelSizeOfData(image->jpegData(0.8f)), (std::pair<int, int>(7, 3)));
    // The data stops inside the PNG signature, and the GIF bytes below stop right after theirs,
    // before any dimensions, so there is no size to return.
    EXPECT_FALSE(Image::pixelSizeOfData({0x89, 'P', 'N', 'G'}));
    EXPECT_FALSE(Image::pixelSizeOfData({'G', 'I', 'F', '8', '9', 'a'}));
}
