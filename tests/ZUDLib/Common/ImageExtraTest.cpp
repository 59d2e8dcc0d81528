#include "ZUDLib/Common/ZUDExtra.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include "platform/graphics/Screen.h"

using graphics::ImageOrientation;
using graphics::RGBA;

namespace {

const RGBA kRed{1, 0, 0, 1}, kGreen{0, 1, 0, 1}, kBlue{0, 0, 1, 1}, kWhite{1, 1, 1, 1};

// A 30 x 10 point image whose quarters are red (top left), green (top right), blue (bottom
// left) and white (bottom right) as shown.
graphics::ImagePtr quarters(float scale = 1) {
    auto context = graphics::Context::makeBitmap({30, 10}, scale, true);
    const std::pair<graphics::Rect, RGBA> parts[] = {
        {{0, 0, 15, 5}, kRed}, {{15, 0, 15, 5}, kGreen}, {{0, 5, 15, 5}, kBlue}, {{15, 5, 15, 5}, kWhite}};
    for (const auto& [rect, c] : parts) {
        context->setFillColor(graphics::Color::rgb(c.red, c.green, c.blue));
        context->fillRect(rect);
    }
    return context->makeImage();
}

bool near(RGBA a, RGBA b, float tolerance = 0.02f) {
    return std::abs(a.red - b.red) <= tolerance && std::abs(a.green - b.green) <= tolerance &&
           std::abs(a.blue - b.blue) <= tolerance && std::abs(a.alpha - b.alpha) <= tolerance;
}

// Top left, top right, bottom left, bottom right pixels.
std::array<RGBA, 4> corners(const graphics::Image& image) {
    const int w = image.pixelWidth() - 1, h = image.pixelHeight() - 1;
    return {image.pixel(0, 0), image.pixel(w, 0), image.pixel(0, h), image.pixel(w, h)};
}

}  // namespace

TEST(ZUDExtra, RotateTurnsAndMirrorsByOrientation) {
    const auto image = quarters();
    struct Case {
        ImageOrientation orientation;
        graphics::Size size;
        std::array<RGBA, 4> corners;  // top left, top right, bottom left, bottom right
    } cases[] = {
        {ImageOrientation::Down, {30, 10}, {kWhite, kBlue, kGreen, kRed}},
        {ImageOrientation::Left, {10, 30}, {kGreen, kWhite, kRed, kBlue}},
        {ImageOrientation::Right, {10, 30}, {kBlue, kRed, kWhite, kGreen}},
        {ImageOrientation::UpMirrored, {30, 10}, {kGreen, kRed, kWhite, kBlue}},
        {ImageOrientation::DownMirrored, {30, 10}, {kBlue, kWhite, kRed, kGreen}},
        {ImageOrientation::LeftMirrored, {10, 30}, {kWhite, kGreen, kBlue, kRed}},
        {ImageOrientation::RightMirrored, {10, 30}, {kRed, kBlue, kGreen, kWhite}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.orientation));
        const auto turned = ZUDExtra::rotate(image, c.orientation);
        ASSERT_TRUE(turned);
        EXPECT_EQ(turned->size(), c.size);
        EXPECT_EQ(turned->orientation(), ImageOrientation::Up);
        const auto found = corners(*turned);
        for (int i = 0; i < 4; ++i) EXPECT_TRUE(near(found[i], c.corners[i])) << "corner " << i;
    }
    EXPECT_EQ(ZUDExtra::rotate(image, ImageOrientation::Up), image);
    EXPECT_EQ(ZUDExtra::rotate(image, ImageOrientation(9)), nullptr);
    // The scale is kept: a 2x image turns into a 2x image.
    const auto sharp = ZUDExtra::rotate(quarters(2), ImageOrientation::Left);
    EXPECT_EQ(sharp->pixelWidth(), 20);
    EXPECT_EQ(sharp->scale(), 2);
}

TEST(ZUDExtra, ScaleWithMaxSizeKeepsTheRatio) {
    graphics::Screen::setScale(2);
    auto wide = graphics::Context::makeBitmap({400, 200}, 1, true)->makeImage();
    auto tall = graphics::Context::makeBitmap({200, 400}, 1, true)->makeImage();
    EXPECT_EQ(ZUDExtra::scaleWithMaxSize(wide, 400), wide);
    const auto small = ZUDExtra::scaleWithMaxSize(wide, 100);
    EXPECT_EQ(small->size(), (graphics::Size{100, 50}));
    EXPECT_EQ(small->pixelWidth(), 200);
    EXPECT_EQ(ZUDExtra::scaleWithMaxSize(tall, 100, graphics::InterpolationQuality::Low)->size(),
              (graphics::Size{50, 100}));
    // The picture is scaled, not cut: each quarter keeps its place.
    const auto scaled = ZUDExtra::scaleWithMaxSize(quarters(), 15);
    EXPECT_EQ(scaled->size(), (graphics::Size{15, 5}));
    const auto found = corners(*scaled);
    EXPECT_TRUE(near(found[0], kRed, 0.05f));
    EXPECT_TRUE(near(found[3], kWhite, 0.05f));
    // Turned by its own orientation first.
    const auto camera = ZUDExtra::rotateAndScaleFromCameraWithMaxSize(quarters()->withOrientation(ImageOrientation::Right), 15);
    EXPECT_EQ(camera->size(), (graphics::Size{5, 15}));
    EXPECT_TRUE(near(corners(*camera)[0], kBlue, 0.05f));
    graphics::Screen::reset();
}

TEST(ZUDExtra, CroppingCutsTheBitmapAtItsScale) {
    const auto image = quarters(2)->withOrientation(ImageOrientation::Down);
    const auto topRight = ZUDExtra::imageByCroppingToRect(image, {15, 0, 15, 5});
    ASSERT_TRUE(topRight);
    EXPECT_EQ(topRight->pixelWidth(), 30);
    EXPECT_EQ(topRight->pixelHeight(), 10);
    EXPECT_EQ(topRight->scale(), 2);
    EXPECT_EQ(topRight->orientation(), ImageOrientation::Down);
    for (const RGBA& c : corners(*topRight)) EXPECT_TRUE(near(c, kGreen));
    // A rectangle reaching outside is cut to the image; one beside it gives nothing.
    EXPECT_EQ(ZUDExtra::imageByCroppingToRect(image, {20, 5, 50, 50})->size(), (graphics::Size{10, 5}));
    EXPECT_EQ(ZUDExtra::imageByCroppingToRect(image, {40, 0, 5, 5}), nullptr);
    // The whole image (or more) is the image itself, and a part shares its pixels: none are
    // held twice, and the part outlives the image it was cut from.
    const auto before = graphics::liveBitmapBytes();
    EXPECT_EQ(ZUDExtra::imageByCroppingToRect(image, {-1, -1, 40, 20}), image);
    EXPECT_EQ(graphics::liveBitmapBytes(), before);
    auto page = graphics::Image::adoptOpaque(cairo_surface_reference(quarters(2)->cairoSurface()), 2);
    const auto withPage = graphics::liveBitmapBytes();
    const auto bottomLeft = ZUDExtra::imageByCroppingToRect(page, {0, 5, 15, 5});
    EXPECT_EQ(graphics::liveBitmapBytes(), withPage);
    page.reset();
    ASSERT_TRUE(bottomLeft);
    EXPECT_TRUE(bottomLeft->isOpaque());
    for (const RGBA& c : corners(*bottomLeft)) EXPECT_TRUE(near(c, kBlue));

    // The transparent form keeps the rectangle's size; outside the image stays clear.
    const auto clear = ZUDExtra::imageTransparentByCroppingToRect(quarters(), {20, 5, 20, 10});
    ASSERT_TRUE(clear);
    EXPECT_EQ(clear->size(), (graphics::Size{20, 10}));
    EXPECT_TRUE(near(clear->pixel(2, 2), kWhite));
    EXPECT_EQ(clear->pixel(15, 2).alpha, 0);
    EXPECT_EQ(clear->pixel(2, 7).alpha, 0);
}

TEST(ZUDExtra, TurnedScaledAndSolidImages) {
    const auto turned = ZUDExtra::rotateImage(quarters(), 90);
    ASSERT_TRUE(turned);
    EXPECT_NEAR(turned->size().width, 10, 0.01);
    EXPECT_NEAR(turned->size().height, 30, 0.01);
    EXPECT_TRUE(near(corners(*turned)[0], kBlue, 0.05f));  // a clockwise quarter turn
    EXPECT_EQ(ZUDExtra::rotateImage(quarters(), 45)->pixelWidth(), 29);

    const auto resized = ZUDExtra::imageWithImage(quarters(), {60, 20});
    ASSERT_TRUE(resized);
    EXPECT_EQ(resized->size(), (graphics::Size{60, 20}));
    EXPECT_TRUE(near(resized->pixel(5, 5), kRed, 0.2f));  // after a JPEG round trip at quality 0.1
    EXPECT_TRUE(near(resized->pixel(55, 15), kWhite, 0.2f));

    graphics::Screen::setScale(3);
    const auto solid = ZUDExtra::imageWithColor(graphics::Color::rgb(0, 0, 1, 0.5f));
    EXPECT_EQ(solid->size(), (graphics::Size{1, 1}));
    EXPECT_EQ(solid->pixelWidth(), 3);
    EXPECT_TRUE(near(solid->pixel(2, 2), {0, 0, 1, 0.5f}));
    graphics::Screen::reset();
    EXPECT_EQ(ZUDExtra::rotate(nullptr, ImageOrientation::Left), nullptr);
    EXPECT_EQ(ZUDExtra::scaleWithMaxSize(nullptr, 10), nullptr);
}
