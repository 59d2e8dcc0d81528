#pragma once
// The process's audio session: the category saying what the application does with sound,
// and whether the session is active.
//
// Threading: every member is safe from any thread.

#include <atomic>

#include "platform/media/MediaError.h"

namespace media {

class AudioSession {
public:
    enum class Category { Ambient, SoloAmbient, Playback, Record, PlayAndRecord };

    static AudioSession& sharedInstance();

    // Always succeeds; recorders and players started later follow the new category.
    bool setCategory(Category category, MediaError* error = nullptr);
    Category category() const { return category_.load(); }

    // Activating readies the audio system: false (with the reason) when there is none.
    // Recording and playing do not need an active session; they activate the system themselves.
    bool setActive(bool active, MediaError* error = nullptr);
    bool isActive() const { return active_.load(); }

    // Record and PlayAndRecord allow capture; every category but Record allows playback.
    bool allowsRecording() const;
    bool allowsPlayback() const;

private:
    AudioSession() = default;
    std::atomic<Category> category_{Category::SoloAmbient};
    std::atomic<bool> active_{false};
};

}  // namespace media
