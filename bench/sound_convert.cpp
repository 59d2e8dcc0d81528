// Converting a sound file into a sound note's samples (11025 Hz, mono, 8-bit signed, bare):
// ours as a whole process (this program's "convert" child: decode, mix, resample, write) against
// `sox -D` doing the same conversion, on a 5-minute MP3.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "BenchSupport.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/media/AudioFileConverter.h"

namespace {

std::filesystem::path folder() { return bench::folder("sound_convert"); }

// A 5-minute 44.1 kHz stereo MP3, made once by sox.
std::string mp3Path() {
    const std::string path = (folder() / "five-minutes.mp3").string();
    if (!std::filesystem::exists(path)) {
        const std::string command = "sox -n -r 44100 -c 2 '" + path +
                                    "' synth 300 sine 220-880 sine 330 remix 1 2 vol 0.6 2>/dev/null";
        if (std::system(command.c_str()) != 0) std::fprintf(stderr, "sox could not make the MP3\n");
    }
    return path;
}

bool convert(const std::string& input, const std::string& output) {
    const auto sound = media::convertSoundFile(input, 11025);
    if (!sound) return false;
    const auto* bytes = reinterpret_cast<const uint8_t*>(sound->samples.data());
    return foundation::writeFileAtomically(output, std::span<const uint8_t>(bytes, sound->samples.size()), false);
}

void BM_SoundFileVsSox(benchmark::State& state) {
    const std::string input = mp3Path();
    const std::string ours = (folder() / "ours.raw").string(), theirs = (folder() / "sox.raw").string();
    for (auto _ : state)
        bench::comparePair(state, {bench::child("convert", {input, ours})},
                           {{"sox", "-D", input, "-t", "raw", "-r", "11025", "-c", "1", "-b", "8", "-e",
                             "signed-integer", theirs}},
                           "sox");
}

}  // namespace

BENCHMARK(BM_SoundFileVsSox)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

int main(int argc, char** argv) {
    const int status = bench::childMain(argc, argv, {
        {"convert", [](const std::vector<std::string>& a) { return a.size() == 2 && convert(a[0], a[1]); }},
    });
    return status >= 0 ? status : bench::runThenRemove(argc, argv, folder());
}
