#include <gtest/gtest.h>

#include <cmath>

#include "MediaTestSupport.h"
#include "platform/media/Resampler.h"

using namespace media;
using namespace mediatest;

namespace {

// Frequency from the upward zero crossings of one channel, away from the edges.
double measuredFrequency(const std::vector<int16_t>& samples, double rate) {
    const size_t skip = samples.size() / 10;
    std::vector<double> crossings;
    for (size_t i = skip + 1; i + skip < samples.size(); ++i)
        if (samples[i - 1] < 0 && samples[i] >= 0)
            crossings.push_back(static_cast<double>(i - 1) + samples[i - 1] / double(samples[i - 1] - samples[i]));
    if (crossings.size() < 2) return 0;
    return (static_cast<double>(crossings.size()) - 1) * rate / (crossings.back() - crossings.front());
}

double rms(const std::vector<int16_t>& samples) {
    double sum = 0;
    for (int16_t s : samples) sum += double(s) * s;
    return samples.empty() ? 0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

}  // namespace

TEST(Resampler, OutputLengthFollowsTheRateRatio) {
    struct Case {
        double from, to;
        size_t frames;
        int channels;
    };
    const Case cases[] = {{8000, 44100, 8000, 1}, {44100, 8000, 44100, 2}, {22050, 8000, 1001, 1},
                          {8000, 8000, 777, 2},   {11025, 48000, 3, 1},   {48000, 1000, 47, 1},
                          {8000, 16000, 0, 1}};
    for (const Case& c : cases) {
        const auto in = sine(440, c.from, c.frames, 10000, c.channels);
        const auto out = resample(in, c.channels, c.from, c.to);
        EXPECT_EQ(out.size(), static_cast<size_t>(std::llround(c.frames * c.to / c.from)) * c.channels)
            << c.from << " -> " << c.to << ", " << c.frames << " frames";
    }
}

TEST(Resampler, ChunksGiveTheSameOutputAsOneGo) {
    const auto in = sine(1000, 44100, 4410, 10000, 2);
    const auto whole = resample(in, 2, 44100, 8000);
    Resampler r(2, 44100, 8000);
    std::vector<int16_t> chunks;
    for (size_t at = 0; at < in.size(); at += 333) {  // odd sizes split frames
        const size_t n = std::min<size_t>(333, in.size() - at);
        const auto out = r.process(std::span<const int16_t>(in.data() + at, n));
        chunks.insert(chunks.end(), out.begin(), out.end());
    }
    const auto rest = r.finish();
    chunks.insert(chunks.end(), rest.begin(), rest.end());
    EXPECT_EQ(chunks, whole);
}

TEST(Resampler, KeepsASinesFrequencyAndLevel) {
    struct Case {
        double frequency, from, to;
    };
    const Case cases[] = {{440, 8000, 44100}, {1000, 44100, 8000}, {3000, 22050, 8000}, {1234, 11025, 48000}};
    for (const Case& c : cases) {
        const auto in = sine(c.frequency, c.from, static_cast<size_t>(c.from));  // one second
        const auto out = resample(in, 1, c.from, c.to);
        EXPECT_NEAR(measuredFrequency(out, c.to), c.frequency, c.frequency * 0.002) << c.from << " -> " << c.to;
        const std::vector<int16_t> middle(out.begin() + out.size() / 10, out.end() - out.size() / 10);
        EXPECT_NEAR(rms(middle), 12000 / std::sqrt(2.0), 12000 * 0.02);
    }
}

TEST(Resampler, DownsamplingRemovesToneAboveTheNewNyquist) {
    const auto in = sine(6000, 44100, 44100);
    const auto out = resample(in, 1, 44100, 8000);  // 6 kHz would alias to 2 kHz
    const std::vector<int16_t> middle(out.begin() + out.size() / 10, out.end() - out.size() / 10);
    EXPECT_LT(rms(middle), 12000 * 0.02);
}
