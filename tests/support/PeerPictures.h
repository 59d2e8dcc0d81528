#pragma once
// A picture of ours against pdftocairo's or mutool's drawing of the same page.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "platform/graphics/Image.h"
#include "support/TestSupport.h"

namespace testsupport {

// A page drawn by another program: page `page` (from 1) of the file by pdftocairo at `width` ×
// `height` pixels, or by mutool at 72 dpi when `width` is 0; null when it fails.
inline graphics::ImagePtr peerPicture(const std::string& program, const std::string& pdf, int page, int width = 0,
                                      int height = 0) {
    const std::string file = makeTempDirectory("peer") + "/page.png", n = std::to_string(page);
    const std::string command =
        program == "mutool"
            ? "mutool draw -q -r 72 -o " + file + " '" + pdf + "' " + n
            : "pdftocairo -png -singlefile -f " + n + " -l " + n + " -scale-to-x " + std::to_string(width) +
                  " -scale-to-y " + std::to_string(height) + " '" + pdf + "' " + file.substr(0, file.size() - 4);
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) return nullptr;
    return graphics::Image::fromFile(file);
}

// pdftocairo's drawing of page `page` (from 1) of `pdf`, `width` pixels wide; null when it fails.
inline graphics::ImagePtr pdftocairoPicture(const std::string& pdf, int page, int width) {
    return peerPicture("pdftocairo", pdf, page, width, -1);
}

// The mean difference per colour channel (0–255) of two pictures over `area` (pixels, y down, cut
// to what both cover), compared in blocks of `block` × `block` pixels (thin line art moves by a
// pixel between renderers). An area that holds no block fails the test and differs by 255.
inline double meanDifferenceIn(const graphics::Image& image, const graphics::Image& peer, graphics::Rect area,
                               int block = 1) {
    const int x1 = std::max(0, int(area.minX())), y1 = std::max(0, int(area.minY()));
    const int x2 = std::min({image.pixelWidth(), peer.pixelWidth(), int(area.maxX())});
    const int y2 = std::min({image.pixelHeight(), peer.pixelHeight(), int(area.maxY())});
    double difference = 0;
    int blocks = 0;
    for (int y0 = y1; y0 + block <= y2; y0 += block)
        for (int x0 = x1; x0 + block <= x2; x0 += block, ++blocks) {
            double a[3] = {}, b[3] = {};
            for (int y = y0; y < y0 + block; ++y)
                for (int x = x0; x < x0 + block; ++x) {
                    auto p = image.pixel(x, y), q = peer.pixel(x, y);
                    a[0] += p.red, a[1] += p.green, a[2] += p.blue;
                    b[0] += q.red, b[1] += q.green, b[2] += q.blue;
                }
            for (int c = 0; c < 3; ++c) difference += 255 * std::abs(a[c] - b[c]) / (block * block);
        }
    if (blocks == 0) {
        ADD_FAILURE() << "no pixel compared in " << area.minX() << ", " << area.minY() << " " << area.width() << " x "
                      << area.height();
        return 255;
    }
    return difference / (blocks * 3.0);
}

// The mean difference per colour channel (0–255) over the area both pictures cover, compared in
// blocks of `block` × `block` pixels; -1 when pdftocairo fails, and `minHeight` guards against
// comparing a sliver.
inline double meanDifferenceFromPdftocairo(const graphics::ImagePtr& image, const std::string& pdf, int page,
                                           int minHeight = 1, int block = 1) {
    if (!image) return -1;
    const auto peer = pdftocairoPicture(pdf, page, image->pixelWidth());
    if (!peer) return -1;
    const int width = std::min(image->pixelWidth(), peer->pixelWidth());
    const int height = std::min(image->pixelHeight(), peer->pixelHeight());
    if (height < minHeight || width <= 0) return -1;
    return meanDifferenceIn(*image, *peer, graphics::Rect(0, 0, float(width), float(height)), block);
}

// Where a page lies in a picture: its pixels, and the page's size in points.
struct PageInPicture {
    graphics::Rect pixels;
    graphics::Size page;
    // The pixels of `area` (page space, y up).
    graphics::Rect pixelsOf(graphics::Rect area) const {
        const float sx = pixels.width() / page.width, sy = pixels.height() / page.height;
        return {pixels.minX() + area.minX() * sx, pixels.minY() + (page.height - area.maxY()) * sy, area.width() * sx,
                area.height() * sy};
    }
};

// Calls `visit` with each pixel of `area` of the page in `a` (page space, y up) and the pixel at
// the same share of `areaInB` of the page in `b`; pairs with a pixel outside its picture are left out.
template <typename Visit>
void forEachPixelPair(const graphics::Image& a, const PageInPicture& pageInA, graphics::Rect area,
                      const graphics::Image& b, const PageInPicture& pageInB, graphics::Rect areaInB, Visit visit) {
    const graphics::Rect exact = pageInA.pixelsOf(area), from = exact.integral(), to = pageInB.pixelsOf(areaInB);
    for (int y = int(from.minY()); y < int(from.maxY()); ++y)
        for (int x = int(from.minX()); x < int(from.maxX()); ++x) {
            const int u = int(to.minX() + (x + 0.5f - exact.minX()) / exact.width() * to.width());
            const int v = int(to.minY() + (y + 0.5f - exact.minY()) / exact.height() * to.height());
            if (x < 0 || y < 0 || x >= a.pixelWidth() || y >= a.pixelHeight() || u < 0 || v < 0 ||
                u >= b.pixelWidth() || v >= b.pixelHeight())
                continue;
            visit(a.pixel(x, y), b.pixel(u, v));
        }
}

// The mean difference per colour channel (0–255) of `area` of the page in `a` against `areaInB`
// of the page in `b` (page space, y up), each pixel of the first against the one at the same
// share of the second. An area that holds no pixel of both fails the test and differs by 255.
inline double meanDifferenceIn(const graphics::Image& a, const PageInPicture& pageInA, graphics::Rect area,
                               const graphics::Image& b, const PageInPicture& pageInB, graphics::Rect areaInB) {
    double difference = 0;
    int compared = 0;
    forEachPixelPair(a, pageInA, area, b, pageInB, areaInB, [&](const graphics::RGBA& p, const graphics::RGBA& q) {
        difference += 255 * (std::abs(p.red - q.red) + std::abs(p.green - q.green) + std::abs(p.blue - q.blue));
        ++compared;
    });
    if (compared == 0) {
        ADD_FAILURE() << "no pixel compared in " << area.minX() << ", " << area.minY() << " " << area.width() << " x "
                      << area.height() << " of the page";
        return 255;
    }
    return difference / (compared * 3.0);
}

// How many pixels of a picture are clearly red, and how many clearly blue.
inline std::pair<int, int> redAndBluePixels(const graphics::Image& picture) {
    int red = 0, blue = 0;
    for (int y = 0; y < picture.pixelHeight(); ++y)
        for (int x = 0; x < picture.pixelWidth(); ++x) {
            const auto p = picture.pixel(x, y);
            red += p.red > p.blue + 0.3f && p.red > p.green + 0.3f;
            blue += p.blue > p.red + 0.3f && p.blue > p.green + 0.3f;
        }
    return {red, blue};
}

}  // namespace testsupport
