#include "platform/media/AudioFile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "pageview/sound/aiff.h"
#include "platform/media/G711.h"

namespace media {

namespace {

// Larger sounds are refused rather than held in memory.
constexpr uint64_t kMaxDataBytes = uint64_t{256} << 20;

bool validShape(int channels, double rate) {
    return channels >= 1 && channels <= kMaxChannels && std::isfinite(rate) && rate >= kMinSampleRate &&
           rate <= kMaxSampleRate;
}

bool isCompression(const aiff_fourcc& code, const char* name) { return std::memcmp(code.data(), name, 4) == 0; }

// Decodes one sample of `bytes` bytes; linear values are left-justified in their bytes and
// longer ones are rounded to 16 bits.
int16_t linearSample(const uint8_t* p, unsigned bytes, bool littleEndian) {
    uint32_t v = 0;
    for (unsigned i = 0; i < bytes; ++i) v = v << 8 | (littleEndian ? p[bytes - 1 - i] : p[i]);
    const unsigned width = bytes * 8;
    if (width <= 16) return static_cast<int16_t>(static_cast<uint16_t>(v << (16 - width)));
    const int64_t value = static_cast<int64_t>(v) - ((v >> (width - 1)) ? (int64_t{1} << width) : 0);
    const unsigned shift = width - 16;
    return static_cast<int16_t>(std::min<int64_t>((value + (int64_t{1} << (shift - 1))) >> shift, 32767));
}

int16_t floatSample(const uint8_t* p) {
    const uint32_t bits = uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
    float f = 0;
    std::memcpy(&f, &bits, sizeof f);
    if (!std::isfinite(f)) return 0;
    return static_cast<int16_t>(std::lround(std::fmax(-1.0, std::fmin(1.0, f)) * 32767.0));
}

std::optional<Sound> readAiff(aiff_handle* h, MediaError* error) {
    if (!validShape(h->channels, h->sample_rate)) {
        setError(error, MediaErrorCode::InvalidFormat, "Unsupported sample rate or channel count");
        return std::nullopt;
    }
    const aiff_fourcc& type = h->compression_type;
    const bool alaw = isCompression(type, "ALAW");
    const bool ulaw = isCompression(type, "ULAW");
    const bool fl32 = isCompression(type, "FL32");
    const bool linear = isCompression(type, "NONE");
    if (!alaw && !ulaw && !fl32 && !linear) {
        setError(error, MediaErrorCode::UnsupportedFormat, "Unsupported compression");
        return std::nullopt;
    }
    if (linear && (h->bits_per_sample < 1 || h->bits_per_sample > 32)) {
        setError(error, MediaErrorCode::InvalidFormat, "Unsupported sample size");
        return std::nullopt;
    }
    const unsigned sampleBytes = (alaw || ulaw) ? 1 : fl32 ? 4 : h->bytes_per_sample;
    const uint64_t frameBytes = uint64_t{sampleBytes} * static_cast<unsigned>(h->channels);

    uint64_t chunkSize = 0;
    unsigned char header[8];
    Sound sound;
    sound.channels = h->channels;
    sound.sampleRate = h->sample_rate;
    if (h->sample_frames == 0) return sound;
    if (aiff_find_chunk("SSND", h, &chunkSize) != 1 || chunkSize < 8 ||
        std::fread(header, 1, sizeof header, h->file.get()) != sizeof header) {
        setError(error, MediaErrorCode::UnsupportedFormat, "No sound data");
        return std::nullopt;
    }
    const uint32_t offset = uint32_t{header[0]} << 24 | uint32_t{header[1]} << 16 | uint32_t{header[2]} << 8 | header[3];
    if (offset > chunkSize - 8 || fseeko(h->file.get(), offset, SEEK_CUR) != 0) {
        setError(error, MediaErrorCode::UnsupportedFormat, "Damaged sound data");
        return std::nullopt;
    }
    uint64_t wanted = std::min<uint64_t>(chunkSize - 8 - offset, h->sample_frames * frameBytes);
    if (wanted > kMaxDataBytes) {
        setError(error, MediaErrorCode::UnsupportedFormat, "Sound too large");
        return std::nullopt;
    }
    std::vector<uint8_t> data(static_cast<size_t>(wanted));
    data.resize(std::fread(data.data(), 1, data.size(), h->file.get()));  // a truncated file plays what it has
    const size_t frames = static_cast<size_t>(data.size() / frameBytes);
    const size_t count = frames * static_cast<size_t>(h->channels);
    sound.samples.reserve(count);
    const bool little = h->flags & AIFF_LITTLE_ENDIAN;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* p = data.data() + i * sampleBytes;
        if (alaw) sound.samples.push_back(alawDecode(*p));
        else if (ulaw) sound.samples.push_back(mulawDecode(*p));
        else if (fl32) sound.samples.push_back(floatSample(p));
        else sound.samples.push_back(linearSample(p, sampleBytes, little));
    }
    return sound;
}

}  // namespace

std::optional<Sound> decodeSound(std::span<const uint8_t> data, const SampleFormat& format, MediaError* error) {
    if (!format.isValid()) {
        setError(error, MediaErrorCode::InvalidFormat, "Unsupported sample format");
        return std::nullopt;
    }
    Sound sound;
    sound.channels = format.channels;
    sound.sampleRate = format.sampleRate;
    sound.samples = decodeSamples(data, format);
    return sound;
}

std::optional<Sound> readSoundFile(const std::string& path, const std::optional<SampleFormat>& rawFormat,
                                   MediaError* error) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        setError(error, MediaErrorCode::FileNotFound, "No sound file at " + path);
        return std::nullopt;
    }
    if (auto aiff = aiff_open(path.c_str(), AIFF_READ)) return readAiff(aiff.get(), error);

    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file) {
        setError(error, MediaErrorCode::FileNotFound, "Cannot read " + path);
        return std::nullopt;
    }
    if (!rawFormat) {
        setError(error, MediaErrorCode::UnsupportedFormat, "Not a sound file");
        return std::nullopt;
    }
    if (!rawFormat->isValid()) {
        setError(error, MediaErrorCode::InvalidFormat, "Unsupported sample format");
        return std::nullopt;
    }
    std::vector<uint8_t> data;
    uint8_t buffer[65536];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
        if (data.size() + n > kMaxDataBytes) {
            setError(error, MediaErrorCode::UnsupportedFormat, "Sound too large");
            return std::nullopt;
        }
        data.insert(data.end(), buffer, buffer + n);
    }
    return decodeSound(data, *rawFormat, error);
}

}  // namespace media
