#pragma once
// The back end over SDL audio. SDL picks its driver from SDL_AUDIODRIVER when first used;
// the back end lives while its streams do, and its end shuts SDL audio down, so a later one
// reads the environment again. Owned through std::shared_ptr.
//
// Threading: callbacks run on SDL's audio threads. Devices close on a serial background
// queue, so the main thread never waits for an audio thread; opening waits for the closes
// queued before it (SDL's device calls do not run concurrently), at most a second: a device
// whose close never ends then reports no device. Nothing at exit waits for a device.

#include "platform/media/AudioBackend.h"

namespace media {

class SDLAudioBackend : public AudioBackend, public std::enable_shared_from_this<SDLAudioBackend> {
public:
    SDLAudioBackend();
    ~SDLAudioBackend() override;

    bool initialize(MediaError* error) override;
    std::unique_ptr<AudioStream> openOutput(StreamFormat wanted, OutputCallback callback, MediaError* error) override;
    std::unique_ptr<AudioStream> openInput(StreamFormat wanted, InputCallback callback, MediaError* error) override;

private:
    std::unique_ptr<AudioStream> open(bool capture, StreamFormat wanted, OutputCallback output, InputCallback input,
                                      MediaError* error);
    bool initialized_ = false;
};

}  // namespace media
