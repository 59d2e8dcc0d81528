#include "platform/media/Resampler.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace media {

namespace {

constexpr int kZeroCrossings = 16;  // kernel half-width at full bandwidth
constexpr int kTableSteps = 512;    // kernel samples per unit of its argument

// Blackman-windowed sinc over [0, kZeroCrossings], tabulated once.
const std::vector<float>& kernelTable() {
    static const std::vector<float> table = [] {
        std::vector<float> t(kZeroCrossings * kTableSteps + 2);
        for (size_t i = 0; i < t.size(); ++i) {
            const double x = static_cast<double>(i) / kTableSteps;
            if (x >= kZeroCrossings) {
                t[i] = 0;
                continue;
            }
            const double u = x / kZeroCrossings;
            const double window = 0.42 + 0.5 * std::cos(std::numbers::pi * u) + 0.08 * std::cos(2 * std::numbers::pi * u);
            const double sinc = x == 0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
            t[i] = static_cast<float>(sinc * window);
        }
        return t;
    }();
    return table;
}

float kernel(double x) {
    x = std::fabs(x);
    if (x >= kZeroCrossings) return 0;
    const auto& table = kernelTable();
    const double position = x * kTableSteps;
    const size_t i = static_cast<size_t>(position);
    const float fraction = static_cast<float>(position - static_cast<double>(i));
    return table[i] + (table[i + 1] - table[i]) * fraction;
}

}  // namespace

Resampler::Resampler(int channels, double fromRate, double toRate)
    : channels_(std::max(1, channels)),
      step_(fromRate > 0 && toRate > 0 ? fromRate / toRate : 1.0),
      cutoff_(std::min(1.0, 1.0 / step_)),
      halfWidth_(kZeroCrossings / cutoff_) {}

float Resampler::input(int64_t frame, int channel) const {
    if (frame < baseFrame_ || frame >= inputFrames_) return 0;
    return buffer_[static_cast<size_t>((frame - baseFrame_) * channels_ + channel)];
}

void Resampler::produce(int64_t untilOutputFrame, std::vector<int16_t>& out) {
    const bool same = step_ == 1.0;
    for (; outputFrames_ < untilOutputFrame; ++outputFrames_) {
        const double t = static_cast<double>(outputFrames_) * step_;
        for (int c = 0; c < channels_; ++c) {
            double sum = 0;
            if (same) {
                sum = input(outputFrames_, c);
            } else {
                const int64_t first = static_cast<int64_t>(std::ceil(t - halfWidth_));
                const int64_t last = static_cast<int64_t>(std::floor(t + halfWidth_));
                for (int64_t n = std::max(first, baseFrame_); n <= last && n < inputFrames_; ++n)
                    sum += input(n, c) * kernel((t - static_cast<double>(n)) * cutoff_);
                sum *= cutoff_;
            }
            out.push_back(static_cast<int16_t>(std::clamp(std::lround(sum), -32768L, 32767L)));
        }
    }
    // Drop the input no later output frame reaches.
    const int64_t keepFrom = static_cast<int64_t>(std::floor(static_cast<double>(outputFrames_) * step_ - halfWidth_)) - 1;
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
    // Output frame k needs input up to t + halfWidth.
    const double reach = step_ == 1.0 ? 0.0 : halfWidth_;
    const double ready = (static_cast<double>(inputFrames_) - 1 - reach) / step_;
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
