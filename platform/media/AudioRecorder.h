#pragma once
// Records from the capture device into an AIFF file of signed linear samples.
//
// Threading: make and use a recorder on the main thread. Captured samples arrive on the
// device's audio thread, which only appends them to a buffer; a serial background queue
// converts them to the file's rate and writes them. stop() writes what is still buffered and
// completes the file before it returns (a short write, never a wait for the audio thread).
// Delegate calls arrive through the main run loop.

#include <memory>
#include <string>

#include "platform/foundation/DispatchQueue.h"
#include "platform/media/AudioBackend.h"
#include "platform/media/AudioRecorderDelegate.h"

namespace media {

struct RecorderSettings {
    double sampleRate = 8000;  // 1,000..192,000 Hz
    int bitDepth = 16;         // 8 or 16
    int channels = 1;          // 1..8
};

class AudioRecorder : public std::enable_shared_from_this<AudioRecorder> {
public:
    // Empty with InvalidFormat for settings outside their ranges. The file is made by prepare.
    static std::shared_ptr<AudioRecorder> make(const std::string& path, const RecorderSettings& settings,
                                               MediaError* error = nullptr);

    ~AudioRecorder();  // stops without telling the delegate
    AudioRecorder(const AudioRecorder&) = delete;
    AudioRecorder& operator=(const AudioRecorder&) = delete;

    AudioRecorderDelegate* delegate() const { return delegate_; }
    void setDelegate(AudioRecorderDelegate* delegate) { delegate_ = delegate; }  // not owned

    // Opens the capture device, then creates the file (replacing one at the path). False with
    // NoInputDevice (and no file made) or CannotWriteFile.
    bool prepareToRecord(MediaError* error = nullptr);
    // Starts or resumes taking samples. False when the session's category forbids recording,
    // or preparing fails.
    bool record(MediaError* error = nullptr);
    // Stops taking samples; record() resumes into the same file.
    void pause();
    // Ends the recording: the file is complete when this returns; the delegate then hears
    // audioRecorderDidFinishRecording. Later calls do nothing.
    void stop();

    bool isRecording() const { return recording_; }
    // Seconds recorded so far while recording or paused; 0 otherwise.
    double currentTime() const;
    const std::string& path() const { return path_; }
    const RecorderSettings& settings() const { return settings_; }

    struct Token {};
    AudioRecorder(Token, std::string path, RecorderSettings settings);

private:
    struct Capture;
    struct Writer;
    void encodeFailed(const MediaError& error);
    bool finish();

    std::string path_;
    RecorderSettings settings_;
    AudioRecorderDelegate* delegate_ = nullptr;
    foundation::DispatchQueuePtr queue_;
    std::shared_ptr<Capture> capture_;
    std::shared_ptr<Writer> writer_;
    std::unique_ptr<AudioStream> stream_;
    int streamRate_ = 0;
    bool recording_ = false;
    bool stopped_ = false;
};

}  // namespace media
