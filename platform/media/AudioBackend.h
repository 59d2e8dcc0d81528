#pragma once
// Where sound comes from and goes to: a device back end opening capture and playback streams
// of signed 16-bit interleaved samples. SDL audio by default; tests install a file fake.
//
// Threading: open and close streams on the main thread. A stream calls its callback on the
// back end's audio thread (SDL) or on the main run loop (the fake); the callback must not
// block. Closing a stream never waits for the audio thread: the callback may run once more
// while the close is under way, and the stream's state is released after it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/media/MediaError.h"

namespace media {

struct StreamFormat {
    int sampleRate = 0;
    int channels = 0;
};

// Fills `frames` frames of interleaved samples for playback.
using OutputCallback = std::function<void(int16_t* samples, size_t frames)>;
// Receives `frames` captured frames.
using InputCallback = std::function<void(const int16_t* samples, size_t frames)>;

class AudioStream {
public:
    virtual ~AudioStream() = default;  // closes the stream
    // The format the device runs at: the channels asked for; the rate may differ.
    virtual StreamFormat format() const = 0;
    // Starts the device and the callback; streams open idle (a capture device reads nothing).
    virtual void start() = 0;
};

class AudioBackend {
public:
    virtual ~AudioBackend() = default;

    // Readies the back end; false (with the reason) when there is no audio system at all.
    virtual bool initialize(MediaError* error) = 0;
    // Empty with NoOutputDevice / NoInputDevice when no device answers.
    virtual std::unique_ptr<AudioStream> openOutput(StreamFormat wanted, OutputCallback callback, MediaError* error) = 0;
    virtual std::unique_ptr<AudioStream> openInput(StreamFormat wanted, InputCallback callback, MediaError* error) = 0;

    // The back end the recorder and player use: SDL audio unless one was installed.
    static std::shared_ptr<AudioBackend> current();
    // Installs a back end for later streams (nullptr returns to SDL audio). Main thread.
    static void setCurrent(std::shared_ptr<AudioBackend> backend);
};

}  // namespace media
