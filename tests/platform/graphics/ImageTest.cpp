#include "platform/graphics/Image.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/graphics/Context.h"
#include "platform/graphics/PixelBuffers.h"
#include "support/TestSupport.h"

using namespace graphics;

namespace {

// 8 x 6 pixels: red left half, half-transparent blue right half.
ImagePtr sample(float scale = 1) {
    auto ctx = Context::makeBitmap({8 / scale, 6 / scale}, scale, true);
    ctx->setFillColor(Color::rgb(1, 0, 0));
    ctx->fillRect({0, 0, 4 / scale, 6 / scale});
    ctx->setFillColor(Color::rgb(0, 0, 1, 0.5f));
    ctx->fillRect({4 / scale, 0, 4 / scale, 6 / scale});
    return ctx->makeImage();
}

}  // namespace

TEST(ImageTest, PNGRoundTripKeepsPixelsAndAlpha) {
    ImagePtr image = sample(2);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), (Size{4, 3}));
    std::string path = testsupport::makeTempDirectory() + "/a.png";
    ASSERT_TRUE(image->writePNG(path));
    ImagePtr back = Image::fromFile(path, 2);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pixelWidth(), 8);
    EXPECT_EQ(back->pixelHeight(), 6);
    EXPECT_EQ(back->scale(), 2);
    RGBA left = back->pixel(0, 0);
    RGBA right = back->pixel(7, 5);
    EXPECT_EQ(left, (RGBA{1, 0, 0, 1}));
    EXPECT_NEAR(right.blue, 1, 0.01);
    EXPECT_NEAR(right.alpha, 0.5, 0.01);
    EXPECT_EQ(back->pixel(8, 0), RGBA{});
}

TEST(ImageTest, JPEGRoundTripIsClose) {
    auto ctx = Context::makeBitmap({32, 32}, 1, true);
    ctx->setFillColor(Color::rgb(0, 0.5f, 1));
    ctx->fillRect({0, 0, 32, 32});
    std::vector<std::uint8_t> jpeg = ctx->makeImage()->jpegData(0.9f);
    ASSERT_GT(jpeg.size(), 100u);
    ImagePtr back = Image::fromData(jpeg);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pixelWidth(), 32);
    RGBA p = back->pixel(16, 16);
    EXPECT_NEAR(p.red, 0, 0.03);
    EXPECT_NEAR(p.green, 0.5, 0.03);
    EXPECT_NEAR(p.blue, 1, 0.03);
    EXPECT_EQ(p.alpha, 1);
}

TEST(ImageTest, CorruptInputGivesNoImage) {
    std::vector<std::uint8_t> png = sample()->pngData();
    std::vector<std::uint8_t> truncatedPNG(png.begin(), png.begin() + std::ptrdiff_t(png.size() / 2));
    std::vector<std::uint8_t> fakeJPEG = {0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<std::uint8_t> garbage(64, 0x5A);
    for (const auto& bytes : {std::vector<std::uint8_t>{}, garbage, truncatedPNG, fakeJPEG})
        EXPECT_EQ(Image::fromData(bytes), nullptr);
    EXPECT_EQ(Image::fromJPEGData(png), nullptr);
    EXPECT_EQ(Image::fromFile("/nonexistent/x.png"), nullptr);

    // A JPEG cut short still decodes without harm, as other viewers show what arrived.
    auto ctx = Context::makeBitmap({64, 64}, 1, true);
    ctx->fillRect({0, 0, 64, 64});
    std::vector<std::uint8_t> jpeg = ctx->makeImage()->jpegData(0.8f);
    jpeg.resize(jpeg.size() * 2 / 3);
    if (ImagePtr partial = Image::fromData(jpeg)) {
        EXPECT_EQ(partial->pixelWidth(), 64);
    }
}

TEST(ImageTest, ScaledCopy) {
    ImagePtr half = sample()->scaledTo(4, 3);
    ASSERT_TRUE(half);
    EXPECT_EQ(half->pixelWidth(), 4);
    EXPECT_NEAR(half->pixel(0, 1).red, 1, 0.01);
    EXPECT_EQ(sample()->scaledTo(0, 3), nullptr);
}

// Bitmap contexts and images count their pixels while they live; pixels shared by two images
// count once, and the count is back where it started once everything is freed.
TEST(ImageTest, LiveBitmapBytesFollowImagesAndContexts) {
    const std::int64_t start = liveBitmapBytes();
    auto ctx = Context::makeBitmap({100, 50}, 2);
    ASSERT_TRUE(ctx);
    const std::int64_t bitmap = std::int64_t(ctx->bytesPerRow()) * 100;
    EXPECT_EQ(liveBitmapBytes() - start, bitmap);
    ImagePtr image = ctx->makeImage();
    ImagePtr turned = image->withOrientation(ImageOrientation::Left);
    EXPECT_EQ(liveBitmapBytes() - start, 2 * bitmap);
    ImagePtr decoded = Image::fromPNGData(image->pngData());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(liveBitmapBytes() - start, 3 * bitmap);

    ctx.reset();
    image.reset();
    EXPECT_EQ(liveBitmapBytes() - start, 2 * bitmap);  // still shown through `turned`
    turned.reset();
    decoded.reset();
    EXPECT_EQ(liveBitmapBytes(), start);
}

// A large bitmap made after one of its size was freed reuses the buffer, transparent again; only
// a few freed buffers are kept.
TEST(ImageTest, ReusedPixelBuffersStartTransparent) {
    const Size size{1024, 512};
    {
        auto painted = Context::makeBitmap(size, 1);
        ASSERT_TRUE(painted);
        painted->setFillColor(Color::rgb(1, 0, 0));
        painted->fillRect(Rect({0, 0}, size));
        EXPECT_EQ(painted->pixel(700, 300).alpha, 1);
    }
    EXPECT_GE(keptBitmapBufferBytes(), 1024 * 512 * 4);
    auto fresh = Context::makeBitmap(size, 1);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->pixel(700, 300).alpha, 0);
    EXPECT_EQ(fresh->makeImage()->pixel(0, 0).alpha, 0);

    std::vector<std::unique_ptr<Context>> many;
    for (int i = 0; i < 8; ++i) many.push_back(Context::makeBitmap({1024, float(600 + i)}, 1));
    many.clear();
    EXPECT_LE(keptBitmapBufferBytes(), 4 * 1024 * 607 * 4);
}

// Tiles a few rows apart in height reuse each other's buffers, which count as held while in use.
TEST(ImageTest, ABitmapAFewRowsTallerReusesAFreedOne) {
    Context::makeBitmap({1024, 512}, 1).reset();
    const std::int64_t kept = keptBitmapBufferBytes();
    ASSERT_GE(kept, 1024 * 512 * 4);
    const std::int64_t live = liveBitmapBytes();
    auto taller = Context::makeBitmap({1024, 530}, 1);
    ASSERT_TRUE(taller);
    const std::int64_t taken = kept - keptBitmapBufferBytes();
    EXPECT_GT(taken, 0);
    EXPECT_EQ(liveBitmapBytes() - live, std::max<std::int64_t>(taken, 1024 * 530 * 4));
    EXPECT_EQ(taller->pixel(700, 520).alpha, 0);
    taller.reset();
    EXPECT_EQ(liveBitmapBytes(), live);
    EXPECT_GE(keptBitmapBufferBytes(), kept);
}

// Bitmaps painted whole, below the large size (a page's preview), reuse the buffers of freed
// ones of about their size, which count as kept meanwhile; a bitmap that must start transparent
// never takes one, and only a few megabytes of them are kept.
TEST(ImageTest, OverwrittenPreviewSizedBitmapsReuseFreedBuffers) {
    const int width = 317, height = 409;
    const std::int64_t start = keptBitmapBufferBytes();
    cairo_surface_t* first = newUnclearedBitmapSurface(width, height);
    ASSERT_EQ(cairo_surface_status(first), CAIRO_STATUS_SUCCESS);
    std::memset(cairo_image_surface_get_data(first), 0xFF, std::size_t(cairo_image_surface_get_stride(first)) * height);
    const unsigned char* pixels = cairo_image_surface_get_data(first);
    cairo_surface_destroy(first);
    const std::int64_t kept = keptBitmapBufferBytes();
    EXPECT_GE(kept - start, std::int64_t(width) * height * 4);

    auto cleared = Context::makeBitmap({float(width), float(height)}, 1);
    ASSERT_TRUE(cleared);
    EXPECT_EQ(cleared->pixel(100, 100).alpha, 0);
    EXPECT_EQ(keptBitmapBufferBytes(), kept);

    cairo_surface_t* second = newUnclearedBitmapSurface(width, height - 3);
    EXPECT_EQ(cairo_image_surface_get_data(second), pixels);
    EXPECT_EQ(keptBitmapBufferBytes(), start);
    cairo_surface_destroy(second);

    std::vector<cairo_surface_t*> many;
    for (int i = 0; i < 16; ++i) many.push_back(newUnclearedBitmapSurface(width, height + i));
    for (cairo_surface_t* surface : many) cairo_surface_destroy(surface);
    EXPECT_LE(keptBitmapBufferBytes() - start, 4 << 20);
}

// A fresh bitmap neither takes a freed buffer nor is kept once freed, and draws as any other.
TEST(ImageTest, FreshBitmapsLeaveTheFreedBuffersAlone) {
    const Size size{1024, 512};
    Context::makeBitmap(size, 1).reset();
    const std::int64_t kept = keptBitmapBufferBytes();
    ASSERT_GE(kept, 1024 * 512 * 4);
    {
        auto fresh = Context::makeFreshBitmap(size, 1);
        ASSERT_TRUE(fresh);
        EXPECT_EQ(keptBitmapBufferBytes(), kept);
        EXPECT_EQ(fresh->pixel(700, 300).alpha, 0);
        fresh->setFillColor(Color::rgb(1, 0, 0));
        fresh->fillRect(Rect({0, 0}, size));
        EXPECT_EQ(fresh->makeImage()->pixel(700, 300).red, 1);
    }
    EXPECT_EQ(keptBitmapBufferBytes(), kept);
}

// Bitmaps asked for ahead are made ready by a worker, and the next bitmaps of about that size take
// them, transparent; only what is missing is made, a drawn one freed is not made ready again, and
// small ones are not kept once freed.
TEST(ImageTest, PreparedBitmapsAreTakenByTheNextOfTheirSize) {
    const Size size{326, 64};  // a text band at scale 2: 652 x 128 pixels
    const std::int64_t bytes = 652 * 128 * 4;
    const auto waitForReady = [](std::int64_t atLeast) {
        for (int i = 0; i < 500 && readyBitmapBufferBytes() < atLeast; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return readyBitmapBufferBytes();
    };
    const std::int64_t before = readyBitmapBufferBytes();
    Context::prepareBitmap(size, 2, 2);
    ASSERT_EQ(waitForReady(before + 2 * bytes), before + 2 * bytes);
    Context::prepareBitmap(size, 2, 2);  // both ready: nothing more
    Context::prepareBitmap({size.width, size.height * 0.75f}, 2);  // one of them fits: nothing more
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(readyBitmapBufferBytes(), before + 2 * bytes);

    // Much smaller or larger bitmaps leave them.
    auto small = Context::makeBitmap({size.width, size.height / 4}, 2);
    auto large = Context::makeBitmap({size.width, size.height * 3}, 2);
    EXPECT_EQ(readyBitmapBufferBytes(), before + 2 * bytes);

    const std::int64_t kept = keptBitmapBufferBytes();
    {
        auto band = Context::makeBitmap(size, 2, true);
        ASSERT_TRUE(band);
        EXPECT_EQ(readyBitmapBufferBytes(), before + bytes);
        EXPECT_EQ(band->pixel(300, 60).alpha, 0);
        band->setFillColor(Color::rgb(1, 0, 0));
        band->fillRect(Rect({0, 0}, size));
        EXPECT_EQ(band->pixel(300, 60).red, 1);
    }
    EXPECT_EQ(readyBitmapBufferBytes(), before + bytes);
    EXPECT_EQ(keptBitmapBufferBytes(), kept);
    auto next = Context::makeFreshBitmap(size, 2);
    ASSERT_TRUE(next);
    EXPECT_EQ(readyBitmapBufferBytes(), before);
    EXPECT_EQ(next->makeImage()->pixel(300, 60).alpha, 0);
}

// An opaque image draws as the same image adopted plainly, placed whole, between pixels and
// scaled; a drawing that holds its pixels (a recording) outlives it.
TEST(ImageTest, AnOpaqueImageDrawsAsThePlainOneAndItsPixelsOutliveIt) {
    auto ctx = Context::makeBitmap({16, 12}, 1, true);
    ctx->setFillColor(Color::white());
    ctx->fillRect({0, 0, 16, 12});
    ctx->setFillColor(Color::rgb(0.2f, 0.4f, 0.9f));
    ctx->fillRect({3, 2, 7, 5});
    const ImagePtr plain = ctx->makeImage();
    ImagePtr opaque = Image::adoptOpaque(cairo_surface_reference(plain->cairoSurface()), 1);
    ASSERT_TRUE(opaque);
    EXPECT_TRUE(opaque->isOpaque());
    EXPECT_FALSE(plain->isOpaque());
    EXPECT_TRUE(opaque->withOrientation(ImageOrientation::Down)->isOpaque());
    const auto drawn = [](const Image& image, Rect at) {
        auto target = Context::makeBitmap({24, 20}, 1, true);
        target->setFillColor(Color::rgb(1, 0, 0, 0.5f));
        target->fillRect({0, 0, 24, 20});
        target->drawImageTopDown(at, image);
        return target->makeImage();
    };
    for (Rect at : {Rect(2, 3, 16, 12), Rect(2.5f, 3.25f, 16, 12), Rect(1, 1, 21.5f, 17)}) {
        const ImagePtr a = drawn(*plain, at), b = drawn(*opaque, at);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 24; ++x) {
                const RGBA p = a->pixel(x, y), q = b->pixel(x, y);
                ASSERT_NEAR(p.red, q.red, 1.5f / 255) << x << "," << y;
                ASSERT_NEAR(p.blue, q.blue, 1.5f / 255) << x << "," << y;
                ASSERT_NEAR(p.alpha, q.alpha, 1.5f / 255) << x << "," << y;
            }
    }

    // The only holder of its pixels this time.
    cairo_surface_t* pixels = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 16, 12);
    cairo_t* cr = cairo_create(pixels);
    cairo_set_source_rgb(cr, 0.2, 0.4, 0.9);
    cairo_paint(cr);
    cairo_destroy(cr);
    ImagePtr lone = Image::adoptOpaque(pixels, 1);
    ASSERT_TRUE(lone);
    cairo_surface_t* recording = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr);
    cr = cairo_create(recording);
    cairo_set_source_surface(cr, lone->drawingSurface(), 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    const auto probe = lone->pixel(5, 4);
    lone.reset();
    auto replay = Context::makeBitmap({16, 12}, 1, true);
    cairo_set_source_surface(replay->cairoContext(), recording, 0, 0);
    cairo_identity_matrix(replay->cairoContext());
    cairo_paint(replay->cairoContext());
    cairo_surface_destroy(recording);
    const RGBA shown = replay->makeImage()->pixel(5, 4);
    EXPECT_NEAR(shown.blue, probe.blue, 1.5f / 255);
    EXPECT_NEAR(shown.alpha, 1, 1.5f / 255);
}
