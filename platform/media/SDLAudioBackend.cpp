#include "platform/media/SDLAudioBackend.h"

#include <SDL2/SDL.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

namespace media {

namespace {

// SDL's device calls are not made concurrently. A close whose audio thread never ends holds
// this for good; the main thread waits for it only so long, then reports no device.
std::timed_mutex& sdlMutex() {
    static auto* m = new std::timed_mutex;  // never destroyed: a stuck close may hold it at exit
    return *m;
}
constexpr auto kDeviceWait = std::chrono::seconds(1);

// Closing a device joins its audio thread; that happens on a thread of its own, in order,
// never on the caller's. The thread is not one exit waits for, and it outlives the process's
// static objects, so a close that never ends keeps no one from quitting.
class Closer {
public:
    static Closer& shared() {
        static auto* closer = new Closer;
        return *closer;
    }
    void async(std::function<void()> block) {
        std::lock_guard lock(mutex_);
        blocks_.push_back(std::move(block));
        ready_.notify_one();
    }

private:
    Closer() { std::thread([this] { run(); }).detach(); }
    void run() {
        for (;;) {
            std::function<void()> block;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [&] { return !blocks_.empty(); });
                block = std::move(blocks_.front());
                blocks_.pop_front();
            }
            block();
        }
    }
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> blocks_;
};

Closer* closeQueue() { return &Closer::shared(); }

// Whether every close and shutdown queued so far ran within the device wait.
bool closedInTime() {
    auto done = std::make_shared<std::promise<void>>();
    auto future = done->get_future();
    closeQueue()->async([done] { done->set_value(); });
    return future.wait_for(kDeviceWait) == std::future_status::ready;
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
    // After every close queued so far; nothing here waits, whatever a device's close does.
    closeQueue()->async([] {
        std::lock_guard lock(sdlMutex());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    });
}

bool SDLAudioBackend::initialize(MediaError* error) {
    if (initialized_) return true;
    // A previous back end's shutdown, queued behind its closes, comes first.
    std::unique_lock lock(sdlMutex(), std::defer_lock);
    if (!closedInTime() || !lock.try_lock_for(kDeviceWait)) {
        setError(error, MediaErrorCode::NoOutputDevice, "The sound device does not answer");
        return false;
    }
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
    std::unique_lock lock(sdlMutex(), std::defer_lock);
    if (!lock.try_lock_for(kDeviceWait)) {
        setError(error, noDevice, "The sound device does not answer");
        return nullptr;
    }
    const SDL_AudioDeviceID id =
        SDL_OpenAudioDevice(nullptr, capture ? 1 : 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (id == 0) {
        setError(error, noDevice, std::string(capture ? "No capture device: " : "No playback device: ") + SDL_GetError());
        return nullptr;
    }
    return std::make_unique<SDLStream>(shared_from_this(), id, std::move(sink), StreamFormat{have.freq, wanted.channels});
}

}  // namespace media
