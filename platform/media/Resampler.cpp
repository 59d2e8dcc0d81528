#include "platform/media/Resampler.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace media {

namespace {

constexpr int kZeroCrossings = 16;  // kernel half-width at full bandwidth, in zero crossings
constexpr int kPhases = 512;        // fractional positions the filter bank holds

// Blackman-windowed sinc; zero from kZeroCrossings on.
double kernel(double x) {
    x = std::fabs(x);
    if (x >= kZeroCrossings) return 0;
    const double u = x / kZeroCrossings;
    const double window = 0.42 + 0.5 * std::cos(std::numbers::pi * u) + 0.08 * std::cos(2 * std::numbers::pi * u);
    const double sinc = x == 0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
    return sinc * window;
}

}  // namespace

Resampler::Resampler(int channels, double fromRate, double toRate)
    : channels_(std::max(1, channels)),
      step_(fromRate > 0 && toRate > 0 ? fromRate / toRate : 1.0),
      cutoff_(std::min(1.0, 1.0 / step_)),
      halfWidth_(kZeroCrossings / cutoff_) {
    if (step_ == 1.0) return;
    // Row p holds the weights of input frames floor(t) - reach .. floor(t) + reach for an
    // output at fractional position p / kPhases past floor(t).
    reach_ = static_cast<int>(std::ceil(halfWidth_));
    taps_ = 2 * reach_ + 1;
    bank_.resize(static_cast<size_t>(kPhases + 1) * static_cast<size_t>(taps_));
    for (int p = 0; p <= kPhases; ++p)
        for (int k = -reach_; k <= reach_; ++k)
            bank_[static_cast<size_t>(p * taps_ + k + reach_)] =
                static_cast<float>(kernel((static_cast<double>(p) / kPhases - k) * cutoff_) * cutoff_);
}

float Resampler::input(int64_t frame, int channel) const {
    if (frame < baseFrame_ || frame >= inputFrames_) return 0;
    return buffer_[static_cast<size_t>((frame - baseFrame_) * channels_ + channel)];
}

void Resampler::produce(int64_t untilOutputFrame, std::vector<int16_t>& out) {
    std::vector<float> sums(static_cast<size_t>(channels_));
    for (; outputFrames_ < untilOutputFrame; ++outputFrames_) {
        if (step_ == 1.0) {
            for (int c = 0; c < channels_; ++c) out.push_back(static_cast<int16_t>(input(outputFrames_, c)));
            continue;
        }
        const double t = static_cast<double>(outputFrames_) * step_;
        const int64_t whole = static_cast<int64_t>(std::floor(t));
        const int phase = static_cast<int>(std::lround((t - static_cast<double>(whole)) * kPhases));
        const float* row = bank_.data() + static_cast<size_t>(phase * taps_ + reach_);
        const int64_t first = std::max(whole - reach_, baseFrame_);
        const int64_t last = std::min(whole + reach_, inputFrames_ - 1);
        std::fill(sums.begin(), sums.end(), 0.0f);
        const float* frame = buffer_.data() + (first - baseFrame_) * channels_;
        if (channels_ == 1) {
            float sum = 0;
            for (int64_t n = first; n <= last; ++n) sum += *frame++ * row[n - whole];
            sums[0] = sum;
        } else {
            for (int64_t n = first; n <= last; ++n, frame += channels_)
                for (int c = 0; c < channels_; ++c) sums[static_cast<size_t>(c)] += frame[c] * row[n - whole];
        }
        for (int c = 0; c < channels_; ++c) {
            const long v = std::lround(sums[static_cast<size_t>(c)]);
            out.push_back(static_cast<int16_t>(std::clamp(v, -32768L, 32767L)));
        }
    }
    // Drop the input no later output frame reaches.
    const int64_t keepFrom = static_cast<int64_t>(std::floor(static_cast<double>(outputFrames_) * step_)) - reach_ - 1;
    if (keepFrom > baseFrame_) {
        const int64_t drop = std::min(keepFrom, inputFrames_) - baseFrame_;
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<ptrdiff_t>(drop * channels_));
        baseFrame_ += drop;
    }
}

std::vector<int16_t> Resampler::process(std::span<const int16_t> interleaved) {
    std::vector<int16_t> out;
    if (finished_) return out;
    partial_.insert(partial_.end(), interleaved.begin(), interleaved.end());
    const size_t whole = partial_.size() / static_cast<size_t>(channels_) * static_cast<size_t>(channels_);
    for (size_t i = 0; i < whole; ++i) buffer_.push_back(partial_[i]);
    partial_.erase(partial_.begin(), partial_.begin() + static_cast<ptrdiff_t>(whole));
    inputFrames_ += static_cast<int64_t>(whole) / channels_;
    // Output frame k reads input up to floor(k * step) + reach.
    const double ready = (static_cast<double>(inputFrames_) - 1 - reach_) / step_;
    if (ready >= 0) produce(static_cast<int64_t>(std::floor(ready)) + 1, out);
    return out;
}

std::vector<int16_t> Resampler::finish() {
    std::vector<int16_t> out;
    if (finished_) return out;
    finished_ = true;
    produce(std::llround(static_cast<double>(inputFrames_) / step_), out);
    return out;
}

std::vector<int16_t> resample(std::span<const int16_t> interleaved, int channels, double fromRate, double toRate) {
    Resampler r(channels, fromRate, toRate);
    std::vector<int16_t> out = r.process(interleaved);
    const std::vector<int16_t> rest = r.finish();
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

}  // namespace media
