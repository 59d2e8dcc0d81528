#include "platform/media/SampleFormat.h"

#include <cmath>

#include "platform/media/G711.h"

namespace media {

bool SampleFormat::isValid() const {
    return std::isfinite(sampleRate) && sampleRate >= kMinSampleRate && sampleRate <= kMaxSampleRate &&
           channels >= 1 && channels <= kMaxChannels && (bitsPerSample == 8 || bitsPerSample == 16);
}

int SampleFormat::bytesPerSample() const {
    if (encoding == SampleEncoding::ALaw || encoding == SampleEncoding::MuLaw) return 1;
    return bitsPerSample == 16 ? 2 : 1;
}

std::vector<int16_t> decodeSamples(std::span<const uint8_t> data, const SampleFormat& format) {
    std::vector<int16_t> out;
    if (!format.isValid()) return out;
    const size_t frameBytes = static_cast<size_t>(format.bytesPerFrame());
    const size_t count = data.size() / frameBytes * static_cast<size_t>(format.channels);
    out.reserve(count);
    const uint8_t* p = data.data();
    for (size_t i = 0; i < count; ++i) {
        switch (format.encoding) {
        case SampleEncoding::ALaw: out.push_back(alawDecode(p[i])); break;
        case SampleEncoding::MuLaw: out.push_back(mulawDecode(p[i])); break;
        case SampleEncoding::Signed:
            if (format.bitsPerSample == 16)
                out.push_back(static_cast<int16_t>(p[2 * i] << 8 | p[2 * i + 1]));
            else
                out.push_back(static_cast<int16_t>(static_cast<int8_t>(p[i]) * 256));
            break;
        case SampleEncoding::Raw:
            if (format.bitsPerSample == 16)
                out.push_back(static_cast<int16_t>((p[2 * i] << 8 | p[2 * i + 1]) - 32768));
            else
                out.push_back(static_cast<int16_t>((p[i] - 128) * 256));
            break;
        }
    }
    return out;
}

std::vector<uint8_t> encodeSamples(std::span<const int16_t> samples, const SampleFormat& format) {
    std::vector<uint8_t> out;
    if (!format.isValid()) return out;
    out.reserve(samples.size() * static_cast<size_t>(format.bytesPerSample()));
    for (int16_t s : samples) {
        switch (format.encoding) {
        case SampleEncoding::ALaw: out.push_back(alawEncode(s)); break;
        case SampleEncoding::MuLaw: out.push_back(mulawEncode(s)); break;
        case SampleEncoding::Signed:
        case SampleEncoding::Raw: {
            const uint16_t bits = static_cast<uint16_t>(s) ^ (format.encoding == SampleEncoding::Raw ? 0x8000 : 0);
            out.push_back(static_cast<uint8_t>(bits >> 8));
            if (format.bitsPerSample == 16) out.push_back(static_cast<uint8_t>(bits));
            break;
        }
        }
    }
    return out;
}

}  // namespace media
