/*
 * Plays one sound at a time through a single shared controller and shows a floating stop button
 * for it. player_ and stopButton_ are independent, and either one counts as activity. Both stop
 * and a natural end of playback clear the two and then post one finish notification, and a failed
 * start may post it as well.
 */
#include "pageview/soundui/ZELSoundPlayerController.h"

#include "pageview/drawers/ZELBundleImage.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/AudioSession.h"
#include "platform/ui/Button.h"

ZELSoundPlayerController& ZELSoundPlayerController::shareInstance() {
    // Allocated once and never deleted, so the controller stays valid while other static objects
    // are destroyed at exit.
    static ZELSoundPlayerController* const instance = new ZELSoundPlayerController();
    return *instance;
}

// The position is the button's centre: {100, 200} puts the 50 by 50 frame at {75, 175}. Any
// earlier button goes first, and a null view leaves none.
void ZELSoundPlayerController::showInView(ui::View* view, graphics::Point position) {
    removeStopButton();
    if (!view) return;
    stopButton_ = ui::Button::buttonWithType(ui::ButtonType::Custom);
    stopButton_->setFrame({position.x - 25, position.y - 25, 50, 50});
    stopButton_->setImage(ZELBundleImage("StopButton"), ui::ControlStateNormal);
    stopButton_->addHandler([this](ui::Control&) { doStopPlayer(); }, ui::ControlEventTouchUpInside);
    view->addSubview(stopButton_);
}

bool ZELSoundPlayerController::startPlayingSoundAtPath(const std::string& path,
                                                       const std::optional<media::SampleFormat>& rawFormat,
                                                       media::MediaError* error) {
    // The new player is made before the old one is touched, so when the file cannot be opened the
    // current sound plays on and no notification is sent.
    auto player = media::AudioPlayer::makeWithContentsOfFile(path, rawFormat, error);
    if (!player) return false;
    const bool replacing = player_ != nullptr;
    // The old player is detached before it is stopped, and a successful replacement posts no
    // finish notification for it.
    if (replacing) {
        player_->setDelegate(nullptr);
        player_->stop();
        player_.reset();
    }
    media::AudioSession::sharedInstance().setCategory(media::AudioSession::Category::PlayAndRecord);
    player->setDelegate(this);
    if (!player->prepareToPlay(error) || !player->play(error)) {
        player->setDelegate(nullptr);
        // The sound it replaced has stopped too.
        const bool wasActive = replacing || stopButton_;
        removeStopButton();
        if (wasActive) postFinished();
        return false;
    }
    player_ = std::move(player);
    return true;
}

void ZELSoundPlayerController::stop() {
    // Read before the members are cleared. The notification goes out last, so an observer that
    // calls stop again finds nothing active and causes no second one.
    const bool wasActive = player_ || stopButton_;
    if (player_) {
        player_->setDelegate(nullptr);
        player_->stop();
        player_.reset();
    }
    removeStopButton();
    if (wasActive) postFinished();
}

void ZELSoundPlayerController::postFinished() {
    foundation::NotificationCenter::defaultCenter().postNotificationName(kFinishPlaySoundNotification, this);
}

void ZELSoundPlayerController::removeStopButton() {
    if (!stopButton_) return;
    stopButton_->removeFromSuperview();
    stopButton_.reset();
}

void ZELSoundPlayerController::setPosition(graphics::Point position, bool animated) {
    if (!stopButton_) return;
    auto button = stopButton_;
    if (animated) ui::View::animate(0.25, [button, position] { button->setCenter(position); });
    else button->setCenter(position);
}

graphics::Point ZELSoundPlayerController::position() const {
    return stopButton_ ? stopButton_->center() : graphics::Point{0, 0};
}

double ZELSoundPlayerController::playingTime() const { return player_ ? player_->currentTime() : 0; }
double ZELSoundPlayerController::duration() const { return player_ ? player_->duration() : 0; }
double ZELSoundPlayerController::remainingTime() const { return player_ ? player_->duration() - player_->currentTime() : 0; }

void ZELSoundPlayerController::audioPlayerDidFinishPlaying(media::AudioPlayer& player, bool) {
    // A callback from a player that has since been replaced is ignored, so it cannot end the
    // current sound.
    if (&player == player_.get()) stop();
}
