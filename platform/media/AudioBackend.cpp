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

// Not torn down at exit: the process ends with the devices as they are, and no shutdown
// runs behind the static objects' backs.
std::shared_ptr<AudioBackend>& installed() {
    static auto* backend = new std::shared_ptr<AudioBackend>;
    return *backend;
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
