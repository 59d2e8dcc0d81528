#pragma once
// Sample-rate conversion of interleaved 16-bit samples with a windowed-sinc filter whose
// cut-off follows the lower of the two rates, so downsampling does not alias. The filter is
// tabulated per converter at 512 fractional positions.
// Fed in chunks, it answers the same samples as in one go; after finish() the output holds
// round(input frames * toRate / fromRate) frames.
// Threading: one instance belongs to one thread at a time.

#include <cstdint>
#include <span>
#include <vector>

namespace media {

class Resampler {
public:
    Resampler(int channels, double fromRate, double toRate);

    // Takes more input frames (a partial frame is kept for the next call) and answers the
    // output frames that no longer depend on later input.
    std::vector<int16_t> process(std::span<const int16_t> interleaved);
    // Ends the input (silence beyond it) and answers the remaining output frames.
    std::vector<int16_t> finish();

    int channels() const { return channels_; }

private:
    void produce(int64_t untilOutputFrame, std::vector<int16_t>& out);
    float input(int64_t frame, int channel) const;

    int channels_;
    double step_;       // input frames per output frame
    double cutoff_;     // fraction of the input's Nyquist frequency kept
    double halfWidth_;  // kernel half-width in input frames
    int reach_ = 0;     // input frames read on each side of floor(t)
    int taps_ = 1;
    std::vector<float> bank_;  // (phases + 1) rows of taps_ weights
    std::vector<float> buffer_;  // interleaved input frames from baseFrame_ on
    int64_t baseFrame_ = 0;
    int64_t inputFrames_ = 0;
    int64_t outputFrames_ = 0;
    std::vector<int16_t> partial_;
    bool finished_ = false;
};

// One-shot conversion of a whole buffer.
std::vector<int16_t> resample(std::span<const int16_t> interleaved, int channels, double fromRate, double toRate);

}  // namespace media
