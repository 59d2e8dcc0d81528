#pragma once
// A fake device for tests: capture reads raw frames from a file, playback appends them to
// another, both paced by the main run loop's clock (manual in tests), so what is recorded or
// played depends only on how far the clock moved.
// Files hold native-endian signed 16-bit interleaved frames at the device rate, as SDL's
// disk driver writes them. Capture gives silence after the input file's end.
//
// Threading: main thread only; callbacks run from main run-loop timers.

#include <string>

#include "platform/media/AudioBackend.h"

namespace media {

class FileAudioBackend : public AudioBackend {
public:
    struct Options {
        std::string inputPath;   // empty: there is no capture device
        std::string outputPath;  // empty: there is no playback device; truncated when a stream opens
        int sampleRate = 0;      // the device's rate; 0: the rate each stream asks for
        double period = 0.01;    // run-loop seconds between callbacks
    };

    explicit FileAudioBackend(Options options);

    bool initialize(MediaError* error) override;
    std::unique_ptr<AudioStream> openOutput(StreamFormat wanted, OutputCallback callback, MediaError* error) override;
    std::unique_ptr<AudioStream> openInput(StreamFormat wanted, InputCallback callback, MediaError* error) override;

private:
    Options options_;
};

}  // namespace media
