#include "platform/media/AudioPlayer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/foundation/RunLoop.h"
#include "platform/media/AudioSession.h"
#include "platform/media/Resampler.h"

namespace media {

// Shared with the stream's callback.
struct AudioPlayer::Playback {
    std::shared_ptr<const std::vector<int16_t>> samples;
    int channels = 1;
    std::atomic<size_t> position{0};  // frames handed to the device
    std::atomic<bool> playing{false};
    std::atomic<bool> endPosted{false};
    std::function<void()> onEnd;  // called once, on the audio thread

    void fill(int16_t* out, size_t frames) {
        if (!playing.load(std::memory_order_acquire)) return;
        const size_t total = samples->size() / static_cast<size_t>(channels);
        const size_t from = std::min(position.load(std::memory_order_relaxed), total);
        const size_t count = std::min(frames, total - from);
        std::memcpy(out, samples->data() + from * static_cast<size_t>(channels),
                    count * static_cast<size_t>(channels) * sizeof(int16_t));
        position.store(from + count, std::memory_order_release);
        if (from + count >= total && !endPosted.exchange(true)) onEnd();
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

AudioPlayer::AudioPlayer(Token, Sound sound) : sound_(std::move(sound)) {}

AudioPlayer::~AudioPlayer() {
    if (playback_) playback_->playing.store(false);
}

bool AudioPlayer::prepareToPlay(MediaError* error) {
    if (stream_) return true;
    auto playback = std::make_shared<Playback>();
    playback->channels = sound_.channels;
    std::weak_ptr<AudioPlayer> weakSelf = weak_from_this();
    std::weak_ptr<Playback> weakPlayback = playback;
    playback->onEnd = [weakSelf, weakPlayback] {
        foundation::RunLoop::main().post([weakSelf, weakPlayback] {
            auto self = weakSelf.lock();
            auto ended = weakPlayback.lock();
            if (self && ended) self->playbackEnded(ended);
        });
    };
    const int wantedRate = static_cast<int>(std::lround(sound_.sampleRate));
    auto stream = AudioBackend::current()->openOutput(
        StreamFormat{wantedRate, sound_.channels},
        [playback](int16_t* samples, size_t frames) { playback->fill(samples, frames); }, error);
    if (!stream) return false;

    const int rate = stream->format().sampleRate;
    if (!streamSamples_ || streamRate_ != rate) {
        streamSamples_ = std::make_shared<const std::vector<int16_t>>(
            static_cast<double>(rate) == sound_.sampleRate
                ? sound_.samples
                : resample(sound_.samples, sound_.channels, sound_.sampleRate, rate));
        streamRate_ = rate;
    }
    playback->samples = streamSamples_;
    const size_t total = streamSamples_->size() / static_cast<size_t>(sound_.channels);
    playback->position = std::min(total, static_cast<size_t>(std::llround(pausedTime_ * rate)));
    stream->start();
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
    if (!playback_ || streamRate_ <= 0) return pausedTime_;
    return static_cast<double>(playback_->position.load(std::memory_order_acquire)) / streamRate_;
}

void AudioPlayer::playbackEnded(const std::shared_ptr<Playback>& playback) {
    if (playback != playback_ || !playback->playing.load()) return;
    playback->playing.store(false);
    stream_.reset();
    playback_.reset();
    pausedTime_ = 0;
    if (delegate_) delegate_->audioPlayerDidFinishPlaying(*this, true);
}

}  // namespace media
