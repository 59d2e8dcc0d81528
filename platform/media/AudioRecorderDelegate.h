#pragma once
// What an audio recorder tells its delegate, on the main thread.

#include "platform/media/MediaError.h"

namespace media {

class AudioRecorder;

class AudioRecorderDelegate {
public:
    virtual ~AudioRecorderDelegate() = default;
    // After stop(): the file is complete (successfully) or was damaged by a write failure.
    virtual void audioRecorderDidFinishRecording(AudioRecorder& recorder, bool successfully) {
        (void)recorder;
        (void)successfully;
    }
    // Writing the file failed; recording has stopped taking samples.
    virtual void audioRecorderEncodeErrorDidOccur(AudioRecorder& recorder, const MediaError& error) {
        (void)recorder;
        (void)error;
    }
};

}  // namespace media
