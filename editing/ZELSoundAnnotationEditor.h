#pragma once
// The editor of a sound note: a tap places the speaker icon and asks for a sound, a pan moves
// the icon, and the property toolbar's buttons play and stop the stored sound.
// Main thread only.

#include "pageview/soundui/ZELSoundStream.h"
#include <memory>
#include <string>

#include "editing/ZELAnnotationEditor.h"
#include "platform/foundation/Dictionary.h"
#include "platform/foundation/Timer.h"

inline constexpr const char* kSoundLoadErrorMessage = "An error occured when loading sound";
inline constexpr const char* kNoSoundOutputMessage = "No sound output is available.";
inline constexpr const char* kSoundDownloadingTitle = "Downloading from iCloud...";
inline constexpr const char* kSoundDownloadErrorMessage =
    "Error when downloading sound file from iCloud. Please make sure that you are connecting to the Internet";

class ZELSoundAnnotationEditor : public ZELAnnotationEditor {
public:
    using ZELAnnotationEditor::ZELAnnotationEditor;
    ~ZELSoundAnnotationEditor() override;

    void onTap(graphics::Point location) override;
    void dragging(ui::GestureRecognizerState state, graphics::Point location, graphics::Point translation) override;
    // The icon's "Rect" from its centre, the size of the "Speaker" image at the current zoom.
    void updateAnnotationData() override;
    // Adds the file as the page's sound stream, stores it under "Sound", reports the change and
    // finishes editing.
    void editorSaveRecordAudioWithData(const std::string& path, const std::shared_ptr<foundation::Dictionary>& soundDict);
    // Plays the stored sound with the shared player's stop button; alerts when it cannot. A
    // sound still in the cloud is downloaded first, under a loading indicator.
    void doPlaySound();
    void doStopSound();
    // The half-second tick: shows the time left, and ends itself once nothing plays.
    void timerFired(foundation::Timer& timer);

    graphics::Point startPoint() const { return startPoint_; }

private:
    void playSound(const ZELSoundSource& source);
    graphics::Point startPoint_{0, 0};
    graphics::Point originStartPoint_{0, 0};
    std::shared_ptr<foundation::Timer> timer_;
};
