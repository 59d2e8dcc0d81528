#include "platform/media/SDLAudioBackend.h"

#include <SDL2/SDL.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "platform/foundation/DispatchQueue.h"

namespace media {

namespace {

// SDL's device calls are not made concurrently.
std::mutex& sdlMutex() {
    static std::mutex m;
    return m;
}

// Closing a device joins its audio thread; that happens here, never on the caller's thread.
const foundation::DispatchQueuePtr& closeQueue() {
    static const foundation::DispatchQueuePtr q = foundation::DispatchQueue::makeSerial("media.sdl.close");
    return q;
}

// What the audio thread reads; it outlives the device.
struct Sink {
    OutputCallback output;
    InputCallback input;
    int channels = 1;
    std::atomic<bool> running{false};
};

void audioCallback(void* userdata, Uint8* stream, int length) {
    auto* sink = static_cast<Sink*>(userdata);
    const size_t frames = static_cast<size_t>(length) / (sizeof(int16_t) * static_cast<size_t>(sink->channels));
    const bool running = sink->running.load(std::memory_order_acquire);
    if (sink->output) {
        std::memset(stream, 0, static_cast<size_t>(length));
        if (running) sink->output(reinterpret_cast<int16_t*>(stream), frames);
    } else if (running && sink->input) {
        sink->input(reinterpret_cast<const int16_t*>(stream), frames);
    }
}

class SDLStream : public AudioStream {
public:
    SDLStream(std::shared_ptr<SDLAudioBackend> backend, SDL_AudioDeviceID id, std::shared_ptr<Sink> sink,
              StreamFormat format)
        : backend_(std::move(backend)), id_(id), sink_(std::move(sink)), format_(format) {}

    ~SDLStream() override {
        sink_->running.store(false, std::memory_order_release);
        closeQueue()->async([id = id_, sink = sink_] {
            std::lock_guard lock(sdlMutex());
            SDL_CloseAudioDevice(id);
        });
    }

    StreamFormat format() const override { return format_; }
    void start() override {
        if (sink_->running.exchange(true, std::memory_order_acq_rel)) return;
        SDL_PauseAudioDevice(id_, 0);  // a paused capture device reads nothing
    }

private:
    std::shared_ptr<SDLAudioBackend> backend_;  // SDL audio stays up while the device is open
    SDL_AudioDeviceID id_;
    std::shared_ptr<Sink> sink_;
    StreamFormat format_;
};

// About 20 ms per callback, a power of two as some drivers want.
Uint16 bufferFrames(int rate) {
    Uint16 frames = 64;
    while (frames < 8192 && frames < rate / 50) frames = static_cast<Uint16>(frames * 2);
    return frames;
}

}  // namespace

SDLAudioBackend::SDLAudioBackend() = default;

SDLAudioBackend::~SDLAudioBackend() {
    if (!initialized_) return;
    // After every close queued so far.
    closeQueue()->async([] {
        std::lock_guard lock(sdlMutex());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    });
}

bool SDLAudioBackend::initialize(MediaError* error) {
    if (initialized_) return true;
    closeQueue()->sync([] {});  // a previous back end's shutdown comes first
    std::lock_guard lock(sdlMutex());
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        setError(error, MediaErrorCode::NoOutputDevice, std::string("No audio system: ") + SDL_GetError());
        return false;
    }
    initialized_ = true;
    return true;
}

std::unique_ptr<AudioStream> SDLAudioBackend::openOutput(StreamFormat wanted, OutputCallback callback, MediaError* error) {
    return open(false, wanted, std::move(callback), nullptr, error);
}

std::unique_ptr<AudioStream> SDLAudioBackend::openInput(StreamFormat wanted, InputCallback callback, MediaError* error) {
    return open(true, wanted, nullptr, std::move(callback), error);
}

std::unique_ptr<AudioStream> SDLAudioBackend::open(bool capture, StreamFormat wanted, OutputCallback output,
                                                   InputCallback input, MediaError* error) {
    const MediaErrorCode noDevice = capture ? MediaErrorCode::NoInputDevice : MediaErrorCode::NoOutputDevice;
    if (wanted.sampleRate <= 0 || wanted.channels < 1 || wanted.channels > 8) {
        setError(error, MediaErrorCode::InvalidFormat, "Unsupported stream format");
        return nullptr;
    }
    MediaError initError;
    if (!initialize(&initError)) {
        setError(error, noDevice, initError.message);
        return nullptr;
    }
    auto sink = std::make_shared<Sink>();
    sink->output = std::move(output);
    sink->input = std::move(input);
    sink->channels = wanted.channels;

    SDL_AudioSpec want{};
    want.freq = wanted.sampleRate;
    want.format = AUDIO_S16SYS;
    want.channels = static_cast<Uint8>(wanted.channels);
    want.samples = bufferFrames(wanted.sampleRate);
    want.callback = audioCallback;
    want.userdata = sink.get();
    SDL_AudioSpec have{};
    std::lock_guard lock(sdlMutex());
    const SDL_AudioDeviceID id =
        SDL_OpenAudioDevice(nullptr, capture ? 1 : 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (id == 0) {
        setError(error, noDevice, std::string(capture ? "No capture device: " : "No playback device: ") + SDL_GetError());
        return nullptr;
    }
    return std::make_unique<SDLStream>(shared_from_this(), id, std::move(sink), StreamFormat{have.freq, wanted.channels});
}

}  // namespace media
