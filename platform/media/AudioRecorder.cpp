/*
 * Moves captured samples from the device callback to an AIFF file in two stages. The callback
 * appends to Capture's buffer under its mutex and, once enough has gathered, queues a drain;
 * Writer::drain, on a serial queue, takes the buffer, resamples it if needed, encodes it and
 * appends it to the file. prepareToRecord opens the device and then the file, record and pause
 * switch `capturing`, and finish ends the recording for good: a recorder cannot be prepared again
 * after it. Write failures come back to the main thread through encodeFailed.
 */
#include "platform/media/AudioRecorder.h"

#include <cmath>
#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

#include "pageview/sound/aiff.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/AudioSession.h"
#include "platform/media/Resampler.h"
#include "platform/media/SampleFormat.h"

namespace media {

// Shared with the capture callback; `mutex` guards all but `frames`.
struct AudioRecorder::Capture {
    std::mutex mutex;
    bool capturing = false;
    bool flushQueued = false;
    std::vector<int16_t> pending;  // at the stream's rate
    size_t flushThreshold = 0;     // samples
    size_t channels = 1;
    std::atomic<uint64_t> frames{0};
};

// Touched only by blocks of the recorder's queue.
struct AudioRecorder::Writer {
    std::unique_ptr<aiff_handle> file;
    std::optional<Resampler> resampler;
    int bitDepth = 16;
    bool failed = false;
    std::function<void(const MediaError&)> onFailure;

    void write(std::span<const int16_t> samples, bool last) {
        if (failed || !file) return;
        // Declared out here because `samples` is pointed at it below and must stay valid through
        // encoding.
        std::vector<int16_t> converted;
        if (resampler) {
            converted = resampler->process(samples);
            if (last) {
                const std::vector<int16_t> rest = resampler->finish();
                converted.insert(converted.end(), rest.begin(), rest.end());
            }
            samples = converted;
        }
        const SampleFormat format{SampleEncoding::Signed, bitDepth, 1, kMinSampleRate};
        const std::vector<uint8_t> bytes = encodeSamples(samples, format);
        if (aiff_write_sound_data(file.get(), bytes.data(), bytes.size()) != 1) {
            // After the first failure later writes return at once, so it is reported a single
            // time.
            failed = true;
            if (onFailure) onFailure(MediaError{MediaErrorCode::CannotWriteFile, "The recording file could not be written"});
        }
    }

    // Moves what the capture buffered into the file.
    void drain(Capture& capture, bool last) {
        std::vector<int16_t> chunk;
        {
            // The swap keeps the lock short, so the audio thread is not held up by file work.
            // Clearing flushQueued in the same hold means that samples arriving later can queue a
            // new drain.
            std::lock_guard lock(capture.mutex);
            chunk.swap(capture.pending);
            capture.flushQueued = false;
        }
        // Also called with an empty chunk: the last write must still collect the resampler's tail.
        write(chunk, last);
    }
};

std::shared_ptr<AudioRecorder> AudioRecorder::make(const std::string& path, const RecorderSettings& settings,
                                                   MediaError* error) {
    const SampleFormat format{SampleEncoding::Signed, settings.bitDepth, settings.channels, settings.sampleRate};
    if (!format.isValid()) {
        setError(error, MediaErrorCode::InvalidFormat, "Unsupported recording settings");
        return nullptr;
    }
    return std::make_shared<AudioRecorder>(Token{}, path, settings);
}

AudioRecorder::AudioRecorder(Token, std::string path, RecorderSettings settings)
    : path_(std::move(path)),
      settings_(settings),
      queue_(foundation::DispatchQueue::makeSerial("media.recorder")),
      capture_(std::make_shared<Capture>()),
      writer_(std::make_shared<Writer>()) {}

AudioRecorder::~AudioRecorder() {
    if (stream_ && !stopped_) finish();
}

bool AudioRecorder::prepareToRecord(MediaError* error) {
    if (stream_) return true;
    // finish() has cleared `stream_`, so without this test a second prepare would open the
    // completed file for writing again.
    if (stopped_) {
        setError(error, MediaErrorCode::CannotWriteFile, "The recording has ended");
        return false;
    }
    const int wantedRate = static_cast<int>(std::lround(settings_.sampleRate));
    {
        std::lock_guard lock(capture_->mutex);
        capture_->channels = static_cast<size_t>(settings_.channels);
    }
    // Opened before the file, so a missing device leaves an existing file at the path alone. The
    // callback holds shares of the capture, writer and queue but not of the recorder, so it does
    // not prolong the recorder's life.
    auto stream = AudioBackend::current()->openInput(
        StreamFormat{wantedRate, settings_.channels},
        [capture = capture_, writer = writer_, queue = queue_](const int16_t* samples, size_t frames) {
            std::lock_guard lock(capture->mutex);
            if (!capture->capturing) return;
            capture->pending.insert(capture->pending.end(), samples, samples + frames * capture->channels);
            capture->frames.fetch_add(frames);
            // flushQueued keeps one drain waiting at a time; samples that arrive before it runs go
            // out with it.
            if (capture->pending.size() >= capture->flushThreshold && !capture->flushQueued) {
                capture->flushQueued = true;
                queue->async([capture, writer] { writer->drain(*capture, false); });
            }
        },
        error);
    if (!stream) return false;
    const int rate = stream->format().sampleRate;

    bool created = false;
    queue_->sync([&] {
        Writer& w = *writer_;
        w.file = aiff_open(path_.c_str(), AIFF_WRITE);
        created = w.file &&
                  aiff_set_format(w.file.get(), static_cast<uint16_t>(settings_.channels), settings_.sampleRate,
                                  static_cast<int16_t>(settings_.bitDepth)) == 1 &&
                  aiff_begin_sound_data(w.file.get()) == 1;
        if (!created) {
            if (w.file) {
                w.file.reset();
                std::error_code ec;
                if (std::filesystem::is_regular_file(path_, ec)) std::filesystem::remove(path_, ec);  // no half header
            }
            return;
        }
        w.bitDepth = settings_.bitDepth;
        if (static_cast<double>(rate) != settings_.sampleRate)
            w.resampler.emplace(settings_.channels, rate, settings_.sampleRate);
        std::weak_ptr<AudioRecorder> weakSelf = weak_from_this();
        w.onFailure = [weakSelf](const MediaError& failure) {
            foundation::RunLoop::main().post([weakSelf, failure] {
                if (auto self = weakSelf.lock()) self->encodeFailed(failure);
            });
        };
    });
    if (!created) {
        setError(error, MediaErrorCode::CannotWriteFile, "Cannot create " + path_);
        return false;
    }
    {
        // The stream has not started, so no sample has arrived yet.
        std::lock_guard lock(capture_->mutex);
        // At 44100 Hz in stereo this is 11025 * 2 = 22050 samples; the max keeps a rate below 4
        // from giving a threshold of 0.
        capture_->flushThreshold = static_cast<size_t>(std::max(1, rate / 4) * settings_.channels);  // 0.25 s
    }
    streamRate_ = rate;
    stream_ = std::move(stream);
    return true;
}

bool AudioRecorder::record(MediaError* error) {
    if (!AudioSession::sharedInstance().allowsRecording()) {
        setError(error, MediaErrorCode::CategoryNotAllowed, "The audio session does not allow recording");
        return false;
    }
    if (!prepareToRecord(error)) return false;
    {
        std::lock_guard lock(capture_->mutex);
        capture_->capturing = true;
    }
    stream_->start();  // the device reads nothing before the first record()
    recording_ = true;
    return true;
}

void AudioRecorder::pause() {
    if (!stream_) return;
    // Samples already buffered stay there, for the next drain or finish() to write.
    std::lock_guard lock(capture_->mutex);
    capture_->capturing = false;
    recording_ = false;
}

void AudioRecorder::stop() {
    if (!stream_ || stopped_) return;
    const bool ok = finish();
    std::weak_ptr<AudioRecorder> weakSelf = weak_from_this();
    foundation::RunLoop::main().post([weakSelf, ok] {
        auto self = weakSelf.lock();
        if (self && self->delegate_) self->delegate_->audioRecorderDidFinishRecording(*self, ok);
    });
}

bool AudioRecorder::finish() {
    {
        // Once this lock is released no callback adds samples, so the last drain below finds the
        // whole remainder.
        std::lock_guard lock(capture_->mutex);
        capture_->capturing = false;
    }
    stream_.reset();
    stopped_ = true;
    recording_ = false;
    bool ok = false;
    // Drains queued earlier run first on the serial queue, so the remainder lands in order, and
    // the file has been closed when sync returns.
    queue_->sync([&] {
        Writer& w = *writer_;
        w.drain(*capture_, true);
        if (!w.file) return;
        const bool ended = aiff_end_sound_data(w.file.get()) == 1;
        // The close comes first in the expression so that it still runs when ending the data or an
        // earlier write failed.
        ok = aiff_close(std::move(w.file)) == 1 && ended && !w.failed;
    });
    return ok;
}

double AudioRecorder::currentTime() const {
    if (!stream_ || streamRate_ <= 0) return 0;
    // Frames are counted only while capturing, so pauses add nothing: 12000 frames at 8000 Hz are
    // 1.5 s.
    return static_cast<double>(capture_->frames.load()) / streamRate_;
}

void AudioRecorder::encodeFailed(const MediaError& error) {
    // A failure posted before or during stop() can arrive after it;
    // audioRecorderDidFinishRecording then reports it as false instead.
    if (stopped_) return;
    {
        std::lock_guard lock(capture_->mutex);
        capture_->capturing = false;
    }
    recording_ = false;
    if (delegate_) delegate_->audioRecorderEncodeErrorDidOccur(*this, error);
}

}  // namespace media
