/*
 * Plays and captures through files of raw 16-bit samples in place of a device. A timer on the main
 * run loop works out how many frames have come due since start(); for output they are requested
 * from the callback and appended to the file, for input they are read from the file and handed to
 * it. The callbacks therefore run on the main run loop, not on an audio thread.
 */
#include "platform/media/FileAudioBackend.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "platform/foundation/RunLoop.h"

namespace media {

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

class FileStream : public AudioStream {
public:
    FileStream(File file, StreamFormat format, double period, OutputCallback output, InputCallback input)
        : file_(std::move(file)), format_(format), period_(period), output_(std::move(output)), input_(std::move(input)) {}

    ~FileStream() override {
        // The timer's block holds a bare `this`, so it must be gone before the stream is.
        if (timer_) foundation::RunLoop::main().removeTimer(timer_);
    }

    StreamFormat format() const override { return format_; }

    void start() override {
        // AudioPlayer::play() calls this on a resume too; the first clock keeps running, so a
        // pause is written out as silence.
        if (timer_) return;
        auto& loop = foundation::RunLoop::main();
        start_ = loop.now();
        timer_ = loop.addTimer(period_, period_, [this] { tick(); });
    }

private:
    void tick() {
        const double elapsed = foundation::RunLoop::main().now() - start_;
        // Counted from the start time, so late ticks catch up without drift: at 8000 Hz, 0.01 s
        // makes 80 frames due, and a next tick at 0.025 s asks for 120. The small addend keeps a
        // product of 79.9999999 from being floored to 79.
        const auto due = static_cast<uint64_t>(std::floor(elapsed * format_.sampleRate + 1e-6));
        if (due <= frames_) return;
        const size_t count = static_cast<size_t>(due - frames_);
        frames_ = due;
        // Zeroed, so what an output callback leaves unwritten goes to the file as silence.
        std::vector<int16_t> samples(count * static_cast<size_t>(format_.channels), 0);
        if (output_) {
            output_(samples.data(), count);
            std::fwrite(samples.data(), sizeof(int16_t), samples.size(), file_.get());
            std::fflush(file_.get());
        } else {
            if (file_) std::fread(samples.data(), sizeof(int16_t), samples.size(), file_.get());  // silence past the end
            input_(samples.data(), count);
        }
    }

    File file_;
    StreamFormat format_;
    double period_;
    OutputCallback output_;
    InputCallback input_;
    foundation::RunLoop::TimerId timer_ = 0;
    double start_ = 0;
    uint64_t frames_ = 0;
};

}  // namespace

FileAudioBackend::FileAudioBackend(Options options) : options_(std::move(options)) {
    // The negated test gives NaN the default too.
    if (!(options_.period > 0)) options_.period = 0.01;
}

bool FileAudioBackend::initialize(MediaError*) { return true; }

namespace {

bool acceptable(StreamFormat wanted, MediaError* error) {
    if (wanted.sampleRate > 0 && wanted.channels >= 1 && wanted.channels <= 8) return true;
    setError(error, MediaErrorCode::InvalidFormat, "Unsupported stream format");
    return false;
}

}  // namespace

std::unique_ptr<AudioStream> FileAudioBackend::openOutput(StreamFormat wanted, OutputCallback callback, MediaError* error) {
    if (!acceptable(wanted, error)) return nullptr;
    File file(options_.outputPath.empty() ? nullptr : std::fopen(options_.outputPath.c_str(), "wb"));
    if (!file) {
        setError(error, MediaErrorCode::NoOutputDevice, "No playback device");
        return nullptr;
    }
    // A configured rate overrides the wanted one: 8000 wanted with 48000 configured yields 48000,
    // and the caller has to read format() and resample.
    const StreamFormat format{options_.sampleRate > 0 ? options_.sampleRate : wanted.sampleRate, wanted.channels};
    return std::make_unique<FileStream>(std::move(file), format, options_.period, std::move(callback), nullptr);
}

std::unique_ptr<AudioStream> FileAudioBackend::openInput(StreamFormat wanted, InputCallback callback, MediaError* error) {
    if (!acceptable(wanted, error)) return nullptr;
    File file(options_.inputPath.empty() ? nullptr : std::fopen(options_.inputPath.c_str(), "rb"));
    if (!file) {
        setError(error, MediaErrorCode::NoInputDevice, "No capture device");
        return nullptr;
    }
    const StreamFormat format{options_.sampleRate > 0 ? options_.sampleRate : wanted.sampleRate, wanted.channels};
    return std::make_unique<FileStream>(std::move(file), format, options_.period, nullptr, std::move(callback));
}

}  // namespace media
