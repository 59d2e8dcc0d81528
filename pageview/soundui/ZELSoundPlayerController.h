#pragma once
// The one shared sound player with its on-screen stop button. Every stop (the button, the end
// of the sound, a caller) posts "FINISH_PLAY_SOUND" once with the player as object; starting
// another sound replaces the playing one without posting.
// Main thread only.

#include <memory>
#include <optional>
#include <string>

#include "platform/graphics/Geometry.h"
#include "platform/media/AudioPlayer.h"
#include "platform/media/SampleFormat.h"

namespace ui {
class Button;
class View;
}

inline constexpr const char* kFinishPlaySoundNotification = "FINISH_PLAY_SOUND";

class ZELSoundPlayerController : public media::AudioPlayerDelegate {
public:
    static ZELSoundPlayerController& shareInstance();

    // Replaces any stop button by a new one centred at the point of the view.
    void showInView(ui::View* view, graphics::Point position);
    // Plays the file: an AIFF or AIFF-C file by its header, any other as bare samples in
    // `rawFormat`. A sound that cannot be read leaves the current one playing; false then, and
    // when no output device opens (the current sound has stopped then), with the reason.
    bool startPlayingSoundAtPath(const std::string& path, const std::optional<media::SampleFormat>& rawFormat,
                                 media::MediaError* error = nullptr);
    // Stops and drops the player and the button; posts "FINISH_PLAY_SOUND" when either was there.
    void stop();
    void doStopPlayer() { stop(); }

    void setPosition(graphics::Point position, bool animated = false);
    // The stop button's centre; (0, 0) without one.
    graphics::Point position() const;
    ui::Button* stopButton() const { return stopButton_.get(); }
    bool isPlaying() const { return player_ != nullptr; }

    // Seconds; 0 without a player.
    double playingTime() const;
    double duration() const;
    double remainingTime() const;

    void audioPlayerDidFinishPlaying(media::AudioPlayer& player, bool successfully) override;

private:
    ZELSoundPlayerController() = default;
    void removeStopButton();
    void postFinished();

    std::shared_ptr<media::AudioPlayer> player_;
    std::shared_ptr<ui::Button> stopButton_;
};
