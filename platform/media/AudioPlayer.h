#pragma once
// Plays one sound, from a file or from bare sample data, through the current audio back end.
// The whole sound is decoded when the player is made, so a bad file fails there.
//
// Threading: make and use a player on the main thread. Samples are converted to the device's
// rate and handed over on its audio thread; the main thread shares only atomics and the
// decoded samples with it, and the end of the sound reaches the delegate through the main
// run loop. No call waits for the audio thread.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/media/AudioBackend.h"
#include "platform/media/AudioFile.h"
#include "platform/media/AudioPlayerDelegate.h"

namespace media {

class AudioPlayer : public std::enable_shared_from_this<AudioPlayer> {
public:
    // An AIFF or AIFF-C file by its header; any other file as bare samples in `rawFormat`.
    static std::shared_ptr<AudioPlayer> makeWithContentsOfFile(const std::string& path,
                                                               const std::optional<SampleFormat>& rawFormat = std::nullopt,
                                                               MediaError* error = nullptr);
    static std::shared_ptr<AudioPlayer> makeWithData(std::span<const uint8_t> data, const SampleFormat& format,
                                                     MediaError* error = nullptr);

    ~AudioPlayer();
    AudioPlayer(const AudioPlayer&) = delete;
    AudioPlayer& operator=(const AudioPlayer&) = delete;

    AudioPlayerDelegate* delegate() const { return delegate_; }
    void setDelegate(AudioPlayerDelegate* delegate) { delegate_ = delegate; }  // not owned

    // Opens the output device. False with NoOutputDevice when there is none.
    bool prepareToPlay(MediaError* error = nullptr);
    // Starts or resumes playing from currentTime(). False when the session's category forbids
    // playback or no output device opens.
    bool play(MediaError* error = nullptr);
    // Holds the position; play() resumes.
    void pause();
    // Stops and releases the device; the position stays. The delegate hears nothing.
    void stop();

    bool isPlaying() const;
    // Seconds into the sound; back to 0 once the sound played to its end.
    double currentTime() const;
    double duration() const { return sound_->duration(); }
    int numberOfChannels() const { return sound_->channels; }

    struct Token {};
    AudioPlayer(Token, Sound sound);

private:
    struct Playback;
    void playbackEnded(const std::shared_ptr<Playback>& playback);

    std::shared_ptr<const Sound> sound_;
    AudioPlayerDelegate* delegate_ = nullptr;
    std::unique_ptr<AudioStream> stream_;
    std::shared_ptr<Playback> playback_;  // with the open stream
    double pausedTime_ = 0;  // position while no stream is open
};

}  // namespace media
