#pragma once
// A picture of ours against pdftocairo's drawing of the same page at the same width.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/graphics/Image.h"
#include "support/TestSupport.h"

namespace testsupport {

// The mean difference per colour channel (0–255) over the area both pictures cover, compared in
// blocks of `block` × `block` pixels (thin line art moves by a pixel between renderers); -1 when
// pdftocairo fails, and `minHeight` guards against comparing a sliver.
inline double meanDifferenceFromPdftocairo(const graphics::ImagePtr& image, const std::string& pdf, int page,
                                           int minHeight = 1, int block = 1) {
    if (!image) return -1;
    const std::string folder = makeTempDirectory("cairo");
    const std::string n = std::to_string(page);
    const std::string command = "pdftocairo -png -singlefile -f " + n + " -l " + n + " -scale-to-x " +
                                std::to_string(image->pixelWidth()) + " -scale-to-y -1 '" + pdf + "' " + folder +
                                "/peer >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return -1;
    auto peer = graphics::Image::fromFile(folder + "/peer.png");
    if (!peer) return -1;
    const int width = std::min(image->pixelWidth(), peer->pixelWidth());
    const int height = std::min(image->pixelHeight(), peer->pixelHeight());
    if (height < minHeight || width <= 0) return -1;
    double difference = 0;
    int blocks = 0;
    for (int y0 = 0; y0 + block <= height; y0 += block)
        for (int x0 = 0; x0 + block <= width; x0 += block, ++blocks) {
            double a[3] = {}, b[3] = {};
            for (int y = y0; y < y0 + block; ++y)
                for (int x = x0; x < x0 + block; ++x) {
                    auto p = image->pixel(x, y), q = peer->pixel(x, y);
                    a[0] += p.red, a[1] += p.green, a[2] += p.blue;
                    b[0] += q.red, b[1] += q.green, b[2] += q.blue;
                }
            for (int c = 0; c < 3; ++c) difference += 255 * std::abs(a[c] - b[c]) / (block * block);
        }
    return blocks ? difference / (blocks * 3.0) : -1;
}

}  // namespace testsupport
