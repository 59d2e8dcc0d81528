#pragma once
// Reading whole sounds into 16-bit interleaved samples: AIFF and AIFF-C files by their
// header (linear PCM of 1..32 bits either byte order, 32-bit float, A-law, mu-law), or bare
// data in a given sample format.
// Threading: any thread; the functions share nothing.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/media/MediaError.h"
#include "platform/media/SampleFormat.h"

namespace media {

struct Sound {
    std::vector<int16_t> samples;  // interleaved
    int channels = 1;
    double sampleRate = 0;

    size_t frames() const { return channels > 0 ? samples.size() / static_cast<size_t>(channels) : 0; }
    double duration() const { return sampleRate > 0 ? static_cast<double>(frames()) / sampleRate : 0; }
};

// An AIFF or AIFF-C file plays by its header; any other file is read as bare samples in
// `rawFormat` when one is given. Empty with the reason otherwise, and for rates outside
// 1,000..192,000 Hz, 0 or more than 8 channels, or an unsupported compression.
std::optional<Sound> readSoundFile(const std::string& path, const std::optional<SampleFormat>& rawFormat,
                                   MediaError* error = nullptr);
// Bare samples in the given format; a trailing partial frame is dropped.
std::optional<Sound> decodeSound(std::span<const uint8_t> data, const SampleFormat& format, MediaError* error = nullptr);

}  // namespace media
