/*
 * Holds the process-wide category and active flag as atomics, and answers from the category
 * whether recording or playback may start.
 */
#include "platform/media/AudioSession.h"

#include "platform/media/AudioBackend.h"

namespace media {

AudioSession& AudioSession::sharedInstance() {
    static AudioSession session;
    return session;
}

bool AudioSession::setCategory(Category category, MediaError*) {
    category_.store(category);
    return true;
}

bool AudioSession::setActive(bool active, MediaError* error) {
    // The flag is set only after the back end is ready; deactivating just clears it and leaves the
    // back end alone.
    if (active && !AudioBackend::current()->initialize(error)) return false;
    active_.store(active);
    return true;
}

bool AudioSession::allowsRecording() const {
    const Category c = category();
    return c == Category::Record || c == Category::PlayAndRecord;
}

bool AudioSession::allowsPlayback() const { return category() != Category::Record; }

}  // namespace media
