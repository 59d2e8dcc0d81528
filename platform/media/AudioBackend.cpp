#include "platform/media/AudioBackend.h"

#include <mutex>
#include <utility>

#include "platform/media/SDLAudioBackend.h"

namespace media {

namespace {

std::mutex& backendMutex() {
    static std::mutex m;
    return m;
}

std::shared_ptr<AudioBackend>& installed() {
    static std::shared_ptr<AudioBackend> backend;
    return backend;
}

}  // namespace

std::shared_ptr<AudioBackend> AudioBackend::current() {
    std::lock_guard lock(backendMutex());
    if (!installed()) installed() = std::make_shared<SDLAudioBackend>();
    return installed();
}

void AudioBackend::setCurrent(std::shared_ptr<AudioBackend> backend) {
    std::shared_ptr<AudioBackend> old;
    {
        std::lock_guard lock(backendMutex());
        old = std::exchange(installed(), std::move(backend));
    }
}

}  // namespace media
