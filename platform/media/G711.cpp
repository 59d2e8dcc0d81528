#include "platform/media/G711.h"

#include <algorithm>

namespace media {

namespace {

// Upper bound of each segment's magnitude: 13-bit for A-law, biased 14-bit for mu-law.
constexpr int kAlawSegmentEnd[8] = {0x1F, 0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF};
constexpr int kMulawSegmentEnd[8] = {0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF, 0x1FFF};
constexpr int kMulawBias = 0x84;

int segmentOf(int magnitude, const int (&ends)[8]) {
    for (int s = 0; s < 8; ++s)
        if (magnitude <= ends[s]) return s;
    return 8;
}

template <typename Out, typename In, typename F>
std::vector<Out> mapAll(std::span<const In> in, F f) {
    std::vector<Out> out;
    out.reserve(in.size());
    for (In v : in) out.push_back(f(v));
    return out;
}

}  // namespace

uint8_t alawEncode(int16_t sample) {
    int value = std::min((sample + 4) >> 3, 0xFFF);  // rounded to 13 significant bits
    // Even bits are inverted on the line; the sign bit is set for positive values.
    int mask = 0xD5;
    if (value < 0) {
        mask = 0x55;
        value = -value - 1;
    }
    const int segment = segmentOf(value, kAlawSegmentEnd);
    if (segment >= 8) return static_cast<uint8_t>(0x7F ^ mask);
    int code = segment << 4;
    code |= segment < 2 ? (value >> 1) & 0x0F : (value >> segment) & 0x0F;
    return static_cast<uint8_t>(code ^ mask);
}

int16_t alawDecode(uint8_t code) {
    const int a = code ^ 0x55;
    int magnitude = (a & 0x0F) << 4;
    const int segment = (a & 0x70) >> 4;
    if (segment == 0) {
        magnitude += 8;
    } else {
        magnitude += 0x108;
        magnitude <<= segment - 1;
    }
    return static_cast<int16_t>((a & 0x80) ? magnitude : -magnitude);
}

uint8_t mulawEncode(int16_t sample) {
    int value = std::min((sample + 2) >> 2, 0x1FFF);  // rounded to 14 significant bits
    int mask = 0xFF;
    if (value < 0) {
        value = -value;
        mask = 0x7F;
    }
    value += kMulawBias >> 2;
    if (value > 0x1FFF) value = 0x1FFF;
    const int segment = segmentOf(value, kMulawSegmentEnd);
    const int code = segment << 4 | ((value >> (segment + 1)) & 0x0F);
    return static_cast<uint8_t>(code ^ mask);
}

int16_t mulawDecode(uint8_t code) {
    const int u = ~code & 0xFF;
    int magnitude = ((u & 0x0F) << 3) + kMulawBias;
    magnitude <<= (u & 0x70) >> 4;
    return static_cast<int16_t>((u & 0x80) ? kMulawBias - magnitude : magnitude - kMulawBias);
}

std::vector<uint8_t> alawEncode(std::span<const int16_t> samples) {
    return mapAll<uint8_t>(samples, [](int16_t s) { return alawEncode(s); });
}
std::vector<int16_t> alawDecode(std::span<const uint8_t> codes) {
    return mapAll<int16_t>(codes, [](uint8_t c) { return alawDecode(c); });
}
std::vector<uint8_t> mulawEncode(std::span<const int16_t> samples) {
    return mapAll<uint8_t>(samples, [](int16_t s) { return mulawEncode(s); });
}
std::vector<int16_t> mulawDecode(std::span<const uint8_t> codes) {
    return mapAll<int16_t>(codes, [](uint8_t c) { return mulawDecode(c); });
}

}  // namespace media
