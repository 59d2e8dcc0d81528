#pragma once
// The error the audio classes report: a small code and a readable message.

#include <string>

namespace media {

enum class MediaErrorCode {
    None = 0,
    FileNotFound,       // no file at the path, or it cannot be read
    UnsupportedFormat,  // a container, compression or setting this layer does not handle
    InvalidFormat,      // a rate, channel count or sample size outside the accepted ranges
    NoInputDevice,      // no capture device could be opened
    NoOutputDevice,     // no playback device could be opened
    CannotWriteFile,    // the recording file could not be created or written
    CategoryNotAllowed, // the session's category forbids recording or playing
};

struct MediaError {
    MediaErrorCode code = MediaErrorCode::None;
    std::string message;

    explicit operator bool() const { return code != MediaErrorCode::None; }
};

// Stores an error where the caller asked for one.
inline void setError(MediaError* out, MediaErrorCode code, std::string message) {
    if (out) *out = MediaError{code, std::move(message)};
}

}  // namespace media
