#pragma once
// Sample formats of bare sound data (no container): how each sample is coded, its size,
// the channel count and the rate. Multi-byte samples are big-endian; channels interleave.
// Everything is decoded to and encoded from signed 16-bit linear samples.
// Pure functions, safe from any thread.

#include <cstdint>
#include <span>
#include <vector>

namespace media {

enum class SampleEncoding {
    Raw,     // unsigned values, 0 .. 2^bits - 1, silence in the middle
    Signed,  // two's complement values
    MuLaw,   // one mu-law code per sample
    ALaw,    // one A-law code per sample
};

inline constexpr double kMinSampleRate = 1000;
inline constexpr double kMaxSampleRate = 192000;
inline constexpr int kMaxChannels = 8;

struct SampleFormat {
    SampleEncoding encoding = SampleEncoding::Raw;
    int bitsPerSample = 8;  // 8 or 16; companded codes always take one byte
    int channels = 1;
    double sampleRate = 0;

    // A rate within 1,000..192,000 Hz, 1..8 channels and 8 or 16 bits.
    bool isValid() const;
    // Bytes one sample takes in the data.
    int bytesPerSample() const;
    int bytesPerFrame() const { return bytesPerSample() * channels; }
};

// Decodes whole frames; a trailing partial frame is dropped. Empty for an invalid format.
std::vector<int16_t> decodeSamples(std::span<const uint8_t> data, const SampleFormat& format);
// Codes 16-bit samples in the format (for 8-bit linear, the top byte). Empty for an invalid format.
std::vector<uint8_t> encodeSamples(std::span<const int16_t> samples, const SampleFormat& format);

}  // namespace media
