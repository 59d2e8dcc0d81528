/*
 * Decodes a sound file through libsndfile in blocks of up to 8192 frames, averages the channels of
 * a frame into one, and passes the 16-bit result through a resampler whose output is reduced to 8
 * bits. Blocks go through the one resampler in file order, and its tail is collected after the
 * last of them.
 */
#include "platform/media/AudioFileConverter.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <span>

#include "platform/media/Resampler.h"

namespace media {

namespace {

int8_t toSigned8(int16_t sample) {
    // Adding 128, half of a 256 step, rounds to the nearest value instead of down: 200 gives 1.
    // 32767 gives 128, which the clamp brings back to 127; unclamped it would wrap to -128.
    const int rounded = (int(sample) + 128) >> 8;
    return int8_t(std::clamp(rounded, -128, 127));
}

}  // namespace

std::optional<ConvertedSound> convertSoundFile(const std::string& path, int sampleRate) {
    if (sampleRate <= 0) return std::nullopt;
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) return std::nullopt;
    if (info.channels <= 0 || info.channels > 64 || info.samplerate <= 0) {
        sf_close(file);
        return std::nullopt;
    }
    ConvertedSound out;
    out.sampleRate = sampleRate;
    if (const char* title = sf_get_string(file, SF_STR_TITLE)) out.title = title;
    Resampler resampler(1, double(info.samplerate), double(sampleRate));
    constexpr sf_count_t kFrames = 8192;
    // Read as floats: integer files come scaled to -1..1 and float files as they are, so every
    // sample format keeps its loudness (short reads of a float file would truncate to 0).
    std::vector<float> interleaved(size_t(kFrames) * size_t(info.channels));
    std::vector<int16_t> mono(kFrames);
    sf_count_t total = 0;
    auto append = [&out](const std::vector<int16_t>& samples) {
        for (int16_t s : samples) out.samples.push_back(toSigned8(s));
    };
    for (;;) {
        const sf_count_t read = sf_readf_float(file, interleaved.data(), kFrames);
        if (read <= 0) break;
        for (sf_count_t f = 0; f < read; ++f) {
            double sum = 0;
            for (int c = 0; c < info.channels; ++c) sum += interleaved[size_t(f * info.channels + c)];
            // Averaging keeps two full-scale channels at 1.0. A NaN or infinite sum becomes
            // silence, as the clamp would let a NaN through to lround.
            const double mixed = std::isfinite(sum) ? std::clamp(sum / info.channels, -1.0, 1.0) : 0.0;
            mono[size_t(f)] = int16_t(std::lround(mixed * 32767.0));
        }
        total += read;
        append(resampler.process(std::span<const int16_t>(mono.data(), size_t(read))));
    }
    sf_close(file);
    if (total == 0) return std::nullopt;
    append(resampler.finish());
    return out;
}

}  // namespace media
