/*
 * Turns a base64 data URL into an image, checking the size that the decoded bytes' PNG or JPEG
 * header declares before the image decoder is called, so an oversized picture is refused from its
 * header alone.
 */
#include "components/htmltext/ImageData.h"

#include <cctype>

#include "platform/foundation/Base64.h"

namespace htmltext {

namespace {

constexpr int kMaxSide = 32767;
// Needed beside the side limit: 32,767 by 32,767 would be over a billion pixels, while 8000 by
// 8000 just passes.
constexpr long long kMaxPixels = 64LL * 1000 * 1000;

// Checks no bounds: the caller must know that at + 1 lies inside b.
unsigned be16(const std::vector<std::uint8_t>& b, std::size_t at) { return unsigned(b[at]) << 8 | b[at + 1]; }

}  // namespace

std::optional<std::pair<int, int>> declaredPixelSize(const std::vector<std::uint8_t>& b) {
    static const std::uint8_t png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // After the 8 signature bytes and the first chunk's length and type, width sits at 16 and
    // height at 20, hence 24 bytes.
    if (b.size() >= 24 && std::equal(std::begin(png), std::end(png), b.begin())) {
        auto be32 = [&](std::size_t at) { return (std::uint64_t(be16(b, at)) << 16) | be16(b, at + 2); };
        std::uint64_t w = be32(16), h = be32(20);
        if (w > 0x7fffffff || h > 0x7fffffff) return std::nullopt;
        return std::make_pair(int(w), int(h));
    }
    if (b.size() >= 4 && b[0] == 0xFF && b[1] == 0xD8) {
        // Markers up to the first start of frame.
        std::size_t at = 2;
        while (at + 4 <= b.size()) {
            if (b[at] != 0xFF) return std::nullopt;
            std::uint8_t marker = b[at + 1];
            if (marker == 0xFF) {
                ++at;
                continue;
            }
            // These markers stand alone, with no length field to skip by.
            if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
                at += 2;
                continue;
            }
            std::size_t length = be16(b, at + 2);
            // C4, C8 and CC fall in the range but are not frame headers.
            bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
            if (frame) {
                if (at + 9 > b.size()) return std::nullopt;
                // JPEG stores height before width.
                return std::make_pair(int(be16(b, at + 7)), int(be16(b, at + 5)));
            }
            if (length < 2) return std::nullopt;
            // The length counts its own two bytes but not the marker: from 2 with length 16, the
            // next marker is at 20.
            at += 2 + length;
        }
    }
    return std::nullopt;
}

graphics::ImagePtr imageFromDataURL(std::string_view src) {
    while (!src.empty() && std::isspace(static_cast<unsigned char>(src.front()))) src.remove_prefix(1);
    if (src.size() < 5) return nullptr;
    for (std::size_t i = 0; i < 5; ++i)
        if (std::tolower(static_cast<unsigned char>(src[i])) != "data:"[i]) return nullptr;
    std::size_t comma = src.find(',');
    if (comma == std::string_view::npos) return nullptr;
    std::string header(src.substr(5, comma - 5));
    for (char& c : header) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (header.find(";base64") == std::string::npos) return nullptr;
    std::vector<std::uint8_t> bytes = foundation::base64Decode(src.substr(comma + 1));
    auto size = declaredPixelSize(bytes);
    if (!size || size->first <= 0 || size->second <= 0 || size->first > kMaxSide || size->second > kMaxSide ||
        (long long)size->first * size->second > kMaxPixels)
        return nullptr;
    return graphics::Image::fromData(bytes);
}

}  // namespace htmltext
