/*
 * Plays a decoded sound by letting the output stream pull samples: its callback runs
 * Playback::fill, which converts the sound chunk by chunk through refill and copies the result
 * out. A Playback is made for one stream and shared by the player and that stream's callback.
 * play() releases it to the audio thread by setting `playing`; when the samples run out, the end
 * is posted to the main run loop, where playbackEnded closes the stream. Between streams the
 * position lives in `pausedTime_`.
 */
#include "platform/media/AudioPlayer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "platform/foundation/RunLoop.h"
#include "platform/media/AudioSession.h"
#include "platform/media/Resampler.h"

namespace media {

namespace {
constexpr size_t kChunkFrames = 2048;  // source frames converted at a time
}

// One stream's playback. The atomics are shared with the main thread; the rest belongs to
// the audio thread once the stream has started.
struct AudioPlayer::Playback {
    std::shared_ptr<const Sound> sound;
    int streamRate = 0;
    double startTime = 0;          // seconds into the sound where this stream began
    size_t sourceFrame = 0;        // next source frame to convert
    std::optional<Resampler> resampler;  // when the device's rate differs
    std::vector<int16_t> converted;      // ready for the device
    size_t convertedRead = 0;            // samples of `converted` already handed over
    bool sourceDone = false;
    std::function<void()> onEnd;  // called once per end, on the audio thread

    std::atomic<uint64_t> delivered{0};  // frames handed to the device
    std::atomic<bool> playing{false};
    std::atomic<bool> endPosted{false};

    void refill() {
        const size_t channels = static_cast<size_t>(sound->channels);
        // The inner min keeps the unsigned subtraction from wrapping. A sound of 5000 frames comes
        // in chunks of 2048, 2048 and 904; then n is 0 and the resampler's tail is taken.
        const size_t n = std::min(kChunkFrames, sound->frames() - std::min(sourceFrame, sound->frames()));
        const std::span<const int16_t> chunk(sound->samples.data() + sourceFrame * channels, n * channels);
        sourceFrame += n;
        convertedRead = 0;
        if (n == 0) {
            sourceDone = true;
            converted = resampler ? resampler->finish() : std::vector<int16_t>{};
        } else {
            converted = resampler ? resampler->process(chunk) : std::vector<int16_t>(chunk.begin(), chunk.end());
        }
    }

    void fill(int16_t* out, size_t frames) {
        // Acquire pairs with the release store in play(), so the plain fields set up on the main
        // thread are visible here. While paused, `out` is left untouched and the position does not
        // move.
        if (!playing.load(std::memory_order_acquire)) return;
        const size_t channels = static_cast<size_t>(sound->channels);
        size_t written = 0;
        while (written < frames) {
            const size_t available = (converted.size() - convertedRead) / channels;
            if (available == 0) {
                if (sourceDone) break;
                refill();
                continue;
            }
            const size_t n = std::min(available, frames - written);
            std::memcpy(out + written * channels, converted.data() + convertedRead, n * channels * sizeof(int16_t));
            convertedRead += n * channels;
            written += n;
        }
        delivered.fetch_add(written, std::memory_order_release);
        // A short fill means the sound has run out; the exchange lets one callback report it
        // although later ones come up short too.
        if (written < frames && !endPosted.exchange(true)) onEnd();
    }
};

std::shared_ptr<AudioPlayer> AudioPlayer::makeWithContentsOfFile(const std::string& path,
                                                                 const std::optional<SampleFormat>& rawFormat,
                                                                 MediaError* error) {
    std::optional<Sound> sound = readSoundFile(path, rawFormat, error);
    if (!sound) return nullptr;
    return std::make_shared<AudioPlayer>(Token{}, std::move(*sound));
}

std::shared_ptr<AudioPlayer> AudioPlayer::makeWithData(std::span<const uint8_t> data, const SampleFormat& format,
                                                       MediaError* error) {
    std::optional<Sound> sound = decodeSound(data, format, error);
    if (!sound) return nullptr;
    return std::make_shared<AudioPlayer>(Token{}, std::move(*sound));
}

AudioPlayer::AudioPlayer(Token, Sound sound) : sound_(std::make_shared<const Sound>(std::move(sound))) {}

AudioPlayer::~AudioPlayer() {
    if (playback_) playback_->playing.store(false);
}

bool AudioPlayer::prepareToPlay(MediaError* error) {
    if (stream_) return true;
    auto playback = std::make_shared<Playback>();
    playback->sound = sound_;
    std::weak_ptr<AudioPlayer> weakSelf = weak_from_this();
    std::weak_ptr<Playback> weakPlayback = playback;
    // Weak references: Playback owns this function, so a strong one to it would form a cycle, and
    // a pending end must not prolong the player's life.
    playback->onEnd = [weakSelf, weakPlayback] {
        // playbackEnded destroys the stream, so it is posted instead of being run from within that
        // stream's own callback.
        foundation::RunLoop::main().post([weakSelf, weakPlayback] {
            auto self = weakSelf.lock();
            auto ended = weakPlayback.lock();
            if (self && ended) self->playbackEnded(ended);
        });
    };
    const int wantedRate = static_cast<int>(std::lround(sound_->sampleRate));
    auto stream = AudioBackend::current()->openOutput(
        StreamFormat{wantedRate, sound_->channels},
        [playback](int16_t* samples, size_t frames) { playback->fill(samples, frames); }, error);
    if (!stream) return false;

    playback->streamRate = stream->format().sampleRate;
    // The device takes whole hertz and may choose its own rate, so the comparison is with the
    // sound's exact rate: 11025.5 asks for 11026 and still gets a resampler.
    if (static_cast<double>(playback->streamRate) != sound_->sampleRate)
        playback->resampler.emplace(sound_->channels, sound_->sampleRate, playback->streamRate);
    // A new stream resumes at the saved position: 1.5 s at 8000 Hz is frame 12000. startTime comes
    // from the rounded frame, so it matches what is played.
    playback->sourceFrame = std::min(sound_->frames(), static_cast<size_t>(std::llround(pausedTime_ * sound_->sampleRate)));
    playback->startTime = static_cast<double>(playback->sourceFrame) / sound_->sampleRate;
    stream_ = std::move(stream);
    playback_ = std::move(playback);
    return true;
}

bool AudioPlayer::play(MediaError* error) {
    if (!AudioSession::sharedInstance().allowsPlayback()) {
        setError(error, MediaErrorCode::CategoryNotAllowed, "The audio session does not allow playback");
        return false;
    }
    if (!prepareToPlay(error)) return false;
    playback_->endPosted.store(false);  // an end reached while paused is reported once resumed
    playback_->playing.store(true, std::memory_order_release);
    stream_->start();
    return true;
}

void AudioPlayer::pause() {
    if (playback_) playback_->playing.store(false, std::memory_order_release);
}

void AudioPlayer::stop() {
    if (!playback_) return;
    pausedTime_ = currentTime();
    playback_->playing.store(false, std::memory_order_release);
    stream_.reset();
    playback_.reset();
}

bool AudioPlayer::isPlaying() const { return playback_ && playback_->playing.load(std::memory_order_acquire); }

double AudioPlayer::currentTime() const {
    if (!playback_ || playback_->streamRate <= 0) return pausedTime_;
    // Delivered frames count at the device's rate: a stream begun at 2 s that handed over 24000
    // frames at 48000 Hz stands at 2.5 s.
    const double played = static_cast<double>(playback_->delivered.load(std::memory_order_acquire)) / playback_->streamRate;
    return std::min(playback_->startTime + played, duration());
}

void AudioPlayer::playbackEnded(const std::shared_ptr<Playback>& playback) {
    // An end posted before stop() or pause() may arrive afterwards. The first test drops one from
    // an earlier stream, the second one from a paused stream, which fill reports again after
    // play().
    if (playback != playback_ || !playback->playing.load()) return;
    playback->playing.store(false);
    stream_.reset();
    playback_.reset();
    pausedTime_ = 0;
    // The state is reset first, so the delegate can call play() from here and start over.
    if (delegate_) delegate_->audioPlayerDidFinishPlaying(*this, true);
}

}  // namespace media
