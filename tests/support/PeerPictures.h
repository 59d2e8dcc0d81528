#pragma once
// A picture of ours against pdftocairo's drawing of the same page at the same width.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/graphics/Image.h"
#include "support/TestSupport.h"

namespace testsupport {

// pdftocairo's drawing of page `page` (from 1) of `pdf`, `width` pixels wide; null when it fails.
inline graphics::ImagePtr pdftocairoPicture(const std::string& pdf, int page, int width) {
    const std::string folder = makeTempDirectory("cairo");
    const std::string n = std::to_string(page);
    const std::string command = "pdftocairo -png -singlefile -f " + n + " -l " + n + " -scale-to-x " +
                                std::to_string(width) + " -scale-to-y -1 '" + pdf + "' " + folder +
                                "/peer >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return nullptr;
    return graphics::Image::fromFile(folder + "/peer.png");
}

// The mean difference per colour channel (0–255) of two pictures over `area` (pixels, y down, cut
// to what both cover), compared in blocks of `block` × `block` pixels (thin line art moves by a
// pixel between renderers); -1 when the area holds no block.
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
    return blocks ? difference / (blocks * 3.0) : -1;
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

}  // namespace testsupport
