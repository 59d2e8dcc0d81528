#pragma once
// Sound files to the samples of a sound note: any file libsndfile reads (WAV, AIFF, FLAC, Ogg,
// MP3) mixed down to one channel, resampled and written as 8-bit signed samples, bare (no
// header). A file that breaks off gives the sound up to the break. Any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace media {

struct ConvertedSound {
    std::vector<int8_t> samples;
    int sampleRate = 0;
    std::string title;  // the file's title tag, if any (never used as a path)
};

// Empty for files that cannot be read as sound or hold no frames.
std::optional<ConvertedSound> convertSoundFile(const std::string& path, int sampleRate = 11025);

}  // namespace media
