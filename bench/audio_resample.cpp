// Rate conversion of ten seconds of a 440 Hz mono tone of 16-bit samples, 44.1 kHz to 8 kHz and
// 8 kHz to 44.1 kHz, one pair per rate, both sides on one thread in this warm process, in turn
// after one untimed call of each. Ours: media::resample of the samples into a new buffer. The
// peer: SDL's audio stream converter on the same samples, the stream made, fed all of them,
// flushed, read out into a buffer made once before the runs, and freed.
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "BenchSupport.h"
#include "platform/media/Resampler.h"

namespace {

std::vector<int16_t> tone(int rate) {
    std::vector<int16_t> out(static_cast<size_t>(rate) * 10);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<int16_t>(12000 * std::sin(2 * std::numbers::pi * 440 * static_cast<double>(i) / rate));
    return out;
}

void BM_ResampleAgainstSDLAudioStream(benchmark::State& state) {
    const int from = static_cast<int>(state.range(0));
    const int to = static_cast<int>(state.range(1));
    const std::vector<int16_t> in = tone(from);
    std::vector<int16_t> out(static_cast<size_t>(to) * 11);
    const auto ours = [&] {
        const std::vector<int16_t> converted = media::resample(in, 1, from, to);
        benchmark::DoNotOptimize(converted.data());
        return !converted.empty();
    };
    const auto sdl = [&] {
        SDL_AudioStream* stream = SDL_NewAudioStream(AUDIO_S16SYS, 1, from, AUDIO_S16SYS, 1, to);
        if (!stream) return false;
        const bool put = SDL_AudioStreamPut(stream, in.data(), static_cast<int>(in.size() * sizeof(int16_t))) == 0 &&
                         SDL_AudioStreamFlush(stream) == 0;
        const int got = SDL_AudioStreamGet(stream, out.data(), static_cast<int>(out.size() * sizeof(int16_t)));
        benchmark::DoNotOptimize(out.data());
        SDL_FreeAudioStream(stream);
        return put && got > 0;
    };
    for (auto _ : state) bench::compareInProcess(state, ours, sdl, "sdl_stream");
}
BENCHMARK(BM_ResampleAgainstSDLAudioStream)
    ->Args({44100, 8000})
    ->Args({8000, 44100})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
