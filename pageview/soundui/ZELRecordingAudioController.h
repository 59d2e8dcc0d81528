#pragma once
// The recorder of a sound note with its on-screen stop button. It records 16-bit mono 8000 Hz
// samples into an AIFF file in the application's tmp folder; saving stores them as bare A-law
// codes in the document's resource folder and makes them the annotation's "Sound" stream;
// cancelling takes the annotation off its page. Neither leaves the temporary file.
// Main thread only.

#include <memory>
#include <string>

#include "platform/media/AudioRecorder.h"
#include "platform/ui/ViewController.h"

class ZELPDFAnnotation;
class ZELPDFPage;
class ZELRecordingAudioController;

class ZELRecordingAudioControllerDelegate {
public:
    virtual ~ZELRecordingAudioControllerDelegate() = default;
    // The stop button was pressed; the recorder keeps running until told otherwise.
    virtual void recordingAudioDidEditingFinish(ZELRecordingAudioController& recorder) = 0;
};

inline constexpr const char* kNoMicrophoneMessage = "No microphone is available, so nothing was recorded.";
inline constexpr const char* kRecordingNotSavedMessage = "The recording could not be saved.";

class ZELRecordingAudioController : public ui::ViewController, public media::AudioRecorderDelegate {
public:
    ZELRecordingAudioController() = default;
    ~ZELRecordingAudioController() override;  // stops recording

    void loadView() override;
    void showRecodingIndicatorInView(ui::View* view);
    void hideRecodingIndicator();
    void updateLayout() { updateLayout(false); }
    void updateLayout(bool animated);

    // Starts recording. Without a capture device (or when the file cannot be made) it shows why,
    // cancels (the annotation leaves its page) and answers false.
    bool start();
    // The stop button's action.
    void doStopRecord();
    // Stops the recorder and deactivates the audio session; the file is complete then.
    void stopRecoding();
    // Stores the recording in the annotation; when its file cannot be written it shows why,
    // cancels and answers false.
    bool ZELRecordingAudioControllerDidSaveSoundAnnotation();
    void ZELRecordingAudioControllerDidCancelSoundAnnotation();

    ZELRecordingAudioControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(ZELRecordingAudioControllerDelegate* delegate) { delegate_ = delegate; }
    void setTopPading(float topPading) { topPading_ = topPading; }
    void setSoundAnnotation(std::shared_ptr<ZELPDFAnnotation> annotation) { soundAnnotation_ = std::move(annotation); }
    void setSoundPage(std::shared_ptr<ZELPDFPage> page) { soundPage_ = std::move(page); }
    void setSoundPageNumber(int pageNumber) { soundPageNumber_ = pageNumber; }
    int soundPageNumber() const { return soundPageNumber_; }
    // The temporary recording file; empty before start.
    const std::string& recordedTmpFile() const { return recordedTmpFile_; }
    media::AudioRecorder* recorder() const { return recorder_.get(); }

    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) override;

private:
    graphics::Rect indicatorFrame() const;
    void fail(const char* message);

    ZELRecordingAudioControllerDelegate* delegate_ = nullptr;
    std::shared_ptr<ZELPDFAnnotation> soundAnnotation_;
    std::shared_ptr<ZELPDFPage> soundPage_;
    int soundPageNumber_ = 0;
    float topPading_ = 0;
    std::string recordedTmpFile_;
    std::shared_ptr<media::AudioRecorder> recorder_;
    media::MediaError error_;  // the last error of the session or the recorder
};
