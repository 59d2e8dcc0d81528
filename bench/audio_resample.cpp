// Rate conversion of ten seconds of a mono tone: the media layer's resampler against SDL's
// audio stream converter, on the same samples in the same run.

#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "platform/media/Resampler.h"

namespace {

std::vector<int16_t> tone(int rate) {
    std::vector<int16_t> out(static_cast<size_t>(rate) * 10);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<int16_t>(12000 * std::sin(2 * std::numbers::pi * 440 * static_cast<double>(i) / rate));
    return out;
}

void BM_MediaResampler(benchmark::State& state) {
    const int from = static_cast<int>(state.range(0));
    const int to = static_cast<int>(state.range(1));
    const std::vector<int16_t> in = tone(from);
    for (auto _ : state) benchmark::DoNotOptimize(media::resample(in, 1, from, to));
}

void BM_SDLAudioStream(benchmark::State& state) {
    const int from = static_cast<int>(state.range(0));
    const int to = static_cast<int>(state.range(1));
    const std::vector<int16_t> in = tone(from);
    std::vector<int16_t> out(static_cast<size_t>(to) * 11);
    for (auto _ : state) {
        SDL_AudioStream* stream = SDL_NewAudioStream(AUDIO_S16SYS, 1, from, AUDIO_S16SYS, 1, to);
        SDL_AudioStreamPut(stream, in.data(), static_cast<int>(in.size() * sizeof(int16_t)));
        SDL_AudioStreamFlush(stream);
        benchmark::DoNotOptimize(SDL_AudioStreamGet(stream, out.data(), static_cast<int>(out.size() * sizeof(int16_t))));
        SDL_FreeAudioStream(stream);
    }
}

}  // namespace

BENCHMARK(BM_MediaResampler)->Args({44100, 8000})->Args({8000, 44100})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SDLAudioStream)->Args({44100, 8000})->Args({8000, 44100})->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
